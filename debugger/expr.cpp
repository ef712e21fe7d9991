// Recursive descent over the precedence levels, lowest first. Values are
// 32-bit and wrap; the parser keeps going after an error so that the first
// message is the one reported, and nothing it reads can make it loop or
// recurse without bound.
#include "debugger/expr.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Longest name handed to the name callback; buf holds this many characters plus the terminator,
// and a longer run of name characters is cut here with the rest left unread in the text.
constexpr int k_max_name = 63;
// Only group() increases depth, and it is the only path by which the parser recurses, so this cap
// bounds the stack.
constexpr int k_max_nesting = 200;  // brackets of any kind

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// OR-ing 0x20 folds an ASCII upper-case letter to lower case, so 'F' (0x46) tests as 'f' (0x66).
bool is_hex(char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool is_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool name_start(char c) { return is_letter(c) || c == '.' || c == '@' || c == '_'; }
bool name_char(char c) { return name_start(c) || is_digit(c) || c == '\''; }
// Expects a hex digit: '7' gives 7, while 'B' folds to 'b' and gives 'b' - 'a' + 10 = 11.
int digit_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Arithmetic goes through uint32_t so overflow wraps rather than being undefined, e.g. 0x7FFFFFFF
// + 1 gives INT32_MIN.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
int32_t s(uint32_t v) { return static_cast<int32_t>(v); }

// One instance per evaluation; p only moves forward, and failed latches so that later errors keep
// the first message.
struct parser {
    const char* p;
    const expr_callbacks* cb;
    char* error;
    size_t error_size;
    bool failed = false;
    int depth = 0;

    void fail(const char* fmt, const char* arg = nullptr) {
        // fmt gets arg for its one %s, if any; snprintf cuts the message to error_size.
        if (!failed && error && error_size) std::snprintf(error, error_size, fmt, arg);
        failed = true;
    }

    void skip_space() { while (is_space(*p)) ++p; }
    // Consumes `op` (after white space) unless the next character is `not_next`.
    bool take(const char* op, char not_next = 0) {
        skip_space();
        size_t n = std::strlen(op);
        // not_next stops a one-character operator from taking half of a two-character one:
        // take("|", '|') refuses "||" and leaves it for logical_or.
        if (std::strncmp(p, op, n) != 0 || (not_next && p[n] == not_next)) return false;
        p += n;
        return true;
    }

    // Neither side is short-circuited, so a memory operand on the right is read even when the left
    // already decides; the result is always 0 or 1.
    int32_t logical_or() {
        int32_t v = logical_and();
        while (take("||")) {
            int32_t r = logical_and();  // always evaluated, for its errors
            v = (v != 0 || r != 0);
        }
        return v;
    }
    int32_t logical_and() {
        int32_t v = bit_or();
        while (take("&&")) {
            int32_t r = bit_or();
            v = (v != 0 && r != 0);
        }
        return v;
    }
    int32_t bit_or() {
        int32_t v = bit_xor();
        while (take("|", '|')) v = s(u(v) | u(bit_xor()));
        return v;
    }
    int32_t bit_xor() {
        int32_t v = bit_and();
        while (take("^")) v = s(u(v) ^ u(bit_and()));
        return v;
    }
    int32_t bit_and() {
        int32_t v = equality();
        while (take("&", '&')) v = s(u(v) & u(equality()));
        return v;
    }
    int32_t equality() {
        int32_t v = relational();
        for (;;) {
            // Comparisons yield 0 or 1 and chain left to right, so 3 == 3 == 1 is 1.
            if (take("==")) v = v == relational();
            else if (take("!=")) v = v != relational();
            else return v;
        }
    }
    int32_t relational() {
        int32_t v = shift();
        for (;;) {
            if (take("<=")) v = v <= shift();
            else if (take(">=")) v = v >= shift();
            else if (take("<", '<')) v = v < shift();
            else if (take(">", '>')) v = v > shift();
            else return v;
        }
    }
    int32_t shift() {
        int32_t v = additive();
        for (;;) {
            // The count keeps its low 5 bits, so 1 << 33 gives 2; a right shift acts on the signed
            // value, so a negative value keeps its sign.
            if (take("<<")) v = s(u(v) << (u(additive()) & 31));
            else if (take(">>")) v = v >> (u(additive()) & 31);
            else return v;
        }
    }
    int32_t additive() {
        int32_t v = multiplicative();
        for (;;) {
            if (take("+")) v = s(u(v) + u(multiplicative()));
            else if (take("-")) v = s(u(v) - u(multiplicative()));
            else return v;
        }
    }
    int32_t multiplicative() {
        int32_t v = unary();
        for (;;) {
            char op;
            if (take("*")) op = '*';
            else if (take("/")) op = '/';
            else if (take("%")) op = '%';
            else return v;
            // A zero divisor reports an error and yields 0 so the parse can go on; INT32_MIN / -1
            // would overflow int arithmetic, so it is set to INT32_MIN with remainder 0.
            int32_t r = unary();
            if (op == '*') v = s(u(v) * u(r));
            else if (r == 0) { fail("division by zero"); v = 0; }
            else if (v == INT32_MIN && r == -1) v = op == '/' ? INT32_MIN : 0;  // wraps like the rest
            else v = op == '/' ? v / r : v % r;
        }
    }

    // Any number of prefixes, applied from the innermost outwards. They are
    // walked again backwards in the text rather than by recursion, so a long
    // run of them costs no stack.
    int32_t unary() {
        skip_space();
        // last ends on the final prefix character; the backwards walk from there to first applies
        // the nearest one first, so "-~5" gives ~5 = -6 and then 6.
        const char* first = p;
        const char* last = nullptr;
        while (*p == '-' || *p == '+' || *p == '!' || *p == '~') {
            last = p++;
            skip_space();
        }
        int32_t v = operand();
        for (const char* q = last; q && q >= first; --q) {
            switch (*q) {
            // Negating INT32_MIN wraps back to INT32_MIN.
            case '-': v = s(0u - u(v)); break;
            case '!': v = v == 0; break;
            case '~': v = s(~u(v)); break;
            default: break;  // '+' and white space
            }
        }
        return v;
    }

    int32_t group(char closer, const char* missing) {
        if (++depth > k_max_nesting) {
            fail("expression nested too deeply");
            // Leaving p on the terminating NUL makes every enclosing level see the end of the text
            // and unwind; their own errors are dropped because failed is already set.
            p += std::strlen(p);  // give up on the rest
            --depth;
            return 0;
        }
        int32_t v = logical_or();
        --depth;
        skip_space();
        // A missing closer is an error, but the value inside is still returned so the parse can
        // continue.
        if (*p == closer) ++p;
        else fail(missing);
        return v;
    }

    int read_byte(int32_t address) {
        // With no read callback every memory operand reads 0.
        if (!cb || !cb->read) return 0;
        // Only the low 16 bits address memory, so [0x10005] reads address 0x0005.
        return cb->read(cb->context, static_cast<uint16_t>(address)) & 0xFF;
    }

    int32_t operand() {
        skip_space();
        char c = *p;
        if (!c) { fail("expression expected"); return 0; }
        if (c == '(') { ++p; return group(')', "missing )"); }
        if (c == '[') { ++p; return read_byte(group(']', "missing ]")); }
        if (c == '{') {
            ++p;
            int32_t a = group('}', "missing }");
            // Little-endian: bytes 0x34 at a and 0x12 at a + 1 give 0x1234.
            return read_byte(a) | (read_byte(a + 1) << 8);
        }
        // '$' and '%' act as number prefixes only here in operand position; after an operand,
        // multiplicative() takes '%' as the remainder operator.
        if (c == '$') { ++p; return radix_digits(16, "bad hex number"); }
        if (c == '%') { ++p; return radix_digits(2, "bad binary number"); }
        // The OR with 0x20 also accepts "0X"; if the text ends after the '0', NUL | 0x20 is a
        // space and the test fails.
        if (c == '0' && (p[1] | 0x20) == 'x') { p += 2; return radix_digits(16, "bad hex number"); }
        if (is_digit(c)) return decimal_or_h();
        if (name_start(c)) return name();
        fail("unexpected character");
        return 0;
    }

    // Values above INT32_MAX clamp, so $FFFFFFFF yields 0x7FFFFFFF rather than -1.
    static int32_t saturate(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }
    // Once v passes INT32_MAX it stops changing, so any number of digits fits in 64 bits.
    static void accumulate(uint64_t* v, int base, char c) {
        *v = *v > INT32_MAX ? *v : *v * base + digit_value(c);  // stop growing once past the range
    }

    int32_t radix_digits(int base, const char* bad) {
        uint64_t v = 0;
        const char* start = p;
        while (base == 16 ? is_hex(*p) : (*p == '0' || *p == '1')) accumulate(&v, base, *p++);
        // A prefix with no digits after it, as in "$" or "%2", is an error; a '2' that follows
        // binary digits is left for the next rule.
        if (p == start) fail(bad);
        return saturate(v);
    }

    // 0C000h style when a run of hex digits ends in h and no name character
    // follows; otherwise the decimal digits.
    int32_t decimal_or_h() {
        // q scans ahead without consuming anything, to see whether an 'h' ends the run.
        const char* q = p;
        while (is_hex(*q)) ++q;
        uint64_t v = 0;
        // "12h" gives 0x12; "12hx" fails the test, so only 12 is read and "hx" is left for a later
        // error; "1F" also reads as 1, leaving "F".
        if ((*q | 0x20) == 'h' && !name_char(q[1])) {
            while (p < q) accumulate(&v, 16, *p++);
            ++p;
            return saturate(v);
        }
        while (is_digit(*p)) accumulate(&v, 10, *p++);
        return saturate(v);
    }

    int32_t name() {
        char buf[k_max_name + 1];
        int n = 0;
        while (name_char(*p) && n < k_max_name) buf[n++] = *p++;
        buf[n] = 0;
        int32_t v = 0;
        // The callback is asked first, so a name it knows wins over the hex reading.
        if (cb && cb->name && cb->name(cb->context, buf, &v)) return v;
        // C000h, ffh: hexadecimal with its suffix when no such name exists.
        if (n >= 2 && (buf[n - 1] | 0x20) == 'h') {
            uint64_t h = 0;
            int i = 0;
            while (i < n - 1 && is_hex(buf[i])) accumulate(&h, 16, buf[i++]);
            if (i == n - 1) return saturate(h);
        }
        fail("unknown name '%s'", buf);
        return 0;
    }
};

}  // namespace

int expr_eval(const char* text, const expr_callbacks* callbacks, int32_t* value, char* error,
              size_t error_size) {
    // Cleared first so that a successful evaluation leaves an empty message.
    if (error && error_size) error[0] = 0;
    // Null text is parsed as empty, which fails with "expression expected".
    parser ps{text ? text : "", callbacks, error, error_size};
    int32_t v = ps.logical_or();
    ps.skip_space();
    // A complete expression followed by more text, as in "1 2", is an error.
    if (*ps.p) ps.fail("unexpected text after the expression");
    if (ps.failed) return -1;
    if (value) *value = v;
    return 0;
}
