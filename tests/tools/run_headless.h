// Runs the headless front end as a user does and collects what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct HeadlessOutcome {
    int status;       // exit status, -1 when it did not exit normally
    std::string out;  // standard output (and standard error when kept)
};

inline HeadlessOutcome run_headless(const std::string& args, bool with_errors) {
    const std::string cmd = std::string(VESSARO_HEADLESS) + " " + args + (with_errors ? " 2>&1" : " 2>/dev/null");
    HeadlessOutcome r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
