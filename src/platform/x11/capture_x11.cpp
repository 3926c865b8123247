#include "platform/x11/x11_platform.h"

#include "platform/x11/capture_hooks.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace vm::platform::x11 {
namespace {

std::atomic<int> g_failing_grabs{0};
struct {
    std::atomic<std::uint64_t> shared_memory{0};
    std::atomic<std::uint64_t> socket{0};
} g_grabs;


// The window is redirected off-screen, so its pixmap holds its own pixels
// even where other windows cover it or it lies off the screen. Plain
// XGetImage on the window would return what is visible there instead.
//
// A freshly redirected window's pixmap is empty until its client repaints
// it: like a capture session before its first frame, grabs fail with "no
// frame yet" until then.
//
// The window's damage is followed for the capture's life: a grab with no
// drawing since the one before hands the same pixels over again, marked
// unchanged, without asking the server for them. The pixels come through
// shared memory where the server offers it (a 1000 x 700 window is 2.8 MB
// a grab otherwise written through the socket).
class X11Capture final : public WindowCapture {
public:
    X11Capture(Connection c, Window w, int damage_event, Damage damage)
        : conn_(std::move(c)), window_(w), damage_event_(damage_event), damage_(damage),
          started_(std::chrono::steady_clock::now()) {
        shm_usable_ = XShmQueryExtension(conn_.get());
    }

    ~X11Capture() override {
        drop_image();
        ErrorTrap trap(conn_.get());
        if (damage_) XDamageDestroy(conn_.get(), damage_);
        XCompositeUnredirectWindow(conn_.get(), window_, CompositeRedirectAutomatic);
        trap.check();
    }

    Result<SurfaceView> grab() override {
        Display* dpy = conn_.get();
        pump_events();
        // Nothing drawn, resized, unmapped or destroyed since the last
        // grab, as the events already here tell: the same pixels, with no
        // round trip. Only the hiding of a window above this one (its
        // manager's frame) sends this connection nothing, so the server is
        // asked again after a while all the same.
        const auto now = std::chrono::steady_clock::now();
        if (last_view_ && !changed_ && !lost_ && now - last_asked_ < kAskAgainAfter) {
            SurfaceView same = *last_view_;
            same.unchanged = true;
            return same;
        }
        ErrorTrap trap(dpy);
        XWindowAttributes attrs{};
        // Nothing seen before a failure may be handed out after it.
        if (!XGetWindowAttributes(dpy, window_, &attrs) || trap.check()) {
            last_view_.reset();
            return Result<SurfaceView>::failure("the window is gone");
        }
        last_asked_ = now;
        if (attrs.map_state != IsViewable) {
            last_view_.reset();
            return Result<SurfaceView>::failure("the window is not shown");
        }
        // The answer came after every drawing the server had handled before
        // this grab, and so after their damage events: all are read now.
        pump_events();
        // The identifier came back with a new window (X reuses them): the
        // redirection went with the old one, so it is made again.
        if (lost_) redirect_again();
        if (!first_frame_arrived()) return Result<SurfaceView>::failure("no frame yet");
        if (last_view_ && !changed_ && last_view_->width == uint32_t(attrs.width) &&
            last_view_->height == uint32_t(attrs.height)) {
            SurfaceView same = *last_view_;
            same.unchanged = true;
            return same;
        }
        last_view_.reset();
        // What is drawn from here on shows in the next grab.
        if (damage_) XDamageSubtract(dpy, damage_, None, None);
        changed_ = false;
        Pixmap pixmap = XCompositeNameWindowPixmap(dpy, window_);
        if (auto e = trap.check()) {
            lost_ = true;
            return Result<SurfaceView>::failure(*e);
        }
        const bool got = read_pixmap(pixmap, attrs);
        XFreePixmap(dpy, pixmap);
        auto e = trap.check();
        if (!got || e) {
            drop_image();
            changed_ = true;
            return Result<SurfaceView>::failure(e ? *e : "XGetImage failed");
        }

        // An image of a pixmap carries no colour masks: they are the window's visual's.
        if (!image_->red_mask && attrs.visual) {
            image_->red_mask = attrs.visual->red_mask;
            image_->green_mask = attrs.visual->green_mask;
            image_->blue_mask = attrs.visual->blue_mask;
        }
        SurfaceView view;
        view.width = static_cast<uint32_t>(image_->width);
        view.height = static_cast<uint32_t>(image_->height);
        view.opaque = attrs.depth != 32;
        if (image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst && image_->red_mask == 0xff0000 &&
            image_->green_mask == 0xff00 && image_->blue_mask == 0xff) {
            // Already B, G, R, X in memory: hand the server's rows over as they are.
            view.data = reinterpret_cast<const uint8_t*>(image_->data);
            view.row_pitch = static_cast<size_t>(image_->bytes_per_line);
            view.size = view.row_pitch * view.height;
        } else {
            convert_generic(view);
        }
        if (damage_) last_view_ = view;
        return view;
    }

private:
    // The pixmap's pixels into image_: through a shared segment kept while
    // the window keeps its size and depth, else through the socket.
    bool read_pixmap(Pixmap pixmap, const XWindowAttributes& attrs) {
        Display* dpy = conn_.get();
        if (shm_usable_) {
            if (!shm_image_ || image_->width != attrs.width || image_->height != attrs.height ||
                shm_depth_ != attrs.depth) {
                drop_image();
                make_shared_image(attrs);
            }
            if (shm_image_) {
                ErrorTrap trap(dpy);
                bool ok = XShmGetImage(dpy, pixmap, image_, 0, 0, AllPlanes);
                if (g_failing_grabs.load() > 0 && g_failing_grabs.fetch_sub(1) > 0) ok = false;
                if (ok && !trap.check()) {
                    failed_grabs_ = 0;
                    ++g_grabs.shared_memory;
                    return true;
                }
                // A resize racing the grab fails it once: the next grab
                // tries again. The socket answers for good only when the
                // grabs keep failing at one size.
                drop_image();
                const std::pair<int, int> size{attrs.width, attrs.height};
                failed_grabs_ = size == failed_size_ ? failed_grabs_ + 1 : 1;
                failed_size_ = size;
                if (failed_grabs_ >= kFailedGrabsBeforeSocket) shm_usable_ = false;
            }
        }
        drop_image();
        image_ = XGetImage(dpy, pixmap, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
        if (image_) ++g_grabs.socket;
        return image_ != nullptr;
    }

    void make_shared_image(const XWindowAttributes& attrs) {
        Display* dpy = conn_.get();
        ErrorTrap trap(dpy);
        XImage* image = XShmCreateImage(dpy, attrs.visual, unsigned(attrs.depth), ZPixmap, nullptr, &shm_,
                                        unsigned(attrs.width), unsigned(attrs.height));
        if (!image) {
            shm_usable_ = false;
            return;
        }
        shm_.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(image->height), IPC_CREAT | 0600);
        if (shm_.shmid < 0) {
            XDestroyImage(image);
            shm_usable_ = false;
            return;
        }
        shm_.shmaddr = image->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        const bool attached = shm_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(dpy, &shm_);
        XSync(dpy, False);
        // Marked for removal at once: it goes when both sides let go, even
        // if the program ends without its destructor.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (!attached || trap.check()) {
            if (shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            shm_ = {};
            shm_usable_ = false;
            return;
        }
        image_ = image;
        shm_image_ = true;
        shm_depth_ = attrs.depth;
    }

    void drop_image() {
        last_view_.reset();
        if (!image_) return;
        if (shm_image_) {
            ErrorTrap trap(conn_.get());
            XShmDetach(conn_.get(), &shm_);
            XSync(conn_.get(), False);
            trap.check();
            shmdt(shm_.shmaddr);
            image_->data = nullptr;
            shm_ = {};
            shm_image_ = false;
        }
        XDestroyImage(image_);
        image_ = nullptr;
    }

    // The client repaints in answer to the exposure that redirection causes;
    // the server's own background fill comes first, so a frame counts only
    // once the window has drawn and had a moment to finish.
    void pump_events() {
        Display* dpy = conn_.get();
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            const bool damage = damage_ && ev.type == damage_event_ + XDamageNotify;
            drawn_ = drawn_ || damage;
            changed_ = changed_ || damage;
            if (ev.type == DestroyNotify && ev.xdestroywindow.window == window_) lost_ = true;
            // A window shown again, or put in another parent, is looked at
            // anew; one hidden hands out no pixels until then.
            if ((ev.type == ConfigureNotify && ev.xconfigure.window == window_) ||
                (ev.type == UnmapNotify && ev.xunmap.window == window_) ||
                (ev.type == MapNotify && ev.xmap.window == window_) ||
                (ev.type == ReparentNotify && ev.xreparent.window == window_))
                changed_ = true;
        }
    }

    void redirect_again() {
        Display* dpy = conn_.get();
        ErrorTrap trap(dpy);
        XSelectInput(dpy, window_, StructureNotifyMask);
        if (damage_) XDamageDestroy(dpy, damage_);
        damage_ = 0;
        int err = 0;
        if (XDamageQueryExtension(dpy, &damage_event_, &err)) damage_ = XDamageCreate(dpy, window_, XDamageReportNonEmpty);
        XCompositeRedirectWindow(dpy, window_, CompositeRedirectAutomatic);
        trap.check();
        drawn_ = false;
        first_frame_ = false;
        changed_ = true;
        last_view_.reset();
        started_ = std::chrono::steady_clock::now();
        lost_ = false;
    }

    bool first_frame_arrived() {
        if (!damage_ || first_frame_) return true;
        pump_events();
        const auto elapsed = std::chrono::steady_clock::now() - started_;
        if (elapsed < std::chrono::milliseconds(drawn_ ? 100 : 500)) return false;
        first_frame_ = true;
        changed_ = true;
        return true;
    }

    void convert_generic(SurfaceView& view) {
        auto shift_of = [](unsigned long mask) {
            int s = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++s;
            }
            return std::pair<int, unsigned long>(s, mask);
        };
        auto [rs, rm] = shift_of(image_->red_mask);
        auto [gs, gm] = shift_of(image_->green_mask);
        auto [bs, bm] = shift_of(image_->blue_mask);
        auto scale = [](unsigned long v, unsigned long max) {
            return static_cast<uint8_t>(max ? v * 255 / max : 0);
        };
        buffer_.resize(size_t(view.width) * 4 * view.height);
        for (uint32_t y = 0; y < view.height; ++y)
            for (uint32_t x = 0; x < view.width; ++x) {
                unsigned long p = XGetPixel(image_, int(x), int(y));
                uint8_t* d = &buffer_[(size_t(y) * view.width + x) * 4];
                d[0] = scale((p >> bs) & bm, bm);
                d[1] = scale((p >> gs) & gm, gm);
                d[2] = scale((p >> rs) & rm, rm);
                d[3] = 255;
            }
        view.data = buffer_.data();
        view.row_pitch = size_t(view.width) * 4;
        view.size = buffer_.size();
        view.opaque = true;
    }

    Connection conn_;
    Window window_;
    int damage_event_;
    Damage damage_;
    bool drawn_ = false;
    bool first_frame_ = false;
    bool changed_ = true;  // drawn on, or resized, since the last grab's pixels
    bool lost_ = false;    // the window went, or its pixmap could not be named
    std::chrono::steady_clock::time_point started_;
    static constexpr std::chrono::milliseconds kAskAgainAfter{1000};
    std::chrono::steady_clock::time_point last_asked_{};  // the server last said the window is shown
    XImage* image_ = nullptr;
    bool shm_usable_ = false;
    bool shm_image_ = false;  // image_ lies in shm_
    int shm_depth_ = 0;
    XShmSegmentInfo shm_{};
    static constexpr int kFailedGrabsBeforeSocket = 3;
    int failed_grabs_ = 0;  // shared-memory grabs failed in a row at failed_size_
    std::pair<int, int> failed_size_{0, 0};
    std::optional<SurfaceView> last_view_;  // the pixels of the last grab, while valid
    std::vector<uint8_t> buffer_;
};

}  // namespace

void fail_shared_memory_grabs(int count) { g_failing_grabs.store(count); }

GrabCounts grab_counts() { return {g_grabs.shared_memory.load(), g_grabs.socket.load()}; }

Result<std::unique_ptr<WindowCapture>> make_window_capture(uint32_t window_id) {
    using R = Result<std::unique_ptr<WindowCapture>>;
    auto c = Connection::open();
    if (!c) return R::failure(c.error());
    Display* dpy = c->get();
    int ev = 0, err = 0, major = 0, minor = 4;
    if (!XCompositeQueryExtension(dpy, &ev, &err) || !XCompositeQueryVersion(dpy, &major, &minor) ||
        (major == 0 && minor < 2))
        return R::failure("The display has no Composite extension 0.2");
    ErrorTrap trap(dpy);
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, window_id, &attrs) || trap.check()) return R::failure("Window not found");
    int damage_event = 0, damage_error = 0;
    Damage damage = 0;
    if (XDamageQueryExtension(dpy, &damage_event, &damage_error))
        damage = XDamageCreate(dpy, window_id, XDamageReportNonEmpty);
    // Its destruction is how a capture learns that the identifier may come
    // back with another window.
    XSelectInput(dpy, window_id, StructureNotifyMask);
    XCompositeRedirectWindow(dpy, window_id, CompositeRedirectAutomatic);
    if (auto e = trap.check()) {
        if (damage) XDamageDestroy(dpy, damage);
        return R::failure(*e);
    }
    return std::unique_ptr<WindowCapture>(std::make_unique<X11Capture>(std::move(*c), window_id, damage_event, damage));
}

}  // namespace vm::platform::x11
