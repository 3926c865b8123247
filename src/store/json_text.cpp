#include "store/json_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vm {
namespace {

// to_chars writes exponents as "e-05" / "e+16"; the wanted form is "e-5" / "e16".
std::string tidy_exponent(std::string_view text) {
    auto e = text.find('e');
    if (e == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, e + 1));
    std::size_t i = e + 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') out.push_back('-');
        ++i;
    }
    while (i + 1 < text.size() && text[i] == '0') ++i;
    out.append(text.substr(i));
    return out;
}

struct Renderer {
    std::string out;
    std::string error;

    void newline(int depth) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    bool string(const std::string& s) {
        try {
            out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        } catch (const nlohmann::json::exception& e) {
            error = e.what();
            return false;
        }
        return true;
    }

    bool value(const nlohmann::json& v, int depth) {
        switch (v.type()) {
        case nlohmann::json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return true;
            }
            out.push_back('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                if (!string(it.key())) return false;
                out += ": ";
                if (!value(it.value(), depth + 1)) return false;
            }
            newline(depth);
            out.push_back('}');
            return true;
        }
        case nlohmann::json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return true;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& element : v) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                if (!value(element, depth + 1)) return false;
            }
            newline(depth);
            out.push_back(']');
            return true;
        }
        case nlohmann::json::value_t::string:
            return string(v.get_ref<const std::string&>());
        case nlohmann::json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            return true;
        case nlohmann::json::value_t::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            return true;
        case nlohmann::json::value_t::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            return true;
        case nlohmann::json::value_t::number_float: {
            double d = v.get<double>();
            if (!std::isfinite(d)) {
                error = "a number that is not finite cannot be written as JSON";
                return false;
            }
            out += format_double(d);
            return true;
        }
        case nlohmann::json::value_t::null:
            out += "null";
            return true;
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            break;
        }
        error = "a value of this kind cannot be written as JSON";
        return false;
    }
};

}  // namespace

std::string format_double(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    double magnitude = std::fabs(value);
    bool exponent = value != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16);
    auto format = exponent ? std::chars_format::scientific : std::chars_format::fixed;
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, format);
    (void)ec;  // 64 bytes hold any shortest form of a double in these formats
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    if (exponent) return tidy_exponent(text);
    std::string out(text);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

Result<std::string> render_json_pretty(const nlohmann::json& value) {
    Renderer r;
    if (!r.value(value, 0)) return Result<std::string>::failure(r.error);
    r.out.push_back('\n');
    return std::move(r.out);
}

}  // namespace vm
