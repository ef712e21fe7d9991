// Who may talk to the web page. It listens on 127.0.0.1 only, but every web
// site the user visits can make the browser send requests there, so:
//   - the Host header must be 127.0.0.1:port or localhost:port, which stops a
//     foreign name that was made to resolve to 127.0.0.1 (DNS rebinding);
//   - an Origin header, when present, must be the page's own;
//   - a request that changes anything (any method but GET and HEAD) must
//     carry the page's own Origin or the per-start token in X-Tolvane-Token.
// Pure functions, so that every refusal can be tested without a server.
#pragma once

#include <string_view>

namespace tolvane {

enum class WebVerdict { allowed, bad_host, foreign_origin, no_token };

struct WebRequestFacts {
    std::string_view method;
    std::string_view host;    // the Host header, empty when absent
    std::string_view origin;  // the Origin header
    bool has_origin = false;
    std::string_view token;  // the X-Tolvane-Token header
};

WebVerdict web_check(const WebRequestFacts& request, int port, std::string_view expected_token);
const char* web_verdict_text(WebVerdict verdict);

bool web_host_allowed(std::string_view host, int port);
bool web_origin_own(std::string_view origin, int port);

}  // namespace tolvane
