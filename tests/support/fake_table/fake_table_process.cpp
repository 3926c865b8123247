#include "fake_table/fake_table_process.h"

#include <fstream>
#include <stdexcept>

#ifndef VM_FAKE_TABLE_PATH
#error "VM_FAKE_TABLE_PATH must name the fake table program"
#endif

extern char** environ;

namespace vm::test {
namespace {

using namespace std::chrono_literals;

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::optional<FakeTableProcess::Clock::time_point> stamp_of(const std::string& line) {
    const auto at = line.find("t=");
    if (at == std::string::npos) return std::nullopt;
    const std::chrono::microseconds us(std::stoll(line.substr(at + 2)));
    return FakeTableProcess::Clock::time_point(std::chrono::duration_cast<FakeTableProcess::Clock::duration>(us));
}

PipedChild::Spec spec_for(const FakeTableProcess::Options& o) {
    PipedChild::Spec spec;
    spec.args = {VM_FAKE_TABLE_PATH, "--title", o.title, "--width", std::to_string(o.width),
                 "--height", std::to_string(o.height), "--x", std::to_string(o.x),
                 "--y", std::to_string(o.y)};
    if (o.report_pointer) {
        spec.args.push_back("--report-pointer");
        spec.args.push_back("1");
    }
    if (o.pid_property) {
        spec.args.push_back("--pid-property");
        spec.args.push_back(std::to_string(*o.pid_property));
    }
    for (char** e = environ; *e; ++e)
        if (o.display.empty() || !starts_with(*e, "DISPLAY=")) spec.env.emplace_back(*e);
    if (!o.display.empty()) spec.env.push_back("DISPLAY=" + o.display);
    return spec;
}

}  // namespace

FakeTableProcess::FakeTableProcess(const Options& o) : child_(spec_for(o)) {
    auto ready = wait_for("ready ");
    if (!ready) throw std::runtime_error("the fake table did not start");
    const std::string& r = ready->text;
    window_id_ = static_cast<uint32_t>(std::stoul(r.substr(r.find("window=") + 7)));
    advertised_pid_ = static_cast<uint32_t>(std::stoul(r.substr(r.find("pid=") + 4)));
}

FakeTableProcess::~FakeTableProcess() { child_.stop("quit\n", 2s); }

void FakeTableProcess::kill_now() { child_.kill_now(); }

std::optional<FakeTableProcess::Line> FakeTableProcess::wait_for(const std::string& prefix, std::size_t from,
                                                                 std::chrono::milliseconds limit) {
    return child_.wait_for(prefix, from, limit);
}

std::optional<FakeTableProcess::Clock::time_point> FakeTableProcess::commands(const std::vector<std::string>& lines) {
    std::optional<Clock::time_point> last;
    for (const auto& l : lines) last = command(l);
    return last;
}

std::optional<FakeTableProcess::Clock::time_point> FakeTableProcess::command(const std::string& line) {
    const std::size_t from = line_count();
    if (!child_.send(line + "\n")) throw std::runtime_error("fake table gone");
    const std::string word = line.substr(0, line.find(' '));
    const auto ok = wait_for("ok " + word, from);
    if (!ok) throw std::runtime_error("no answer to " + line);
    std::optional<Clock::time_point> drawn;
    const std::vector<Line> all = child_.lines();
    for (std::size_t i = from; i < all.size() && all[i].text != ok->text; ++i)
        if (starts_with(all[i].text, "drawn ")) drawn = stamp_of(all[i].text);
    return drawn;
}

std::string FakeTableProcess::state() {
    const std::size_t from = line_count();
    if (!child_.send("state\n")) throw std::runtime_error("fake table gone");
    auto s = wait_for("state ", from);
    if (!s) throw std::runtime_error("no state from the fake table");
    wait_for("ok state", from);
    return s->text;
}

std::string FakeTableProcess::box_text() {
    const std::string s = state();
    const auto a = s.find("text=") + 5;
    return s.substr(a, s.find(" focused=") - a);
}

std::vector<FakeTableProcess::Line> FakeTableProcess::lines() { return child_.lines(); }

std::size_t FakeTableProcess::line_count() { return child_.line_count(); }

std::vector<FakeTableProcess::Line> FakeTableProcess::lines_with(const std::string& prefix, std::size_t from) {
    const std::vector<Line> all = child_.lines();
    std::vector<Line> out;
    for (std::size_t i = from; i < all.size(); ++i)
        if (starts_with(all[i].text, prefix)) out.push_back(all[i]);
    return out;
}

std::vector<std::string> FakeTableProcess::input_lines(std::size_t from) {
    const std::vector<Line> all = child_.lines();
    std::vector<std::string> out;
    for (std::size_t i = from; i < all.size(); ++i) {
        const std::string& s = all[i].text;
        if (starts_with(s, "click ") || s == "select all" || starts_with(s, "text ")) out.push_back(s);
    }
    return out;
}

RgbImage read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    RgbImage img;
    int max = 0;
    in >> magic >> img.width >> img.height >> max;
    in.get();
    img.rgb.resize(size_t(img.width) * img.height * 3);
    in.read(reinterpret_cast<char*>(img.rgb.data()), std::streamsize(img.rgb.size()));
    return img;
}

}  // namespace vm::test
