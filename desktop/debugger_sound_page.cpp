/*
 * Formats the sound chips' report as text for the Sound page. refresh asks the engine for a report
 * only while the machine is stopped; the SN76489 section always appears, and the AY-3-8910 section
 * only when the report says the Super Game Module is present.
 */
#include "desktop/debugger_sound_page.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "debugger/debugger.h"
#include "debugger/iostate.h"
#include "desktop/debugger_window.h"

namespace {

// Indexed by the noise control's low two bits; the fourth setting takes its rate from tone 3.
const char* const k_noise_rates[4] = {"fixed rate 0", "fixed rate 1", "fixed rate 2", "follows tone 3"};

QString sound_text(const adamdebug_sound& s) {
    QString t;
    // Both machines have the SN76489 fitted.
    t += QString::asprintf("SN76489 (TI sound chip), latched register %d\n", s.sn_latched);
    for (int k = 0; k < 3; ++k)
        t += QString::asprintf("  tone %d   period $%03X  %8.1f Hz  attenuation %2d  level %2d\n", k + 1,
                               s.tone_period[k], s.tone_hz[k], s.attenuation[k], s.level[k]);
    // Noise uses slot 3 of attenuation and level, the one after the three tones.
    t += QString::asprintf("  noise    control $%02X  %s  %s  %8.1f Hz  attenuation %2d  level %2d\n", s.noise_control,
                           s.noise_white ? "white" : "periodic", k_noise_rates[s.noise_rate & 3], s.noise_hz,
                           s.attenuation[3], s.level[3]);
    t += "\n";
    // Without the module only the SN76489 part and this one line are shown.
    if (!s.ay_present) return t + "AY-3-8910: no Super Game Module fitted\n";
    t += QString::asprintf("AY-3-8910 (Super Game Module), latched register %d\n  regs", s.ay_latch);
    // Every AY register byte in order, before the decoded channels.
    for (uint8_t r : s.ay_regs) t += QString::asprintf(" %02X", r);
    t += "\n";
    for (int k = 0; k < 3; ++k)
        t += QString::asprintf("  %c  period $%03X  %8.1f Hz  tone %-3s  noise %-3s  level %2d%s\n", 'A' + k,
                               s.ay_period[k], s.ay_hz[k], s.ay_tone[k] ? "on" : "off", s.ay_noise[k] ? "on" : "off",
                               s.ay_level[k], s.ay_envelope[k] ? " (envelope)" : "");
    // The mixer shown is register 7's raw byte; per the label a set bit turns that source off.
    t += QString::asprintf(
        "  noise period %d   envelope period $%04X  shape $%X   mixer $%02X (a set bit is OFF)\n", s.ay_noise_period,
        s.ay_envelope_period, s.ay_envelope_shape, s.ay_regs[7]);
    return t;
}

}  // namespace

SoundPage::SoundPage(DebuggerWindow* window) : DebuggerPage(window) {
    auto* layout = new QVBoxLayout(this);
    pane_ = dbg_make_pane(window, this);
    layout->addWidget(pane_);
}

void SoundPage::refresh(bool) {
    QString text;
    adamdebug_sound s{};
    // Three outcomes: the machine is running, the read failed or was invalid, or the formatted
    // text cut to at most 8192 characters.
    if (!adamdebug_is_stopped(engine())) text = "Stop the machine to read the sound chips.";
    else if (!adamdebug_sound_get(engine(), &s) || !s.valid) text = "(no machine)";
    else text = sound_text(s).left(8192);
    dbg_set_pane_text(pane_, text);
}
