/*
 * Builds the two read-only text panes of the Cart & I/O page. The left pane is a summary assembled
 * from the engine's cartridge, summary, I/O and memory-map queries, and the right pane holds the
 * engine's own I/O state report. Both refresh and refresh_pending go through the stop reader, and
 * only read queries the engine. read calls reader_.done first, then takes every query fresh and
 * rewrites both panes.
 */
#include "desktop/debugger_cart_page.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <vector>

#include "debugger/iostate.h"
#include "desktop/debugger_memory_page.h"
#include "desktop/debugger_window.h"

CartPage::CartPage(DebuggerWindow* window) : DebuggerPage(window) {
    auto* layout = new QHBoxLayout(this);
    summary_ = dbg_make_pane(window, this);
    io_ = dbg_make_pane(window, this);
    layout->addWidget(summary_, 1);
    layout->addWidget(io_, 1);
}

// Reads only when the stop reader reports a read due for the current time; the force flag is
// ignored.
void CartPage::refresh(bool) {
    if (reader_.due(engine(), DebuggerWindow::now_ms())) read();
}

// Retries a deferred read only while the reader holds one pending.
void CartPage::refresh_pending() {
    if (reader_.pending) refresh(false);
}

void CartPage::read() {
    adamdebug* d = engine();
    reader_.done(d, DebuggerWindow::now_ms());
    ++reads_;
    adamdebug_cart c{};
    adamdebug_cart_info(d, &c);
    char summary[256] = "";
    adamdebug_cart_summary(d, summary, sizeof summary);
    adamdebug_io io{};
    adamdebug_io_get(d, &io);
    // The I/O state report gets an 8 KB buffer; an empty first byte is shown as (no machine).
    std::vector<char> state(8192);
    adamdebug_io_state(d, state.data(), state.size());

    auto or_none = [](const char* s) { return *s ? QString::fromUtf8(s) : QString("(none)"); };
    QString text;
    text += "Machine   " + or_none(c.console) + "\n";
    text += "Summary   " + or_none(summary) + "\n";
    text += "Memory    " + or_none(c.memory) + "\n";
    // mem_raw packs two port values: the low byte is shown as $7F and the next byte as $3F, e.g.
    // 0x0F02 gives $7F 02, $3F 0F.
    text += QString::asprintf("Ports     $7F %02X, $3F %02X\n", c.mem_raw & 0xFF, c.mem_raw >> 8);
    if (c.has_cart) {
        const QString name = QFileInfo(QString::fromUtf8(c.path)).fileName();
        // A cartridge with no file name shows (open); a negative size leaves the byte count out.
        text += "Cartridge " + (name.isEmpty() ? QString("(open)") : name);
        if (c.size >= 0) text += QString(", %1 bytes").arg(c.size);
        text += c.mapped ? ", mapped at $8000\n" : ", not mapped\n";
    } else {
        text += "Cartridge none\n";
    }
    const char* tolvane = !c.tolvane_available ? "off" : c.tolvane_linked ? "on, link up" : "on, link down";
    text += QString("Tolvane   %1\n").arg(tolvane);
    if (c.endpoint[0]) text += QString("Endpoint  %1\n").arg(QString::fromUtf8(c.endpoint));
    text += QString("Super Game Module   %1\n").arg(io.sgm_present ? "fitted" : "not fitted");
    text += "\nMemory map (as it is mapped now)\n";
    int count = 0;
    // The map comes from the Memory page's cached regions, so both pages show the same region
    // list.
    const adamdebug_region* regions = dbg()->memory()->regions(&count);
    // With an invalid machine the loop below is skipped and only (no machine) is written, even
    // when regions are cached.
    if (count == 0 || !c.valid) text += "  (no machine)\n";
    for (int k = 0; c.valid && k < count; ++k) {
        const adamdebug_region& r = regions[k];
        text += QString::asprintf("  %04X-%04X  %c%c  %s\n", r.start, r.end, r.readable ? 'r' : '-',
                                  r.writable ? 'w' : '-', r.name);
    }
    dbg_set_pane_text(summary_, text);
    dbg_set_pane_text(io_, state[0] ? QString::fromUtf8(state.data()) : QString("(no machine)"));
}
