/*
 * Turns argv into a vessaro_command_line in one pass, then acts on it. Parsing only records the
 * files, the first unknown option and whether help or version was asked for.
 * vessaro_command_line_finish does all the printing and picks the status, so the caller parses
 * first and calls finish before anything else.
 */
#include "desktop/command_line.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const k_usage =
    "Usage: vessaro [OPTION]... [FILE]...\n"
    "A Coleco ADAM (or a ColecoVision) with the Tolvane peripheral built in.\n"
    "\n"
    "Each FILE is opened as the Media menu opens it: a cartridge (.rom, .col,\n"
    ".bin) is loaded and started, a disk image or data pack (.dsk, .ddp) is\n"
    "imported into the peripheral's folder.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             take every later argument as a FILE\n";

}  // namespace

const char* vessaro_version() { return VESSARO_VERSION; }

vessaro_command_line vessaro_parse_command_line(int argc, const char* const* argv) {
    vessaro_command_line cl;
    bool help = false, version = false, only_files = false;
    // Starting at 1 skips the program's name; options and files may be mixed in any order.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (only_files || arg[0] != '-' || arg[1] == '\0') {  // "-" alone is a file name
            cl.files.emplace_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            // The "--" itself is not kept as a file.
            only_files = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            help = true;
        } else if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) {
            version = true;
        } else if (cl.bad.empty()) {
            cl.bad = arg;  // the first one is reported, as a getopt program would
        }
    }
    // Precedence is a bad option over help, and help over version: "--version -h" prints the
    // usage, and "-h --bogus" reports --bogus with status 2.
    cl.action = !cl.bad.empty() ? vessaro_command_line::bad_option
                : help          ? vessaro_command_line::help
                : version       ? vessaro_command_line::version
                                : vessaro_command_line::run;
    return cl;
}

int vessaro_command_line_finish(const vessaro_command_line& cl) {
    switch (cl.action) {
    case vessaro_command_line::help:
        std::fputs(k_usage, stdout);
        return 0;
    case vessaro_command_line::version:
        std::printf("Vessaro %s\n", vessaro_version());
        return 0;
    case vessaro_command_line::bad_option:
        std::fprintf(stderr, "vessaro: unknown option '%s'\nTry 'vessaro --help' for more information.\n",
                     cl.bad.c_str());
        return 2;
    case vessaro_command_line::run: break;
    }
    return -1;
}
