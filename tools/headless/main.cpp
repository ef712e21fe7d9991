// vessaro-headless: the program without a window, for scripts, continuous
// integration of homebrew programs, and our own end-to-end tests.
//
// Two ways to run: as fast as possible, stepping the machine's own frame loop
// directly, or in real time through the session and its emulation thread.
// Either way the same input schedule, pictures, sound and screen text come out.
// It never touches the user's settings: a real-time run gets its own
// temporary folders.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/adamcore.h"
#include "core/debug.h"
#include "core/savestate.h"
#include "debugger/atomic_file.h"
#include "session/savestates.h"
#include "session/session.h"
#include "tools/headless/debug_console.h"
#include "tools/headless/options.h"
#include "tools/headless/png_writer.h"
#include "tools/headless/screen_text.h"
#include "tools/headless/wav_writer.h"

namespace {

constexpr int k_rate = 44100;
// About 59.92 frames per second: the 3579545 Hz clock divided by 262 lines of 228 cycles, which is
// 59736 cycles per frame.
constexpr double k_frames_per_second = 3579545.0 / (262 * 228);

struct run_result {
    // One frame of 256 by 212 pixels at 16 bits each, read by write_png_rgb565 as RGB565.
    std::vector<uint16_t> frame = std::vector<uint16_t>(256 * 212);
    wav_stream wav;                 // open when a WAV file was asked for
    std::vector<int16_t> block;     // the samples of one frame on their way to it
    std::string text;
    int frames = 0;
    // Wall-clock time of the run, used for the frames-per-second line.
    double seconds = 0;
};

std::string png_name(const headless_options& o, int frame) {
    // Without a %d or %0 conversion every picture goes to the same name; with one, "shot%04d.png"
    // and frame 60 give "shot0060.png".
    if (o.png.find("%d") == std::string::npos && o.png.find("%0") == std::string::npos) return o.png;
    char buf[4096];
    std::snprintf(buf, sizeof buf, o.png.c_str(), frame);
    return buf;
}

bool write_png(const headless_options& o, int frame, const uint16_t* pixels) {
    const std::string name = png_name(o, frame);
    const std::string err = write_png_rgb565(name.c_str(), pixels, 256, 212);
    if (!err.empty()) std::fprintf(stderr, "vessaro-headless: %s\n", err.c_str());
    return err.empty();
}

adamsession_opts session_options(const headless_options& o) {
    adamsession_opts so{};
    so.machine = o.coleco ? 1 : 0;
    so.cart_path = o.cart.empty() ? nullptr : o.cart.c_str();
    so.joystick_mode = 1;
    so.start_tolvane = 1;
    so.start_audio = 0;  // sound is rendered here, into the WAV file
    return so;
}

void apply_inputs(const headless_options& o, int frame, void (*key)(void*, int), void (*joy)(void*, int, uint16_t),
                  void* target) {
    // Text scheduled for this frame is typed all at once, each code injected before the frame
    // runs; both controller ports are set on every frame.
    for (const typed_text& t : o.typing)
        if (t.frame == frame)
            for (char ch : t.codes) key(target, static_cast<unsigned char>(ch));
    for (int port = 0; port < 2; ++port) joy(target, port, controller_word(o, port, frame));
}

uint64_t sound_due(adamcore* m) {
    adamcore_regs regs;
    adamcore_get_regs(m, &regs);
    // Samples owed so far: cycles times 44100 over 3579545, so 3579545 cycles give exactly 44100
    // samples.
    return regs.cycles * k_rate / 3579545;
}

// --load-state on the machine of a fast run.
bool load_state_file(adamcore* m, const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    char why[256] = "";
    // A failed stream that did not reach end of file means a read error; otherwise the bytes go to
    // the loader, which fills why when it refuses them.
    if (!f && !f.eof()) std::snprintf(why, sizeof why, "cannot be read");
    else if (adamcore_state_load(m, bytes.data(), static_cast<int>(bytes.size()), why, sizeof why) == 0) return true;
    std::fprintf(stderr, "vessaro-headless: cannot load the state \"%s\": %s\n", path.c_str(), why);
    return false;
}

// --save-state on the machine of a fast run, written atomically.
bool save_state_file(adamcore* m, const std::string& path) {
    // Sized to the largest state the core can produce; n is the count actually written.
    std::vector<uint8_t> bytes(static_cast<size_t>(adamcore_state_max_size()));
    char why[256] = "";
    const int n = adamcore_state_save(m, VESSARO_VERSION, static_cast<int64_t>(std::time(nullptr)), 0, bytes.data(),
                                      static_cast<int>(bytes.size()), why, sizeof why);
    if (n > 0 && write_file_atomic(path, std::string(reinterpret_cast<const char*>(bytes.data()), size_t(n))))
        return true;
    // The core's reason is added only when the state could not be made; a failed file write has no
    // reason text.
    std::fprintf(stderr, "vessaro-headless: cannot save the state to \"%s\"%s%s\n", path.c_str(), n > 0 ? "" : ": ",
                 n > 0 ? "" : why);
    return false;
}

// As fast as possible: the machine's frame loop, called directly.
int run_fast(const headless_options& o, run_result& r) {
    const adamsession_opts so = session_options(o);
    adamcore_opts mo = adamsession_machine_opts(&so, 0, nullptr, 0, 0);
    mo.sgm = o.sgm ? 1 : 0;
    adamcore* m = adamcore_create(&mo);
    if (m == nullptr) {
        std::fprintf(stderr, "vessaro-headless: the machine could not be created%s%s\n",
                     o.cart.empty() ? "" : "; check the cartridge file ", o.cart.c_str());
        return 1;
    }
    auto key = [](void* t, int code) { adamcore_inject_key(static_cast<adamcore*>(t), code); };
    auto joy = [](void* t, int port, uint16_t w) { adamcore_set_joystick(static_cast<adamcore*>(t), port, w); };

    if (!o.load_state.empty() && !load_state_file(m, o.load_state)) {
        adamcore_destroy(m);
        return 1;
    }
    // Sound continues from where a loaded state left it.
    uint64_t rendered = sound_due(m);
    int status = 0;
    const auto t0 = std::chrono::steady_clock::now();
    // Inputs are applied before each frame runs, so frame f sees what was scheduled for f.
    for (int f = 0; f < o.frames; ++f) {
        apply_inputs(o, f, key, joy, m);
        adamcore_run_frame(m);
        if (!o.wav.empty()) {
            // Only the samples due since the last render are made, so the total follows the cycle
            // count and a frame that adds no whole sample renders nothing.
            const uint64_t due = sound_due(m);
            if (due > rendered) {
                r.block.resize(due - rendered);
                adamcore_render_audio(m, r.block.data(), static_cast<int>(r.block.size()));
                r.wav.append(r.block.data(), r.block.size());
                rendered = due;
            }
        }
        // With png_every 60 pictures are written after frames 60, 120 and so on, named by the
        // frames done; a failed picture sets status 1 but the run goes on.
        if (o.png_every > 0 && (f + 1) % o.png_every == 0 &&
            !write_png(o, f + 1, adamcore_framebuffer(m, nullptr, nullptr)))
            status = 1;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.frames = o.frames;
    // 256 × 212 pixels at 2 bytes each, copied before the machine is destroyed.
    std::memcpy(r.frame.data(), adamcore_framebuffer(m, nullptr, nullptr), r.frame.size() * 2);
    r.text = screen_text(adamcore_vdp_vram(m));
    // The state is saved after the last frame, and a failed save makes the exit status 1.
    if (!o.save_state.empty() && !save_state_file(m, o.save_state)) status = 1;
    adamcore_destroy(m);
    return status;
}

// A peripheral data source whose configuration puts the given images in
// drive 1 and the tape drive.
bool make_peripheral_source(const std::string& dir, const headless_options& o) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The images are copied into an SD folder under the source folder.
    fs::create_directories(fs::path(dir) / "SD", ec);
    if (ec) return false;
    std::string drives;
    // Each image given is copied under its file name and listed under its drive key: a disk at
    // games/x.dsk becomes "D1 = x.dsk".
    for (const auto& [key, path] : {std::pair<const char*, std::string>{"D1", o.disk}, {"TAPE", o.datapack}}) {
        if (path.empty()) continue;
        const std::string name = fs::path(path).filename().string();
        fs::copy_file(path, fs::path(dir) / "SD" / name, fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
        drives += std::string(key) + " = " + name + "\n";
    }
    std::ofstream cfg(fs::path(dir) / "tolvaneconfig.ini");
    // Written after the copies, so it lists only images that were copied.
    cfg << "[BOIP]\nhost = 127.0.0.1\nport = 65216\n[DRIVES]\n" << drives;
    // False when the configuration file could not be opened or written.
    return static_cast<bool>(cfg);
}

// The screen text, taken on the emulation thread after each changed frame.
struct text_capture {
    adamsession* session = nullptr;
    std::mutex lock;
    std::string text;
};

// Runs on the emulation thread; the text is built outside the lock, so the lock is held only for
// the move.
void capture_text(void* user) {
    auto* c = static_cast<text_capture*>(user);
    adamcore* m = adamsession_callback_machine(c->session);
    if (m == nullptr) return;
    std::string text = screen_text(adamcore_vdp_vram(m));
    std::lock_guard<std::mutex> lock(c->lock);
    c->text = std::move(text);
}

// A session in its own temporary folders (or in --data-dir, which is kept),
// with the peripheral only when there are media to give it or --tolvane.
struct temp_session {
    std::string root;
    bool keep = false;
    adamsession* s = nullptr;
};

bool open_temp_session(const headless_options& o, temp_session& t) {
    std::error_code ec;
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array.
    char templ[] = "/tmp/vessaro-headless-XXXXXX";
    // A --data-dir is created if needed and kept after the run; otherwise a fresh temporary folder
    // is made and removed at the end.
    t.keep = !o.data_dir.empty();
    if (t.keep) std::filesystem::create_directories(o.data_dir, ec);
    const char* root = t.keep ? o.data_dir.c_str() : mkdtemp(templ);
    if (root == nullptr || ec) {
        // Names the kept folder, or "(temporary)" when mkdtemp failed.
        std::fprintf(stderr, "vessaro-headless: cannot create the folder %s\n", t.keep ? root : "(temporary)");
        return false;
    }
    t.root = root;
    const std::string settings = t.root + "/config";
    const std::string data = t.root + "/data";
    const std::string source = t.root + "/peripheral";
    adamsession_paths paths{};
    paths.settings_dir = settings.c_str();
    paths.data_dir = data.c_str();
    // The same condition run_debug uses for start_tolvane, so the folders and the started
    // peripheral agree.
    const bool peripheral = !o.disk.empty() || !o.datapack.empty() || o.tolvane;
    if (peripheral) {
        if (!make_peripheral_source(source, o)) {
            std::fprintf(stderr, "vessaro-headless: cannot prepare the disk images\n");
            // A failed setup removes a temporary folder but never a kept --data-dir.
            if (!t.keep) std::filesystem::remove_all(t.root, ec);
            return false;
        }
        paths.tolvane_data_source = source.c_str();
    } else {
        paths.tolvane_lib = "";  // no media: no peripheral
    }
    t.s = adamsession_new(&paths);
    if (t.s == nullptr) {
        std::fprintf(stderr, "vessaro-headless: could not create the session\n");
        if (!t.keep) std::filesystem::remove_all(t.root, ec);
        return false;
    }
    return true;
}

void close_temp_session(temp_session& t) {
    std::error_code ec;
    adamsession_free(t.s);
    if (!t.keep) std::filesystem::remove_all(t.root, ec);
}

// In real time, through the session and its emulation thread, with its own
// temporary folders.
int run_realtime(const headless_options& o, run_result& r) {
    temp_session t;
    if (!open_temp_session(o, t)) return 1;
    adamsession* s = t.s;
    const adamsession_opts so = session_options(o);
    text_capture capture;
    capture.session = s;
    // The callback is installed only when screen text is asked for; otherwise r.text stays empty.
    if (o.text) adamsession_set_frame_callback(s, capture_text, &capture);
    int status = 0;
    if (adamsession_start(s, &so) != 0) {
        std::fprintf(stderr, "vessaro-headless: %s\n", adamsession_last_error(s));
        status = 1;
    }
    // Each step runs only when the steps before it succeeded, yet the session is still stopped and
    // its folders removed at the end.
    if (status == 0 && !o.load_state.empty() && adamsession_state_load(s, o.load_state.c_str()) != 0) {
        std::fprintf(stderr, "vessaro-headless: %s\n", adamsession_last_error(s));
        status = 1;
    }
    if (status == 0 && adamsession_tolvane_running(s)) {
        std::fprintf(stderr, "vessaro-headless: Tolvane web page at %s\n", adamsession_tolvane_webui_url(s));
        std::fflush(stderr);
    }
    auto key = [](void* t, int code) { adamsession_key(static_cast<adamsession*>(t), code); };
    auto joy = [](void* t, int port, uint16_t w) {
        adamsession_joystick_raw(static_cast<adamsession*>(t), port, w);
    };

    const auto t0 = std::chrono::steady_clock::now();
    uint64_t seq = 0;
    uint64_t rendered = 0;
    // The last frame whose inputs were sent; -1 means none yet.
    int applied = -1;
    while (status == 0) {
        if (!adamsession_is_running(s)) {
            std::fprintf(stderr, "vessaro-headless: %s\n", adamsession_last_error(s));
            status = 1;
            break;
        }
        // Read once per pass, so the inputs, sound and pictures of this pass all use the same
        // count.
        const int done = static_cast<int>(adamsession_frames_emulated(s));
        // Inputs for the frames that have not started yet.
        while (applied < done && applied + 1 < o.frames) apply_inputs(o, ++applied, key, joy, s);
        if (!o.wav.empty()) {
            // Owed samples come from frames, not cycles: 60 frames give 60 × 44100 / 59.92, about
            // 44157 samples after truncation.
            const uint64_t due = static_cast<uint64_t>(done * (k_rate / k_frames_per_second));
            if (due > rendered) {
                r.block.resize(due - rendered);
                adamsession_render_audio(s, r.block.data(), static_cast<int>(r.block.size()));
                r.wav.append(r.block.data(), r.block.size());
                rendered = due;
            }
        }
        // The latest picture is copied into r.frame on every pass, for the pictures and for the
        // final frame.
        adamsession_copy_frame(s, r.frame.data(), &seq);
        // done != r.frames keeps a count from being written twice when several passes see the same
        // count; r.frames remembers the last one written.
        if (o.png_every > 0 && done > 0 && done % o.png_every == 0 && done != r.frames) {
            r.frames = done;
            if (!write_png(o, done, r.frame.data())) status = 1;
        }
        // The loop ends at the first pass that sees at least the frames asked for, and done may
        // then be larger than o.frames.
        if (done >= o.frames) {
            r.frames = done;
            break;
        }
        // Polls about once a millisecond while the emulation thread runs on.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (status == 0 && !o.save_state.empty() && adamsession_state_save(s, o.save_state.c_str()) != 0) {
        std::fprintf(stderr, "vessaro-headless: %s\n", adamsession_last_error(s));
        status = 1;
    }
    adamsession_stop(s);
    // capture lives on this stack, so the callback is removed before the function returns and
    // capture.text is read only after that.
    adamsession_set_frame_callback(s, nullptr, nullptr);
    r.text = capture.text;
    close_temp_session(t);
    return status;
}

// The debugger's console on a real-time session, stopped at its first
// instruction before the script's first line.
int run_debug(const headless_options& o) {
    // A script named "-" is read from standard input, and the line editor is used only when that
    // input is a terminal.
    FILE* script = o.debug == "-" ? stdin : std::fopen(o.debug.c_str(), "r");
    if (script == nullptr) {
        std::fprintf(stderr, "vessaro-headless: cannot read the script \"%s\"\n", o.debug.c_str());
        // Status 2, as for bad options; failures after this point give 1.
        return 2;
    }
    temp_session t;
    if (!open_temp_session(o, t)) {
        if (script != stdin) std::fclose(script);
        return 1;
    }
    adamsession_opts so = session_options(o);
    so.start_tolvane = !o.disk.empty() || !o.datapack.empty() || o.tolvane;
    int status = debug_console_start(t.s, so);
    if (status == 0) status = debug_console_run(t.s, script, o.debug == "-" && isatty(STDIN_FILENO));
    if (script != stdin) std::fclose(script);
    adamsession_stop(t.s);
    close_temp_session(t);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    headless_options o;
    std::string error;
    bool help = false;
    if (!parse_options(argc, argv, o, error, help)) {
        std::fprintf(stderr, "vessaro-headless: %s\n%s", error.c_str(), usage_text());
        return 2;
    }
    if (help) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    // Every input file is checked before anything runs, so a missing one fails with status 1.
    for (const std::string* f : {&o.cart, &o.disk, &o.datapack, &o.load_state}) {
        if (!f->empty() && !std::filesystem::is_regular_file(*f)) {
            std::fprintf(stderr, "vessaro-headless: \"%s\" not found\n", f->c_str());
            return 1;
        }
    }

    // A debugger run writes no picture, sound or text output.
    if (!o.debug.empty()) return run_debug(o);

    run_result r;
    if (!o.wav.empty()) {
        // The WAV file is opened before the run, so a bad path fails before any emulation.
        const std::string err = r.wav.open(o.wav.c_str(), k_rate);
        if (!err.empty()) {
            std::fprintf(stderr, "vessaro-headless: %s\n", err.c_str());
            return 1;
        }
    }
    int status = o.realtime ? run_realtime(o, r) : run_fast(o, r);
    // A run that failed before any frame was counted stops here; one that failed later still
    // writes the picture, sound and text it has.
    if (status != 0 && r.frames == 0) return status;

    // Without png_every, one picture of the last frame is written, named by the frame count.
    if (!o.png.empty() && o.png_every == 0 && !write_png(o, r.frames, r.frame.data())) status = 1;
    if (!o.wav.empty()) {
        const std::string err = r.wav.finish();
        if (!err.empty()) {
            std::fprintf(stderr, "vessaro-headless: %s\n", err.c_str());
            status = 1;
        }
    }
    if (o.text) std::fputs(r.text.c_str(), stdout);
    if (!o.quiet && r.seconds > 0) {
        // x-realtime divides by about 59.92: 599 frames in 5 s are 119.8 frames/s, about x2.00.
        const double fps = r.frames / r.seconds;
        std::printf("%d frames in %.3f s: %.1f frames/s, x-realtime %.2f\n", r.frames, r.seconds, fps,
                    fps / k_frames_per_second);
    }
    return status;
}
