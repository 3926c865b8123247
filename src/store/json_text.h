#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vm {

// The shortest decimal text that reads back to the same 64-bit value, with
// at least one digit after the point; a value other than zero below 1e-4 or
// from 1e16 on in magnitude takes an exponent ("1e-5", "1.5e16"). Not-a-number
// and the infinities read "NaN", "inf" and "-inf".
std::string format_double(double value);

// The store files' text: pretty-printed with a two-space indent, object
// members in byte order, a line break at the end. Numbers are written by
// format_double; a number that is not finite or a text that is not valid
// UTF-8 fails the whole rendering, so nothing is written half-right.
Result<std::string> render_json_pretty(const nlohmann::json& value);

}  // namespace vm
