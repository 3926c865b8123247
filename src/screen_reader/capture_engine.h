#pragma once

#include "platform/window_capture.h"
#include "platform/window_list.h"
#include "screen_reader/captured_frame.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vm {

// What capturing needs of the platform; tests hand in fakes.
struct CapturePlatform {
    std::function<Result<std::unique_ptr<platform::WindowList>>()> window_list;
    std::function<Result<std::unique_ptr<platform::WindowCapture>>(uint32_t window_id)> window_capture;
};
CapturePlatform default_capture_platform();

// One table's capture: the table's own window, whatever covers it. Shared by
// the table, its worker and its recorder; the capture is started when the
// engine is made and ends when the last holder lets go.
class CaptureEngine {
public:
    CaptureEngine(uint32_t window_id, uint32_t process_id, std::unique_ptr<platform::WindowCapture> capture)
        : window_id_(window_id), process_id_(process_id), capture_(std::move(capture)) {}
    uint32_t window_id() const { return window_id_; }
    uint32_t process_id() const { return process_id_; }

private:
    friend Result<std::shared_ptr<const CapturedFrame>> capture_shared_frame(CaptureEngine& engine);
    uint32_t window_id_;
    uint32_t process_id_;
    // Concurrent captures on one engine read the platform's buffer one at a time.
    std::mutex mutex_;
    std::unique_ptr<platform::WindowCapture> capture_;
    // The last grab's frame, handed out again while the window stays as it
    // was; its buffer is converted into again when no one else holds it.
    std::shared_ptr<CapturedFrame> last_;
};

// The table's window (by its identifier); the process identifier goes into
// the error texts. Errors begin "Failed to create capture engine: ".
Result<std::shared_ptr<CaptureEngine>> create_capture_engine(uint32_t window_id, uint32_t process_id);
Result<std::shared_ptr<CaptureEngine>> create_capture_engine(uint32_t window_id, uint32_t process_id,
                                                             const CapturePlatform& platform);

// The window as it is now, converted to RGBA.
Result<CapturedFrame> capture_frame(CaptureEngine& engine);
// The same without a copy: a window that was not drawn on since the last
// grab gives the very frame of that grab again. The HUD's passes capture a
// few times a second and read only some small areas of a frame, so copying
// a whole frame each time would cost more than reading those areas.
Result<std::shared_ptr<const CapturedFrame>> capture_shared_frame(CaptureEngine& engine);

// The B, G, R, A rows of a platform surface as a frame; only the first
// width * 4 bytes of each row are used.
Result<CapturedFrame> frame_from_surface(const platform::SurfaceView& surface);
// The same into a frame whose buffer is kept (no allocation when it has the
// size already); false, with the frame left empty, where frame_from_surface fails.
bool convert_surface(const platform::SurfaceView& surface, CapturedFrame& frame);

// Start-up's request for captures without the capture border; it only prints.
void request_borderless_access();
// The same request made before each engine, not awaited.
void request_borderless_access_now();
bool borderless_capture_supported();

}  // namespace vm
