#include "hand_reader/hand_reader.h"

#include "hand_reader/text_scan.h"
#include "util/quoted_input.h"
#include "util/regular_file.h"
#include "util/text_decode.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <sys/stat.h>

namespace vm {
namespace {

constexpr std::string_view kHandMarker = "#Game No :";

Result<std::string> read_file(const std::string& path, FileStamp* after = nullptr) {
    struct stat end {};
    auto data = read_regular_file(path, kMaxHandFileBytes, after ? &end : nullptr);
    if (data && after) *after = file_stamp(end);
    return data;
}

// Regular files only, links followed; subfolders and the like are passed over.
Result<std::vector<std::string>> list_folder(const std::string& folder) {
    using R = Result<std::vector<std::string>>;
    namespace fs = std::filesystem;
    // The system would read the name only up to the NUL: another folder.
    if (folder.find('\0') != std::string::npos) return R::failure(invalid_path_text(folder));
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return R::failure(quoted_input(folder) + ": " + ec.message());
    std::vector<std::string> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return R::failure(quoted_input(folder) + ": " + ec.message());
        std::error_code sec;
        if (it->is_regular_file(sec)) files.push_back(it->path().string());
    }
    if (ec) return R::failure(quoted_input(folder) + ": " + ec.message());
    std::sort(files.begin(), files.end());
    return files;
}

template <class OnUnread>
Result<std::vector<RawHand>> scan(const std::vector<std::string>& folders, std::chrono::system_clock::time_point since,
                                  OnUnread&& on_unread) {
    using R = Result<std::vector<RawHand>>;
    std::vector<RawHand> hands;
    for (const auto& folder : folders) {
        auto files = list_folder(folder);
        if (!files) return R::failure(files.error());
        for (const auto& f : *files) {
            if (!modified_since_filter(f, since)) continue;
            auto more = read_hand_file(f);
            if (!more) {
                if (!on_unread(f, more.error())) return R::failure(more.error());
                continue;
            }
            hands.insert(hands.end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
        }
    }
    return hands;
}

template <class Line>
std::optional<RawHand> split_hand(std::span<const Line> lines) {
    using text::is_char_boundary;
    if (lines.empty()) return std::nullopt;
    std::string_view marker = lines[0];
    if (marker.size() < 11 || !is_char_boundary(marker, 11)) return std::nullopt;
    if (lines.size() < 6) return std::nullopt;

    // Line 4: the button's seat, the whole number from byte offset 5 (ten-seat
    // tables have two-digit seats).
    std::string_view button = lines[4];
    if (button.size() < 6 || !is_char_boundary(button, 5) || !is_char_boundary(button, 6) ||
        !text::is_digit(button[5])) {
        return std::nullopt;
    }
    unsigned button_seat = 0;
    for (size_t i = 5; i < button.size() && text::is_digit(button[i]); ++i) {
        button_seat = button_seat * 10 + unsigned(button[i] - '0');
        if (button_seat > 255) return std::nullopt;
    }

    std::string_view count_line = lines[5];
    if (count_line.size() < 26 || !is_char_boundary(count_line, 26)) return std::nullopt;
    auto count = text::parse_i32(count_line.substr(26));
    if (!count) return std::nullopt;

    std::string_view date_line = lines[2];
    size_t stars = date_line.find("***");
    if (stars == std::string_view::npos) return std::nullopt;
    std::string_view date = date_line.substr(stars + 3);
    date = date.substr(0, date.find("***"));

    size_t d = lines.size();
    for (size_t i = lines.size(); i-- > 0;) {
        if (text::contains(std::string_view(lines[i]), "Dealt to")) {
            d = i;
            break;
        }
    }
    if (d == lines.size()) return std::nullopt;
    // The first line with exactly the dealt line's text.
    for (size_t i = 0; i < d; ++i) {
        if (std::string_view(lines[i]) == std::string_view(lines[d])) {
            d = i;
            break;
        }
    }

    RawHand h;
    h.id = hand_game_number(marker);
    h.header = {std::string(lines[1]), std::string(lines[2]), std::string(lines[3])};
    h.date_text = std::string(text::trim(date));
    h.button_seat = uint8_t(button_seat);
    // One line past the largest table is enough to know the hand is no
    // real one; the mapping reports it instead of reading every line.
    for (int32_t i = 1; i <= *count && size_t(5 + int64_t(i)) < lines.size() && size_t(i) <= kMaxSeatLines + 1; ++i) {
        h.seat_lines.emplace_back(lines[size_t(5 + i)]);
    }
    h.dealt_line = std::string(lines[d]);
    if (d >= 3) h.blind_lines = {std::string(lines[d - 3]), std::string(lines[d - 2])};
    h.action_lines.reserve(lines.size() - d - 1);
    for (size_t i = d + 1; i < lines.size(); ++i) h.action_lines.emplace_back(lines[i]);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        if (!text::contains(l, "posts ")) continue;
        if (text::contains(l, "posts ante")) h.ante_lines.emplace_back(l);
        if (i < d && text::contains(l, " posts ")) h.post_lines.emplace_back(l);
    }
    return h;
}

template <class Line>
std::vector<RawHand> hands_of(std::span<const Line> lines) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (text::contains(std::string_view(lines[i]), kHandMarker)) starts.push_back(i);
    }
    std::vector<RawHand> hands;
    hands.reserve(starts.size());
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : lines.size();
        if (auto h = split_hand(lines.subspan(starts[k], end - starts[k]))) hands.push_back(std::move(*h));
    }
    return hands;
}

// The character that ends the text's lines: "\n", or "\r" in a text
// without any "\n" but with "\r" (old Mac line ends).
char end_of_line_in(std::string_view text) {
    return text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos ? '\r' : '\n';
}

// The lines of UTF-8 text, as views into it. Lines end at the end of line,
// one "\r" before a "\n" dropped; so is a "\r" that ends the text, the
// first half of a "\r\n" the client has not finished writing.
std::vector<std::string_view> line_views(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const char end_of_line = end_of_line_in(text);
    std::vector<std::string_view> lines;
    lines.reserve(text.size() / 24 + 1);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find(end_of_line, pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        size_t stop = end;
        if (end_of_line == '\n' && stop > pos && text[stop - 1] == '\r') --stop;
        lines.push_back(text.substr(pos, stop - pos));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return lines;
}

}  // namespace

namespace {

std::vector<std::string> decoded_lines(std::string_view text, bool* ended) {
    auto decoded = decode_text_unless_utf8(text);
    const std::string_view utf8 = decoded ? std::string_view(*decoded) : text;
    if (ended) *ended = utf8.empty() || utf8.back() == end_of_line_in(utf8);
    std::vector<std::string> lines;
    for (auto v : line_views(utf8)) lines.emplace_back(v);
    return lines;
}

}  // namespace

Result<std::vector<std::string>> lines_of_text(std::string_view text) { return decoded_lines(text, nullptr); }

namespace {

// A file's lines; with `after`, the stamp of the descriptor that was read,
// taken after the read, and with `ended` whether its final line is ended.
Result<std::vector<std::string>> lines_of_file(const std::string& path, FileStamp* after, bool* ended = nullptr) {
    using R = Result<std::vector<std::string>>;
    auto data = read_file(path, after);
    if (!data) return R::failure(data.error());
    return decoded_lines(*data, ended);
}

}  // namespace

Result<std::vector<std::string>> read_lines(const std::filesystem::path& path) {
    return lines_of_file(path.string(), nullptr);
}

std::string thrown_read_text(std::string_view path) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return quoted_input(path) + ": not enough memory to read the file";
    } catch (const std::exception& e) {
        return quoted_input(path) + ": " + e.what();
    } catch (...) {
        return quoted_input(path) + ": the read failed";
    }
}

FileStamp file_stamp(const struct stat& st) {
    constexpr std::int64_t kPerSecond = 1000000000;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const std::int64_t sec = std::int64_t(st.st_mtim.tv_sec);
    std::int64_t mtime_ns = 0;
    if (__builtin_mul_overflow(sec, kPerSecond, &mtime_ns) ||
        __builtin_add_overflow(mtime_ns, std::int64_t(st.st_mtim.tv_nsec), &mtime_ns)) {
        mtime_ns = sec < 0 ? least : most;
    }
    return FileStamp{std::int64_t(st.st_size), mtime_ns, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

std::optional<FileStamp> stamp_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return file_stamp(st);
}

Result<StampedLines> read_lines_stamped(const std::string& path) {
    StampedLines out;
    auto lines = lines_of_file(path, &out.after, &out.ended);
    if (!lines) return Result<StampedLines>::failure(lines.error());
    out.lines = std::move(*lines);
    return out;
}

std::string hand_game_number(std::string_view first_line) {
    if (first_line.size() < 11 || !text::is_char_boundary(first_line, 11)) return {};
    return std::string(first_line.substr(11));
}

std::vector<size_t> find_hand_starts(std::span<const std::string> lines) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (text::contains(lines[i], kHandMarker)) starts.push_back(i);
    }
    return starts;
}

std::optional<RawHand> split_raw_hand(std::span<const std::string> lines) { return split_hand(lines); }

std::vector<RawHand> read_hands(std::span<const std::string> lines) { return hands_of(lines); }

Result<std::vector<RawHand>> read_hands_from_text(std::string_view text) {
    auto decoded = decode_text_unless_utf8(text);
    std::vector<std::string_view> lines = line_views(decoded ? std::string_view(*decoded) : text);
    return hands_of(std::span<const std::string_view>(lines));
}

Result<std::vector<RawHand>> read_hand_file(const std::filesystem::path& path) {
    using R = Result<std::vector<RawHand>>;
    auto data = read_file(path.string());
    if (!data) return R::failure(data.error());
    auto hands = read_hands_from_text(*data);
    if (!hands) return R::failure(quoted_input(path.string()) + ": " + hands.error());
    return hands;
}

Result<std::vector<std::string>> collect_history_files(const std::vector<std::string>& folders) {
    std::vector<std::string> all;
    for (const auto& folder : folders) {
        auto files = list_folder(folder);
        if (!files) return Result<std::vector<std::string>>::failure(files.error());
        all.insert(all.end(), std::make_move_iterator(files->begin()), std::make_move_iterator(files->end()));
    }
    return all;
}

std::optional<std::string> modified_since_filter(const std::string& entry, std::chrono::system_clock::time_point since) {
    struct stat st {};
    if (::stat(entry.c_str(), &st) != 0) return std::nullopt;
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    // Whole seconds: a change within the same second as `since` is not
    // newer. Compared in seconds, which hold any file's time: the clock's
    // own unit ends in the year 2262.
    const auto since_seconds = std::chrono::floor<std::chrono::seconds>(since.time_since_epoch()).count();
    if (std::int64_t(st.st_mtim.tv_sec) > std::int64_t(since_seconds)) return entry;
    return std::nullopt;
}

Result<std::vector<RawHand>> scan_new_hands(const std::vector<std::string>& folders,
                                            std::chrono::system_clock::time_point since) {
    return scan(folders, since, [](const std::string&, const std::string&) { return false; });
}

Result<ScanOutcome> scan_new_hands_tolerant(const std::vector<std::string>& folders,
                                            std::chrono::system_clock::time_point since) {
    ScanOutcome out;
    auto hands = scan(folders, since, [&](const std::string& path, const std::string& error) {
        out.unread.push_back({path, error});
        return true;
    });
    if (!hands) return Result<ScanOutcome>::failure(hands.error());
    out.hands = std::move(*hands);
    return out;
}

}  // namespace vm
