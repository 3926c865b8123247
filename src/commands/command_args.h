#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vm {

// The kinds of value a command argument may take.
enum class ArgKind {
    text,           // a JSON string
    number,         // any JSON number, read as a double
    unsigned_int,   // a number written without fraction or exponent, 0..4294967295
    boolean,        // true or false
    text_list,      // an array of strings, possibly empty
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// The arguments of one call, read and checked; looked up by their keys.
class CommandArgs {
public:
    using Value = std::variant<std::string, double, std::uint32_t, bool, std::vector<std::string>>;

    void add(std::string_view key, Value value) { values_.emplace_back(key, std::move(value)); }

    // A key the command did not declare, or asked as another kind, is a
    // programming fault: it throws std::logic_error.
    const std::string& text(std::string_view key) const;
    double number(std::string_view key) const;
    std::uint32_t unsigned_int(std::string_view key) const;
    bool boolean(std::string_view key) const;
    const std::vector<std::string>& text_list(std::string_view key) const;

private:
    const Value& find(std::string_view key) const;
    std::vector<std::pair<std::string_view, Value>> values_;
};

// Reads the declared keys in order from the page's argument object (a value
// that is not an object has no members). The first key that is absent, null
// or of the wrong kind fails the whole reading with
// "invalid args `{key}` for command `{command}`: {description}"; later keys
// are not looked at. Undeclared members are ignored.
Result<CommandArgs> read_command_args(std::string_view command, std::span<const ArgSpec> specs,
                                      const nlohmann::ordered_json& args);

// A list of texts read as an argument of that kind is, with the same
// descriptions of what was wrong.
Result<std::vector<std::string>> read_text_list(const nlohmann::ordered_json& value);

// The argument error text for one key.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view description);

}  // namespace vm
