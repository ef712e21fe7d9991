// The command prompt's pieces shared by its source files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/text_out.h"

struct adamdebug;

struct prompt_call {
    adamdebug* d;
    text_out& out;
    std::string word;  // the command word, lower-cased
    std::string rest;  // the line after the first white space behind the command
    std::vector<std::string> args;
    bool failed = false;

    // "error: %s\n" (or any refusal), marking the command as failed.
    void fail(const char* text) {
        out.put(text);
        failed = true;
    }
    // An address: 1-4 hexadecimal digits that are not a label are hex, anything
    // else an expression. False (with the error printed) when it does not read.
    bool address(const std::string& text, int32_t* value);
    // A count or value: always an expression.
    bool number(const std::string& text, int32_t* value);
    // The machine may be read now; otherwise prints why not.
    bool machine_readable();
};

// The text after the first `n` words of `text` (white space skipped).
std::string prompt_after_words(const std::string& text, int n);

// Commands of prompt_views.cpp: they print machine state.
void prompt_regs(prompt_call& c);
void prompt_dump(prompt_call& c, bool video);
void prompt_poke(prompt_call& c, bool video);
void prompt_vdp(prompt_call& c);
void prompt_map(prompt_call& c);
void prompt_sound(prompt_call& c);
void prompt_disasm(prompt_call& c);
void prompt_trace(prompt_call& c);
void prompt_find(prompt_call& c);
void prompt_watch(prompt_call& c);
void prompt_unwatch(prompt_call& c);
void prompt_symbols(prompt_call& c);
