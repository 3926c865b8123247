// Whether a compositing manager runs on X11: the toolkit does not tell when
// one starts or ends.
#include "shell/compositor_watch.h"

#include "shell/toolkit_x11.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>

namespace vm {

using toolkit_x11::connection;
using toolkit_x11::root_of_screen;
using toolkit_x11::screen_number;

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

}  // namespace vm
