#pragma once

#include "hand_reader/records.h"
#include "util/regular_file.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// ---- files and hand splitting ----

// The client's largest table; a hand with more seat lines is reported by the
// mapping, not read.
inline constexpr size_t kMaxSeatLines = 10;

// A hand-history file holds one table's hands, a few kilobytes each: the
// largest real ones are a few megabytes. A file above this (a disk image or
// a log dropped into a watched folder) is not read: the import reads four
// files at once and holds each several times over, decoded, as lines and as
// hands.
inline constexpr std::uint64_t kMaxHandFileBytes = std::uint64_t(64) * 1024 * 1024;


// Lines of a text file without their line ends, the bytes decoded as
// decode_text does (util/text_decode.h); an error text when the file cannot
// be read or is larger than kMaxHandFileBytes. A leading byte-order mark is
// removed.
Result<std::vector<std::string>> read_lines(const std::filesystem::path& path);

// The same over bytes already in memory: one leading byte-order mark
// removed, lines end at "\n" with one "\r" before it dropped (at "\r" in a
// text without "\n"); a final line's "\r" is no part of it either. Never
// fails.
Result<std::vector<std::string>> lines_of_text(std::string_view text);

// What a file was when looked at: its size, last change and identity.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t mtime_ns = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};
// A stat's stamp. A time beyond what nanoseconds since 1970 can count (the
// year 2262) stands at the largest count, one before 1678 at the smallest.
FileStamp file_stamp(const struct stat& st);
// The path's stamp now; none when it cannot be looked at, with errno set.
std::optional<FileStamp> stamp_of(const std::string& path);
// read_lines, with the stamp of the descriptor that was read, taken after
// the read: a write that lands while the file is read shows in it.
struct StampedLines {
    std::vector<std::string> lines;
    FileStamp after;
    // False when the text ends inside its final line: the client has not
    // written that line's end yet.
    bool ended = true;
};
Result<StampedLines> read_lines_stamped(const std::string& path);
// The game number of a hand, from its first line ("#Game No : {}"), as its
// record takes it: the line from byte 11 on; empty for a shorter line.
std::string hand_game_number(std::string_view first_line);
std::vector<size_t> find_hand_starts(std::span<const std::string> lines);
std::optional<RawHand> split_raw_hand(std::span<const std::string> lines);
std::vector<RawHand> read_hands(std::span<const std::string> lines);
Result<std::vector<RawHand>> read_hand_file(const std::filesystem::path& path);
// Called inside a catch block of a file's read or mapping: the failure
// text for the exception in flight, "{path}: " and why (memory running out
// included), so one file that throws costs only itself.
std::string thrown_read_text(std::string_view path);
// lines_of_text then read_hands, without keeping the lines.
Result<std::vector<RawHand>> read_hands_from_text(std::string_view text);

// Full paths of the regular files (links followed) of each folder, folder by
// folder, each folder's in name order; the first listing error otherwise.
// Subfolders and other entries that are not regular files are passed over.
Result<std::vector<std::string>> collect_history_files(const std::vector<std::string>& folders);

// The entry back when its last change, in whole seconds, is after `since`.
std::optional<std::string> modified_since_filter(const std::string& entry,
                                                 std::chrono::system_clock::time_point since);

Result<std::vector<RawHand>> scan_new_hands(const std::vector<std::string>& folders,
                                            std::chrono::system_clock::time_point since);

// The form the folder monitor uses: a file that cannot be read does not cost
// the hands of the other files. A folder that cannot be listed still fails.
struct UnreadFile {
    std::string path;
    std::string error;
};
struct ScanOutcome {
    std::vector<RawHand> hands;
    std::vector<UnreadFile> unread;
};
Result<ScanOutcome> scan_new_hands_tolerant(const std::vector<std::string>& folders,
                                            std::chrono::system_clock::time_point since);

// ---- mapping ----

// Where the mapping's report lines go ("Failed to map game {}: {}",
// "Game {} panicked during mapping"); standard error unless a test says else.
using ReportSink = std::function<void(std::string_view line)>;

std::optional<ParsedGame> map_game_guarded(const RawHand& hand, const ReportSink& report = {});
std::vector<ParsedGame> map_games(std::vector<RawHand>&& hands, const ReportSink& report = {});

}  // namespace vm
