#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <set>

namespace vm::platform::fake {

const char* key_name(Key key) {
    switch (key) {
        case Key::Control: return "Control";
        case Key::Shift: return "Shift";
        case Key::Alt: return "Alt";
        case Key::A: return "A";
        case Key::Home: return "Home";
        case Key::End: return "End";
        case Key::Enter: return "Enter";
        case Key::Escape: return "Escape";
        case Key::Backspace: return "Backspace";
    }
    return "?";
}

void FakeDesktop::record(std::string line) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(line));
}

std::vector<std::string> FakeDesktop::log_copy() {
    std::lock_guard lock(mutex);
    return log;
}

std::optional<std::string> FakeDesktop::failure_for(const std::string& step) {
    std::lock_guard lock(mutex);
    auto it = failures.find(step);
    if (it == failures.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> FakeDesktop::held_keys() {
    std::lock_guard lock(mutex);
    return {held.begin(), held.end()};
}

std::optional<uint32_t> FakeDesktop::window_at(Point p) {
    std::lock_guard lock(mutex);
    for (const auto& w : windows)
        if (!w.minimised && p.x >= w.x && p.y >= w.y && p.x < w.x + w.width && p.y < w.y + w.height) return w.id;
    return std::nullopt;
}

std::optional<std::string_view> FakeDesktop::refusal(const InputTarget& target, Needs needs) {
    std::optional<Point> put_back;
    {
        std::lock_guard lock(mutex);
        auto it = std::find_if(windows.begin(), windows.end(), [&](auto& w) { return w.id == target.window_id; });
        if (it == windows.end()) return kTargetLost;
        if (target.generation != 0 && it->generation != target.generation) return kTargetLost;
        if (needs == Needs::window) return std::nullopt;
        if (user_holds) return kInputHeld;
        if (needs == Needs::hands_off) return std::nullopt;
        if (needs == Needs::focus && focus != target.window_id) return kFocusLost;
        if (target.point && cursor != *target.point) put_back = cursor = *target.point;
    }
    if (put_back) record("put back " + std::to_string(put_back->x) + "," + std::to_string(put_back->y));
    Point at;
    {
        std::lock_guard lock(mutex);
        at = cursor;
    }
    if (window_at(at) != target.window_id) return kTargetCovered;
    return std::nullopt;
}

namespace {

template <class T>
Result<T> fail(const std::string& text) {
    return Result<T>::failure(text);
}

class List final : public WindowList {
public:
    explicit List(std::shared_ptr<FakeDesktop> d) : d_(std::move(d)) {}
    Result<std::vector<WindowInfo>> list_windows() override {
        if (auto f = d_->failure_for("list")) return fail<std::vector<WindowInfo>>(*f);
        d_->record("list");
        std::lock_guard lock(d_->mutex);
        return d_->windows;
    }

private:
    std::shared_ptr<FakeDesktop> d_;
};

class Foreground final : public WindowForeground {
public:
    explicit Foreground(std::shared_ptr<FakeDesktop> d) : d_(std::move(d)) {}
    Result<void> restore(uint32_t id) override {
        if (auto f = d_->failure_for("restore")) return fail<void>(*f);
        d_->record("restore " + std::to_string(id));
        std::lock_guard lock(d_->mutex);
        for (auto& w : d_->windows)
            if (w.id == id) w.minimised = false;
        return Ok{};
    }
    Result<void> bring_to_front(uint32_t id) override {
        if (auto f = d_->failure_for("front")) return fail<void>(*f);
        d_->record("front " + std::to_string(id));
        std::lock_guard lock(d_->mutex);
        auto it = std::find_if(d_->windows.begin(), d_->windows.end(), [&](auto& w) { return w.id == id; });
        if (it == d_->windows.end()) return fail<void>("BadWindow");
        WindowInfo w = *it;
        if (auto moved = d_->after_front.find(id); moved != d_->after_front.end()) w = moved->second;
        d_->windows.erase(it);
        d_->windows.insert(d_->windows.begin(), w);
        d_->focus = id;
        return Ok{};
    }

private:
    std::shared_ptr<FakeDesktop> d_;
};

class Input final : public InputSimulator {
public:
    explicit Input(std::shared_ptr<FakeDesktop> d) : d_(std::move(d)) {}
    ~Input() override { release_held(); }
    std::optional<std::string> let_go() override {
        release_held();
        std::lock_guard lock(d_->mutex);
        ++d_->let_go_calls;
        return d_->still_down;
    }
    Result<Point> cursor_position() override {
        if (auto f = d_->failure_for("cursor")) return fail<Point>(*f);
        d_->record("cursor");
        std::lock_guard lock(d_->mutex);
        return d_->cursor;
    }
    Result<void> move_mouse(Point to) override {
        if (auto f = d_->failure_for("move")) return fail<void>(*f);
        if (auto f = d_->failure_for("move " + std::to_string(to.x) + "," + std::to_string(to.y))) return fail<void>(*f);
        const bool to_point = target_ && target_->point && *target_->point == to;
        if (auto refused = event(to_point ? Needs::hands_off : Needs::window)) return *refused;
        d_->record("move " + std::to_string(to.x) + "," + std::to_string(to.y));
        std::lock_guard lock(d_->mutex);
        d_->cursor = to;
        return Ok{};
    }
    Result<void> click(MouseButton) override {
        if (auto f = d_->failure_for("click")) return fail<void>(*f);
        if (auto refused = event(Needs::pointer)) return *refused;
        d_->record("click");
        std::function<void(FakeDesktop&)> hand;
        {
            std::lock_guard lock(d_->mutex);
            hand = d_->mid_click;
        }
        if (hand) hand(*d_);
        Point at;
        {
            std::lock_guard lock(d_->mutex);
            at = d_->cursor;
        }
        if ((target_ && target_->point && at != *target_->point) || (target_ && d_->window_at(at) != target_->window_id))
            return fail<void>(std::string(kPointerMoved));
        return Ok{};
    }
    Result<void> key_down(Key key) override {
        std::string name = key_name(key);
        if (auto f = d_->failure_for("key_down " + name)) return fail<void>(*f);
        if (auto refused = event(Needs::focus)) return *refused;
        d_->record("key_down " + name);
        held_.insert(name);
        std::lock_guard lock(d_->mutex);
        d_->held.insert(name);
        return Ok{};
    }
    Result<void> key_up(Key key) override {
        std::string name = key_name(key);
        if (auto f = d_->failure_for("key_up " + name)) return fail<void>(*f);
        (void)event(Needs::window, false);
        d_->record("key_up " + name);
        if (held_.erase(name)) {
            std::lock_guard lock(d_->mutex);
            d_->held.erase(d_->held.find(name));
        }
        return Ok{};
    }
    Result<void> key_click(Key key) override {
        std::string name = key_name(key);
        if (auto f = d_->failure_for("key_click " + name)) return fail<void>(*f);
        if (auto refused = event(Needs::focus)) return *refused;
        d_->record("key_click " + name);
        return Ok{};
    }
    // One event, and one log line, per character.
    Result<void> type_text(std::string_view text) override {
        if (auto f = d_->failure_for("type")) return fail<void>(*f);
        for (size_t i = 0; i < text.size();) {
            size_t n = 1;
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xc0) == 0x80) ++n;
            if (auto refused = event(Needs::focus)) return *refused;
            if (auto f = d_->failure_for("type " + std::string(text.substr(i, n)))) return fail<void>(*f);
            d_->record("type " + std::string(text.substr(i, n)));
            i += n;
        }
        return Ok{};
    }
    Result<void> lend_keys_for(std::string_view) override {
        if (auto f = d_->failure_for("lend")) return fail<void>(*f);
        return Ok{};
    }
    bool has_key(Key key) override {
        std::lock_guard lock(d_->mutex);
        return key != Key::A || d_->layout_has_a;
    }
    bool wait_until_released(std::chrono::milliseconds limit) override {
        std::lock_guard lock(d_->mutex);
        if (!d_->user_holds) return true;
        d_->log.push_back("wait " + std::to_string(limit.count()));
        if (d_->user_lets_go) d_->user_holds = false;
        return !d_->user_holds;
    }
    void aim_at(std::optional<InputTarget> target) override { target_ = target; }

private:
    using Needs = FakeDesktop::Needs;
    void release_held() {
        for (auto& k : held_) {
            d_->record("release " + k);
            std::lock_guard lock(d_->mutex);
            d_->held.erase(d_->held.find(k));
        }
        held_.clear();
    }
    // Counts the event, lets the test act, then checks the aim: the error
    // of a refused event.
    std::optional<Result<void>> event(Needs needs, bool checked = true) {
        int n = 0;
        std::function<void(FakeDesktop&, int)> hook;
        {
            std::lock_guard lock(d_->mutex);
            n = d_->input_events++;
            hook = d_->before_input;
        }
        if (hook) hook(*d_, n);
        if (!checked || !target_) return std::nullopt;
        if (auto refused = d_->refusal(*target_, needs)) return fail<void>(std::string(*refused));
        return std::nullopt;
    }

    std::shared_ptr<FakeDesktop> d_;
    std::set<std::string> held_;
    std::optional<InputTarget> target_;
};

class Capture final : public WindowCapture {
public:
    Capture(std::shared_ptr<FakeDesktop> d, uint32_t id) : d_(std::move(d)), id_(id) {}
    Result<SurfaceView> grab() override {
        if (auto f = d_->failure_for("grab")) return fail<SurfaceView>(*f);
        std::lock_guard lock(d_->mutex);
        auto it = d_->images.find(id_);
        if (it == d_->images.end()) return fail<SurfaceView>("the window is gone");
        frame_ = it->second;
        SurfaceView v;
        v.data = frame_.bgra.data();
        v.width = frame_.width;
        v.height = frame_.height;
        v.row_pitch = frame_.row_pitch;
        v.size = frame_.bgra.size();
        v.opaque = frame_.opaque;
        return v;
    }

private:
    std::shared_ptr<FakeDesktop> d_;
    uint32_t id_;
    FakeSurface frame_;
};

}  // namespace

Result<std::unique_ptr<WindowList>> FakeDesktop::window_list() {
    return std::unique_ptr<WindowList>(std::make_unique<List>(shared_from_this()));
}
Result<std::unique_ptr<WindowForeground>> FakeDesktop::foreground() {
    return std::unique_ptr<WindowForeground>(std::make_unique<Foreground>(shared_from_this()));
}
Result<std::unique_ptr<InputSimulator>> FakeDesktop::input_simulator() {
    if (auto f = failure_for("input")) return fail<std::unique_ptr<InputSimulator>>(*f);
    return std::unique_ptr<InputSimulator>(std::make_unique<Input>(shared_from_this()));
}
Result<std::unique_ptr<WindowCapture>> FakeDesktop::window_capture(uint32_t id) {
    if (auto f = failure_for("capture")) return fail<std::unique_ptr<WindowCapture>>(*f);
    return std::unique_ptr<WindowCapture>(std::make_unique<Capture>(shared_from_this(), id));
}

}  // namespace vm::platform::fake
