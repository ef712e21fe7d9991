// The peripheral's web page: a small HTTP server on 127.0.0.1 at the port
// the runtime was started with, serving the page (HTML, CSS and JavaScript
// embedded at build time from tolvane/web/) and the JSON API under /api/ that
// the page uses (docs/tolvane-web-api.md). Every request passes web_check()
// first. The server runs on its own threads and reaches the peripheral only
// through the Runtime's control calls.
#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tolvane {

class Runtime;

class WebServer {
public:
    explicit WebServer(Runtime& runtime);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens on 127.0.0.1:`port`; false with the reason when it cannot.
    bool start(int port, std::string& why);
    void stop();

private:
    Runtime& runtime_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace tolvane
