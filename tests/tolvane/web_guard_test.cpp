// Which requests the web page accepts: Host (DNS rebinding), Origin (other
// web sites) and the per-start token for changes.
#include <gtest/gtest.h>

#include "web_guard.h"

using namespace tolvane;

// Each case pairs the facts of one request with the verdict web_check must give for a page served
// on port 8123 with this token. The Host must match exactly, port included. An Origin, when one is
// sent, must be the page's own http origin, and a foreign one is refused even alongside the right
// token. A change needs either that origin or the token.
TEST(WebGuard, RefusesForeignHostsOriginsAndUnprovenChanges) {
    constexpr int port = 8123;
    // The wrong-token case differs from this one only in its last character, so it fails unless
    // every character is compared.
    const char* token = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        WebRequestFacts r;
        WebVerdict verdict;
    };
    const Case cases[] = {
        {"the page itself", {"GET", "127.0.0.1:8123", "", false, ""}, WebVerdict::allowed},
        {"localhost in any case", {"GET", "LocalHost:8123", "", false, ""}, WebVerdict::allowed},
        {"a rebound name", {"GET", "evil.example:8123", "", false, ""}, WebVerdict::bad_host},
        {"another port", {"GET", "127.0.0.1:8124", "", false, ""}, WebVerdict::bad_host},
        {"no port", {"GET", "127.0.0.1", "", false, ""}, WebVerdict::bad_host},
        {"no Host at all", {"GET", "", "", false, ""}, WebVerdict::bad_host},
        {"a suffix trick", {"GET", "x127.0.0.1:8123", "", false, ""}, WebVerdict::bad_host},
        {"a read from another site", {"GET", "127.0.0.1:8123", "http://evil.example", true, ""},
         WebVerdict::foreign_origin},
        {"a change from the page", {"POST", "127.0.0.1:8123", "http://127.0.0.1:8123", true, ""},
         WebVerdict::allowed},
        {"a change with the token", {"DELETE", "localhost:8123", "", false, token}, WebVerdict::allowed},
        {"a change with neither", {"POST", "127.0.0.1:8123", "", false, ""}, WebVerdict::no_token},
        {"a change with a wrong token", {"POST", "127.0.0.1:8123", "", false, "0123456789abcdef0123456789abcdee"},
         WebVerdict::no_token},
        {"a change from another site, even with the token",
         {"POST", "127.0.0.1:8123", "http://evil.example:8123", true, token}, WebVerdict::foreign_origin},
        {"a sandboxed frame", {"POST", "127.0.0.1:8123", "null", true, ""}, WebVerdict::foreign_origin},
        {"the page over https is another origin", {"POST", "127.0.0.1:8123", "https://127.0.0.1:8123", true, ""},
         WebVerdict::foreign_origin},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE attaches the case's description to any failure inside this iteration, so a
        // failed expectation names its case.
        SCOPED_TRACE(c.what);
        // The same token goes to web_check for every case, so only the token carried by a request
        // decides the no_token cases.
        EXPECT_EQ(web_check(c.r, port, token), c.verdict);
    }
}
