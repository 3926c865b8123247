// Reading files into lines, cutting them into hands, and the folder scans.

#include "hand_test_util.h"
#include "hands/unreadable_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace vm;
using namespace vm::testing;
namespace fs = std::filesystem;

namespace {

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vm_hand_reader_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string write(const std::string& rel, std::string_view content) {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(content.data(), std::streamsize(content.size()));
        return p.string();
    }
    // Modification time at whole second `sec` plus `nsec`.
    static void set_mtime(const std::string& path, time_t sec, long nsec = 0) {
        timespec times[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    static std::chrono::system_clock::time_point at(time_t sec, long nsec = 0) {
        return std::chrono::system_clock::time_point{} + std::chrono::seconds{sec} + std::chrono::nanoseconds{nsec};
    }

    fs::path root_;
};

std::vector<std::string> ids(const std::vector<RawHand>& hands) {
    std::vector<std::string> out;
    for (const auto& h : hands) out.push_back(h.id);
    return out;
}

std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

using Lines = std::vector<std::string>;

TEST(Lines, LineEndsAndLastLine) {
    struct Case {
        const char* text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\n", {"a", ""}},
        {"\r\n", {""}},
        {"a\r", {"a"}},           // old Mac line ends: no line feed anywhere
        {"a\rb\r\rc", {"a", "b", "", "c"}},
        {"a\r\r\n", {"a\r"}},     // with line feeds only one is removed
        {"a\rb\n", {"a\rb"}},
        {"a\r\nb\r", {"a", "b"}},  // a CRLF file cut between the CR and the LF
        {"\xEF\xBB\xBF#Game", {"#Game"}},
        {"x\xEF\xBB\xBF", {"x\xEF\xBB\xBF"}},  // only at the start of the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        auto got = lines_of_text(c.text);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.lines);
    }
}

TEST(Lines, TextThatIsNotUtf8IsDecodedNotRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"Windows-1252 name", "Seat 1: Jos\xE9 ( $1 )\n\x80 5", {"Seat 1: Jos\xC3\xA9 ( $1 )", "\xE2\x82\xAC 5"}},
        {"an unassigned byte", "a\x81z\nb", {"a\xEF\xBF\xBDz", "b"}},
        {"UTF-16 LE", std::string("\xFF\xFE" "a\0\r\0\n\0\xE9\0", 10), {"a", "\xC3\xA9"}},
        {"UTF-16 BE", std::string("\xFE\xFF\0a\0\n\x20\xAC", 8), {"a", "\xE2\x82\xAC"}},
        {"UTF-8 with a mark and a stray byte", "\xEF\xBB\xBF\xC3\xA9\n\xFF", {"\xC3\xA9", "\xEF\xBF\xBD"}},
        // Cut in the middle of the last character: the lines before it whole.
        {"UTF-8 cut in a character", "J\xC3\xB6rg\nJ\xC3", {"J\xC3\xB6rg", "J"}},
        {"UTF-8 with a mark cut in a character", "\xEF\xBB\xBF" "Bo\nJ\xC3\xB6rg\nJ\xC3", {"Bo", "J\xC3\xB6rg", "J"}},
        {"UTF-16 cut in a unit", std::string("\xFF\xFE" "J\0\xF6\0\n\0J\0\xF6", 11), {"J\xC3\xB6", "J\xEF\xBF\xBD"}},
        {"UTF-16 cut in a pair", std::string("\xFE\xFF\0J\0\n\xD8\x3D", 8), {"J", "\xEF\xBF\xBD"}},
        {"UTF-8 stays as it is", "\xE2\x82\xAC \xF0\x9F\x82\xA1 \xC3\x85saK", {"\xE2\x82\xAC \xF0\x9F\x82\xA1 \xC3\x85saK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = lines_of_text(c.bytes);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, c.lines);
    }
}

TEST_F(TempDir, FileWithCrlfBomAndPreambleGivesTheSameHands) {
    std::string golden = slurp(golden_path("cash.txt"));
    auto plain = read_hand_file(golden_path("cash.txt"));
    ASSERT_TRUE(plain);
    std::string messy = "\xEF\xBB\xBF" + crlf("Hand history exported for Bob\n\n" + golden);
    auto path = write("messy.txt", messy);
    auto hands = read_hand_file(path);
    ASSERT_TRUE(hands) << hands.error();
    EXPECT_EQ(*hands, *plain);
    EXPECT_EQ(hands->front().id, "1001");  // not the mark before it

    // A byte that is no UTF-8 after the mark costs that character only.
    auto broken = write("broken.txt", "\xEF\xBB\xBF" + crlf(golden) + "Bob says \xE9t\xE9\r\n");
    auto r = read_hand_file(broken);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->size(), plain->size());
    EXPECT_EQ(r->back().action_lines.back(), "Bob says \xEF\xBF\xBDt\xEF\xBF\xBD");

    auto missing = read_lines(root_ / "none.txt");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
    fs::create_directories(root_ / "sub");
    EXPECT_FALSE(read_hand_file(root_ / "sub"));
}

// A well-formed hand, line by line, for the header tests to break.
Lines base_hand() {
    return {
        "#Game No : 1001",                                                  // 0
        "***** 888poker Hand History for Game 1001 *****",                  // 1
        "$0.01/$0.02 Blinds No Limit Holdem - *** 24 08 2025 07:06:37",     // 2
        "Table Oslo 6 Max (Real Money)",                                    // 3
        "Seat 3 is the button",                                             // 4
        "Total number of players : 2",                                      // 5
        "Seat 1: Ann ( $2.00 )",                                            // 6
        "Seat 3: Bob ( $2.00 )",                                            // 7
        "Bob posts small blind [$0.01]",                                    // 8
        "Ann posts big blind [$0.02]",                                      // 9
        "** Dealing down cards **",                                         // 10
        "Dealt to Bob [ Ah, Kd ]",                                          // 11
        "Bob folds",                                                        // 12
        "** Summary **",                                                    // 13
        "Ann collected [ $0.03 ]",                                          // 14
        "",                                                                 // 15
    };
}

TEST(SplitRawHand, PiecesOfAWellFormedHand) {
    Lines l = base_hand();
    auto h = split_raw_hand(l);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->id, "1001");
    EXPECT_EQ(h->header, (std::array<std::string, 3>{l[1], l[2], l[3]}));
    EXPECT_EQ(h->date_text, "24 08 2025 07:06:37");
    EXPECT_EQ(h->button_seat, 3);
    EXPECT_EQ(h->seat_lines, (Lines{l[6], l[7]}));
    EXPECT_EQ(h->blind_lines, (Lines{l[8], l[9]}));
    EXPECT_EQ(h->post_lines, (Lines{l[8], l[9]}));
    EXPECT_TRUE(h->ante_lines.empty());
    EXPECT_EQ(h->dealt_line, l[11]);
    EXPECT_EQ(h->action_lines, (Lines{l[12], l[13], l[14], l[15]}));
}

TEST(SplitRawHand, HeaderShapes) {
    struct Case {
        const char* name;
        size_t line;
        const char* text;  // replaces that line
        bool kept;
    };
    const Case cases[] = {
        {"marker of exactly 11 bytes", 0, "#Game No : ", true},
        {"marker shorter than 11 bytes", 0, "#Game No :", false},
        {"marker whose offset 11 is inside a character", 0, "#Game No :\xC3\xA9" "12", false},
        {"two-digit button seat", 4, "Seat 10 is the button", true},
        {"button line too short", 4, "Seat ", false},
        {"button is a sign", 4, "Seat + is the button", false},
        {"player count with a trailing blank", 5, "Total number of players : 2 ", false},
        {"player count 6/9", 5, "Total number of players : 6/9", false},
        {"player count with a plus sign", 5, "Total number of players : +2", true},
        {"negative player count", 5, "Total number of players : -1", true},
        {"empty player count", 5, "Total number of players : ", false},
        {"no date separator", 2, "$0.01/$0.02 Blinds No Limit Holdem - 24 08 2025", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines l = base_hand();
        l[c.line] = c.text;
        EXPECT_EQ(split_raw_hand(l).has_value(), c.kept);
    }
    Lines l = base_hand();
    l[4] = "Seat 10 is the button";
    EXPECT_EQ(split_raw_hand(l)->button_seat, 10);
    l[0] = "#Game No : ";
    EXPECT_EQ(split_raw_hand(l)->id, "");
    l[5] = "Total number of players : -1";
    EXPECT_TRUE(split_raw_hand(l)->seat_lines.empty());
    l[2] = "x *** 24 08 2025 07:06:37 *** y";
    EXPECT_EQ(split_raw_hand(l)->date_text, "24 08 2025 07:06:37");
    EXPECT_FALSE(split_raw_hand(Lines(l.begin(), l.begin() + 5)));
}

TEST(SplitRawHand, DealtLineSeatLinesAndAntes) {
    // More players announced than seat lines: the lines after them count.
    Lines l = base_hand();
    l[5] = "Total number of players : 6";
    auto h = split_raw_hand(l);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->seat_lines, (Lines{l[6], l[7], l[8], l[9], l[10], l[11]}));

    // Without a dealt line the hand is dropped.
    l = base_hand();
    l[11] = "Dealt Bob [ Ah, Kd ]";
    EXPECT_FALSE(split_raw_hand(l));

    // Several: the last is the dealt line; only what follows it are actions.
    l = base_hand();
    l.insert(l.begin() + 13, "Dealt to Ann [ 2c, 3c ]");
    h = split_raw_hand(l);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->dealt_line, "Dealt to Ann [ 2c, 3c ]");
    EXPECT_EQ(h->action_lines.front(), "** Summary **");
    EXPECT_EQ(h->blind_lines, (Lines{"** Dealing down cards **", "Dealt to Bob [ Ah, Kd ]"}));

    // Dealt line right after the player count: lines 3 and 4 are the "blinds".
    l = {base_hand()[0], base_hand()[1], base_hand()[2], base_hand()[3], base_hand()[4], "Total number of players : 0",
         "Dealt to Bob [ Ah, Kd ]", "** Summary **"};
    h = split_raw_hand(l);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->blind_lines, (Lines{l[3], l[4]}));
    EXPECT_TRUE(h->post_lines.empty());

    // Antes anywhere in the hand; posts only before the dealt line.
    l = base_hand();
    l.insert(l.begin() + 8, "Ann posts ante [$0.01]");
    l.push_back("Bob posts ante [$0.01] again");
    h = split_raw_hand(l);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->ante_lines, (Lines{"Ann posts ante [$0.01]", "Bob posts ante [$0.01] again"}));
    EXPECT_EQ(h->post_lines, (Lines{"Ann posts ante [$0.01]", l[9], l[10]}));
}

TEST(ReadHands, HandsRunFromMarkerToMarker) {
    Lines l = {"preamble", "#Game No : 1"};
    Lines h = base_hand();
    l.insert(l.end(), h.begin() + 1, h.end());
    l.push_back("#Game No : 2");  // a marker alone is a hand with a bad header
    l.push_back("#Game No : 3");
    l.insert(l.end(), h.begin() + 1, h.end());
    l.push_back("trailing text");
    EXPECT_EQ(find_hand_starts(l), (std::vector<size_t>{1, 17, 18}));
    auto hands = read_hands(l);
    EXPECT_EQ(ids(hands), (Lines{"1", "3"}));
    EXPECT_EQ(hands[1].action_lines.back(), "trailing text");
    EXPECT_TRUE(read_hands(Lines{"no hands", "here"}).empty());
}

TEST_F(TempDir, CollectHistoryFilesPassesOverSubfolders) {
    auto a = write("one/a.txt", "x");
    auto b = write("one/b.txt", "y");
    write("one/sub/c.txt", "z");
    fs::create_symlink(a, root_ / "one" / "link.txt");
    fs::create_symlink(root_ / "nowhere", root_ / "one" / "dangling.txt");
    auto d = write("two/d.txt", "w");
    auto files = collect_history_files({(root_ / "one").string(), (root_ / "two").string()});
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, (Lines{a, b, (root_ / "one" / "link.txt").string(), d}));

    auto missing = collect_history_files({(root_ / "two").string(), (root_ / "gone").string()});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("gone"), std::string::npos) << missing.error();
}

TEST_F(TempDir, ModifiedSinceComparesWholeSeconds) {
    const time_t s = 1'756'000'000;
    auto f = write("f.txt", "x");
    set_mtime(f, s, 300'000'000);
    struct Case {
        const char* name;
        std::chrono::system_clock::time_point since;
        bool kept;
    };
    const Case cases[] = {
        {"since in the second before", at(s - 1, 999'000'000), true},
        {"since at the start of the same second", at(s), false},
        {"since a moment before the change, same second", at(s, 100'000'000), false},
        {"since after the change", at(s, 500'000'000), false},
        {"since long before", at(0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modified_since_filter(f, c.since).has_value(), c.kept);
    }
    EXPECT_EQ(modified_since_filter(f, at(s - 1)), f);
    // Beyond what the clock's nanoseconds hold (the year 2262): 2300.
    set_mtime(f, time_t(10'413'792'000));
    EXPECT_EQ(modified_since_filter(f, at(s)), f);
    set_mtime(f, -100);
    EXPECT_FALSE(modified_since_filter(f, at(-1000)));
    EXPECT_FALSE(modified_since_filter((root_ / "none").string(), at(0)));
}

TEST_F(TempDir, ScanNewHandsReadsChangedFilesOnly) {
    const time_t s = 1'756'000'000;
    std::string golden = slurp(golden_path("cash.txt"));
    std::string tourney = slurp(golden_path("tournament.txt"));
    auto old_file = write("hh/old.txt", tourney);
    auto new_file = write("hh/new.txt", golden);
    write("hh/sub/inner.txt", tourney);
    set_mtime(old_file, s - 10);
    set_mtime(new_file, s + 1);
    set_mtime((root_ / "hh" / "sub").string(), s + 5);
    std::vector<std::string> folders = {(root_ / "hh").string()};

    auto r = scan_new_hands(folders, at(s));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(ids(*r), (Lines{"1001", "1002", "1003", "1004", "1005"}));
    auto all = scan_new_hands(folders, at(s - 20));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 7u);

    // A changed file that cannot be read costs the scan; the tolerant form
    // keeps the other files' hands and names the unread one.
    auto bad = (root_ / "hh" / "bad.txt").string();
    test::make_unreadable_file(bad);
    EXPECT_FALSE(scan_new_hands(folders, at(s)));
    auto tolerant = scan_new_hands_tolerant(folders, at(s));
    ASSERT_TRUE(tolerant) << tolerant.error();
    EXPECT_EQ(tolerant->hands.size(), 5u);
    ASSERT_EQ(tolerant->unread.size(), 1u);
    EXPECT_EQ(tolerant->unread[0].path, bad);
    EXPECT_NE(tolerant->unread[0].error.find("Input/output error"), std::string::npos) << tolerant->unread[0].error;

    folders.push_back((root_ / "gone").string());
    EXPECT_FALSE(scan_new_hands(folders, at(s)));
    EXPECT_FALSE(scan_new_hands_tolerant(folders, at(s)));
}

// Every reader of hand files (the import, the monitor, hh_dump) refuses a
// file above the limit, whatever its size claims, without reading it.
TEST_F(TempDir, AHandFileAboveTheLimitIsNotRead) {
    const auto big = (root_ / "disk.img").string();
    write("disk.img", "");
    fs::resize_file(big, std::uintmax_t(30) << 30);
    const std::string refused = big + ": the file is larger than 64 MB";
    auto hands = read_hand_file(big);
    ASSERT_FALSE(hands);
    EXPECT_EQ(hands.error(), refused);
    auto lines = read_lines_stamped(big);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error(), refused);
    auto tolerant = scan_new_hands_tolerant({root_.string()}, at(0));
    ASSERT_TRUE(tolerant) << tolerant.error();
    ASSERT_EQ(tolerant->unread.size(), 1u);
    EXPECT_EQ(tolerant->unread[0].error, refused);
    fs::remove(big);
}

}  // namespace
