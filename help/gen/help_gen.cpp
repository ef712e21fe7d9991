// help_gen: turns the guide's sources (help/data/*.md) into the constant
// tables of help_content. Run at build time:
//
//   help_gen OUTPUT.cpp TOPIC.md...
//
// The topics come out in the order of the files given. Every error names the
// file and line and fails the build: unknown markup, an unterminated span, a
// duplicate anchor, a link to an anchor that does not exist. The source
// format is described in help/data/README.md.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum { HEADING, SUBHEADING, PARAGRAPH, BULLET, NESTED, STEP, NOTE, CODE, THEAD, TROW };
enum { PLAIN, BOLD, ITALIC, CODESPAN, KEY, LINK, TAB };

struct Span {
    int kind = PLAIN;
    std::string text, alt, link;
};

struct Block {
    int kind = PARAGRAPH;
    unsigned platforms = 15;
    long long number = 0;
    std::string id, alias;
    std::vector<Span> spans;
    std::vector<int> widths;
    std::string raw;  // source text of the inline markup, parsed at the end
    std::string where;
};

struct Topic {
    std::string id, title, context, where;
    std::vector<Block> blocks;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "%s: error: %s\n", where.c_str(), what.c_str());
    std::exit(1);
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Anchor made from a title: lower-case letters and digits, words joined by "-".
std::string slug(const std::string& title) {
    std::string out;
    for (char c : title) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else if ((c == ' ' || c == '-') && !out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// Splits "Title {#id key=value ...}" into the title and its attributes.
std::string take_attributes(const std::string& line, std::map<std::string, std::string>& attrs,
                            const std::string& where) {
    const size_t open = line.rfind(" {");
    if (open == std::string::npos || line.back() != '}') return trim(line);
    std::istringstream in(line.substr(open + 2, line.size() - open - 3));
    std::string item;
    while (in >> item) {
        if (item[0] == '#') {
            attrs["id"] = item.substr(1);
        } else {
            const size_t eq = item.find('=');
            if (eq == std::string::npos) fail(where, "attribute without a value: " + item);
            attrs[item.substr(0, eq)] = item.substr(eq + 1);
        }
    }
    return trim(line.substr(0, open));
}

unsigned platform_mask(const std::string& names, const std::string& where) {
    static const std::map<std::string, unsigned> bits = {
        {"gnome", 1}, {"kde", 2}, {"windows", 4}, {"mac", 8}, {"linux", 3}, {"all", 15}};
    unsigned mask = 0;
    std::istringstream in(names);
    std::string name;
    while (in >> name) {
        auto it = bits.find(name);
        if (it == bits.end()) fail(where, "unknown platform: " + name);
        mask |= it->second;
    }
    if (!mask) fail(where, "@only names no platform");
    return mask;
}

// Inline markup: **bold**, *italic*, `code`, [[Key]] or [[Key|Mac key]],
// [text](target); a backslash takes the next character as it is.
std::vector<Span> parse_inline(const std::string& s, const std::string& where) {
    std::vector<Span> out;
    std::string plain;
    auto flush = [&] {
        if (!plain.empty()) out.push_back({PLAIN, plain, "", ""});
        plain.clear();
    };
    // The text up to `close`, with backslash escapes removed.
    auto until = [&](size_t& i, const std::string& close, const char* what) {
        std::string text;
        for (; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) {
                text += s[++i];
            } else if (s.compare(i, close.size(), close) == 0) {
                i += close.size();
                return text;
            } else {
                text += s[i];
            }
        }
        fail(where, std::string("unterminated ") + what + " in: " + s);
    };
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            plain += s[i + 1];
            i += 2;
        } else if (s.compare(i, 2, "**") == 0) {
            flush();
            i += 2;
            out.push_back({BOLD, until(i, "**", "bold"), "", ""});
        } else if (s[i] == '*') {
            flush();
            ++i;
            out.push_back({ITALIC, until(i, "*", "italic"), "", ""});
        } else if (s[i] == '`') {
            flush();
            ++i;
            out.push_back({CODESPAN, until(i, "`", "code"), "", ""});
        } else if (s.compare(i, 2, "[[") == 0) {
            flush();
            i += 2;
            const std::string key = until(i, "]]", "key");
            const size_t bar = key.find('|');
            out.push_back({KEY, key.substr(0, bar), bar == std::string::npos ? "" : key.substr(bar + 1), ""});
        } else if (s[i] == '[') {
            flush();
            ++i;
            Span link{LINK, until(i, "](", "link text"), "", ""};
            link.link = until(i, ")", "link target");
            if (link.link.empty()) fail(where, "empty link target");
            out.push_back(link);
        } else {
            plain += s[i++];
        }
    }
    flush();
    return out;
}

// Table cells, split at "|" outside [[...]], `...` and escapes.
std::vector<std::string> split_cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    bool code = false;
    int keys = 0;
    for (size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            cell += c;
            cell += line[++i];
            continue;
        }
        if (c == '`') code = !code;
        if (!code && line.compare(i, 2, "[[") == 0) ++keys;
        if (!code && line.compare(i, 2, "]]") == 0 && keys > 0) --keys;
        if (c == '|' && !code && keys == 0) {
            cells.push_back(trim(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    if (!trim(cell).empty()) cells.push_back(trim(cell));
    return cells;
}

bool is_rule_row(const std::vector<std::string>& cells) {
    for (const std::string& c : cells)
        if (c.empty() || c.find_first_not_of("-: ") != std::string::npos) return false;
    return !cells.empty();
}

// Width of a cell's text in units of the body font size: proportional text
// about half an em a character, code and keys a little wider with their thin
// spaces, plus the gap before the next column.
double cell_width(const std::vector<Span>& spans) {
    double w = 0;
    for (const Span& s : spans) {
        size_t chars = 0;
        for (unsigned char c : s.text) chars += (c & 0xC0) != 0x80;
        if (s.kind == CODESPAN || s.kind == KEY)
            w += chars * 0.62 + 0.4;
        else
            w += chars * (s.kind == BOLD ? 0.56 : 0.5);
    }
    return w;
}

Topic read_topic(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot read the file");
    Topic topic;
    std::string line;
    int line_no = 0;
    unsigned only = 15;
    bool pending_only = false;
    Block* current = nullptr;  // a block that further lines continue
    bool in_code = false, in_table = false;
    std::vector<size_t> table_rows;

    auto where = [&] { return path + ":" + std::to_string(line_no); };
    auto finish_table = [&] {
        if (!in_table) return;
        // Each tab stop's distance from the previous: the widest cell of its column.
        std::vector<double> widths;
        for (size_t r : table_rows) {
            Block& b = topic.blocks[r];
            std::vector<std::string> cells = split_cells(b.raw);
            for (size_t c = 0; c + 1 < cells.size(); ++c) {
                if (widths.size() <= c) widths.push_back(0);
                widths[c] = std::max(widths[c], cell_width(parse_inline(cells[c], b.where)) + 1.5);
            }
        }
        for (size_t r : table_rows) {
            Block& b = topic.blocks[r];
            for (double w : widths) b.widths.push_back(std::min(255, int(std::ceil(w))));
        }
        table_rows.clear();
        in_table = false;
        pending_only = false;
        only = 15;
    };
    auto add = [&](int kind, const std::string& raw) -> Block& {
        Block b;
        b.kind = kind;
        b.raw = raw;
        b.where = where();
        b.platforms = only;
        if (!in_table) {
            pending_only = false;
            only = 15;
        }
        topic.blocks.push_back(b);
        return topic.blocks.back();
    };

    while (std::getline(in, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (in_code) {
            if (trim(line) == "```") {
                in_code = false;
                continue;
            }
            Block& b = topic.blocks.back();
            if (!b.raw.empty()) b.raw += '\n';
            b.raw += line;
            continue;
        }
        const std::string t = trim(line);
        if (!starts_with(t, "|")) finish_table();
        if (t.empty()) {
            current = nullptr;
            continue;
        }
        if (starts_with(t, "<!--")) continue;  // a comment line for the editor
        if (topic.title.empty()) {
            if (!starts_with(t, "# ")) fail(where(), "a topic starts with \"# Title\"");
            std::map<std::string, std::string> attrs;
            topic.title = take_attributes(t.substr(2), attrs, where());
            topic.id = attrs.count("id") ? attrs["id"] : slug(topic.title);
            topic.context = attrs["context"];
            topic.where = where();
            for (auto& [k, v] : attrs)
                if (k != "id" && k != "context") fail(where(), "unknown topic attribute: " + k);
            continue;
        }
        if (starts_with(t, "@only ")) {
            if (pending_only) fail(where(), "two @only lines for one block");
            only = platform_mask(t.substr(6), where());
            pending_only = true;
            current = nullptr;
            continue;
        }
        if (starts_with(t, "# ")) fail(where(), "only one topic title per file");
        if (starts_with(t, "## ") || starts_with(t, "### ")) {
            const bool sub = starts_with(t, "### ");
            std::map<std::string, std::string> attrs;
            const std::string title = take_attributes(t.substr(sub ? 4 : 3), attrs, where());
            Block& b = add(sub ? SUBHEADING : HEADING, "");
            b.spans.push_back({PLAIN, title, "", ""});
            b.id = attrs.count("id") ? attrs["id"] : slug(title);
            b.alias = attrs["alias"];
            for (auto& [k, v] : attrs)
                if (k != "id" && k != "alias") fail(where(), "unknown heading attribute: " + k);
            current = nullptr;
            continue;
        }
        if (t == "```") {
            add(CODE, "");
            in_code = true;
            current = nullptr;
            continue;
        }
        if (starts_with(t, "|")) {
            std::vector<std::string> cells = split_cells(t);
            if (is_rule_row(cells)) {
                if (!in_table) fail(where(), "a table rule without a header row");
                for (size_t r : table_rows) topic.blocks[r].kind = THEAD;
                continue;
            }
            in_table = true;
            Block& b = add(TROW, t);
            table_rows.push_back(topic.blocks.size() - 1);
            (void)b;
            current = nullptr;
            continue;
        }
        const bool nested = (line.size() > 2 && (starts_with(line, "  - ") || starts_with(line, "\t- ")));
        if (nested) {
            current = &add(NESTED, t.substr(2));
            continue;
        }
        if (starts_with(t, "- ")) {
            current = &add(BULLET, t.substr(2));
            continue;
        }
        if (starts_with(t, "> ")) {
            current = &add(NOTE, t.substr(2));
            continue;
        }
        size_t digits = 0;
        while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
        if (digits > 0 && digits + 1 < t.size() && t[digits] == '.' && t[digits + 1] == ' ') {
            Block& b = add(STEP, trim(t.substr(digits + 2)));
            b.number = std::stoll(t.substr(0, digits));
            current = &b;
            continue;
        }
        if (current) {
            current->raw += ' ';
            current->raw += t;
            continue;
        }
        current = &add(PARAGRAPH, t);
    }
    if (in_code) fail(where(), "unterminated code block");
    finish_table();
    if (topic.title.empty()) fail(path, "empty topic");

    for (Block& b : topic.blocks) {
        if (b.kind == CODE) {
            b.spans.push_back({PLAIN, b.raw, "", ""});
        } else if (b.kind == THEAD || b.kind == TROW) {
            std::vector<std::string> cells = split_cells(b.raw);
            for (size_t c = 0; c < cells.size(); ++c) {
                if (c > 0) b.spans.push_back({TAB, "\t", "", ""});
                for (Span& s : parse_inline(cells[c], b.where)) b.spans.push_back(s);
            }
        } else if (b.kind != HEADING && b.kind != SUBHEADING) {
            b.spans = parse_inline(b.raw, b.where);
        }
    }
    return topic;
}

// Every anchor names one place; every "#" link names an anchor.
void check_names(const std::vector<Topic>& topics) {
    std::map<std::string, std::string> names;
    auto claim = [&](const std::string& name, const std::string& where) {
        if (name.empty()) return;
        auto [it, fresh] = names.emplace(name, where);
        if (!fresh) fail(where, "the anchor \"" + name + "\" is already used at " + it->second);
    };
    for (const Topic& t : topics) {
        claim(t.id, t.where);
        claim(t.context, t.where);
        for (const Block& b : t.blocks) {
            claim(b.id, b.where);
            claim(b.alias, b.where);
        }
    }
    for (const Topic& t : topics)
        for (const Block& b : t.blocks)
            for (const Span& s : b.spans)
                if (s.kind == LINK && s.link[0] == '#' && !names.count(s.link.substr(1)))
                    fail(b.where, "link to an unknown anchor: " + s.link);
}

std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string opt(const std::string& s) { return s.empty() ? "nullptr" : literal(s); }

void write_tables(const std::vector<Topic>& topics, std::ostream& out) {
    out << "// Generated by help_gen from help/data/*.md; do not edit.\n"
        << "#include \"help/help.h\"\n\nnamespace {\n\n";
    for (size_t t = 0; t < topics.size(); ++t) {
        const Topic& tp = topics[t];
        for (size_t b = 0; b < tp.blocks.size(); ++b) {
            const Block& bl = tp.blocks[b];
            if (!bl.spans.empty()) {
                out << "const adamhelp_span s" << t << "_" << b << "[] = {\n";
                for (const Span& s : bl.spans)
                    out << "    {" << s.kind << ", 0, " << literal(s.text) << ", " << opt(s.alt) << ", "
                        << opt(s.link) << "},\n";
                out << "};\n";
            }
            if (!bl.widths.empty()) {
                out << "const uint8_t w" << t << "_" << b << "[] = {";
                for (size_t i = 0; i < bl.widths.size(); ++i) out << (i ? ", " : "") << bl.widths[i];
                out << "};\n";
            }
        }
        out << "const adamhelp_block b" << t << "[] = {\n";
        for (size_t b = 0; b < tp.blocks.size(); ++b) {
            const Block& bl = tp.blocks[b];
            const std::string n = std::to_string(t) + "_" + std::to_string(b);
            out << "    {" << bl.kind << ", " << bl.platforms << ", " << bl.number << ", " << opt(bl.id) << ", "
                << opt(bl.alias) << ", " << (bl.spans.empty() ? "nullptr" : "s" + n) << ", " << bl.spans.size()
                << ", " << (bl.widths.empty() ? "nullptr" : "w" + n) << ", " << bl.widths.size() << "},\n";
        }
        out << "};\n\n";
    }
    out << "}  // namespace\n\nconst adamhelp_topic adamhelp_topics_data[] = {\n";
    for (size_t t = 0; t < topics.size(); ++t) {
        const Topic& tp = topics[t];
        out << "    {" << literal(tp.id) << ", " << literal(tp.title) << ", " << opt(tp.context) << ", b" << t
            << ", " << tp.blocks.size() << "},\n";
    }
    out << "};\nconst uint32_t adamhelp_topics_count = " << topics.size() << ";\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: help_gen OUTPUT.cpp TOPIC.md...\n");
        return 2;
    }
    std::vector<Topic> topics;
    for (int i = 2; i < argc; ++i) topics.push_back(read_topic(argv[i]));
    check_names(topics);
    std::ostringstream text;
    write_tables(topics, text);
    const std::string out_path = argv[1], tmp = out_path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text.str();
        if (!out) fail(tmp, "cannot write");
    }
    if (std::rename(tmp.c_str(), out_path.c_str()) != 0) fail(out_path, "cannot rename the output into place");
    return 0;
}
