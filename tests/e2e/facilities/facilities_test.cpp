// The facilities the identity client of the pages relies on, in the real
// program and through the main page's own bridge.
#include "e2e_support.h"
#include "https_server/loopback_https.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace e2e {
namespace {

using vm::test::base64;
using vm::test::LoopbackCertificates;
using vm::test::LoopbackListener;

// An HTTPS server on loopback that answers every request with what it
// received, as JSON; "/slow" answers only when the test ends.
class EchoServer {
public:
    explicit EchoServer(const LoopbackCertificates& certificates) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx_, certificates.server_pem.c_str());
        SSL_CTX_use_PrivateKey_file(ctx_, certificates.server_key.c_str(), SSL_FILETYPE_PEM);
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        stop_ = true;
        thread_.join();
        for (std::thread& t : connections_) t.join();
        SSL_CTX_free(ctx_);
    }
    int port() const { return listener_.port(); }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_.fd(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            connections_.emplace_back([this, client] { answer(client); });
        }
    }

    void answer(int client) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, client);
        std::string request;
        if (SSL_accept(ssl) == 1) {
            char buf[4096];
            // Head, then as much body as Content-Length says.
            for (;;) {
                const auto end = request.find("\r\n\r\n");
                if (end != std::string::npos) {
                    std::string head = request.substr(0, end);
                    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    const auto at = head.find("content-length:");
                    const std::size_t length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 15, nullptr, 10);
                    if (request.size() >= end + 4 + length) break;
                }
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            if (request.starts_with("GET /slow ")) {
                while (!stop_) std::this_thread::sleep_for(50ms);
            } else {
                const auto end = request.find("\r\n\r\n");
                json echo{{"head", request.substr(0, end)}, {"body", end == std::string::npos ? "" : request.substr(end + 4)}};
                const std::string body = echo.dump();
                // The page's own identity client talks to this server too: only
                // the test's requests get a header it would store.
                const bool from_test = request.find("X-Vm-Test: 1\r\n") != std::string::npos;
                const std::string reply = "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nX-Echo: yes\r\n"
                                          "Set-Cookie: __client=secret; Secure\r\n" +
                                          std::string(from_test ? "Authorization: Bearer from-server\r\n" : "") +
                                          "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(client);
    }

    LoopbackListener listener_;
    SSL_CTX* ctx_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;
};

class Facilities : public ::testing::Test {
protected:
    void SetUp() override {
        const LoopbackCertificates tls = vm::test::make_loopback_certificates(box.root.path() / "tls");
        server.emplace(tls);
        host = "127.0.0.1:" + std::to_string(server->port());
        key = "pk_test_" + base64(host + "$", /*padded=*/false);  // as publishable keys are
        box.write_config(json{{"clerk_publishable_key", key},
                              {"clerk_jwks_url", "http://127.0.0.1:" + std::to_string(box.jwks_port) + "/jwks.json"},
                              {"database_filename", "db.db"}});
        run = start_program(box, x, VM_E2E_HOST, {{"VM_E2E_UPDATE_CA_FILE", tls.ca_pem.string()}});
        main.emplace(page(run.devtools_port, "app://localhost/", &run));
    }

    Xvfb x;
    Sandbox box;
    std::optional<EchoServer> server;
    std::string host, key;
    ProgramRun run;
    std::optional<Cdp> main;
};

TEST_F(Facilities, TheIdentityBridgeKeepsTheHeaderInTheAppDataFolder) {
    EXPECT_EQ(invoke(*main, "plugin:clerk|initialize"), (json{{"ok", true}, {"value", {{"publishableKey", key}}}}));
    EXPECT_EQ(invoke(*main, "plugin:clerk|get_client_authorization_header")["value"], nullptr);

    const fs::path file = box.app_data() / "clerk-client-authorization";
    ASSERT_EQ(invoke(*main, "plugin:clerk|set_client_authorization_header", {{"header", "Bearer abc.def"}})["ok"], true);
    EXPECT_EQ(invoke(*main, "plugin:clerk|get_client_authorization_header")["value"], "Bearer abc.def");
    EXPECT_EQ(read_file(file), "Bearer abc.def");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const json refused = invoke(*main, "plugin:clerk|set_client_authorization_header", {{"header", "a\r\nX-Evil: 1"}});
    EXPECT_EQ(refused, (json{{"ok", false}, {"value", "Invalid authorization header"}}));
    EXPECT_EQ(read_file(file), "Bearer abc.def");

    ASSERT_EQ(invoke(*main, "plugin:clerk|set_client_authorization_header", {{"header", nullptr}})["ok"], true);
    EXPECT_EQ(invoke(*main, "plugin:clerk|get_client_authorization_header")["value"], nullptr);
    EXPECT_FALSE(fs::exists(file));
    // Nothing of it went into the web view's cookies.
    EXPECT_EQ(main->evaluate("document.cookie"), "");
}

TEST_F(Facilities, WebRequestsGoToTheIdentityHostOnly) {
    const std::string base = "https://" + host;
    const json sent = invoke(*main, "plugin:http|fetch",
                             {{"method", "POST"},
                              {"url", base + "/v1/client/sign_ins?_is_native=1"},
                              {"headers", json::array({json::array({"Authorization", "Bearer abc"}),
                                                       json::array({"Content-Type", "application/x-www-form-urlencoded"}),
                                                       json::array({"Cookie", "__client=from-page"}),
                                                       json::array({"X-Vm-Test", "1"})})},
                              {"body", "identifier=a%40b.c&strategy=password"}});
    ASSERT_EQ(sent["ok"], true) << sent;
    const json& reply = sent["value"];
    EXPECT_EQ(reply["status"], 201);
    EXPECT_EQ(reply["statusText"], "Created");
    const json headers = reply["headers"];
    EXPECT_NE(std::find(headers.begin(), headers.end(), json::array({"x-echo", "yes"})), headers.end()) << headers;
    EXPECT_NE(std::find(headers.begin(), headers.end(), json::array({"authorization", "Bearer from-server"})), headers.end());
    for (const json& h : headers) EXPECT_NE(h[0], "set-cookie");
    const json echo = json::parse(reply["body"].get<std::string>());
    const std::string head = echo["head"];
    EXPECT_TRUE(head.starts_with("POST /v1/client/sign_ins?_is_native=1 HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("Authorization: Bearer abc"), std::string::npos) << head;
    EXPECT_EQ(head.find("Cookie"), std::string::npos) << head;
    EXPECT_EQ(echo["body"], "identifier=a%40b.c&strategy=password");

    for (const std::string& url : {"http://" + host + "/v1/client", "https://localhost:" + std::to_string(server->port()) + "/",
                                   std::string("https://example.com/v1/client"), "https://" + host + "@example.com/"}) {
        EXPECT_EQ(invoke(*main, "plugin:http|fetch", {{"method", "GET"}, {"url", url}}),
                  (json{{"ok", false}, {"value", "url not allowed on the configured scope: " + url}}));
    }
}

TEST_F(Facilities, AWebRequestCanBeCancelled) {
    main->evaluate("window.__slow = window.__vmPlatform.invoke('plugin:http|fetch', {method: 'GET', url: " +
                   json("https://" + host + "/slow").dump() + ", requestId: 7}).then((v) => ({ok: true, v}), "
                   "(e) => ({ok: false, e})); 1");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(invoke(*main, "plugin:http|fetch_cancel", {{"requestId", 7}})["ok"], true);
    EXPECT_EQ(main->evaluate("window.__slow", 5s), (json{{"ok", false}, {"e", "Request cancelled"}}));
}

TEST_F(Facilities, WebViewsLoadNothingFromOutside) {
    // The pages' own policy would refuse these first: without it the
    // shell's filter is what stands.
    main->call("Page.setBypassCSP", {{"enabled", true}});
    main->evaluate("location.reload(), 1");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(eventually([&] { return main->evaluate("document.readyState === 'complete' && !!window.__vmPlatform") == true; }, 20s));
    const json results = main->evaluate(R"JS((async () => {
      const load = (make) => new Promise((resolve) => {
        const el = make();
        el.onload = () => resolve('loaded');
        el.onerror = () => resolve('refused');
        document.body.appendChild(el);
        setTimeout(() => resolve('no answer'), 5000);
      });
      const script = await load(() => { const s = document.createElement('script'); s.src = 'https://scripts.invalid/x.js?token=secret'; return s; });
      const fetched = await fetch('https://api.invalid/data').then(() => 'loaded', () => 'refused');
      const style = await load(() => { const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = 'http://styles.invalid/x.css'; return l; });
      // fetch() of the page scheme fails in this engine whatever the filter says: a style sheet of its own.
      const own = await load(() => { const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = document.querySelector('link[rel="stylesheet"]').href; return l; });
      return { script, fetched, style, own, ran: typeof window.__outside };
    })())JS", 20s);
    EXPECT_EQ(results, (json{{"script", "refused"}, {"fetched", "refused"}, {"style", "refused"}, {"own", "loaded"}, {"ran", "undefined"}}));
    // An image of the identity service's image host is let through (it
    // fails later only because the test has no network).
    main->evaluate("(() => { const i = new Image(); i.src = 'https://img.clerk.com/avatar.png'; document.body.appendChild(i); return 1; })()");
    std::this_thread::sleep_for(1s);
    const std::string log = run.stderr_text();
    for (const char* refused : {"Request refused: https://scripts.invalid/x.js", "Request refused: https://api.invalid/data",
                                "Request refused: http://styles.invalid/x.css"}) {
        EXPECT_NE(log.find(refused), std::string::npos) << refused << "\n" << log;
    }
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("Request refused: https://img.clerk.com"), std::string::npos) << log;
}

}  // namespace
}  // namespace e2e
