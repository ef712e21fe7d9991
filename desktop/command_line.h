// The program's command line: vessaro [OPTION]... [FILE]...
//
// A FILE is opened as the Media menu would open it (a cartridge is loaded, a
// disk image or data pack imported). --help and --version print to standard
// output and end the program with status 0; an option it does not know is
// named on standard error and ends it with status 2. "--" makes every later
// argument a FILE.
#pragma once

#include <string>
#include <vector>

struct vessaro_command_line {
    enum kind { run, help, version, bad_option };
    kind action = run;
    std::vector<std::string> files;
    std::string bad;  // the option not understood, for bad_option
};

vessaro_command_line vessaro_parse_command_line(int argc, const char* const* argv);

// Handles help, version and a bad option: prints what they print and returns
// the exit status. Returns -1 when the program is to run.
int vessaro_command_line_finish(const vessaro_command_line& cl);

// "0.16.0"
const char* vessaro_version();
