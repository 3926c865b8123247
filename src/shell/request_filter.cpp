#include "shell/request_filter.h"

#include "shell/scheme_handler.h"
#include "util/report.h"

namespace vm {

bool page_request_allowed(const QUrl& url, bool is_image) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(kPageScheme)) return url.host() == QLatin1String(kPageHost);
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob") || scheme == QLatin1String("about")) {
        return true;
    }
    if (scheme == QLatin1String("qrc")) return url.path() == QLatin1String("/qtwebchannel/qwebchannel.js");
    if (scheme == QLatin1String("https") && is_image) {
        return url.host().toLower() == QLatin1String("img.clerk.com") && url.port(443) == 443 &&
               url.userInfo().isEmpty();
    }
    return false;
}

void PageRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const bool image = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage ||
                       info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeFavicon;
    // Main-frame navigations are the page's own business (its navigation
    // check hands foreign addresses to the system).
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
    if (page_request_allowed(info.requestUrl(), image)) return;
    info.block(true);
    report_line("Request refused: " + info.requestUrl().toString(QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString());
}

}  // namespace vm
