/*
 * Builds the notice title and stamps its expiry tick in the shared title_notice.
 * title_notice_expire later clears that stamp exactly once, which tells the caller to put back the
 * plain title.
 */
#include "desktop/title_notice.h"

std::string title_notice_show(title_notice& n, std::string_view text, int64_t now_ms) {
    constexpr size_t k_max = 399;
    std::string title = "Vessaro - ";
    title.append(text);
    if (title.size() > k_max) {
        // A character whose lead byte is at 398 and whose continuation byte is at 399 gives cut
        // 398, so the whole character is dropped.
        size_t cut = k_max;
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;  // continuation byte
        title.resize(cut);
    }
    const int64_t until = now_ms + TITLE_NOTICE_MS;
    n.until_ms = until == 0 ? 1 : until;  // 0 means "no notice"
    return title;
}

bool title_notice_expire(title_notice& n, int64_t now_ms) {
    if (n.until_ms == 0 || now_ms < n.until_ms) return false;
    n.until_ms = 0;
    return true;
}
