// The context's symbol tables: the built-in "os7" and "eos" labels, a loaded
// symbol file and the user's labels, under the main lock.
#include <algorithm>
#include <cstdio>

#include "debugger/debugger_internal.h"
#include "session/debugger_link.h"

namespace {

constexpr size_t k_path_max = 1024;

// A null name is written as empty; the return is the length stored, so a 20-character name into 8
// bytes gives 7.
int copy_name(char* buf, size_t size, const char* name) {
    if (buf == nullptr || size == 0) return 0;
    const int n = std::snprintf(buf, size, "%s", name ? name : "");
    return std::min(n, static_cast<int>(size - 1));
}

}  // namespace

int adamdebug_load_symbols(adamdebug* d, const char* path, char* msg, size_t size) {
    if (d == nullptr) return -1;
    // The cartridge path is read before the main lock: the session's stop
    // takes its own lock and then the debugger's.
    char cart[k_path_max];
    session_cart_path(d->session, cart, sizeof cart);
    std::lock_guard<std::mutex> lock(d->lock);
    // A missing or empty path is passed as null, next to the cartridge path read above.
    const int count = symtabs_load_symbols(&d->symbols, path && *path ? path : nullptr, cart, msg, size);
    // Bumped so views showing labels refresh.
    d->generation.fetch_add(1);
    return count;
}

int adamdebug_label_address(adamdebug* d, const char* name) {
    if (d == nullptr || name == nullptr) return -1;
    std::lock_guard<std::mutex> lock(d->lock);
    uint16_t address = 0;
    // -1 cannot be an address, so it marks a name that is not found.
    return symtabs_find(&d->symbols, name, &address) ? address : -1;
}

int adamdebug_address_label(adamdebug* d, uint16_t address, char* buf, size_t size) {
    if (d == nullptr) return copy_name(buf, size, "");
    std::lock_guard<std::mutex> lock(d->lock);
    // When no label sits exactly at the address, the buffer gets an empty string and the return is
    // 0.
    return copy_name(buf, size, symtabs_exact(&d->symbols, address));
}

int adamdebug_set_label(adamdebug* d, uint16_t address, const char* name) {
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    // A null name is passed on as an empty string; the call always reports 0.
    symtabs_set_user(&d->symbols, address, name ? name : "");
    d->generation.fetch_add(1);
    return 0;
}

int adamdebug_label_completions(adamdebug* d, const char* prefix, char* buf, size_t size, int limit) {
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    return symtabs_completions(&d->symbols, prefix, buf, size, limit);
}

int adamdebug_symbols_filter(adamdebug* d, const char* text, int* out, int capacity) {
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    return symtabs_filter(&d->symbols, text, out, capacity);
}

int adamdebug_symbols_get(adamdebug* d, int index, uint16_t* address, char* name, size_t size) {
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    uint16_t a = 0;
    const char* found = symtabs_get(&d->symbols, index, &a);
    // An index with no entry leaves *address and `name` untouched and returns 0.
    if (found == nullptr) return 0;
    if (address) *address = a;
    copy_name(name, size, found);
    return 1;
}

void adamdebug_clear_symbols(adamdebug* d) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    // Reloads the built-in tables, the same call adamdebug_create makes, and bumps the counter so
    // views refresh.
    symtabs_load_builtin(&d->symbols);
    d->generation.fetch_add(1);
}
