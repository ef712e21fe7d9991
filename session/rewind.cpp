// The rewind history (see rewind.h).
#include "session/rewind.h"

#include <cstring>
#include <deque>
#include <new>

namespace {

void put_varint(std::vector<uint8_t>* out, uint64_t v) {
    while (v >= 0x80) {
        out->push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out->push_back(static_cast<uint8_t>(v));
}

bool get_varint(const uint8_t*& p, const uint8_t* end, uint64_t* v) {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end) return false;
        const uint8_t b = *p++;
        value |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            *v = value;
            return true;
        }
    }
    return false;
}

uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A run of differing bytes ends only after this many equal ones, so that a
// few equal bytes inside a changed area cost less than a new run.
constexpr size_t k_join_gap = 8;
// What the allocator and the list spend on each stored difference besides its bytes.
constexpr size_t k_diff_overhead = 64;

}  // namespace

struct rewind_ring {
    size_t budget = 0;
    int max_states = 0;
    std::vector<uint8_t> head;               // the newest state in its first head_size bytes
    size_t head_size = 0;                    // 0: the history is empty
    std::vector<uint8_t> next;               // where the next state is saved
    std::deque<std::vector<uint8_t>> diffs;  // back: from the newest to the one before
    size_t diff_bytes = 0;
    std::vector<uint8_t> scratch;
};

void rewind_encode(const uint8_t* older, size_t older_size, const uint8_t* newer, size_t newer_size,
                   std::vector<uint8_t>* delta) {
    delta->clear();
    put_varint(delta, older_size);
    const size_t common = older_size < newer_size ? older_size : newer_size;
    size_t pos = 0;      // everything before pos is coded
    size_t at = 0;
    while (at < older_size) {
        // Find the next differing byte: equal blocks are passed over with
        // memcmp (vectorised), then words, then bytes.
        constexpr size_t k_block = 256;
        while (at + k_block <= common && std::memcmp(older + at, newer + at, k_block) == 0) at += k_block;
        while (at + 8 <= common && load8(older + at) == load8(newer + at)) at += 8;
        while (at < common && older[at] == newer[at]) ++at;
        if (at >= older_size) break;
        // Extend the run until k_join_gap equal bytes in a row (or the end).
        size_t end = at;
        size_t equal = 0;
        while (end < older_size && equal < k_join_gap) {
            const bool same = end < common && older[end] == newer[end];
            equal = same ? equal + 1 : 0;
            ++end;
        }
        end -= equal;
        put_varint(delta, at - pos);
        put_varint(delta, end - at);
        for (size_t k = at; k < end; ++k) delta->push_back(static_cast<uint8_t>(older[k] ^ (k < common ? newer[k] : 0)));
        pos = end;
        at = end;
    }
}

bool rewind_apply(std::vector<uint8_t>* state, const uint8_t* delta, size_t delta_size) {
    const uint8_t* p = delta;
    const uint8_t* end = delta + delta_size;
    uint64_t size = 0;
    if (!get_varint(p, end, &size) || size > (1u << 30)) return false;
    state->resize(static_cast<size_t>(size), 0);
    uint64_t pos = 0;
    while (p < end) {
        uint64_t skip = 0, len = 0;
        if (!get_varint(p, end, &skip) || !get_varint(p, end, &len)) return false;
        if (skip > size - pos || len > size - pos - skip || len > static_cast<uint64_t>(end - p)) return false;
        pos += skip;
        uint8_t* out = state->data() + pos;
        for (uint64_t k = 0; k < len; ++k) out[k] ^= p[k];
        p += len;
        pos += len;
    }
    return true;
}

rewind_ring* rewind_create(size_t budget_bytes, int max_states) {
    rewind_ring* r = new (std::nothrow) rewind_ring;
    if (r == nullptr) return nullptr;
    r->budget = budget_bytes;
    r->max_states = max_states < 1 ? 1 : max_states;
    return r;
}

void rewind_destroy(rewind_ring* r) { delete r; }

void rewind_clear(rewind_ring* r) {
    r->head_size = 0;
    r->diffs.clear();
    r->diff_bytes = 0;
}

uint8_t* rewind_buffer(rewind_ring* r, size_t capacity) {
    // Grown once; resize only ever adds bytes here, so no buffer is zeroed
    // again on every save.
    if (r->next.size() < capacity) r->next.resize(capacity);
    return r->next.data();
}

void rewind_push(rewind_ring* r, const uint8_t* state, size_t size) {
    std::memcpy(rewind_buffer(r, size), state, size);
    rewind_commit(r, size);
}

void rewind_commit(rewind_ring* r, size_t size) {
    if (size == 0 || size > r->next.size()) return;
    if (r->head_size > 0) {
        rewind_encode(r->head.data(), r->head_size, r->next.data(), size, &r->scratch);
        r->diffs.emplace_back(r->scratch.begin(), r->scratch.end());
        r->diff_bytes += r->diffs.back().size() + k_diff_overhead;
    }
    r->head.swap(r->next);
    r->head_size = size;
    while (!r->diffs.empty() &&
           (r->head_size + r->diff_bytes > r->budget || static_cast<int>(r->diffs.size()) + 1 > r->max_states)) {
        r->diff_bytes -= r->diffs.front().size() + k_diff_overhead;
        r->diffs.pop_front();
    }
}

bool rewind_pop(rewind_ring* r, std::vector<uint8_t>* out) {
    if (r->head_size == 0) return false;
    out->assign(r->head.begin(), r->head.begin() + static_cast<long>(r->head_size));
    if (r->diffs.empty()) {
        r->head_size = 0;
        return true;
    }
    const std::vector<uint8_t>& d = r->diffs.back();
    std::vector<uint8_t> older(r->head.begin(), r->head.begin() + static_cast<long>(r->head_size));
    const bool ok = rewind_apply(&older, d.data(), d.size());
    r->diff_bytes -= d.size() + k_diff_overhead;
    r->diffs.pop_back();
    if (!ok) {
        rewind_clear(r);  // cannot happen with differences made here
        return true;
    }
    r->head_size = older.size();
    if (r->head.size() < older.size()) r->head.resize(older.size());
    std::memcpy(r->head.data(), older.data(), older.size());
    return true;
}

int rewind_count(const rewind_ring* r) { return r->head_size == 0 ? 0 : static_cast<int>(r->diffs.size()) + 1; }

size_t rewind_bytes(const rewind_ring* r) { return r->head_size + r->diff_bytes; }
