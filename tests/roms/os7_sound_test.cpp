// The built-in ColecoVision system ROM's sound driver, heard: a cartridge
// (guest/os7_songs.asm) plays sounds written in the OS7 sound data format,
// and the test measures what the machine sounds like: pitches and lengths by
// zero crossings, levels by amplitude, and the chip's registers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "os7_harness.h"
#include "tests/roms/adam_machine.h"

extern const unsigned char guest_os7_songs[];
extern const unsigned guest_os7_songs_size;
extern const unsigned char guest_eos_sounds[];
extern const unsigned guest_eos_sounds_size;

using namespace os7test;

namespace {

constexpr double k_clock = 3579545.0;
constexpr double k_rate = 44100.0;
constexpr double k_samples_per_frame = 262.0 * 228.0 * k_rate / k_clock;

// The cartridge's mailbox and data areas.
constexpr uint16_t k_cmd = 0x7000, k_started = 0x7001, k_freq_sweep_jp = 0x7004, k_atn_sweep_jp = 0x7007,
                   k_leave_effect_jp = 0x700A, k_areas = 0x7100;
// The driver's RAM.
constexpr uint16_t k_table_ptr = 0x7020, k_channel_ptrs = 0x7022, k_save_ctrl = 0x702A;

double pitch(int divider) { return k_clock / 32.0 / divider; }

// A ROM routine by the name its label has in the built-in symbol table.
int rom_label(const std::string& name) {
    std::istringstream in(adamdebug_builtin_os7_sym);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 5 && line[0] != ';' && line.substr(5) == name)
            return static_cast<int>(std::strtol(line.substr(0, 4).c_str(), nullptr, 16));
    }
    return -1;
}

// The documented helper entry when the ROM labels one, else the routine.
int sound_helper(const std::string& documented, const std::string& routine) {
    const int at = rom_label(documented);
    return at >= 0 ? at : rom_label(routine);
}

// One steady tone found in the sound: start and length in frames, pitch,
// and its loudest sample.
struct Tone {
    double start, frames, hz;
    int peak;
};

// Splits the sound into steady tones at its rising zero crossings: a tone
// ends where the time between two crossings leaves its period by more than
// 2% (a new pitch, or silence). Stretches of fewer than 4 crossings (the
// turn from one pitch to the next) are left out. A tone stopping in its low
// half-wave steps up to silence; that step is no crossing. A tone that
// comes out of silence starts at its first sample: the generator's counter
// runs on through a rest, so the first crossing may follow the onset by a
// half-wave of the old pitch and half a period of the new.
std::vector<Tone> tones(const std::vector<int16_t>& s) {
    std::vector<size_t> rises;
    for (size_t k = 1; k < s.size(); ++k)
        if (s[k - 1] < 0 && s[k] > 0) rises.push_back(k);
    std::vector<Tone> out;
    size_t first = 0;
    for (size_t i = 1; i <= rises.size(); ++i) {
        bool ends = i == rises.size();
        if (!ends && i - first >= 2) {
            const double period = static_cast<double>(rises[i - 1] - rises[first]) / static_cast<double>(i - 1 - first);
            const double gap = static_cast<double>(rises[i] - rises[i - 1]);
            ends = std::abs(gap - period) > std::max(1.5, 0.02 * period);
        }
        if (!ends) continue;
        const size_t last = i - 1;
        if (last - first >= 3) {
            const double period = static_cast<double>(rises[last] - rises[first]) / static_cast<double>(last - first);
            int peak = 0;  // in the middle half, away from the neighbours' changes
            const size_t quarter = (rises[last] - rises[first]) / 4;
            for (size_t k = rises[first] + quarter; k <= rises[last] - quarter; ++k)
                peak = std::max(peak, std::abs(static_cast<int>(s[k])));
            size_t onset = rises[first];
            const size_t before = first > 0 ? rises[first - 1] : 0;
            while (onset > before + 1 && s[onset - 1] != 0) --onset;
            const size_t start = s[onset - 1] == 0 ? onset : rises[first];
            out.push_back({static_cast<double>(start) / k_samples_per_frame,
                           (static_cast<double>(rises[last] - start) + period) / k_samples_per_frame,
                           k_rate / period, peak});
        }
        first = i;
    }
    return out;
}

// The loudness steps of a tone: each distinct amplitude and how many frames
// it lasts, in order.
std::vector<std::pair<int, double>> levels(const std::vector<int16_t>& s, const Tone& t) {
    std::vector<std::pair<int, double>> out;
    const size_t from = static_cast<size_t>(t.start * k_samples_per_frame);
    const size_t to = std::min(s.size(), static_cast<size_t>((t.start + t.frames) * k_samples_per_frame));
    for (size_t k = from; k < to; ++k) {
        const int a = std::abs(static_cast<int>(s[k]));
        if (out.empty() || out.back().first != a) out.push_back({a, 0.0});
        out.back().second += 1.0 / k_samples_per_frame;
    }
    return out;
}

bool silent(const std::vector<int16_t>& s, double from_frame, double to_frame) {
    for (size_t k = static_cast<size_t>(from_frame * k_samples_per_frame);
         k < s.size() && k < static_cast<size_t>(to_frame * k_samples_per_frame); ++k)
        if (s[k] != 0) return false;
    return true;
}

// The song cartridge on the console, its sound kept from the start.
class Songs : public Console {
public:
    Songs() {
        const std::vector<uint8_t> image(guest_os7_songs, guest_os7_songs + guest_os7_songs_size);
        adamcore_cart_insert(m, image.data(), static_cast<int>(image.size()));
        for (int i = 0; i < 10 && peek(k_started) == 0; ++i) frames(1);
        ready = peek(k_started) == 1;
    }
    // Starts a sound with the next frame.
    void play(int number) { poke(k_cmd, static_cast<uint8_t>(number)); }
    // Runs frames and keeps their sound.
    void record(int n) {
        for (int i = 0; i < n; ++i) {
            frames(1);
            const uint64_t due = static_cast<uint64_t>(static_cast<double>(regs().cycles) * k_rate / k_clock);
            if (due > rendered) {
                const size_t at = sound.size();
                sound.resize(at + (due - rendered));
                adamcore_render_audio(m, sound.data() + at, static_cast<int>(due - rendered));
                rendered = due;
            }
        }
    }
    // The sound from now on.
    void forget() {
        record(0);
        sound.clear();
    }
    uint8_t sn(int field) {
        uint8_t state[ADAMCORE_SN_STATE_SIZE];
        adamcore_psg_sn_state(m, state);
        return state[field];
    }

    bool ready = false;
    std::vector<int16_t> sound;
    uint64_t rendered = 0;
};

struct Note {
    int divider;
    double frames;
};

void expect_notes(const std::vector<Tone>& heard, size_t from, const std::vector<Note>& want) {
    ASSERT_GE(heard.size(), from + want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const Tone& t = heard[from + i];
        SCOPED_TRACE(testing::Message() << "note " << i << ": heard " << t.hz << " Hz for " << t.frames << " frames");
        EXPECT_NEAR(t.hz, pitch(want[i].divider), pitch(want[i].divider) * 0.003);
        EXPECT_NEAR(t.frames, want[i].frames, 0.25);
        if (i > 0) {
            const Tone& p = heard[from + i - 1];
            EXPECT_NEAR(t.start, p.start + p.frames, 0.25) << "follows the previous note at once";
        }
    }
}

}  // namespace

TEST(Os7SoundDriver, SoundInitClosesTheAreasAndPointsChannelsAtSilence) {
    Songs c;
    ASSERT_TRUE(c.ready);
    EXPECT_NE(c.peek16(k_table_ptr), 0);
    for (int a = 0; a < 6; ++a) EXPECT_EQ(c.peek(static_cast<uint16_t>(k_areas + 10 * a)), 0xFF) << "area " << a;
    EXPECT_EQ(c.peek(k_areas + 60), 0x00) << "the end of the areas";
    EXPECT_EQ(c.peek(k_save_ctrl), 0xFF);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(c.peek(c.peek16(static_cast<uint16_t>(k_channel_ptrs + 2 * ch))), 0xFF) << ch;
    for (int g = 0; g < 4; ++g) EXPECT_EQ(c.sn(8 + g), 15) << "generator " << g << " silent";

    // Sound numbers that name nothing, and a sound of only "start again".
    for (int n : {0, 62, 63, 6}) {
        c.play(n);
        c.record(2);
    }
    for (int a = 0; a < 6; ++a) EXPECT_EQ(c.peek(static_cast<uint16_t>(k_areas + 10 * a)), 0xFF) << "area " << a;
    EXPECT_TRUE(silent(c.sound, 0, 8));
}

// Notes and a rest, each for its ticks; a second PLAY_IT of the playing
// sound does not start it again.
TEST(Os7SoundDriver, SongPlaysItsPitchesForTheirTicks) {
    Songs c;
    ASSERT_TRUE(c.ready);
    c.play(1);
    c.record(5);
    c.play(1);
    c.record(95);
    const std::vector<Tone> heard = tones(c.sound);
    ASSERT_EQ(heard.size(), 3u);
    expect_notes(heard, 0, {{254, 30}});
    expect_notes(heard, 1, {{127, 20}, {428, 15}});
    EXPECT_NEAR(heard[1].start - (heard[0].start + heard[0].frames), 10.0, 0.25) << "the rest";
    EXPECT_TRUE(silent(c.sound, heard[0].start + heard[0].frames + 0.1, heard[1].start - 0.1));
    for (const Tone& t : heard) EXPECT_EQ(t.peak, 6553) << "attenuation 0";
    EXPECT_EQ(c.peek(k_areas), 0xFF) << "the end code stops the area";
    EXPECT_TRUE(silent(c.sound, heard[2].start + heard[2].frames + 0.1, 100));
}

// A sound in a later area takes the channel; the earlier one runs on unheard
// and is heard again where it has got to. The later one sweeps its pitch,
// then its loudness.
TEST(Os7SoundDriver, LaterAreaTakesTheChannelWhileTheEarlierRunsOn) {
    Songs c;
    ASSERT_TRUE(c.ready);
    c.play(1);
    c.record(5);
    c.play(3);
    c.record(80);
    const std::vector<Tone> heard = tones(c.sound);
    ASSERT_EQ(heard.size(), 9u);
    expect_notes(heard, 0, {{254, 5}, {200, 3}, {220, 3}, {240, 3}, {260, 3}, {280, 3}, {150, 10}});

    // Attenuation 0, 3, 6, 9, 12 for two ticks each, then 15 (off) for the last two.
    const auto steps = levels(c.sound, heard[6]);
    const int want[] = {6553, 3284, 1645, 824, 413};
    ASSERT_GE(steps.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(steps[i].first, want[i]) << "step " << i;
        if (i > 0 && i < 4) {
            EXPECT_NEAR(steps[i].second, 2.0, 0.1) << "step " << i;
        }
    }
    EXPECT_NEAR(heard[6].start + heard[6].frames + 2.0, heard[0].start + 32.0, 0.25) << "the sweep's last two ticks are off";

    // Sound 1 went on: its rest ended 40 ticks after its start, and its other notes follow.
    EXPECT_NEAR(heard[7].start - heard[0].start, 40.0, 0.25);
    expect_notes(heard, 7, {{127, 20}, {428, 15}});
}

TEST(Os7SoundDriver, RepeatingSoundLoopsUntilItsAreaIsStopped) {
    Songs c;
    ASSERT_TRUE(c.ready);
    c.play(2);
    c.record(40);
    const std::vector<Tone> heard = tones(c.sound);
    ASSERT_GE(heard.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        expect_notes(heard, i, {{300, 6}});
        EXPECT_NEAR(heard[i].start - heard[0].start, 12.0 * static_cast<double>(i), 0.25) << "loop " << i;
    }
    c.poke(k_areas + 10, 0xFF);  // how a program stops one sound
    c.forget();
    c.record(20);
    EXPECT_TRUE(silent(c.sound, 1, 20));
}

TEST(Os7SoundDriver, NoiseNoteSetsItsControlAndSweepsItsLevel) {
    Songs c;
    ASSERT_TRUE(c.ready);
    c.play(4);
    std::vector<int> level;
    for (int f = 0; f < 24; ++f) {
        c.record(1);
        level.push_back(c.sn(11));
        EXPECT_EQ(c.sn(7), 5) << "frame " << f;
    }
    const std::vector<int> want = {2, 2, 2, 4, 4, 4, 6, 6, 6, 8, 8, 8, 10, 10, 10, 10, 10, 10, 10, 10, 15, 15, 15, 15};
    EXPECT_EQ(level, want);
    EXPECT_EQ(c.peek(k_save_ctrl), 5);
    EXPECT_FALSE(silent(c.sound, 0, 19));
}

// A special effect steps its own pitch and loudness with FREQ_SWEEP and
// ATN_SWEEP each tick, then hands the area back with LEAVE_EFFECT.
TEST(Os7SoundDriver, EffectRunsEachTickAndHandsTheAreaBack) {
    Songs c;
    ASSERT_TRUE(c.ready);
    const int helpers[3] = {sound_helper("FREQ_SWEEP", "freq_sweep"), sound_helper("ATN_SWEEP", "atn_sweep"),
                            sound_helper("LEAVE_EFFECT", "leave_effect")};
    const uint16_t slots[3] = {k_freq_sweep_jp, k_atn_sweep_jp, k_leave_effect_jp};
    for (int i = 0; i < 3; ++i) {
        ASSERT_GE(helpers[i], 0) << "helper " << i << " not in the symbol table";
        c.poke(slots[i], 0xC3);
        c.poke16(static_cast<uint16_t>(slots[i] + 1), static_cast<uint16_t>(helpers[i]));
    }
    c.play(5);
    c.record(40);
    const std::vector<Tone> heard = tones(c.sound);
    ASSERT_EQ(heard.size(), 5u);
    expect_notes(heard, 0, {{500, 5}, {400, 5}, {300, 5}, {200, 5}, {254, 10}});
    const int peaks[5] = {6553, 5205, 4134, 3284, 6553};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(heard[static_cast<size_t>(i)].peak, peaks[i]) << "tone " << i;
    EXPECT_EQ(c.peek(k_areas + 40), 0xFF);
}

// The ADAM's EOS reaches the same driver: SOUND_INIT, PLAY_IT and SOUNDS
// (PLAY_SONGS with SOUND_MAN) play a note for its ticks, and SOUNDS reports
// Z once nothing plays.
TEST(EosSound, SoundsPlaysTheNoteAndReportsTheEnd) {
    adamtest::AdamMachine a;
    std::vector<int16_t> s;
    auto frame = [&] {
        a.frame();
        adamcore_regs r{};
        adamcore_get_regs(a.m(), &r);
        const size_t due = static_cast<size_t>(static_cast<double>(r.cycles) * k_rate / k_clock);
        const size_t at = s.size();
        s.resize(std::max(at, due));
        adamcore_render_audio(a.m(), s.data() + at, static_cast<int>(s.size() - at));
    };
    for (int f = 0; f < 120 && !(a.text_mode_on() && a.row(23).find("PRINT") != std::string::npos); ++f) frame();
    ASSERT_TRUE(a.text_mode_on()) << "the word processor did not start";
    const size_t start = s.size();
    a.poke_block(0x9000, guest_eos_sounds, guest_eos_sounds_size);
    a.jump(0x9000, 0x9000);
    for (int f = 0; f < 60 && a.peek(0x97FF) != 0x5A; ++f) frame();
    ASSERT_EQ(a.peek(0x97FF), 0x5A) << "SOUNDS never reported the end";
    EXPECT_EQ(a.peek16(0x97FD), 20) << "SOUNDS calls until Z: the note's ticks";
    frame();

    s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(start));
    const std::vector<Tone> heard = tones(s);
    ASSERT_EQ(heard.size(), 1u);
    expect_notes(heard, 0, {{254, 20}});
}
