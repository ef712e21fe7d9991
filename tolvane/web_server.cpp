#include "web_server.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "runtime.h"
#include "web_api.h"
#include "web_guard.h"

extern const unsigned char tolvane_web_index_html[];
extern const unsigned tolvane_web_index_html_size;
extern const unsigned char tolvane_web_style_css[];
extern const unsigned tolvane_web_style_css_size;
extern const unsigned char tolvane_web_app_js[];
extern const unsigned tolvane_web_app_js_size;

namespace tolvane {

namespace {

// Bodies larger than this are rejected by httplib before any handler runs.
constexpr size_t kMaxRequestBytes = 33 * 1024 * 1024;  // the largest image and a little

std::string_view asset(const unsigned char* data, unsigned size) {
    // Only wraps the embedded bytes in a view; nothing is copied here.
    return {reinterpret_cast<const char*>(data), size};
}

void serve_asset(httplib::Response& res, std::string_view body, const char* type) {
    res.set_content(body.data(), body.size(), type);
    // no-store keeps the browser from caching the page, whose HTML carries the token.
    res.set_header("Cache-Control", "no-store");
}

}  // namespace

WebServer::WebServer(Runtime& runtime) : runtime_(runtime) {}

WebServer::~WebServer() { stop(); }

bool WebServer::start(int port, std::string& why) {
    // The guard reads port_ on the server's threads, so it has to be set before the server starts.
    port_ = port;
    server_ = std::make_unique<httplib::Server>();
    httplib::Server& s = *server_;
    s.set_payload_max_length(kMaxRequestBytes);
    s.set_keep_alive_max_count(100);
    s.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                           {"X-Frame-Options", "DENY"},
                           {"Referrer-Policy", "no-referrer"},
                           {"Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'none'"}});

    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        WebRequestFacts facts;
        facts.method = req.method;
        // WebRequestFacts only holds views, so the header values live in these local strings until
        // web_check returns.
        const std::string host = req.get_header_value("Host");
        const std::string origin = req.get_header_value("Origin");
        const std::string token = req.get_header_value("X-Tolvane-Token");
        facts.host = host;
        facts.has_origin = req.has_header("Origin");
        facts.origin = origin;
        facts.token = token;
        const WebVerdict verdict = web_check(facts, port_, runtime_.web_token());
        // Unhandled lets httplib go on to the matching route; Handled sends the 403 at once.
        if (verdict == WebVerdict::allowed) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        // None of the verdict texts contain quotes or backslashes, so the JSON string needs no
        // escaping.
        res.set_content(std::string("{\"error\":\"") + web_verdict_text(verdict) + "\"}", "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });

    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
        std::string page(asset(tolvane_web_index_html, tolvane_web_index_html_size));
        const std::string mark = "{{TOKEN}}";
        // Only the first {{TOKEN}} mark is replaced; a page without one is sent unchanged.
        if (const size_t at = page.find(mark); at != std::string::npos) page.replace(at, mark.size(), runtime_.web_token());
        serve_asset(res, page, "text/html; charset=utf-8");
    });
    s.Get("/style.css", [](const httplib::Request&, httplib::Response& res) {
        serve_asset(res, asset(tolvane_web_style_css, tolvane_web_style_css_size), "text/css; charset=utf-8");
    });
    s.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
        serve_asset(res, asset(tolvane_web_app_js, tolvane_web_app_js_size), "text/javascript; charset=utf-8");
    });
    web_api_install(s, runtime_);
    // An exception thrown by any handler becomes a 500 with a fixed JSON body, and the exception
    // itself is discarded.
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"error\":\"internal error\"}", "application/json");
    });

    if (!s.bind_to_port("127.0.0.1", port)) {
        // When the bind fails without setting errno, the reason falls back to the text for an
        // address already in use.
        why = std::strerror(errno ? errno : EADDRINUSE);
        // Freeing the server here makes a later stop() find nothing to stop.
        server_.reset();
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only works on a server that is listening: wait until it is.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void WebServer::stop() {
    // stop() also runs from the destructor, so each step first checks that there is something to
    // undo, and a second call does nothing.
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

}  // namespace tolvane
