#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace vm {

inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageHost = "localhost";

// Registers the page scheme; must run before the application object exists.
void register_page_scheme();

// Answers app://localhost requests from the embedded page table.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace vm
