#include "startup/config_file.h"

#include "util/utf8.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace vm {
namespace {

using Json = nlohmann::ordered_json;

// ---- reading the file ------------------------------------------------------

// The whole file as UTF-8 text, or the system's description of the failure.
Result<std::string> read_text_file(const std::filesystem::path& path) {
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Result<std::string>::failure(std::system_category().message(errno ? errno : EIO));
    std::string text;
    char buf[8192];
    for (;;) {
        const size_t got = std::fread(buf, 1, sizeof buf, f);
        text.append(buf, got);
        if (got < sizeof buf) {
            if (std::ferror(f)) {
                const int err = errno ? errno : EIO;
                std::fclose(f);
                return Result<std::string>::failure(std::system_category().message(err));
            }
            break;
        }
    }
    std::fclose(f);
    if (!is_valid_utf8(text)) return Result<std::string>::failure("stream did not contain valid UTF-8");
    return text;
}

// ---- a strict JSON reader --------------------------------------------------
// Strict where the configuration needs it (no byte-order mark, nothing but
// white space after the value) and precise about where a fault is: every
// description ends with " at line L column C".

struct ParseFault {
    std::string text;
};

struct Member {
    std::string key;
    Json value;
    int line = 0;    // just after the value
    int column = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    // The whole text as one value. With top_members, the members of a
    // top-level object are also kept in order (duplicates included) with
    // their positions.
    Json document(std::vector<Member>* top_members) {
        top_members_ = top_members;
        skip_ws();
        Json v = value(0);
        skip_ws();
        if (i_ < s_.size()) {
            advance();
            fail("trailing characters");
        }
        return v;
    }

    [[noreturn]] void fail(std::string what) const {
        throw ParseFault{std::move(what) + " at line " + std::to_string(line_) + " column " + std::to_string(column_)};
    }

    int line() const { return line_; }
    int column() const { return column_; }

private:
    static constexpr int kMaxDepth = 128;

    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }
    char advance() {
        const char c = s_[i_++];
        if (c == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
        return c;
    }
    void skip_ws() {
        while (!at_end()) {
            const char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            advance();
        }
    }

    Json value(int depth) {
        if (at_end()) fail("end of file while reading a value");
        const char c = peek();
        switch (c) {
            case '{': return object(depth);
            case '[': return array(depth);
            case '"': return Json(string());
            case 't': literal("true"); return Json(true);
            case 'f': literal("false"); return Json(false);
            case 'n': literal("null"); return Json(nullptr);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                advance();
                fail("expected a value");
        }
    }

    void literal(std::string_view word) {
        for (char want : word) {
            if (at_end()) fail("end of file while reading a value");
            if (advance() != want) fail("expected a value");
        }
    }

    Json object(int depth) {
        if (depth >= kMaxDepth) fail("nested too deeply");
        const bool top = depth == 0 && top_members_;
        advance();  // {
        Json obj = Json::object();
        skip_ws();
        if (!at_end() && peek() == '}') {
            advance();
            return obj;
        }
        for (;;) {
            skip_ws();
            if (at_end()) fail("end of file while reading an object");
            if (peek() != '"') {
                advance();
                fail("expected a member name in double quotes");
            }
            std::string key = string();
            skip_ws();
            if (at_end()) fail("end of file while reading an object");
            if (advance() != ':') fail("expected `:` after a member name");
            skip_ws();
            Json v = value(depth + 1);
            if (top) top_members_->push_back(Member{key, v, line_, column_});
            obj[key] = std::move(v);  // a repeated name keeps its last value here
            skip_ws();
            if (at_end()) fail("end of file while reading an object");
            const char c = advance();
            if (c == '}') return obj;
            if (c != ',') fail("expected `,` or `}` after an object member");
        }
    }

    Json array(int depth) {
        if (depth >= kMaxDepth) fail("nested too deeply");
        advance();  // [
        Json arr = Json::array();
        skip_ws();
        if (!at_end() && peek() == ']') {
            advance();
            return arr;
        }
        for (;;) {
            skip_ws();
            arr.push_back(value(depth + 1));
            skip_ws();
            if (at_end()) fail("end of file while reading an array");
            const char c = advance();
            if (c == ']') return arr;
            if (c != ',') fail("expected `,` or `]` after an array element");
        }
    }

    static void put_utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    uint32_t hex4() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) fail("end of file while reading a text");
            const char c = advance();
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                fail("invalid escape");
            }
        }
        return v;
    }

    std::string string() {
        advance();  // opening quote
        std::string out;
        for (;;) {
            if (at_end()) fail("end of file while reading a text");
            const char c = advance();
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in a text");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) fail("end of file while reading a text");
            const char e = advance();
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp = hex4();
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in an escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (s_.substr(i_, 2) != "\\u") fail("lone leading surrogate in an escape");
                        advance();
                        advance();
                        const uint32_t lo = hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) fail("lone leading surrogate in an escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    put_utf8(out, cp);
                    break;
                }
                default: fail("invalid escape");
            }
        }
    }

    Json number() {
        const size_t start = i_;
        bool negative = false;
        bool whole = true;
        if (peek() == '-') {
            negative = true;
            advance();
        }
        auto digits = [&] {
            size_t n = 0;
            while (!at_end() && peek() >= '0' && peek() <= '9') {
                advance();
                ++n;
            }
            return n;
        };
        if (at_end()) fail("end of file while reading a number");
        if (peek() == '0') {
            advance();
            if (!at_end() && peek() >= '0' && peek() <= '9') fail("invalid number: leading zero");
        } else if (digits() == 0) {
            if (!at_end()) advance();
            fail("invalid number");
        }
        if (!at_end() && peek() == '.') {
            whole = false;
            advance();
            if (digits() == 0) {
                if (!at_end()) advance();
                fail("invalid number: no digit after the point");
            }
        }
        bool negative_exponent = false;
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            whole = false;
            advance();
            if (!at_end() && (peek() == '+' || peek() == '-')) negative_exponent = advance() == '-';
            if (digits() == 0) {
                if (!at_end()) advance();
                fail("invalid number: no digit in the exponent");
            }
        }
        const std::string_view text = s_.substr(start, i_ - start);
        if (whole) {
            if (negative) {
                int64_t v = 0;
                auto r = std::from_chars(text.data(), text.data() + text.size(), v);
                if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return Json(v);
            } else {
                uint64_t v = 0;
                auto r = std::from_chars(text.data(), text.data() + text.size(), v);
                if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return Json(v);
            }
            // too large for a 64-bit integer: kept as a floating-point value
        }
        double d = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), d);
        if (r.ec == std::errc::result_out_of_range) {
            if (!negative_exponent) fail("number out of range");
            d = negative ? -0.0 : 0.0;  // below the smallest value: rounds to zero
        } else if (r.ec != std::errc()) {
            fail("invalid number");
        }
        return Json(d);
    }

    std::string_view s_;
    size_t i_ = 0;
    int line_ = 1;
    int column_ = 0;
    std::vector<Member>* top_members_ = nullptr;
};

// How a value shows in a fault description.
std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "number `" + v.dump() + "`";
        case Json::value_t::string: return "text " + v.dump();
        case Json::value_t::array: return "array";
        case Json::value_t::object: return "object";
        default: return "value";
    }
}

constexpr const char* kFieldNames[3] = {"clerk_publishable_key", "clerk_jwks_url", "database_filename"};

std::string& field(AppConfig& c, int k) {
    if (k == 0) return c.clerk_publishable_key;
    if (k == 1) return c.clerk_jwks_url;
    return c.database_filename;
}

Result<std::string> read_config_file(const std::filesystem::path& resource_dir, std::filesystem::path& path) {
    path = resource_dir / CONFIG_FILE_RELATIVE;
    auto text = read_text_file(path);
    if (!text) return Result<std::string>::failure("Failed to read config from " + quoted_path(path) + ": " + text.error());
    return text;
}

}  // namespace

std::string quoted_path(const std::filesystem::path& path) {
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

Result<AppConfig> parse_app_config(std::string_view text) {
    Reader reader(text);
    std::vector<Member> members;
    try {
        const Json doc = reader.document(&members);
        AppConfig config;
        if (doc.is_object()) {
            bool seen[3] = {false, false, false};
            for (const Member& m : members) {
                for (int k = 0; k < 3; ++k) {
                    if (m.key != kFieldNames[k]) continue;
                    const std::string at = " at line " + std::to_string(m.line) + " column " + std::to_string(m.column);
                    if (seen[k]) return Result<AppConfig>::failure("duplicate field `" + m.key + "`" + at);
                    if (!m.value.is_string())
                        return Result<AppConfig>::failure("invalid type: " + describe(m.value) + ", expected a text" + at);
                    seen[k] = true;
                    field(config, k) = m.value.get<std::string>();
                }
            }
            for (int k = 0; k < 3; ++k) {
                if (!seen[k]) {
                    return Result<AppConfig>::failure(std::string("missing field `") + kFieldNames[k] + "` at line " +
                                                      std::to_string(reader.line()) + " column " +
                                                      std::to_string(reader.column()));
                }
            }
            return config;
        }
        const std::string at =
            " at line " + std::to_string(reader.line()) + " column " + std::to_string(reader.column());
        if (doc.is_array()) {
            if (doc.size() != 3) {
                return Result<AppConfig>::failure("invalid length " + std::to_string(doc.size()) +
                                                  ", expected an array of three texts" + at);
            }
            for (int k = 0; k < 3; ++k) {
                const Json& v = doc[static_cast<size_t>(k)];
                if (!v.is_string()) {
                    return Result<AppConfig>::failure("invalid type: " + describe(v) + ", expected a text for `" +
                                                      kFieldNames[k] + "`" + at);
                }
                field(config, k) = v.get<std::string>();
            }
            return config;
        }
        return Result<AppConfig>::failure("invalid type: " + describe(doc) +
                                          ", expected an object with the configuration's texts" + at);
    } catch (const ParseFault& fault) {
        return Result<AppConfig>::failure(fault.text);
    }
}

Result<void> load_config(const std::filesystem::path& resource_dir) {
    std::filesystem::path path;
    auto text = read_config_file(resource_dir, path);
    if (!text) return Result<void>::failure(text.error());
    auto config = parse_app_config(*text);
    if (!config) return Result<void>::failure("Failed to parse config: " + config.error());
    if (!fill_app_config(std::move(*config))) return Result<void>::failure("Config already loaded");
    return Ok{};
}

Result<Json> get_app_config(AppHandle& app) {
    auto dir = app.resource_dir();
    if (!dir) return Result<Json>::failure("Failed to get resource dir: " + dir.error());
    std::filesystem::path path;
    auto text = read_config_file(*dir, path);
    if (!text) return Result<Json>::failure(text.error());
    try {
        Reader reader(*text);
        return reader.document(nullptr);
    } catch (const ParseFault& fault) {
        return Result<Json>::failure("Failed to parse config: " + fault.text);
    }
}

}  // namespace vm
