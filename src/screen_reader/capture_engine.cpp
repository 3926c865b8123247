#include "screen_reader/capture_engine.h"

#include "platform/platform.h"
#include "util/report.h"

#include <limits>

namespace vm {

CapturePlatform default_capture_platform() {
    return {[] { return platform::create_window_list(); },
            [](uint32_t id) { return platform::create_window_capture(id); }};
}

bool borderless_capture_supported() { return platform::borderless_capture_supported(); }

void request_borderless_access() {
    if (!borderless_capture_supported()) {
        print_line("Borderless capture not supported on this Windows version");
        return;
    }
    print_line("Requesting borderless capture access...");
    if (auto r = platform::request_borderless_capture_access(); !r)
        print_line("Failed to get borderless capture access: " + r.error());
    else
        print_line("Borderless capture access granted");
}

void request_borderless_access_now() {
    if (!borderless_capture_supported()) {
        print_line("Borderless capture not supported on this Windows version");
        return;
    }
    print_line("Requesting borderless capture access...");
    if (auto r = platform::start_borderless_capture_access_request(); !r)
        report_line("Failed to request borderless capture access: " + r.error());
    else
        print_line("Borderless capture access request initiated");
}

Result<std::shared_ptr<CaptureEngine>> create_capture_engine(uint32_t window_id, uint32_t process_id) {
    return create_capture_engine(window_id, process_id, default_capture_platform());
}

Result<std::shared_ptr<CaptureEngine>> create_capture_engine(uint32_t window_id, uint32_t process_id,
                                                             const CapturePlatform& platform) {
    using R = Result<std::shared_ptr<CaptureEngine>>;
    auto fail = [](const std::string& cause) { return R::failure("Failed to create capture engine: " + cause); };

    request_borderless_access_now();

    // A window list that cannot be had counts as a window not found.
    bool found = false;
    if (auto list = platform.window_list(); list) {
        if (auto windows = (*list)->list_windows(); windows)
            for (const auto& w : *windows) found = found || w.id == window_id;
    }
    if (!found) return fail("Window not found for PID " + std::to_string(process_id));

    auto capture = platform.window_capture(window_id);
    if (!capture) return fail(capture.error());

    if (borderless_capture_supported()) {
        if (auto r = platform::disable_capture_border(**capture); !r)
            report_line("Warning: Failed to disable border: " + r.error());
        else
            print_line("✓ Border disabled successfully");
    }
    return std::make_shared<CaptureEngine>(window_id, process_id, std::move(*capture));
}

bool convert_surface(const platform::SurfaceView& s, CapturedFrame& f) {
    const uint64_t row = uint64_t(s.width) * 4;
    const unsigned __int128 total = (unsigned __int128)row * s.height;
    if (total > std::numeric_limits<size_t>::max() / 2 || s.row_pitch < row ||
        (s.height > 0 && s.size < s.row_pitch * (s.height - 1) + row) || (total > 0 && !s.data)) {
        f = {};
        return false;
    }
    f.width = s.width;
    f.height = s.height;
    f.rgba.resize(static_cast<size_t>(total));
    uint8_t* out = f.rgba.data();
    for (uint32_t y = 0; y < s.height; ++y) {
        const uint8_t* in = s.data + size_t(y) * s.row_pitch;
        for (uint32_t x = 0; x < s.width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = s.opaque ? 255 : in[3];
        }
    }
    return true;
}

Result<CapturedFrame> frame_from_surface(const platform::SurfaceView& s) {
    CapturedFrame f;
    if (!convert_surface(s, f)) return Result<CapturedFrame>::failure("Failed to create image buffer");
    return f;
}

Result<std::shared_ptr<const CapturedFrame>> capture_shared_frame(CaptureEngine& engine) {
    using R = Result<std::shared_ptr<const CapturedFrame>>;
    std::lock_guard lock(engine.mutex_);
    auto surface = engine.capture_->grab();
    if (!surface) {
        engine.last_.reset();
        return R::failure("Failed to get frame: " + surface.error());
    }
    // A window that was not drawn on keeps its frame: the same frame, not a
    // conversion of every pixel again.
    if (surface->unchanged && engine.last_ && engine.last_->width == surface->width &&
        engine.last_->height == surface->height && !engine.last_->rgba.empty())
        return std::shared_ptr<const CapturedFrame>(engine.last_);
    // Only this engine holds the last frame (the lock keeps anyone from
    // taking it meanwhile): its buffer takes the new pixels.
    if (!engine.last_ || engine.last_.use_count() != 1) engine.last_ = std::make_shared<CapturedFrame>();
    if (!convert_surface(*surface, *engine.last_)) {
        engine.last_.reset();
        return R::failure("Failed to create image buffer");
    }
    return std::shared_ptr<const CapturedFrame>(engine.last_);
}

Result<CapturedFrame> capture_frame(CaptureEngine& engine) {
    auto frame = capture_shared_frame(engine);
    if (!frame) return Result<CapturedFrame>::failure(frame.error());
    return **frame;
}

}  // namespace vm
