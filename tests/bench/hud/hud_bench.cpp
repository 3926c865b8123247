// The HUD in the real program with N fake tables of 1000 x 700 (names in all
// six seats, bets in two or three): latency from a table's redraw to the
// pot-odds event in that table's page, from a bet command to the last
// character typed, the CPU per table, and a growth run of tables opening and
// closing. Durations come from the environment so a run can be short:
//   BENCH_HUD_TABLES     "1,2,4,6"   table counts measured
//   BENCH_HUD_SECONDS    60          measurement per count
//   BENCH_HUD_WARMUP_S   10          after the tables are listed
//   BENCH_HUD_BASELINE_S 10          zero-table CPU baseline
//   BENCH_HUD_GROWTH_S   600         growth run (0: none)
//   BENCH_HUD_SETTLE_S   120         growth is measured after this
//   BENCH_HUD_LAYOUT     (unset)     the display's layouts for the table runs,
//                                    as setxkbmap -layout takes them, e.g. "lt",
//                                    whose digits have no key: every bet then
//                                    types lent keys (unset: the display's us,
//                                    where a bet lends none)
#include "hud_support.h"
#include "process_tree.h"
#include "xvfb/keyboard.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <algorithm>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

// Options name only what differs from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

using namespace bench;

std::vector<int> env_tables() {
    const char* v = std::getenv("BENCH_HUD_TABLES");
    std::string text = v && *v ? v : "1,2,4,6";
    std::vector<int> out;
    std::stringstream s(text);
    for (std::string part; std::getline(s, part, ',');)
        if (!part.empty()) out.push_back(std::atoi(part.c_str()));
    return out;
}

// The web engine's processes below the program, summed (their pages share
// some memory, so the sum counts it more than once).
double engine_rss_mb(int root) {
    double sum = 0;
    for (int pid : process_tree(root))
        if (pid != root) sum += rss_mb(pid);
    return sum;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- one table of the measurement --------------------------------------------

// Names OCR reads well, in all six seats; bets in seats 1 and 2 (and 4 on
// every other table), the user's seat empty, so every pass has a call.
std::vector<SeatDrawing> seats_of(int table) {
    static const char* names[] = {"Alice", "BobSmith", "Carmen", "Dmitri", "Evelyn", "Farouk"};
    std::vector<SeatDrawing> s;
    for (int i = 0; i < 6; ++i) s.push_back({names[(i + table) % 6], "100.00", ""});
    s[1].bet = "$1";
    s[2].bet = "$5";
    if (table % 2) s[4].bet = "$2";
    return s;
}

double odds_for(int pot) { return 5.0 / double(pot + 5) * 100.0; }

struct Measured {
    std::unique_ptr<FakeTable> fake;
    std::unique_ptr<PageClient> odds;
    std::string event;
    int pot = 10;
    std::optional<Clock::time_point> drawn;  // awaiting the event of `pot`
    Clock::time_point next_change;
};

void redraw(Measured& m, int table) {
    m.pot = m.pot >= 40 ? 10 : m.pot + 3;
    m.drawn = m.fake->commands(draw_table("$" + std::to_string(m.pot), seats_of(table)));
}

void ocr_lock_lines(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) {
        std::cout << "ocr_lock: not exposed by this build\n";
        return;
    }
    const json stats = json::parse(e2e::read_file(file), nullptr, false);
    if (!stats.is_object()) return;
    for (auto& [caller, v] : stats.items()) {
        std::cout << "ocr_lock caller=" << caller;
        for (auto& [k, x] : v.items()) std::cout << " " << k << "=" << x;
        std::cout << "\n";
    }
}

std::filesystem::path lock_stats_file() { return std::filesystem::temp_directory_path() / ("bench_hud_ocr_" + std::to_string(getpid()) + ".json"); }

void hud_tables(benchmark::State& state);
void hud_growth(benchmark::State& state);

// A program that stops answering ends the case with its error, not the run.
void BM_HudTables(benchmark::State& state) {
    try {
        hud_tables(state);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_HudGrowth(benchmark::State& state) {
    try {
        hud_growth(state);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void hud_tables(benchmark::State& state) {
    const int n = int(state.range(0));
    const double seconds = env_seconds("BENCH_HUD_SECONDS", 60);
    const double warmup = env_seconds("BENCH_HUD_WARMUP_S", 10);
    const double baseline_s = env_seconds("BENCH_HUD_BASELINE_S", 10);
    const char* layout_env = std::getenv("BENCH_HUD_LAYOUT");
    const std::string layout = layout_env ? layout_env : "";
    for (auto _ : state) {
        const auto stats_file = lock_stats_file();
        std::filesystem::remove(stats_file);
        HudRun run({.compositor = true, .screen = "3000x1400x24",
                    .env = {{"VESSA_MARINET_TEST_OCR_LOCK_STATS", stats_file.string()}}, .hud_config = nullptr});
        // Once the program runs, as a user's switch of layouts comes: the
        // program hears of it as a change of the keyboard map.
        if (!layout.empty()) {
            const vm::test::KeyboardSetting keyboard{.layouts = layout};
            vm::test::set_keyboard(run.display(), keyboard);
            if (const std::string differs = vm::test::keyboard_differs(run.display(), keyboard); !differs.empty()) {
                state.SkipWithError(("the layout did not take: " + differs).c_str());
                return;
            }
        }
        if (run.start_monitoring() != json{{"ok", true}, {"value", nullptr}}) {
            state.SkipWithError("the window monitor cannot be started in this build");
            return;
        }
        CpuMeter cpu(run.pid());
        // The main page goes on loading its scripts for some seconds after
        // the monitor starts: the baseline waits until the program settles
        // (a second under 15 % of a core), 30 s at the most.
        for (const auto until = Clock::now() + 30s; Clock::now() < until;) {
            const double a = cpu.seconds().total();
            const auto ta = Clock::now();
            std::this_thread::sleep_for(1s);
            if ((cpu.seconds().total() - a) / std::chrono::duration<double>(Clock::now() - ta).count() < 0.15) break;
        }
        double c0 = cpu.seconds().total();
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(baseline_s));
        const double baseline_pct = (cpu.seconds().total() - c0) / std::chrono::duration<double>(Clock::now() - t0).count() * 100;

        std::vector<Measured> tables(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            auto& m = tables[size_t(i)];
            m.fake = run.open_table({.title = "NLH 0.05/0.10 Bench " + std::to_string(i),
                                     .x = (i % 3) * 1000, .y = (i / 3) * 700});
            redraw(m, i);
        }
        for (auto& m : tables) {
            const bool listed = e2e::eventually(
                [&] {
                    const json r = run.invoke("get_monitored_windows");
                    for (const json& w : r.value("value", json::array()))
                        if (w.value("label", "") == m.fake->label()) return true;
                    return false;
                },
                30s);
            if (!listed) {
                state.SkipWithError("a table was not found");
                return;
            }
            m.event = m.fake->label() + "_pot_odds_update";
            m.odds = run.overlay("app://localhost/potOdds/", m.fake->label() + "_pot_odds", 20s);
            if (!m.odds) {
                state.SkipWithError("no pot-odds page for a table");
                return;
            }
            m.odds->listen({m.event});
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(warmup));

        std::vector<double> pot_ms, bet_ms, bet_pct_ms, bet_bb_ms;
        int bets_sent = 0, bets_refused = 0;  // refused: an error reply or nothing typed
        // Digits the table got as the keypad's keysyms (keys the program
        // lent) and as plain ones: which of the two a layout's run measured.
        int digits_lent = 0, digits_plain = 0;
        std::size_t lost = 0;
        std::map<int, int> lost_pots;  // pot drawn -> redraws whose odds never came
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        c0 = cpu.seconds().total();
        for (std::size_t i = 0; i < tables.size(); ++i) {
            tables[i].next_change = start + std::chrono::milliseconds(300 * i);
            tables[i].drawn.reset();
        }
        auto next_bet = start + 1500ms;
        std::size_t bet_table = 0;
        int bet_kind = 0;
        while (Clock::now() < end) {
            const auto now = Clock::now();
            for (std::size_t i = 0; i < tables.size(); ++i) {
                Measured& m = tables[i];
                if (m.drawn) {
                    // The first event with the new pot's odds after the redraw.
                    for (auto& [at, payload] : m.odds->pushed(m.event)) {
                        if (at < *m.drawn || !payload.is_object()) continue;
                        if (std::fabs(payload.value("potOdds", 0.0) - odds_for(m.pot)) < 1e-6) {
                            pot_ms.push_back(ms(at - *m.drawn));
                            m.drawn.reset();
                            break;
                        }
                    }
                    if (m.drawn && now - *m.drawn > 5s) {
                        ++lost;
                        ++lost_pots[m.pot];
                        m.drawn.reset();
                    }
                }
                if (!m.drawn && now >= m.next_change) {
                    redraw(m, int(i));
                    m.next_change = now + 1500ms;
                }
            }
            if (now >= next_bet) {
                Measured& m = tables[bet_table++ % tables.size()];
                const std::size_t from = m.fake->line_count();
                const auto sent = Clock::now();
                const bool percentage = bet_kind++ % 2 == 0;
                ++bets_sent;
                const json reply = percentage
                                       ? run.invoke("input_bet_percentage_pot", {{"label", m.fake->label()}, {"percentage", 50}})
                                       : run.invoke("input_bet_big_blinds", {{"label", m.fake->label()}, {"amount", "3"}});
                if (reply.value("ok", false)) {
                    m.fake->state();  // every typed character has arrived
                    for (const auto& key : m.fake->lines_with("key ", from)) {
                        const std::string sym = key.text.substr(4, key.text.find(' ', 4) - 4);
                        if (sym.size() == 1 && std::isdigit(static_cast<unsigned char>(sym[0])))
                            ++digits_plain;
                        else if (sym.size() == 4 && sym.rfind("KP_", 0) == 0 && std::isdigit(static_cast<unsigned char>(sym[3])))
                            ++digits_lent;
                    }
                    const auto typed = m.fake->lines_with("typed ", from);
                    if (!typed.empty()) {
                        const std::string& last = typed.back().text;
                        const auto us = std::stoll(last.substr(last.find("t=") + 2));
                        const double took = ms(Clock::time_point(std::chrono::microseconds(us)) - sent);
                        bet_ms.push_back(took);
                        (percentage ? bet_pct_ms : bet_bb_ms).push_back(took);
                    } else {
                        ++bets_refused;
                        std::cerr << "bet on " << m.fake->label() << " replied " << reply.dump()
                                  << " but typed nothing" << std::endl;
                    }
                } else {
                    ++bets_refused;
                    std::cerr << "bet on " << m.fake->label() << " refused: " << reply.dump() << std::endl;
                }
                next_bet = Clock::now() + 2s;
            }
            std::this_thread::sleep_for(5ms);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu_pct = (cpu.seconds().total() - c0) / elapsed * 100;
        state.counters["tables"] = n;
        state.counters["pot_to_event_p50_ms"] = percentile(pot_ms, 50);
        state.counters["pot_to_event_p95_ms"] = percentile(pot_ms, 95);
        state.counters["pot_samples"] = double(pot_ms.size());
        state.counters["pot_lost"] = double(lost);
        state.counters["bet_to_typed_p95_ms"] = percentile(bet_ms, 95);
        state.counters["bet_samples"] = double(bet_ms.size());
        state.counters["bets_sent"] = bets_sent;
        state.counters["bets_refused"] = bets_refused;
        state.counters["digits_lent"] = digits_lent;
        state.counters["digits_plain"] = digits_plain;
        state.counters["bet_pct_to_typed_p95_ms"] = percentile(bet_pct_ms, 95);
        state.counters["bet_bb_to_typed_p95_ms"] = percentile(bet_bb_ms, 95);
        state.counters["bet_to_typed_p50_ms"] = percentile(bet_ms, 50);
        state.counters["cpu_pct_per_table"] = (cpu_pct - baseline_pct) / n;
        state.counters["cpu_pct_baseline"] = baseline_pct;
        std::cout << "tables=" << n << " layout=" << (layout.empty() ? "us" : layout) << " load=" << load_average()
                  << " lost_pots=";
        for (auto& [pot, count] : lost_pots) std::cout << pot << ":" << count << ",";
        std::cout << "\n";
        ocr_lock_lines(stats_file);
        std::filesystem::remove(stats_file);
    }
}

// Tables open and close for the whole run, two at a time; threads and the
// program's memory (and, apart, its web engine's processes) are compared
// between the end of the settle time and the end, each at a moment with no
// table open.
void hud_growth(benchmark::State& state) {
    const double total = env_seconds("BENCH_HUD_GROWTH_S", 600);
    const double settle = std::min(env_seconds("BENCH_HUD_SETTLE_S", 120), total / 2);
    for (auto _ : state) {
        HudRun run({.compositor = true, .screen = "2100x800x24", .env = {}, .hud_config = nullptr});
        if (run.start_monitoring() != json{{"ok", true}, {"value", nullptr}}) {
            state.SkipWithError("the window monitor cannot be started in this build");
            return;
        }
        const auto start = Clock::now();
        auto seconds_since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        std::optional<std::size_t> threads_settled;
        double rss_settled = 0, engine_settled = 0, settled_at = 0;
        std::size_t rounds = 0;
        auto quiet_sample = [&](std::size_t& threads, double& rss, double& engine) {
            e2e::eventually([&] { return run.invoke("get_monitored_windows").value("value", json::array()).empty(); }, 5s);
            std::this_thread::sleep_for(2s);
            threads = run.thread_names().size();
            rss = rss_mb(run.pid());
            engine = engine_rss_mb(run.pid());
        };
        // A line a minute, so a run shows whether memory levels off.
        double next_line = 60;
        while (seconds_since() < total) {
            {
                auto a = run.open_table({.title = "NLH Growth A", .x = 0, .y = 0});
                auto b = run.open_table({.title = "NLH Growth B", .x = 1050, .y = 0});
                a->commands(draw_table("$10", seats_of(0)));
                b->commands(draw_table("$12", seats_of(1)));
                e2e::eventually([&] { return run.invoke("get_monitored_windows").value("value", json::array()).size() == 2; }, 10s);
                std::this_thread::sleep_for(3s);
            }
            ++rounds;
            if (!threads_settled && seconds_since() >= settle) {
                std::size_t t = 0;
                quiet_sample(t, rss_settled, engine_settled);
                threads_settled = t;
                settled_at = seconds_since();
            }
            if (seconds_since() >= next_line) {
                next_line += 60;
                std::cout << "growth t=" << int(seconds_since()) << "s rounds=" << rounds
                          << " threads=" << run.thread_names().size() << " rss_mb=" << rss_mb(run.pid())
                          << " engine_rss_mb=" << engine_rss_mb(run.pid())
                          << " engine_processes=" << process_tree(run.pid()).size() - 1 << std::endl;
            }
        }
        std::size_t threads_end = 0;
        double rss_end = 0, engine_end = 0;
        quiet_sample(threads_end, rss_end, engine_end);
        const double minutes = (seconds_since() - settled_at) / 60.0;
        state.counters["thread_growth"] = double(threads_end) - double(threads_settled.value_or(threads_end));
        state.counters["rss_mb_per_min"] = minutes > 0 ? (rss_end - rss_settled) / minutes : 0;
        state.counters["rss_mb_end"] = rss_end;
        state.counters["engine_rss_mb_per_min"] = minutes > 0 ? (engine_end - engine_settled) / minutes : 0;
        state.counters["engine_rss_mb_end"] = engine_end;
        state.counters["rounds"] = double(rounds);
        std::cout << "growth seconds=" << total << " settle=" << settle << " load=" << load_average() << "\n";
    }
}

}  // namespace
}  // namespace hud

int main(int argc, char** argv) {
    for (int n : hud::env_tables())
        benchmark::RegisterBenchmark("BM_HudTables", hud::BM_HudTables)
            ->ArgName("tables")
            ->Arg(n)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    if (hud::env_seconds("BENCH_HUD_GROWTH_S", 600) > 0)
        benchmark::RegisterBenchmark("BM_HudGrowth", hud::BM_HudGrowth)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
