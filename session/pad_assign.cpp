/*
 * Keeps a table of remembered pads, capped at ADAM_PAD_TABLE_MAX and ordered oldest first, and
 * converts it to and from the setting's text. Decoding splits the text on ';' and checks each item
 * with decode_item, then adds it through adam_pad_table_set, so duplicates collapse and the later
 * item wins. Lookups run newest first, by GUID and then by name, and removal repeats a lookup
 * until nothing matches. The rest are stateless input rules: which pad drives each port, and how
 * stick, hat and button values are translated.
 */
#include "session/pad_assign.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Accepts 1 to ADAM_PAD_GUID_MAX hex digits and writes a lower-cased copy into `lowered`, which
// must hold ADAM_PAD_GUID_MAX+1 bytes; on failure `lowered` may be partly written.
bool valid_guid(const char* guid, char* lowered) {
    if (guid == nullptr) return false;
    const size_t n = std::strlen(guid);
    if (n < 1 || n > ADAM_PAD_GUID_MAX) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(guid[i]))) return false;
        lowered[i] = char(std::tolower(static_cast<unsigned char>(guid[i])));
    }
    lowered[n] = '\0';
    return true;
}

// ';', '|' and '=' separate the parts of the text and '%' starts an escape, so all four are
// escaped inside names, along with control bytes and 127.
bool needs_escape(unsigned char c) { return (c >= 1 && c <= 31) || c == '%' || c == ';' || c == '=' || c == '|' || c == 127; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One item "GUID|name=port"; false when it is not valid.
bool decode_item(const std::string& item, int port_limit, std::string& guid, std::string& name, int& port) {
    const size_t bar = item.find('|');
    // The last '=' splits off the port, so an unescaped '=' inside a name still decodes: in
    // "0a|Pad%3D=1", bar is 2 and eq is 9, giving the name "Pad=" and port 1.
    const size_t eq = item.rfind('=');
    if (bar == std::string::npos || eq == std::string::npos || eq < bar) return false;
    guid = item.substr(0, bar);
    char lowered[ADAM_PAD_GUID_MAX + 1];
    if (!valid_guid(guid.c_str(), lowered)) return false;
    guid = lowered;
    name.clear();
    for (size_t i = bar + 1; i < eq; ++i) {
        const char c = item[i];
        if (c == '|') return false;
        if (c == '%') {
            // Both hex digits must come before the '='.
            if (i + 2 >= eq) return false;
            const int hi = hex_value(item[i + 1]), lo = hex_value(item[i + 2]);
            if (hi < 0 || lo < 0) return false;
            const int byte = hi * 16 + lo;
            // A zero byte would cut the name short as a C string.
            if (byte == 0) return false;
            name.push_back(char(byte));
            i += 2;
        } else {
            name.push_back(c);
        }
    }
    // The length is checked after unescaping, against the bytes that will be stored.
    if (name.size() > ADAM_PAD_NAME_MAX) return false;
    const std::string digits = item.substr(eq + 1);
    // At most three digits keeps `port` at 999 or less, so the sum cannot overflow before it is
    // compared with port_limit.
    if (digits.empty() || digits.size() > 3) return false;
    port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port < port_limit;
}

}  // namespace

void adam_pad_table_clear(adam_pad_table* t) {
    std::memset(t, 0, sizeof *t);
}

int adam_pad_table_find(const adam_pad_table* t, const char* guid, const char* name) {
    char lowered[ADAM_PAD_GUID_MAX + 1];
    if (valid_guid(guid, lowered)) {
        // Scans from the end, so the newest match wins; an invalid GUID skips straight to the name
        // search.
        for (int i = t->count - 1; i >= 0; --i)
            if (std::strcmp(t->entries[i].guid, lowered) == 0) return i;
    }
    if (name != nullptr) {
        for (int i = t->count - 1; i >= 0; --i)
            if (std::strcmp(t->entries[i].name, name) == 0) return i;
    }
    return -1;
}

int adam_pad_table_set(adam_pad_table* t, const char* guid, const char* name, int port) {
    char lowered[ADAM_PAD_GUID_MAX + 1];
    if (port < 0 || name == nullptr || std::strlen(name) > ADAM_PAD_NAME_MAX || !valid_guid(guid, lowered)) return -1;
    for (int i = 0; i < t->count; ++i) {
        adam_pad_entry& e = t->entries[i];
        // Only an entry matching both the GUID and the name is updated; a match on one of them
        // alone adds a new entry.
        if (std::strcmp(e.guid, lowered) != 0 || std::strcmp(e.name, name) != 0) continue;
        if (e.port == port) return 0;
        adam_pad_entry moved = e;
        moved.port = port;
        // Shifts the later entries down one place and puts the updated entry last; with count 3
        // and a match at 0, entries 1 and 2 become 0 and 1.
        std::memmove(&t->entries[i], &t->entries[i + 1], sizeof(adam_pad_entry) * size_t(t->count - i - 1));
        t->entries[t->count - 1] = moved;
        return 1;
    }
    // When the table is full, entries[0], the oldest, is dropped.
    if (t->count == ADAM_PAD_TABLE_MAX) {
        std::memmove(&t->entries[0], &t->entries[1], sizeof(adam_pad_entry) * (ADAM_PAD_TABLE_MAX - 1));
        --t->count;
    }
    adam_pad_entry& e = t->entries[t->count++];
    // Zeroing first leaves no stale bytes after the strings; both copies fit because of the length
    // checks above.
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.guid, lowered);
    std::strcpy(e.name, name);
    e.port = port;
    return 1;
}

bool adam_pad_table_remove(adam_pad_table* t, const char* guid, const char* name, const adam_pad_ident* others,
                           int other_count) {
    bool removed = false;
    // Each pass removes the newest match, which may uncover an older one. The loop stops at an
    // entry that another open pad also resolves to, even when older matches remain.
    for (;;) {
        const int i = adam_pad_table_find(t, guid, name);
        if (i < 0) break;
        bool relied_on = false;
        for (int k = 0; k < other_count && !relied_on; ++k)
            relied_on = adam_pad_table_find(t, others[k].guid, others[k].name) == i;
        if (relied_on) break;
        std::memmove(&t->entries[i], &t->entries[i + 1], sizeof(adam_pad_entry) * size_t(t->count - i - 1));
        --t->count;
        removed = true;
    }
    return removed;
}

int adam_pad_table_encode(const adam_pad_table* t, char* buf, int size) {
    if (buf == nullptr || size < 1) return -1;
    std::string out;
    for (int i = 0; i < t->count; ++i) {
        const adam_pad_entry& e = t->entries[i];
        if (i) out += ';';
        out += e.guid;
        out += '|';
        for (const char* p = e.name; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (needs_escape(c)) {
                char esc[4];
                std::snprintf(esc, sizeof esc, "%%%02X", c);
                out += esc;
            } else {
                out += char(c);
            }
        }
        out += '=';
        out += std::to_string(e.port);
    }
    // The whole text is built before anything is copied, so `buf` gets either the complete text
    // with its terminator or an empty string.
    if (out.size() + 1 > size_t(size)) {
        buf[0] = '\0';
        return -1;
    }
    std::memcpy(buf, out.c_str(), out.size() + 1);
    return int(out.size());
}

int adam_pad_table_decode(adam_pad_table* t, const char* text, int port_limit) {
    adam_pad_table_clear(t);
    if (text == nullptr) return 0;
    const std::string all = text;
    size_t start = 0;
    // The `<=` makes text without a trailing ';' still yield its last item. Empty items, such as
    // one from empty text, are skipped below.
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(start, end - start);
        std::string guid, name;
        int port = 0;
        if (!item.empty() && decode_item(item, port_limit, guid, name, port))
            adam_pad_table_set(t, guid.c_str(), name.c_str(), port);
        start = end + 1;
    }
    return t->count;
}

// Pinned pads are checked first. Otherwise automatic (-1) pads are counted in order: with
// {1,-1,-1}, port 0 goes to index 1 and port 1 to index 0.
int adam_pad_for_port(const int* assignments, int count, int port) {
    for (int i = 0; i < count; ++i)
        if (assignments[i] == port) return i;
    int rank = 0;
    for (int i = 0; i < count; ++i) {
        if (assignments[i] != -1) continue;
        if (rank == port) return i;
        ++rank;
    }
    return -1;
}

int adam_pad_effective_port(const int* assignments, int count, int index) {
    if (index < 0 || index >= count) return -1;
    if (adam_pad_for_port(assignments, count, 0) == index) return 0;
    if (adam_pad_for_port(assignments, count, 1) == index) return 1;
    return -1;
}

unsigned adam_dir_from_stick(float x, float y, unsigned previous, float on, float off) {
    auto axis = [&](float v, unsigned neg_bit, unsigned pos_bit) {
        unsigned bits = 0;
        // Negative y means up. For example, with on 0.5 and off 0.3, y = -0.4 keeps up on only if
        // the previous bits already had it on.
        if (v <= -on || (v <= -off && (previous & neg_bit))) bits |= neg_bit;
        if (v >= on || (v >= off && (previous & pos_bit))) bits |= pos_bit;
        return bits;
    };
    return axis(y, 1u, 2u) | axis(x, 4u, 8u);
}

uint32_t adam_acts_from_dir(unsigned bits) {
    const bool up = bits & 1u, down = bits & 2u, left = bits & 4u, right = bits & 8u;
    uint32_t mask = 0;
    // Up and down together cancel, and so do left and right.
    if (up != down) mask |= up ? 1u << 12 : 1u << 13;
    if (left != right) mask |= left ? 1u << 14 : 1u << 15;
    return mask;
}

int adam_pad_button_from_sdl(int b) { return b >= 0 && b < 15 ? b : -1; }
int adam_sdl_button_from_pad(int b) { return b >= 0 && b < 15 ? b : -1; }

// SDL hat bits are up 1, right 2, down 4 and left 8, so 3 is up-right. Opposing pairs such as 5
// give -1.
int adam_hat_direction(int v) {
    switch (v) {
    case 1: return 0;
    case 3: return 1;
    case 2: return 2;
    case 6: return 3;
    case 4: return 4;
    case 12: return 5;
    case 8: return 6;
    case 9: return 7;
    default: return -1;
    }
}
