/*
 * Decides whether a request may reach the local web page by testing, in order, its Host header,
 * its Origin header and, for methods other than GET and HEAD, its token. web_check stops at the
 * first failed test and returns the matching WebVerdict, and web_verdict_text turns that verdict
 * into the message sent back. The helpers only compare strings, so a verdict depends on nothing
 * but the request facts, the port and the expected token.
 */
#include "web_guard.h"

#include <string>

namespace tolvane {

namespace {

// Only A to Z are lowered, so bytes outside ASCII must match exactly; strings of different lengths
// never match.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Compares without stopping at the first difference.
bool same_secret(std::string_view a, std::string_view b) {
    // An empty expected token matches nothing. The length check returns early, so only
    // equal-length contents are compared without stopping at the first difference.
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool changes_state(std::string_view method) { return method != "GET" && method != "HEAD"; }

}  // namespace

bool web_host_allowed(std::string_view host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    // With port 8080 the suffix is ":8080", so "localhost:8080" leaves the name "localhost";
    // "localhost:80800" fails because its last five characters differ, and ":8080" alone fails the
    // size test, so the name is never empty.
    if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
    const std::string_view name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || equal_ignoring_case(name, "localhost");
}

bool web_origin_own(std::string_view origin, int port) {
    constexpr std::string_view scheme = "http://";
    // The scheme is matched without case and only http is accepted; the rest, such as
    // "localhost:8080", must pass the Host test, so a path or trailing slash makes it fail.
    if (origin.size() <= scheme.size() || !equal_ignoring_case(origin.substr(0, scheme.size()), scheme)) return false;
    return web_host_allowed(origin.substr(scheme.size()), port);
}

WebVerdict web_check(const WebRequestFacts& r, int port, std::string_view expected_token) {
    if (!web_host_allowed(r.host, port)) return WebVerdict::bad_host;
    // A present Origin that is empty or foreign is refused outright; only an absent Origin falls
    // through to the token test.
    const bool own_origin = r.has_origin && web_origin_own(r.origin, port);
    if (r.has_origin && !own_origin) return WebVerdict::foreign_origin;
    // A changing request passes on the page's own Origin alone; without an Origin it needs the
    // token.
    if (changes_state(r.method) && !own_origin && !same_secret(r.token, expected_token)) return WebVerdict::no_token;
    return WebVerdict::allowed;
}

const char* web_verdict_text(WebVerdict verdict) {
    switch (verdict) {
    case WebVerdict::allowed: return "allowed";
    case WebVerdict::bad_host: return "refused: the Host header must be 127.0.0.1 or localhost with this port";
    case WebVerdict::foreign_origin: return "refused: requests from other web sites are not accepted";
    case WebVerdict::no_token: return "refused: a change needs the page's own Origin or its X-Tolvane-Token";
    }
    return "refused";
}

}  // namespace tolvane
