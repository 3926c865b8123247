// Window shapes and the compositing manager on X11: the toolkit sets a
// window's bounding shape from a region, but an empty region removes the
// shape (the whole window shows), so an empty shape is set here; and it
// does not tell when a compositing manager starts or ends.
#include "shell/window_shape.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QRegion>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

// The toolkit's own connection, through xcb alone: Xlib requests on it
// would take its socket from under the toolkit's threads.
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vm {
namespace {

QNativeInterface::QX11Application* x11() {
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

xcb_connection_t* connection() {
    auto* x = x11();
    return x ? x->connection() : nullptr;
}

// The screen the toolkit's windows open on (the display name's).
int screen_number() {
    const char* name = std::getenv("DISPLAY");
    char* host = nullptr;
    int display = 0, screen = 0;
    const bool parsed = name && xcb_parse_display(name, &host, &display, &screen);
    std::free(host);
    return parsed ? screen : 0;
}

xcb_window_t root_of_screen(xcb_connection_t* c, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
        if (i == number) return it.data->root;
    }
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

}  // namespace

// The owner of the screen's compositing-manager selection, followed through
// the selection events of the toolkit's own connection; without that
// extension, asked four times a second.
class CompositorWatch::Impl : public QAbstractNativeEventFilter {
public:
    explicit Impl(std::function<void(bool)> changed) : changed_(std::move(changed)) {
        xcb_connection_t* c = connection();
        if (!c) return;
        const int screen = screen_number();
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        if (!atom) return;
        selection_ = atom->atom;
        std::free(atom);
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        xcb_xfixes_query_version_reply_t* version =
            xfixes && xfixes->present
                ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr)
                : nullptr;
        if (version) {
            std::free(version);
            event_base_ = xfixes->first_event;
            xcb_xfixes_select_selection_input(c, root_of_screen(c, screen), selection_,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            xcb_flush(c);
            QCoreApplication::instance()->installNativeEventFilter(this);
            filtering_ = true;
        } else {
            poll_ = new QTimer(&context_);
            QObject::connect(poll_, &QTimer::timeout, &context_, [this] { check(); });
            poll_->start(250);
        }
        present_ = owned();
    }

    ~Impl() override {
        if (filtering_ && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || event_base_ < 0) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == event_base_ + XCB_XFIXES_SELECTION_NOTIFY) {
            // Out of the toolkit's event handling before windows change.
            QMetaObject::invokeMethod(&context_, [this] { check(); }, Qt::QueuedConnection);
        }
        return false;  // the toolkit follows selections too
    }

    bool present() const { return present_; }

private:
    bool owned() const {
        xcb_connection_t* c = connection();
        if (!c) return true;
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr);
        if (!reply) return present_;
        const bool owner = reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owner;
    }

    void check() {
        const bool now = owned();
        if (now == present_) return;
        present_ = now;
        if (changed_) changed_(now);
    }

    std::function<void(bool)> changed_;
    QObject context_;
    QTimer* poll_ = nullptr;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    int event_base_ = -1;
    bool filtering_ = false;
    bool present_ = true;
};

CompositorWatch::CompositorWatch(std::function<void(bool)> changed)
    : impl_(std::make_unique<Impl>(std::move(changed))) {}

CompositorWatch::~CompositorWatch() = default;

bool CompositorWatch::present() const { return impl_->present(); }

void set_window_shape(QWindow& window, const std::vector<QRect>& rects) {
    if (!rects.empty()) {
        QRegion region;
        for (const QRect& r : rects) region += r;
        window.setMask(region);
        return;
    }
    xcb_connection_t* c = connection();
    if (!c) return;
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window.winId()), 0, 0, 0, nullptr);
    xcb_flush(c);
}

void clear_window_shape(QWindow& window) { window.setMask(QRegion()); }

InputShield::InputShield(QWindow& above) : above_(&above) {
    xcb_connection_t* c = connection();
    if (!c) return;
    const auto over = static_cast<xcb_window_t>(above.winId());
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, over), nullptr);
    if (!tree) return;
    const xcb_window_t parent = tree->parent;
    std::free(tree);
    window_ = xcb_generate_id(c);
    // Not the window manager's to place; the clicks it takes go no further,
    // not even to the root, where a window manager opens its menus.
    const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                      XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION};
    xcb_create_window(c, 0, window_, parent, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_DONT_PROPAGATE, values);
    follow();
    xcb_map_window(c, window_);
    xcb_flush(c);
}

InputShield::~InputShield() {
    xcb_connection_t* c = connection();
    if (!c || window_ == 0) return;
    xcb_destroy_window(c, window_);
    xcb_flush(c);
}

void InputShield::follow() {
    xcb_connection_t* c = connection();
    if (!c || window_ == 0) return;
    const qreal scale = above_->devicePixelRatio();
    const QRect g = above_->geometry();
    const uint32_t values[] = {
        static_cast<uint32_t>(int(g.x() * scale)),
        static_cast<uint32_t>(int(g.y() * scale)),
        static_cast<uint32_t>(std::max(1, int(g.width() * scale))),
        static_cast<uint32_t>(std::max(1, int(g.height() * scale))),
        static_cast<uint32_t>(above_->winId()),
        XCB_STACK_MODE_BELOW,
    };
    xcb_configure_window(c, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_flush(c);
}

}  // namespace vm
