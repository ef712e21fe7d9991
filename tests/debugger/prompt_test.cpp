// The command prompt on a session stopped in the test cartridge's main loop:
// every command's output format, the errors and their messages (which change
// nothing), completions, the memory tools and the inspection services, and
// saving files.
#include <fstream>
#include <regex>
#include <sstream>

#include "debug_session.h"
#include "debugger/inspect.h"
#include "debugger/memtools.h"
#include "debugger/prompt.h"
#include "debugger/vdpview.h"

namespace {

// Each test starts with a session stopped at main ($8100) in the test cartridge; regs(), eval(),
// label() and stop_view() come from the DebugSession fixture.
class Prompt : public DebugSession {
protected:
    void SetUp() override {
        DebugSession::SetUp();
        // The watch list is reached without the session, so it is cleared before and after each
        // test to keep one test's watches out of another's "watch" output.
        adamwatch_clear();
        start();
        // ASSERT ends the test if main is never reached, since the exact outputs below depend on
        // stopping at $8100.
        ASSERT_EQ(cmd("runto main"), "run to  $8100  CALL $8200\n");
    }
    void TearDown() override {
        adamwatch_clear();
        DebugSession::TearDown();
    }

    // The 64 KiB buffer holds the longest outputs (help, map, disassembly); the returned count
    // must equal the length of the text written, and failed reports whether the command was
    // refused.
    std::string cmd(const std::string& line, int* failed = nullptr) {
        std::vector<char> buf(1 << 16);
        int f = 0;
        const int n = adamdebug_command_status(d, line.c_str(), buf.data(), buf.size(), &f);
        // A count that disagrees with the string would mean the output was truncated or the
        // terminator was misplaced.
        EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data())));
        if (failed) *failed = f;
        return buf.data();
    }
    // Candidates come back one per line; count receives how many were written.
    std::string complete(const std::string& line, int* count = nullptr) {
        char buf[8192];
        const int n = adamdebug_completions(d, line.c_str(), buf, sizeof buf);
        if (count) *count = n;
        return buf;
    }
    // Read in binary so the saved files are compared byte for byte, with no newline translation.
    std::string read_file(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

struct exact_case {
    const char* line;
    const char* output;
};

}  // namespace

TEST_F(Prompt, CommandOutputsMatchTheirFormats) {
    // The rows run in order and share state: pokes are read back, breakpoints get #1 to #3 in the
    // order they are added, and a watch index shifts after the one before it is removed.
    const exact_case cases[] = {
        {"", ""},
        {"print 8000", "$1F40  8000  %0001111101000000\n"},
        {"print 8000h", "$8000  32768  %1000000000000000\n"},
        {"p 2+3*4", "$000E  14  %0000000000001110\n"},
        {"print -1", "$FFFF  -1  %1111111111111111\n"},
        {"print sp", "$7400  29696  %0111010000000000\n"},
        {"mem 8000 20",
         "8000  55 AA 00 00 00 00 00 00 00 00 24 80 C9 C9 C9 C9  U.........$.....\n"
         "8010  C9 C9 C9 C9                                      ....\n"},
        {"dump main 3", "8100  CD 00 82                                         ...\n"},
        {"poke 7100 $41 42h 0x43", "3 bytes at $7100\n"},
        {"poke 7200 1", "1 byte at $7200\n"},
        {"mem 7100 3", "7100  41 42 43                                         ABC\n"},
        {"vpoke 3fff 1 2", "2 bytes at $3FFF\n"},
        {"vram 3fff 1", "3FFF  01                                               .\n"},
        {"vram 0 1", "0000  02                                               .\n"},
        {"poke 7200 256+65", "1 byte at $7200\n"},
        {"m 7200 1", "7200  41                                               A\n"},
        {"bp 8000-80ff a==3", "breakpoint #1\n"},
        {"bpa 7000", "breakpoint #2\n"},
        {"bpout bf", "breakpoint #3\n"},
        {"disable #2", ""},
        {"breaks",
         "#1 x   $8000-$80FF if a==3  hits 0\n"
         "#2 rw  $7000 (disabled)  hits 0\n"
         "#3 o   $00BF  hits 0\n"},
        {"hits clear", "hit counts cleared\n"},
        {"delete 3", ""},
        {"enable 2", ""},
        {"bl", "#1 x   $8000-$80FF if a==3  hits 0\n#2 rw  $7000  hits 0\n"},
        {"delete $8000", ""},
        {"clear", ""},
        {"breaks", "no breakpoints\n"},
        {"label 8203 spin", "$8203 = spin\n"},
        {"symbols after_", "$8103  after_work\n$8106  after_slow\n$8107  after_halt\n$8112  after_copy\n"
                           "$8208  after_inner\n"},
        {"symbols nothing_like_this", "no labels match\n"},
        {"disasm main 2",
         "main:\n"
         "> 8100  CD 00 82     CALL $8200            ; work\n"
         "after_work:\n"
         "  8103  CD 0E 82     CALL $820E            ; slow\n"},
        {"dis regs 3",
         "regs:\n"
         "  8030  7E           LD A,(HL)             \n"
         "  8031  D3 BF        OUT ($BF),A           ; VDP control/status\n"
         "  8033  79           LD A,C                \n"},
        {"trace", "trace is off and empty\n"},
        {"watch", "no watches (watch <addr|label|lo-hi>)\n"},
        {"watch 7100", " 0  7100           $7100  $41 (65)\n"},
        {"watch 7100-710f", " 0  7100           $7100  $41 (65)\n 1  7100-710f      $7100-$710F  41 42 43 00 00 00 00 00 ...\n"},
        {"unwatch 0", ""},
        {"watch", " 0  7100-710f      $7100-$710F  41 42 43 00 00 00 00 00 ...\n"},
        {"unwatch all", ""},
        {"find text abc", "$6100\n$6500\n$6900\n$6D00\n$7100\n$7500\n$7900\n$7D00\n"},
        {"find hex 41,$42 0x43", "$6100\n$6500\n$6900\n$6D00\n$7100\n$7500\n$7900\n$7D00\n"},
        {"find text no such words here", "not found\n"},
        {"video", "no video state yet\n"},
        {"map",
         "$0000-$1FFF  OS7 ROM (lower bank 3) (read only)\n"
         "$2000-$5FFF  open bus (unpopulated) (no read) (read only)\n"
         "$6000-$63FF  Console RAM (1K)\n"
         "$6400-$7FFF  Console RAM (mirror of $6000-$63FF)\n"},
        {"tolvane",
         "BoIP     127.0.0.1:65216\nLink     no Tolvane runtime\n\n"
         "Sent     0 packets, 0 B\nReceived 0 packets, 0 B\nBad checksums 0\n\n"
         "Address           Sent  Answered\n (none yet)\n"},
    };
    // The map row is checked only as a prefix because the cartridge line ends with the ROM file's
    // size.
    for (const exact_case& c : cases) {
        const std::string out = cmd(c.line);
        // The map ends with the cartridge, whose size is the file's.
        if (std::string(c.line) == "map") {
            EXPECT_EQ(out.rfind(c.output, 0), 0u) << out;
            EXPECT_NE(out.find("$8000-$FFFF  Cartridge ("), std::string::npos) << out;
            continue;
        }
        EXPECT_EQ(out, c.output) << "command: " << c.line;
    }
}

TEST_F(Prompt, RunCommandsShowTheStopAndReportsHaveTheirShape) {
    struct pattern_case {
        const char* line;
        const char* pattern;
    };
    // Patterns rather than exact text, since addresses after frame and scan-line runs vary; the
    // first three trace main: step enters $8200, out returns to $8103, over passes the slow call
    // to the HALT at $8106.
    const pattern_case cases[] = {
        {"step", "step  \\$8200  PUSH BC\n"},
        {"out", "step out  \\$8103  CALL \\$820E\n"},
        {"over", "step over  \\$8106  HALT\n"},
        {"s 0", "step  \\$[0-9A-F]{4}  .*\n"},
        {"frame", "frame  \\$[0-9A-F]{4}  .*\n"},
        {"scanline 2", "scanline  \\$[0-9A-F]{4}  .*\n"},
        {"stop", "scanline  \\$[0-9A-F]{4}  .*\n"},  // already stopped: shows the stop
        {"regs",
         "PC=[0-9A-F]{4} SP=[0-9A-F]{4} AF=[0-9A-F]{4} BC=[0-9A-F]{4} DE=[0-9A-F]{4} HL=[0-9A-F]{4} IX=0000 IY=0000\n"
         "AF'=[0-9A-F]{4} BC'=[0-9A-F]{4} DE'=[0-9A-F]{4} HL'=[0-9A-F]{4} I=[0-9A-F]{2} R=[0-9A-F]{2} IM[012] "
         "IFF1=[01] IFF2=[01]( HALT)?\n"
         "flags [S-][Z-][Y-][H-][X-][P-][N-][C-]  line [0-9]+  frame [0-9]+  cycles [0-9]+\n"},
        {"cart", "ColecoVision, memory 0F \\(lower OS7 ROM \\+ RAM, upper cartridge, EOS ROM off\\), cartridge "
                 "debug_cart.rom \\([0-9]+ bytes\\), no Tolvane\n"},
        {"sound", "SN76489: latched register [0-9]+\n(  tone [123]: period +[0-9]+ \\([0-9.]+ Hz\\)  attenuation +[0-9]+"
                  "  level +[0-9]+\n){3}  noise: (white|periodic), rate [0-3] \\([0-9.]+ Hz\\)  attenuation +[0-9]+  "
                  "level +[0-9]+\n"},
        {"io", "Console      ColecoVision, last reset (game|computer)\nMemory map   \\$7F=0F  lower bank 3 \\(OS7 ROM \\+ "
               "RAM\\)  upper bank 3 \\(cartridge\\)\n(.|\n)*Controllers  strobe (joystick|keypad) half(.|\n)*Tolvane  "
               "    not running \\(AdamNet devices: keyboard, printer, tape and disks are the machine's own\\)\n"},
    };
    for (const pattern_case& c : cases) {
        const std::string out = cmd(c.line);
        EXPECT_TRUE(std::regex_match(out, std::regex(c.pattern))) << "command: " << c.line << "\n" << out;
    }
    // The video processor's report is the state image's.
    adamvdp_snapshot snapshot;
    // The vdp command has to print exactly what the formatter makes of a snapshot taken at the
    // same stop.
    adamdebug_vdp_snapshot(d, &snapshot);
    char report[2048];
    adamvdp_format_state(&snapshot, report, sizeof report);
    EXPECT_EQ(cmd("vdp"), report);
    EXPECT_NE(std::string(report).find("R1"), std::string::npos) << report;

    // Running: run commands refuse, reads say why they cannot read.
    EXPECT_EQ(cmd("run"), "");
    int failed = 0;
    EXPECT_EQ(cmd("step", &failed), "the machine is running (stop first)\n");
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(cmd("regs"), "the machine is running (stop first)\n");
    // find has its own wording for the same refusal.
    EXPECT_EQ(cmd("find 00"), "stop the machine first\n");
    for (const char* report_command : {"io", "map", "sound", "cart", "vdp", "mem 0", "disasm"})
        EXPECT_EQ(cmd(report_command), "the machine is running (stop first)\n") << report_command;
    // The second stop call in the failure message only adds detail if the match fails.
    EXPECT_TRUE(std::regex_match(cmd("stop"), std::regex("stopped  \\$[0-9A-F]{4}  .*\n"))) << cmd("stop");

    // trace: on, records, shows the newest n oldest first.
    cmd("runto main");
    EXPECT_EQ(cmd("trace on"), "");
    cmd("step 5");
    const std::string trace = cmd("trace 3");
    EXPECT_TRUE(std::regex_match(trace, std::regex("( {0,9}[0-9]+ +[0-9]+  [0-9A-F]{4}  .{22} AF=[0-9A-F]{4} BC=[0-9A-F]{4} "
                                                   "DE=[0-9A-F]{4} HL=[0-9A-F]{4} SP=[0-9A-F]{4}\n){3}")))
        << trace;
    const std::string all = cmd("trace 100");
    // Asking for 100 rows shows only the 5 instructions that were recorded.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5) << all;
    EXPECT_EQ(cmd("trace clear"), "");
    EXPECT_EQ(cmd("trace off"), "");
    EXPECT_EQ(cmd("trace"), "trace is off and empty\n");
}

TEST_F(Prompt, ErrorsGiveTheirMessagesAndChangeNothing) {
    // Bare poke values are decimal: 11 and 22 are stored as $0B and $16, which the check after the
    // table shows unchanged.
    cmd("poke 7100 11 22");
    const adamcore_regs regs_before = regs();
    // Every row must fail; the checks after the loop show the refused commands changed no
    // register, memory, watch or breakpoint.
    const exact_case cases[] = {
        {"frobnicate", "unknown command 'frobnicate' (try help)\n"},
        {"FROB 1", "unknown command 'frob' (try help)\n"},
        {"print (1+2", "error: missing )\n"},
        {"print", "error: expression expected\n"},
        {"print nosuchname", "error: unknown name 'nosuchname'\n"},
        {"mem", "usage: mem <addr> [len]\n"},
        {"dump", "usage: dump <addr> [len]\n"},
        {"mem zz", "error: unknown name 'zz'\n"},
        {"poke", "usage: poke <addr> <val...>\n"},
        {"poke 7100 zz", "error: unknown name 'zz'\n"},
        {"runto", "usage: runto <addr>\n"},
        {"runto 1/0", "error: division by zero\n"},
        {"step nothing", "error: unknown name 'nothing'\n"},
        {"bp", "usage: <addr>[-<end>] [condition]\n"},
        {"bp 8000 a==", "error: expression expected\n"},
        {"bp zz", "error: unknown name 'zz'\n"},
        {"bpin 100", "error: ports are 0-255\n"},
        {"bpout 10-1ff", "error: ports are 0-255\n"},
        {"delete", "usage: delete <id|addr>\n"},
        {"enable #9", "no such breakpoint\n"},
        {"delete 1234", "no such breakpoint\n"},
        {"set", "usage: set <reg> <expr>\n"},
        {"set pc", "usage: set <reg> <expr>\n"},
        {"set foo 1", "error: unknown register 'foo'\n"},
        {"set im 3", "error: IM is 0, 1 or 2\n"},
        {"set a )", "error: unexpected character\n"},
        {"label 8000", "usage: label <addr> <name>\n"},
        {"unwatch", "unwatch <n|all>\n"},
        {"find", "find [hex] <bytes> | find text <string>\n"},
        {"find 3G", "find [hex] <bytes> | find text <string>\n"},
        {"find text", "find [hex] <bytes> | find text <string>\n"},
        {"save", "usage: save <dis|mem|vram|regs> <file>\n"},
        {"save mem", "usage: save <dis|mem|vram|regs> <file>\n"},
        {"save bogus x.bin", "Unknown save kind bogus (dis, mem, vram, regs)\n"},
        {"labels /no/such/file.sym", "Cannot read /no/such/file.sym\n"},
    };
    for (const exact_case& c : cases) {
        int failed = 0;
        EXPECT_EQ(cmd(c.line, &failed), c.output) << "command: " << c.line;
        EXPECT_EQ(failed, 1) << "command: " << c.line;
    }
    const adamcore_regs regs_after = regs();
    // Registers are compared only up to the cycles field.
    EXPECT_EQ(std::memcmp(&regs_before, &regs_after, offsetof(adamcore_regs, cycles)), 0);
    EXPECT_EQ(cmd("mem 7100 2"), "7100  0B 16                                            ..\n");
    EXPECT_EQ(adamwatch_count(), 0);
    EXPECT_EQ(cmd("breaks"), "no breakpoints\n");
}

TEST_F(Prompt, RegistersAreWrittenByNameAndHelpIsComplete) {
    cmd("set f 0");
    // With F cleared, setting zf shows only Z in the flags line and leaves F = $40.
    EXPECT_NE(cmd("set zf 1").find("flags -Z------"), std::string::npos);
    EXPECT_EQ(eval("f"), 0x40);
    cmd("set af' $1234");
    EXPECT_EQ(eval("af'"), 0x1234);
    // The low byte of af is F, still $40 after the shadow pair was written.
    EXPECT_EQ(eval("af") & 0xFF, 0x40);
    cmd("set IXH 5");
    // IX was 0, so setting its high half to 5 gives $0500.
    EXPECT_EQ(eval("ix"), 0x0500);

    // Setting PC while the CPU is halted: done, with a note.
    ASSERT_EQ(cmd("runto after_slow").rfind("run to  $8106  HALT", 0), 0u);
    // Stepping executes the HALT, so the CPU is halted when PC is set.
    cmd("step");
    ASSERT_EQ(eval("halted"), 1);
    const std::string out = cmd("set pc 8100h");
    EXPECT_EQ(out.rfind("note: PC changed while the CPU is halted: it stays halted until HALT is cleared or an "
                        "interrupt arrives\nPC=8100 ",
                        0),
              0u)
        << out;
    // PC is written despite the note.
    EXPECT_EQ(stop_view().stop_pc, 0x8100);

    const std::string help = cmd("help");
    // 34 lines of help, the first being step; "?" prints the same text.
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 34);
    EXPECT_EQ(help.rfind("step [n]               run n instructions (F7)\n", 0), 0u);
    EXPECT_NE(help.find("\nold and addr; C operators. Tab completes.\n"), std::string::npos);
    EXPECT_EQ(cmd("?"), help);
}

TEST_F(Prompt, CompletionsOfferCommandsKindsWordsAndLabels) {
    int n = 0;
    // Every command beginning with bp is offered, in the order shown.
    EXPECT_EQ(complete("bp", &n), "bp\nbpr\nbpw\nbpa\nbpin\nbpout\n");
    EXPECT_EQ(n, 6);
    EXPECT_EQ(complete("save m", &n), "mem\n");
    EXPECT_EQ(complete("save ", &n), "dis\nmem\nvram\nregs\n");
    // An empty word after a command offers nothing and counts 0.
    EXPECT_EQ(complete("print ", &n), "");
    EXPECT_EQ(n, 0);
    const std::string words = complete("print i", &n);
    // For "print i", register names come first, then labels such as inner; the count equals the
    // number of lines.
    EXPECT_EQ(words.rfind("ix\niy\ni\nim\niff1\niff2\nixh\nixl\niyh\niyl\n", 0), 0u) << words;
    EXPECT_NE(words.find("\ninner\n"), std::string::npos) << words;
    EXPECT_EQ(n, std::count(words.begin(), words.end(), '\n'));
    EXPECT_EQ(complete("disasm aft"), "after_work\nafter_slow\nafter_halt\nafter_copy\nafter_inner\n");
    EXPECT_EQ(complete("zzz", &n), "");
    // A buffer too small for all of them holds whole names only.
    char small[12];
    // "break\nbp\n" plus the terminator takes 10 of the 12 bytes; "bpr\n" does not fit, so the
    // list stops there and the count is 2.
    n = adamdebug_completions(d, "b", small, sizeof small);
    EXPECT_STREQ(small, "break\nbp\n");
    EXPECT_EQ(n, 2);
}

TEST_F(Prompt, AShortHexWordThatIsALabelMeansTheLabel) {
    // Defines a label whose name is also a valid hex number.
    cmd("label 8203 ADD");
    // The exact spelling "ADD" finds the label at $8203.
    EXPECT_EQ(cmd("mem ADD 1"), "8203  10                                               .\n");
    // Label names are matched with their case, so "add" is read as hex $0ADD and shows the same
    // bytes as "0add".
    EXPECT_EQ(cmd("mem add 1"), "0ADD  " + cmd("mem 0add 1").substr(6));
    uint16_t low = 0, high = 0;
    ASSERT_TRUE(adamsym_parse_range(d, "ADD", &low, &high));
    EXPECT_EQ(low, 0x8203);
    // Ends given in reverse are swapped: low $C000, high $C0FF.
    ASSERT_TRUE(adamsym_parse_range(d, "C0FF-C000", &low, &high));
    EXPECT_EQ(low, 0xC000);
    EXPECT_EQ(high, 0xC0FF);
    // ".." also separates a range; work ends it at $8200.
    ASSERT_TRUE(adamsym_parse_range(d, "main..work", &low, &high));
    EXPECT_EQ(high, 0x8200);
    ASSERT_TRUE(adamsym_parse_range(d, "[hl]-2", &low, &high));
    EXPECT_EQ(low, high);
    // "-" is taken as a range separator: from SP ($7400) to 2, and after ordering low is 2 and
    // high is $7400.
    ASSERT_TRUE(adamsym_parse_range(d, "sp-2", &low, &high));
    EXPECT_EQ(low, 2);
    EXPECT_EQ(high, 0x7400);
    // Empty text and an unknown name both fail.
    EXPECT_FALSE(adamsym_parse_range(d, "", &low, &high));
    EXPECT_FALSE(adamsym_parse_range(d, "nolabel", &low, &high));
}

TEST_F(Prompt, InspectionServices) {
    // Comments: ports by their device, targets by label or label+offset.
    adamdebug_line line;
    const struct {
        uint16_t address;
        const char* comment;
    } comments[] = {{static_cast<uint16_t>(label("regs") + 1), "VDP control/status"}, {label("after_slow"), ""}, {label("main"), "work"}};
    for (const auto& c : comments) {
        ASSERT_EQ(adamdebug_disassemble(d, c.address, &line, 1, nullptr), 1);
        EXPECT_STREQ(line.comment, c.comment) << std::hex << c.address;
    }
    const struct {
        std::vector<int> code;
        const char* comment;
    } code_cases[] = {
        {{0xDB, 0xFC}, "controller 1"}, {{0xDB, 0xFE}, "controller 2"}, {{0xD3, 0xFF}, "PSG (SN76489)"},
        {{0xD3, 0x53}, "SGM RAM enable"}, {{0xCD, 0x5E, 0x80}, "vdpregs+$5"}, {{0xCD, 0x72, 0x80}, ""},
        {{0xC3, 0x23, 0x82}, ""},       {{0xE9}, ""},
    };
    for (const auto& c : code_cases) {
        // Each byte is written in decimal, since bare poke values are decimal.
        cmd("poke 7300 " + [&] {
            std::string s;
            for (int b : c.code) s += std::to_string(b) + " ";
            return s;
        }());
        ASSERT_EQ(adamdebug_disassemble(d, 0x7300, &line, 1, nullptr), 1);
        EXPECT_STREQ(line.comment, c.comment) << line.text;
    }

    // Rows back over a three-byte instruction.
    EXPECT_EQ(adamdebug_row_address(d, label("after_work"), -1), label("main"));
    EXPECT_EQ(adamdebug_row_address(d, label("main"), 2), label("after_slow"));

    // Search wraps both ways, and text search ignores case.
    uint8_t first[2];
    adamdebug_read(d, 0, first, 2);
    uint16_t at = 1;
    // Searching from 1 for the bytes at $0000 finds them only by wrapping past $FFFF back to 0.
    ASSERT_EQ(adamdebug_search_next(d, first, 2, 0xFF, 0, 0xFFFF, 0, &at), 1);
    EXPECT_EQ(at, 0);
    uint8_t top[2];
    adamdebug_read(d, 0xFFFE, top, 2);
    // In the other direction, starting from 0, the search wraps down and finds the pair at $FFFE.
    ASSERT_EQ(adamdebug_search_next(d, top, 2, 0xFF, 0, 0, 1, &at), 1);
    EXPECT_EQ(at, 0xFFFE);
    cmd("poke 7100 $48 $65 $4C $6C $4F");  // "HeLlO"
    const uint8_t hello[] = {'h', 'E', 'l', 'L', 'o'};
    uint16_t found[4];
    // Only the copy at $7100 lies inside $7000-$7200; the mirrored copies fall outside it, so
    // there is one hit, and none without the no-case flag.
    EXPECT_EQ(adamdebug_search(d, hello, 5, 0xFF, ADAMDEBUG_SEARCH_NOCASE, 0x7000, 0x7200, found, 4), 1);
    EXPECT_EQ(found[0], 0x7100);
    EXPECT_EQ(adamdebug_search(d, hello, 5, 0xFF, 0, 0x7000, 0x7200, found, 4), 0);

    // Search patterns.
    for (const char* text : {"3E 00", "3E00", "$3E,$00", "3e,0", "0x3E 0x00"}) {
        uint8_t bytes[32];
        // is_text starts at 1 so the parser has to clear it; every spelling gives the same two hex
        // bytes with a full mask.
        int length = 0, is_text = 1;
        uint8_t mask = 0;
        ASSERT_TRUE(adamsearch_parse(0, text, bytes, &length, &mask, &is_text)) << text;
        EXPECT_EQ(length, 2) << text;
        EXPECT_EQ(bytes[0], 0x3E);
        EXPECT_EQ(bytes[1], 0x00);
        EXPECT_EQ(mask, 0xFF);
        EXPECT_EQ(is_text, 0);
    }

    // Breakpoint descriptions.
    adamdebug_bp bp{};
    // Read and write together are described as Access, with the label of the address added.
    bp.kind = ADAMDEBUG_BP_READ | ADAMDEBUG_BP_WRITE;
    bp.start = bp.end = 0x8100;
    char text[160];
    adambp_describe(d, &bp, text, sizeof text);
    EXPECT_STREQ(text, "Access  $8100 (main)");
    // In and out together are described as In/Out, with the port range and then the condition.
    bp.kind = ADAMDEBUG_BP_IN | ADAMDEBUG_BP_OUT;
    bp.start = 0xBE;
    bp.end = 0xBF;
    std::strcpy(bp.condition, "value==1");
    adambp_describe(d, &bp, text, sizeof text);
    EXPECT_STREQ(text, "In/Out  $BE-$BF  if value==1");

    // The 65th watch is refused.
    for (int k = 0; k < ADAMWATCH_MAX; ++k) ASSERT_EQ(adamwatch_add("7000"), k);
    EXPECT_EQ(adamwatch_add("7000"), -1);
    int failed = 0;
    // The refused command prints the reason and then the current list.
    EXPECT_EQ(cmd("watch 7001", &failed).rfind("no room for another watch\n 0  7000", 0), 0u);
    EXPECT_EQ(failed, 1);
    // Cleared here as well, since the watch list is not tied to the session.
    adamwatch_clear();
}

TEST_F(Prompt, SavesFilesWholeAndLeavesNothingBehindOnFailure) {
    const std::filesystem::path dir = root / "saves";
    std::filesystem::create_directories(dir);
    // Only a prefix of each message is listed; the file path is appended in the loop below.
    const exact_case cases[] = {
        {"mem", "Saved 65536 bytes to "},
        {"vram", "Saved 16384 bytes to "},
        {"regs", "Saved "},
        {"dis", "Saved "},
    };
    for (const exact_case& c : cases) {
        const std::filesystem::path file = dir / (std::string(c.line) + ".out");
        EXPECT_EQ(cmd(std::string("save ") + c.line + " " + file.string()), c.output + file.string() + "\n");
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "mem.out"), 65536u);
    EXPECT_EQ(std::filesystem::file_size(dir / "vram.out"), 16384u);
    const std::string regs_file = read_file(dir / "regs.out");
    // The register dump holds the CPU registers, the counters and the video registers, with R0 =
    // 00 and R1 = E0 at this stop.
    EXPECT_TRUE(std::regex_match(regs_file, std::regex("PC=8100 SP=7400 AF=[0-9A-F]{4} BC=[0-9A-F]{4} DE=[0-9A-F]{4} "
                                                       "HL=[0-9A-F]{4} IX=0000 IY=0000\n"
                                                       "AF'=[0-9A-F]{4} BC'=[0-9A-F]{4} DE'=[0-9A-F]{4} HL'=[0-9A-F]{4} "
                                                       "I=[0-9A-F]{2} R=[0-9A-F]{2} IM=[012] IFF1=[01] IFF2=[01]\n"
                                                       "cycles=[0-9]+ frame=[0-9]+ line=[0-9]+\n"
                                                       "VDP R0 = 00\nVDP R1 = E0\n(VDP R[2-7] = [0-9A-F]{2}\n){6}"
                                                       "VDP status=[0-9A-F]{2} addr=[0-9A-F]{4}\n")))
        << regs_file;
    const std::string listing = read_file(dir / "dis.out");
    // The saved listing is laid out wider than the disasm command's, so the comment column starts
    // two places further right.
    EXPECT_NE(listing.find("main:\n  8100  CD 00 82     CALL $8200              ; work\n"), std::string::npos);
    EXPECT_NE(listing.find("NMI:\n  0066  "), std::string::npos);

    // Overwriting keeps the file whole; a folder that does not exist fails
    // without leaving a temporary file.
    EXPECT_EQ(cmd("save mem " + (dir / "mem.out").string()), "Saved 65536 bytes to " + (dir / "mem.out").string() + "\n");
    int failed = 0;
    const std::string bad = (dir / "no" / "such.bin").string();
    EXPECT_EQ(cmd("save mem " + bad, &failed), "Cannot write " + bad + "\n");
    EXPECT_EQ(failed, 1);
    // A directory given as the file name cannot be written either.
    EXPECT_EQ(cmd("save regs " + dir.string(), &failed), "Cannot write " + dir.string() + "\n");
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    // Exactly the four files saved above remain, so the failed saves left no temporary file
    // behind.
    EXPECT_EQ(files, 4);
}
