#pragma once

#include "core/window_host.h"
#include "shell/drawn_area.h"

#include <QWebEnginePage>
#include <QPointer>
#include <QWebEngineView>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWebChannel;

namespace vm {

class PageBridge;
class InputShield;

// A page of one window: navigations leave the program's own origin only
// through the opener, never inside the window.
class ShellPage : public QWebEnginePage {
    Q_OBJECT
public:
    ShellPage(QWebEngineProfile* profile, std::string label, QObject* parent);
    bool own_origin() const;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    std::string label_;
};

bool is_own_origin(const QUrl& url);

class ShellWindow : public QWebEngineView {
    Q_OBJECT
public:
    // Asked on every close request; returns true to keep the window open.
    using CloseHandler = std::function<bool(ShellWindow&)>;

    ShellWindow(const WindowSpec& spec, QWebEngineProfile* profile, PageBridge* bridge, CloseHandler on_close);
    ~ShellWindow() override;

    const std::string& label() const { return label_; }
    ShellPage* shell_page() const { return page_; }
    // Nothing when the page has deleted its own bridge object, which the
    // channel lets it do.
    PageBridge* bridge() const;
    const WindowSpec& spec() const { return spec_; }

    void load_route(const std::string& route);

    // The events the page now shown listens for, by the id its listen was
    // answered with; a new document starts with none.
    void add_listener(int id, std::string name);
    void remove_listener(int id);
    bool listens(std::string_view name) const;

    void set_click_through(bool on);
    // The page's zoom, kept through every load (a reload after the renderer
    // ended included).
    void zoom_page(double factor);
    double page_zoom() const { return zoom_; }
    // For a window opened drawn-only: what its page draws now, and whether
    // a compositing manager blends it with what lies below it.
    void set_drawn_rects(const std::vector<DrawnRect>& rects);
    void set_compositor(bool present);
    // Above the other windows again, its shield (if any) just below it.
    void raise_to_top();
    // Titles are set on the native window too, so an empty one stays empty.
    void apply_title();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void update_channel();
    void set_channel(bool attached);
    void open_devtools();
    void renderer_ended(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code);
    void restore_background();
    void reshape();
    void apply_zoom();

    WindowSpec spec_;
    std::string label_;
    ShellPage* page_;
    QPointer<PageBridge> bridge_;
    QWebChannel* channel_;
    CloseHandler on_close_;
    QWebEngineView* devtools_ = nullptr;
    std::map<int, std::string> listener_names_;
    std::map<std::string, int, std::less<>> listener_counts_;
    // Set when the renderer ended, until the new one has drawn the page.
    bool background_lost_ = false;
    double zoom_ = 1;
    // A drawn-only window: its page's rectangles in desktop pixels, whole
    // (none until it reports; cut to the window as it is at each change),
    // whether it is blended, whether its shape is set, and the input-only
    // window below it while it takes the mouse unblended.
    std::vector<DrawnRect> drawn_;
    bool compositor_ = true;
    bool shaped_ = false;
    std::unique_ptr<InputShield> shield_;
};

// Sets the title property of a native window directly: the toolkit would
// replace an empty title with the application's name.
void set_native_window_title(QWidget& window, const std::string& title);

// A connection to the X server at the display name, held while the
// toolkit makes its own: a server whose last client leaves resets itself,
// and a connection made during the reset fails.
class XDisplayProbe {
public:
    explicit XDisplayProbe(const char* display);
    ~XDisplayProbe();
    XDisplayProbe(const XDisplayProbe&) = delete;
    XDisplayProbe& operator=(const XDisplayProbe&) = delete;
    bool reachable() const { return connection_ != nullptr; }

private:
    void* connection_ = nullptr;
};

}  // namespace vm
