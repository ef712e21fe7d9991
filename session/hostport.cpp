// Parsing "address:port" texts: an IPv4 address in dotted decimal or
// "localhost" (no name lookup), and a port 1-65535. An empty text is the
// default endpoint, 127.0.0.1:65216; a bare number is a port on 127.0.0.1.
#include <cstring>
#include <string>
#include <string_view>

#include "session/session.h"

namespace {

// Any trimmed text longer than this is rejected before it is split, so even a well-formed host and
// port cannot exceed 79 characters.
constexpr size_t k_max_text = 79;
constexpr const char* k_default_host = "127.0.0.1";

// Accepts one to five ASCII digits with no sign or spaces. The length cap keeps the value at most
// 99999, so it cannot overflow before the `max` check. Leading zeros are allowed: "00080" gives
// 80.
bool parse_decimal(std::string_view text, long max, long& out) {
    if (text.empty() || text.size() > 5) return false;
    long v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    if (v > max) return false;
    out = v;
    return true;
}

// Besides "localhost", the host must be exactly four dot-separated parts of one to three digits,
// each at most 255. An empty part, as in "1..2.3", fails in parse_decimal. "010" is read as
// decimal 10.
bool valid_host(std::string_view host) {
    if (host == "localhost") return true;
    int parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = host.find('.', start);
        const std::string_view part = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        long v;
        if (part.size() > 3 || !parse_decimal(part, 255, v)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

}  // namespace

// Returns 0 on success and -1 on any failure, and writes `host_out` only on success. Leading
// spaces and tabs are trimmed, and trailing spaces, tabs, CR and LF.
int adamsession_parse_hostport(const char* text, char* host_out, size_t host_size, int* port_out) {
    std::string_view t = text ? text : "";
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && std::strchr(" \t\r\n", t.back())) t.remove_suffix(1);

    std::string host = k_default_host;
    long port = 65216;
    if (!t.empty()) {
        if (t.size() > k_max_text) return -1;
        const size_t colon = t.rfind(':');
        std::string_view port_text = t;
        if (colon != std::string_view::npos) {
            const std::string_view h = t.substr(0, colon);
            if (h.empty() || !valid_host(h)) return -1;
            host = std::string(h);
            port_text = t.substr(colon + 1);
        }
        if (!parse_decimal(port_text, 65535, port) || port < 1) return -1;
    }
    if (host_out == nullptr || host.size() + 1 > host_size) return -1;
    std::memcpy(host_out, host.c_str(), host.size() + 1);
    if (port_out) *port_out = static_cast<int>(port);
    return 0;
}
