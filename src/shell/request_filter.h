#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace vm {

// What the web views may load: the program's own pages (app:), data: and
// blob: addresses, the web channel's script, and images of the identity
// service's image host. Everything else is refused and logged, so no
// downloaded code ever runs next to the bridge.
class PageRequestFilter : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// The same rule on a bare address and resource kind, for tests.
bool page_request_allowed(const QUrl& url, bool is_image);

}  // namespace vm
