/*
 * Drives the debugger from a script or a terminal. debug_console_start attaches the debugger
 * before the session starts and waits for the first stop; debug_console_run then gives each input
 * line to the video console commands or to the debugger's prompt and prints the answers. Each wait
 * passes the generation number read before the action that should cause the stop. In interactive
 * mode readline supplies editing, history and completion, and its callbacks reach the debugger
 * through file-scope statics, so only one console can complete at a time.
 */
#include "tools/headless/debug_console.h"

#include <editline/readline.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "debugger/prompt.h"
#include "debugger/vidtab.h"
#include "tools/headless/video_console.h"

namespace {

constexpr int k_start_wait_ms = 10000;
constexpr int k_script_run_wait_ms = 10000;
// One buffer of this size is reused for every command's answer.
constexpr size_t k_answer_size = 1 << 16;

adamdebug* s_completion_debugger = nullptr;  // for the line editor's callbacks
// Filled by complete() on each request and handed out one at a time by next_candidate.
std::vector<std::string> s_candidates;

std::string first_word(const std::string& line) {
    size_t a = 0;
    while (a < line.size() && std::isspace(static_cast<unsigned char>(line[a]))) ++a;
    size_t b = a;
    while (b < line.size() && !std::isspace(static_cast<unsigned char>(line[b]))) ++b;
    std::string word = line.substr(a, b - a);
    // Lowered so that "QUIT" or "Run" are recognized the same as the lower-case commands.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return word;
}

// readline passes state 0 for the first match and nonzero for each next one; every string is
// strdup'ed because readline frees it, and nullptr ends the list.
char* next_candidate(const char*, int state) {
    static size_t index;
    if (state == 0) index = 0;
    if (index >= s_candidates.size()) return nullptr;
    return strdup(s_candidates[index++].c_str());
}

// The prompt's completions for the text before the cursor.
char** complete(const char* text, int, int end) {
    // Stops readline from falling back to file-name completion when the list is empty.
    rl_attempted_completion_over = 1;
    // The whole line up to the cursor is passed, not just the word being completed.
    const std::string before(rl_line_buffer, static_cast<size_t>(std::max(end, 0)));
    std::vector<char> buf(1 << 14);
    adamdebug_completions(s_completion_debugger, before.c_str(), buf.data(), buf.size());
    s_candidates.clear();
    // The answer is a list of newline-terminated entries; a last entry without its newline is
    // dropped.
    for (const char* p = buf.data(); *p;) {
        const char* nl = std::strchr(p, '\n');
        if (nl == nullptr) break;
        s_candidates.emplace_back(p, static_cast<size_t>(nl - p));
        p = nl + 1;
    }
    return rl_completion_matches(text, next_candidate);
}

bool read_line(FILE* in, bool interactive, std::string& line) {
    if (interactive) {
        char* got = readline("(vessaro) ");
        if (got == nullptr) return false;
        line = got;
        // Empty lines are kept out of the history.
        if (!line.empty()) add_history(got);
        std::free(got);
        return true;
    }
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    // A last line without a newline is still returned; only an empty read at end of file ends the
    // input.
    if (c == EOF && line.empty()) return false;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

int debug_console_start(adamsession* s, const adamsession_opts& opts) {
    adamdebug* d = adamsession_debugger(s);
    if (d == nullptr) {
        std::fprintf(stderr, "vessaro-headless: the debugger could not be created\n");
        return 1;
    }
    adamdebug_attach(d);
    // Read after attaching and before starting, so the wait below catches the stop at the first
    // instruction.
    const uint32_t g = adamdebug_generation(d);
    if (adamsession_start(s, &opts) != 0) {
        std::fprintf(stderr, "vessaro-headless: %s\n", adamsession_last_error(s));
        return 1;
    }
    if (!adamdebug_wait_stop(d, g, k_start_wait_ms)) {
        std::fprintf(stderr, "vessaro-headless: the machine did not stop at its first instruction\n");
        return 1;
    }
    return 0;
}

int debug_console_run(adamsession* s, FILE* in, bool interactive) {
    adamdebug* d = adamsession_debugger(s);
    if (interactive) {
        s_completion_debugger = d;
        rl_attempted_completion_function = complete;
        // Words break only at spaces and tabs, so a token containing punctuation is completed as a
        // whole.
        rl_completer_word_break_characters = const_cast<char*>(" \t");
    }
    adamvid_tab_register_console(d);  // the prompt's "video" command
    std::vector<char> answer(k_answer_size);
    int status = 0;
    std::string line;
    while (read_line(in, interactive, line)) {
        if (!interactive) std::printf("> %s\n", line.c_str());
        const std::string word = first_word(line);
        if (word == "quit") break;
        std::string video;
        bool video_failed = false;
        // Video console commands are answered here and never reach the debugger's prompt.
        if (video_console_command(d, line, video, video_failed)) {
            std::fputs(video.c_str(), stdout);
            if (video_failed) status = 1;
            std::fflush(stdout);
            continue;
        }
        // Read before the command, so a wait after a run catches the stop that this run causes.
        const uint32_t g = adamdebug_generation(d);
        int failed = 0;
        adamdebug_command_status(d, line.c_str(), answer.data(), answer.size(), &failed);
        std::fputs(answer.data(), stdout);
        if (failed) status = 1;
        // If no stop comes within the wait, "running" is printed and the script carries on while
        // the machine runs.
        if (!interactive && (word == "run" || word == "go" || word == "g")) {
            // A script cannot type "stop": wait for a breakpoint and show it.
            if (adamdebug_wait_stop(d, g, k_script_run_wait_ms)) {
                adamdebug_command(d, "stop", answer.data(), answer.size());
                std::fputs(answer.data(), stdout);
            } else {
                std::fputs("running\n", stdout);
            }
        }
        std::fflush(stdout);
    }
    // Unregisters the video command before returning.
    adamvid_tab_register_console(nullptr);
    return status;
}
