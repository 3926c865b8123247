#include "commands/command_args.h"

#include <limits>
#include <stdexcept>

namespace vm {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t kMaxUnsigned = std::numeric_limits<std::uint32_t>::max();

// How a rejected value shows in the description; long texts are cut, so a
// reply never carries a whole pasted document.
std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return v.get<bool>() ? "boolean true" : "boolean false";
        case Json::value_t::number_unsigned:
        case Json::value_t::number_integer: return "integer " + v.dump();
        case Json::value_t::number_float: return "floating-point number " + v.dump();
        case Json::value_t::string: {
            std::string s = v.dump(-1, ' ', true);  // ASCII only, so cutting is safe
            if (s.size() > 40) s = s.substr(0, 36) + "...\"";
            return "text " + s;
        }
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        default: return "a value of no JSON kind";
    }
}

const char* expected(ArgKind kind) {
    switch (kind) {
        case ArgKind::text: return "a text";
        case ArgKind::number: return "a number";
        case ArgKind::unsigned_int:
            return "an unsigned integer from 0 to 4294967295, written without fraction or exponent";
        case ArgKind::boolean: return "a boolean (true or false)";
        case ArgKind::text_list: return "a list of texts";
    }
    return "a value";
}

std::string wrong(const Json& v, ArgKind kind) {
    return "invalid type: " + describe(v) + ", expected " + expected(kind);
}

// The value read as the kind, or the description of why it is not one.
Result<CommandArgs::Value> read_value(const Json& v, ArgKind kind) {
    using R = Result<CommandArgs::Value>;
    switch (kind) {
        case ArgKind::text:
            if (v.is_string()) return R(CommandArgs::Value(v.get<std::string>()));
            return R::failure(wrong(v, kind));
        case ArgKind::number:
            if (v.is_number()) return R(CommandArgs::Value(v.get<double>()));
            return R::failure(wrong(v, kind));
        case ArgKind::unsigned_int:
            // Only integers as the text spelled them: the parser keeps 3 and
            // 3.0 (or 1e2) apart, and the latter arrive as floating-point.
            if (v.is_number_unsigned()) {
                const auto n = v.get<std::uint64_t>();
                if (n <= kMaxUnsigned) return R(CommandArgs::Value(static_cast<std::uint32_t>(n)));
                return R::failure("invalid value: integer " + v.dump() + " is too large, expected " + expected(kind));
            }
            if (v.is_number_integer()) {  // a signed integer ("-0", or one built in code)
                const auto n = v.get<std::int64_t>();
                if (n >= 0 && static_cast<std::uint64_t>(n) <= kMaxUnsigned) {
                    return R(CommandArgs::Value(static_cast<std::uint32_t>(n)));
                }
                return R::failure("invalid value: integer " + v.dump() + (n < 0 ? " is negative" : " is too large") +
                                  ", expected " + expected(kind));
            }
            return R::failure(wrong(v, kind));
        case ArgKind::boolean:
            if (v.is_boolean()) return R(CommandArgs::Value(v.get<bool>()));
            return R::failure(wrong(v, kind));
        case ArgKind::text_list: {
            if (!v.is_array()) return R::failure(wrong(v, kind));
            std::vector<std::string> out;
            out.reserve(v.size());
            for (std::size_t i = 0; i < v.size(); ++i) {
                const Json& e = v[i];
                if (!e.is_string()) {
                    return R::failure("invalid type: " + describe(e) + " at index " + std::to_string(i) +
                                      ", expected a text in a list of texts");
                }
                out.push_back(e.get<std::string>());
            }
            return R(CommandArgs::Value(std::move(out)));
        }
    }
    return R::failure("unknown argument kind");
}

template <class T>
const T& as(const CommandArgs::Value& v, std::string_view key) {
    if (const T* p = std::get_if<T>(&v)) return *p;
    throw std::logic_error("argument `" + std::string(key) + "` asked as another kind than declared");
}

}  // namespace

const CommandArgs::Value& CommandArgs::find(std::string_view key) const {
    for (const auto& [k, v] : values_) {
        if (k == key) return v;
    }
    throw std::logic_error("argument `" + std::string(key) + "` is not declared by the command");
}

const std::string& CommandArgs::text(std::string_view key) const { return as<std::string>(find(key), key); }
double CommandArgs::number(std::string_view key) const { return as<double>(find(key), key); }
std::uint32_t CommandArgs::unsigned_int(std::string_view key) const { return as<std::uint32_t>(find(key), key); }
bool CommandArgs::boolean(std::string_view key) const { return as<bool>(find(key), key); }
const std::vector<std::string>& CommandArgs::text_list(std::string_view key) const {
    return as<std::vector<std::string>>(find(key), key);
}

Result<std::vector<std::string>> read_text_list(const Json& value) {
    auto v = read_value(value, ArgKind::text_list);
    if (!v) return Result<std::vector<std::string>>::failure(v.error());
    return std::get<std::vector<std::string>>(std::move(*v));
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view description) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += description;
    return out;
}

Result<CommandArgs> read_command_args(std::string_view command, std::span<const ArgSpec> specs, const Json& args) {
    CommandArgs out;
    for (const ArgSpec& spec : specs) {
        const Json* v = nullptr;
        if (args.is_object()) {
            auto it = args.find(std::string(spec.key));
            if (it != args.end()) v = &*it;
        }
        if (!v) {
            std::string missing = "command ";
            missing += command;
            missing += " missing required key ";
            missing += spec.key;
            return Result<CommandArgs>::failure(invalid_args_text(spec.key, command, missing));
        }
        auto value = read_value(*v, spec.kind);
        if (!value) return Result<CommandArgs>::failure(invalid_args_text(spec.key, command, value.error()));
        out.add(spec.key, std::move(*value));
    }
    return out;
}

}  // namespace vm
