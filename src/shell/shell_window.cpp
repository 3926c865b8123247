#include "shell/shell_window.h"

#include "shell/bridge.h"
#include "shell/drawn_area.h"
#include "shell/permissions.h"
#include "shell/scheme_handler.h"
#include "shell/input_shield.h"
#include "shell/window_shape.h"
#include "util/report.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QTimer>
#include <QDesktopServices>
#include <QWebEngineLoadingInfo>
#include <QWebChannel>
#include <QWindow>

namespace vm {

bool is_own_origin(const QUrl& url) {
    return url.scheme() == QLatin1String(kPageScheme) && url.host() == QLatin1String(kPageHost) && url.port() == -1 &&
           url.userInfo().isEmpty();
}

namespace {

void open_externally(const QUrl& url) {
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    if (opener_url_allowed(text)) {
        QDesktopServices::openUrl(url);
    } else {
        report_line("Navigation refused: " + text);
    }
}

// Receives the first navigation of a page that asked for a new window and
// hands its address to the system.
class ExternalLinkPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (!handled_) {
            handled_ = true;
            open_externally(url);
            deleteLater();
        }
        return false;
    }

private:
    bool handled_ = false;
};

}  // namespace

ShellPage::ShellPage(QWebEngineProfile* profile, std::string label, QObject* parent)
    : QWebEnginePage(profile, parent), label_(std::move(label)) {}

bool ShellPage::own_origin() const { return is_own_origin(url()); }

bool ShellPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    if (!is_main_frame || is_own_origin(url)) return true;
    open_externally(url);
    return false;
}

QWebEnginePage* ShellPage::createWindow(WebWindowType) { return new ExternalLinkPage(profile(), this); }

void ShellPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                         const QString& source) {
    if (level == InfoMessageLevel) return;
    const char* kind = level == ErrorMessageLevel ? "error" : "warning";
    report_line("Page " + label_ + " console " + kind + ": " + message.toStdString() + " (" + source.toStdString() +
                ":" + std::to_string(line) + ")");
}

ShellWindow::ShellWindow(const WindowSpec& spec, QWebEngineProfile* profile, PageBridge* bridge, CloseHandler on_close)
    : spec_(spec), label_(spec.label), bridge_(bridge), on_close_(std::move(on_close)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    page_ = new ShellPage(profile, label_, this);
    setPage(page_);
    bridge_->setParent(this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("core"), bridge_);
    // The channel is there only while the page is of the program's own
    // origin; the bridge checks the origin of each call as well.
    connect(page_, &QWebEnginePage::urlChanged, this, [this] { update_channel(); });
    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        apply_zoom();
        if (bridge_) bridge_->new_document();
        // The new document listens again for what it wants.
        listener_names_.clear();
        listener_counts_.clear();
        update_channel();
    });
    // All the program's pages share a renderer: when it ends, every window
    // would stay blank. Each page loads again, in a new renderer.
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) { renderer_ended(status, code); });
    // The zoom is set at the start and at the end of each load, so that no
    // new document (the reload after a renderer ended too) keeps another.
    connect(page_, &QWebEnginePage::loadFinished, this, [this] { apply_zoom(); });
    // The address changes only once a navigation commits, and the new
    // document's scripts may already be running by then: coming back to the
    // program's own pages from another address (about:blank, say), the
    // channel must stand from the navigation's start, or the page finds no
    // transport and its bridge stays down. Calls are still refused until the
    // address is the program's own.
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && is_own_origin(info.url()))
            set_channel(true);
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus && background_lost_) {
            background_lost_ = false;
            restore_background();
        }
    });

    Qt::WindowFlags flags = Qt::Window;
    if (!spec.decorations) flags |= Qt::FramelessWindowHint;
    if (spec.always_on_top) flags |= Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
    if (spec.skip_taskbar) flags |= Qt::Tool;
    if (!spec.focusable) flags |= Qt::WindowDoesNotAcceptFocus;
    if (!spec.shadow) flags |= Qt::NoDropShadowWindowHint;
    if (spec.click_through) flags |= Qt::WindowTransparentForInput;
    setWindowFlags(flags);
    if (!spec.focusable) setAttribute(Qt::WA_ShowWithoutActivating);
    if (spec.transparent) {
        setAttribute(Qt::WA_TranslucentBackground);
        page_->setBackgroundColor(Qt::transparent);
    }
    setWindowTitle(QString::fromStdString(spec.title));
    resize(static_cast<int>(spec.width), static_cast<int>(spec.height));
    if (!spec.resizable) setFixedSize(static_cast<int>(spec.width), static_cast<int>(spec.height));
    if (spec.x && spec.y) move(static_cast<int>(*spec.x), static_cast<int>(*spec.y));
    if (spec.devtools) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F12), this);
        connect(shortcut, &QShortcut::activated, this, [this] { open_devtools(); });
    }
}

void ShellWindow::open_devtools() {
    if (!devtools_) {
        devtools_ = new QWebEngineView();
        devtools_->setAttribute(Qt::WA_DeleteOnClose, false);
        devtools_->resize(1000, 700);
        page_->setDevToolsPage(devtools_->page());
    }
    devtools_->show();
    devtools_->raise();
}

PageBridge* ShellWindow::bridge() const { return bridge_.data(); }

void ShellWindow::renderer_ended(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
    report_line("The page renderer of window " + label_ + " ended (status " + std::to_string(int(status)) + ", code " +
                std::to_string(exit_code) + "); the page loads again");
    listener_names_.clear();
    listener_counts_.clear();
    background_lost_ = true;
    // A moment's pause, so a renderer that cannot start does not turn into
    // a loop that takes the processor.
    QTimer::singleShot(500, this, [this] {
        const QUrl url = page_->url();
        if (is_own_origin(url)) {
            update_channel();
            page_->load(url);
        } else {
            load_route(spec_.route);
        }
    });
}

// The engine's new view of the page starts opaque white, while the page
// keeps the colour it was given and ignores that same colour set again: an
// overlay would hide its table behind a white sheet. Another colour first
// makes the page pass its own on to the new view.
void ShellWindow::restore_background() {
    if (!spec_.transparent) return;
    page_->setBackgroundColor(Qt::white);
    page_->setBackgroundColor(Qt::transparent);
}

void ShellWindow::add_listener(int id, std::string name) {
    ++listener_counts_[name];
    listener_names_.emplace(id, std::move(name));
}

void ShellWindow::remove_listener(int id) {
    auto it = listener_names_.find(id);
    if (it == listener_names_.end()) return;
    auto count = listener_counts_.find(it->second);
    if (count != listener_counts_.end() && --count->second <= 0) listener_counts_.erase(count);
    listener_names_.erase(it);
}

bool ShellWindow::listens(std::string_view name) const { return listener_counts_.find(name) != listener_counts_.end(); }

ShellWindow::~ShellWindow() {
    shield_.reset();
    // The page must go before the profile it was made with.
    if (devtools_) {
        page_->setDevToolsPage(nullptr);
        delete devtools_;
        devtools_ = nullptr;
    }
    setPage(nullptr);
    delete page_;
}

void ShellWindow::update_channel() {
    set_channel(page_->own_origin() || page_->url().isEmpty());
}

void ShellWindow::set_channel(bool attached) {
    if ((page_->webChannel() != nullptr) != attached) page_->setWebChannel(attached ? channel_ : nullptr);
}

void ShellWindow::load_route(const std::string& route) {
    QUrl url;
    url.setScheme(QLatin1String(kPageScheme));
    url.setHost(QLatin1String(kPageHost));
    url.setPath(QString::fromStdString(route.empty() ? std::string("/") : route));
    update_channel();
    page_->load(url);
}

void ShellWindow::set_click_through(bool on) {
    spec_.click_through = on;
    if (QWindow* native = windowHandle()) {
        native->setFlag(Qt::WindowTransparentForInput, on);
    } else {
        setWindowFlag(Qt::WindowTransparentForInput, on);
    }
    reshape();
}

void ShellWindow::set_drawn_rects(const std::vector<DrawnRect>& rects) {
    drawn_ = rects;
    reshape();
}

void ShellWindow::zoom_page(double factor) {
    zoom_ = factor;
    apply_zoom();
}

void ShellWindow::apply_zoom() { page_->setZoomFactor(zoom_); }

void ShellWindow::set_compositor(bool present) {
    compositor_ = present;
    // The native window is made now, so that it has its shape before it is
    // first shown.
    if (spec_.drawn_only) (void)winId();
    reshape();
}

void ShellWindow::reshape() {
    // Only a native window that exists now: asking a handle for its id would
    // make one, also while the old one is being destroyed.
    if (!spec_.drawn_only || internalWinId() == 0) return;
    QWindow* native = windowHandle();
    if (!native) return;
    if (compositor_) {
        if (shaped_) clear_window_shape(*native);
        shaped_ = false;
        shield_.reset();
        return;
    }
    // Cut to the window's size in desktop pixels as the server has it now.
    std::vector<QRect> shown;
    if (const std::optional<QRect> g = desktop_geometry(*native)) {
        for (const DrawnRect& r : clip_drawn_rects(drawn_, g->width(), g->height()))
            shown.emplace_back(r.x, r.y, r.width, r.height);
    }
    set_window_shape(*native, shown);
    shaped_ = true;
    if (spec_.click_through || !isVisible()) {
        shield_.reset();
    } else if (!shield_) {
        shield_ = std::make_unique<InputShield>(*native);
    }
}

void ShellWindow::raise_to_top() {
    raise();
    if (shield_) shield_->follow();
}

void ShellWindow::apply_title() { set_native_window_title(*this, spec_.title); }

void ShellWindow::showEvent(QShowEvent* event) {
    QWebEngineView::showEvent(event);
    apply_title();
    reshape();
    if (spec_.always_on_top) raise_to_top();
}

void ShellWindow::hideEvent(QHideEvent* event) {
    QWebEngineView::hideEvent(event);
    shield_.reset();
}

void ShellWindow::moveEvent(QMoveEvent* event) {
    QWebEngineView::moveEvent(event);
    if (shield_) shield_->follow();
}

void ShellWindow::resizeEvent(QResizeEvent* event) {
    QWebEngineView::resizeEvent(event);
    // A window that grew shows again what was cut off at its old edge.
    if (spec_.drawn_only && !compositor_) reshape();
    if (shield_) shield_->follow();
}

bool ShellWindow::event(QEvent* event) {
    const bool handled = QWebEngineView::event(event);
    // A new native window takes the toolkit's last mask, which an empty
    // shape set since has outdated, and has no shield below it yet.
    if (event->type() == QEvent::WinIdChange && spec_.drawn_only) {
        shaped_ = true;
        shield_.reset();
        reshape();
    }
    return handled;
}

void ShellWindow::closeEvent(QCloseEvent* event) {
    if (on_close_ && on_close_(*this)) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace vm
