/*
 * Drives a video tab from the engine through a picture widget and a side panel of sections. The
 * constructor opens a tab only to copy its starting choices into the controls, then frees it. A
 * working tab exists only between set_live(true) and set_live(false), and every handler returns
 * early while tab_ is null. refresh asks the tab what changed and redraws the picture, the
 * selected panel section or both. Pointer events from VideoPicture arrive in picture coordinates
 * through hover, pin and break_on_writes. The registers and lines lists are rebuilt only when a
 * hash of their rows changes.
 */
#include "desktop/debugger_video_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <vector>

#include "debugger/vidtab.h"
#include "desktop/debugger_video_picture.h"
#include "desktop/debugger_window.h"

namespace {

// k_panel_width caps the side panel's width; k_recent is the background given to recently written
// registers and to line ranges with changes.
constexpr int k_panel_width = 480;
const QColor k_recent(255, 244, 196);

// FNV-1a over the bytes of a table's rows.
uint64_t fnv1a(const void* data, size_t size, uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t k = 0; k < size; ++k) h = (h ^ p[k]) * 1099511628211ull;
    return h;
}

QTreeWidget* make_list(QWidget* parent, const QStringList& columns, const std::vector<int>& widths) {
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setColumnCount(int(columns.size()));
    list->setHeaderLabels(columns);
    for (size_t c = 0; c < widths.size(); ++c) list->setColumnWidth(int(c), widths[c]);
    // The lists are read-only displays, so selection is turned off.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    return list;
}

// These helpers skip setting text that is already there, so a refresh that changes nothing leaves
// the widget untouched.
void set_text_if_changed(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void set_plain_if_changed(QPlainTextEdit* edit, const QString& text) {
    if (edit->toPlainText() != text) edit->setPlainText(text);
}

}  // namespace

VideoPage::VideoPage(DebuggerWindow* window) : DebuggerPage(window) {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    // Puts a caption label before each combo box on the top bar.
    auto labelled = [this, bar](const char* text, QComboBox* box) {
        bar->addWidget(new QLabel(text, this));
        bar->addWidget(box);
    };
    view_ = new QComboBox(this);
    for (int k = 0; k < 4; ++k) view_->addItem(adamvid_view_name(k));
    source_ = new QComboBox(this);
    for (int k = 0; k < 4; ++k) source_->addItem(adamvid_source_name(k));
    bank_ = new QComboBox(this);
    bank_->addItems({"0", "1", "2"});
    zoom_ = new QComboBox(this);
    int zoom_count = 0;
    const int* zooms = adamvid_zooms(&zoom_count);
    for (int k = 0; k < zoom_count; ++k)
        zoom_->addItem(zooms[k] == 0 ? QString("Fit") : QString::fromUtf8("%1\u00d7").arg(zooms[k]), zooms[k]);
    labelled("View", view_);
    labelled("Source", source_);
    labelled("Bank", bank_);
    labelled("Zoom", zoom_);
    break_ = new QPushButton("Break on writes", this);
    bar->addWidget(break_);
    bar->addStretch(1);
    layout->addLayout(bar);

    auto* checks = new QHBoxLayout;
    int overlay_count = 0;
    const adamvid_overlay* overlays = adamvid_overlays(&overlay_count);
    // At most six overlay boxes exist, matching the overlays_ array; any further overlays the
    // engine lists get no box.
    for (int k = 0; k < overlay_count && k < 6; ++k) {
        overlays_[k] = new QCheckBox(QString::fromUtf8(overlays[k].name), this);
        checks->addWidget(overlays_[k]);
    }
    note_ = new QLabel(this);
    checks->addSpacing(12);
    checks->addWidget(note_, 1);
    layout->addLayout(checks);
    status_ = new QLabel(this);
    layout->addWidget(status_);

    auto* body = new QHBoxLayout;
    picture_ = new VideoPicture(this);
    body->addWidget(picture_, 1);
    body->addWidget(build_panel());
    layout->addLayout(body, 1);

    // The tab's starting choices (and the environment's) go into the controls.
    tab_ = adamvid_tab_new(engine());
    if (tab_) {
        view_->setCurrentIndex(adamvid_tab_view(tab_));
        source_->setCurrentIndex(adamvid_tab_source(tab_));
        bank_->setCurrentIndex(adamvid_tab_bank(tab_));
        // findData gives -1 for a zoom not in the list, and max picks the first item instead.
        zoom_->setCurrentIndex(std::max(0, zoom_->findData(adamvid_tab_zoom(tab_))));
        const int bits = adamvid_tab_overlays(tab_);
        // Each overlay's bit in the tab's mask decides whether its box starts checked.
        for (int k = 0; k < overlay_count && k < 6; ++k) overlays_[k]->setChecked(bits & overlays[k].bit);
        // The tab bar and the stack are both set so the shown section matches the selected tab.
        sections_->setCurrentIndex(adamvid_tab_env_section(tab_));
        stack_->setCurrentIndex(adamvid_tab_env_section(tab_));
        adamvid_tab_free(tab_);
        tab_ = nullptr;
    }
    // Disables source and bank as the starting view requires.
    update_enabling();

    // Handlers are connected only after the controls have their starting values, so those
    // setCurrentIndex calls run no handlers.
    connect(view_, &QComboBox::currentIndexChanged, this, [this] { view_or_source_changed(); });
    connect(source_, &QComboBox::currentIndexChanged, this, [this] { view_or_source_changed(); });
    // A bank change pushes just that choice and forces a refresh; without a tab the choice stays
    // in the combo until apply_controls copies it.
    connect(bank_, &QComboBox::currentIndexChanged, this, [this](int bank) {
        if (!tab_) return;
        adamvid_tab_set_bank(tab_, bank);
        refresh(true);
    });
    // A zoom change resends the viewport size, scrolls back to the top-left and repaints, without
    // calling refresh.
    connect(zoom_, &QComboBox::currentIndexChanged, this, [this] {
        if (!tab_) return;
        adamvid_tab_set_zoom(tab_, zoom_->currentData().toInt());
        give_viewport();
        picture_->reset_scroll();
        picture_->viewport()->update();
    });
    for (int k = 0; k < overlay_count && k < 6; ++k)
        connect(overlays_[k], &QCheckBox::toggled, this, [this] {
            if (!tab_) return;
            apply_controls();
            picture_->viewport()->update();
        });
    connect(break_, &QPushButton::clicked, this, &VideoPage::break_on_writes);
    // Switching section fills the new section at once rather than waiting for the next refresh.
    connect(sections_, &QTabBar::currentChanged, this, [this](int index) {
        stack_->setCurrentIndex(index);
        update_panel();
    });
}

// Frees whatever tab is held when the page is destroyed.
VideoPage::~VideoPage() { adamvid_tab_free(tab_); }

// Adds six tabs and six stack pages in the same order (pixel, registers, colours, lines, timing,
// VRAM), so the stack index equals the tab index that the sections_ handler passes on.
QWidget* VideoPage::build_panel() {
    auto* panel = new QWidget(this);
    panel->setMaximumWidth(k_panel_width);
    panel->setMinimumWidth(280);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    sections_ = new QTabBar(panel);
    sections_->setExpanding(false);
    for (int k = 0; k < 6; ++k) sections_->addTab(adamvid_section_name(k));
    layout->addWidget(sections_);
    stack_ = new QStackedWidget(panel);
    layout->addWidget(stack_, 1);

    auto* pixel = new QWidget(stack_);
    auto* pl = new QVBoxLayout(pixel);
    pixel_ = dbg_make_pane(dbg(), pixel);
    pixel_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    pl->addWidget(pixel_, 1);
    auto* unpin_button = new QPushButton("Unpin", pixel);
    connect(unpin_button, &QPushButton::clicked, this, &VideoPage::unpin);
    pl->addWidget(unpin_button, 0, Qt::AlignLeft);
    stack_->addWidget(pixel);

    regs_ = make_list(stack_, {"Register", "Value", "Writes", "Line", "Meaning"}, {100, 70, 56, 52, 520});
    stack_->addWidget(regs_);
    swatch_panel_ = new SwatchPanel(stack_);
    stack_->addWidget(swatch_panel_);
    lines_ = make_list(stack_, {"Lines", "Frame", "Mode", "Names", "Patterns", "Colours", "Sprites", "Backdrop", "Writes"},
                       {64, 52, 100, 56, 70, 66, 112, 64, 56});
    stack_->addWidget(lines_);

    auto* timing = new QWidget(stack_);
    auto* tl = new QVBoxLayout(timing);
    timing_ = dbg_make_pane(dbg(), timing);
    tl->addWidget(timing_, 1);
    beam_ = new QProgressBar(timing);
    // The tab reports the beam position in thousandths, hence the 0 to 1000 range.
    beam_->setRange(0, 1000);
    beam_->setTextVisible(false);
    tl->addWidget(beam_);
    stack_->addWidget(timing);

    auto* vram = new QWidget(stack_);
    auto* vl = new QVBoxLayout(vram);
    vl->addWidget(new QLabel("VRAM, 16K (Enter writes; addr [bytes...])", vram));
    auto* row = new QHBoxLayout;
    poke_ = dbg_make_field("1800: 41 42", vram);
    // The filter lets Enter in this field run poke (see eventFilter).
    poke_->installEventFilter(this);
    row->addWidget(poke_, 1);
    auto* back = new QPushButton("<", vram);
    back->setFixedWidth(28);
    // The arrows step the dump by 256 bytes through move_dump, which clamps the base.
    connect(back, &QPushButton::clicked, this, [this] { move_dump(-256); });
    auto* on = new QPushButton(">", vram);
    on->setFixedWidth(28);
    connect(on, &QPushButton::clicked, this, [this] { move_dump(256); });
    row->addWidget(back);
    row->addWidget(on);
    vl->addLayout(row);
    address_ = new QLabel(vram);
    vl->addWidget(address_);
    dump_ = dbg_make_pane(dbg(), vram);
    vl->addWidget(dump_, 1);
    stack_->addWidget(vram);
    return panel;
}

// --- The tab's lifetime ------------------------------------------------------------

void VideoPage::set_live(bool live) {
    // Going live creates a fresh tab, pushes the controls and the remembered dump base into it and
    // forces a full refresh. Going idle saves the dump base before freeing the tab, so it survives
    // until the page is shown again. If no tab can be created, the page stays idle.
    if (live && !tab_) {
        tab_ = adamvid_tab_new(engine());
        if (!tab_) return;
        apply_controls();
        adamvid_tab_set_vram_base(tab_, dump_base_);
        refresh(true);
    } else if (!live && tab_) {
        dump_base_ = adamvid_tab_vram_base(tab_);
        adamvid_tab_free(tab_);
        tab_ = nullptr;
    }
}

// Copies every control's choice into the tab; the overlay mask is rebuilt by OR-ing the bit of
// each checked overlay.
void VideoPage::apply_controls() {
    adamvid_tab_set_view(tab_, view_->currentIndex());
    adamvid_tab_set_source(tab_, source_->currentIndex());
    adamvid_tab_set_bank(tab_, bank_->currentIndex());
    adamvid_tab_set_zoom(tab_, zoom_->currentData().toInt());
    int count = 0;
    const adamvid_overlay* overlays = adamvid_overlays(&count);
    int bits = 0;
    for (int k = 0; k < count && k < 6; ++k)
        if (overlays_[k]->isChecked()) bits |= overlays[k].bit;
    adamvid_tab_set_overlays(tab_, bits);
}

// Source applies only to the decoded view, and bank only to decoded patterns, so each is disabled
// otherwise; this runs even without a tab so the controls stay consistent while hidden.
void VideoPage::update_enabling() {
    const bool decoded = view_->currentIndex() == ADAMVID_VIEW_DECODED;
    source_->setEnabled(decoded);
    bank_->setEnabled(decoded && source_->currentIndex() == ADAMVID_SOURCE_PATTERNS);
}

void VideoPage::view_or_source_changed() {
    update_enabling();
    if (!tab_) return;
    adamvid_tab_set_view(tab_, view_->currentIndex());
    adamvid_tab_set_source(tab_, source_->currentIndex());
    refresh(true);
    // After a new view or source, scrolling starts again from the top-left.
    picture_->reset_scroll();
}

// --- Refresh ----------------------------------------------------------------------

void VideoPage::give_viewport() {
    const QSize size = picture_->viewport()->size();
    // The tab gets the viewport size less 2 pixels each way, and only when both results exceed 4:
    // a 300 by 200 viewport sends 298 by 198, while a 6-pixel-wide one sends nothing.
    if (tab_ && size.width() - 2 > 4 && size.height() - 2 > 4)
        adamvid_tab_set_viewport(tab_, size.width() - 2, size.height() - 2);
}

void VideoPage::picture_resized() {
    give_viewport();
}

void VideoPage::refresh(bool force) {
    if (!tab_) return;
    // The tab reports what changed as bits. A forced refresh also clears both list hashes and
    // claims both a rebuild and new texts, so the picture and panel are redrawn whatever the tab
    // said.
    int result = adamvid_tab_refresh(tab_, force ? 1 : 0);
    if (force) {
        regs_hash_ = lines_hash_ = 0;
        result = ADAMVID_REBUILT | ADAMVID_TEXTS;
    }
    // A missing picture is handled like a rebuilt one, so the message from adamvid_tab_why reaches
    // the widget.
    if (result & (ADAMVID_REBUILT | ADAMVID_NO_PICTURE)) {
        give_viewport();
        update_picture();
    }
    if (result & ADAMVID_TEXTS) update_panel();
}

void VideoPage::update_picture() {
    int w = 0, h = 0;
    const uint32_t* pixels = adamvid_tab_picture(tab_, &w, &h);
    QImage image;
    if (pixels && w > 0 && h > 0)
        image = QImage(reinterpret_cast<const uchar*>(pixels), w, h, w * 4, QImage::Format_ARGB32).copy();
    picture_->set_picture(image, QString::fromUtf8(adamvid_tab_why(tab_)));
    adamvid_box hover{}, pin{};
    // adamvid_tab_marks returns the mark bits and fills in the hover and pin boxes.
    picture_->set_marks(adamvid_tab_marks(tab_, &hover, &pin), hover, pin);
}

void VideoPage::update_pixel() {
    const adamvid_pixel* p = adamvid_tab_pixel(tab_);
    set_plain_if_changed(pixel_, p ? QString::fromUtf8(p->text)
                                   : QString("Move over the picture to inspect a pixel.\nClick to pin it; click again "
                                             "to unpin.\nDouble-click to break on writes to what drew it."));
    int count = 0;
    const adamvid_swatch* swatches = adamvid_tab_swatches(tab_, &count);
    swatch_panel_->set_swatches(swatches, count);
    break_->setEnabled(adamvid_tab_can_break(tab_) != 0);
}

void VideoPage::update_panel() {
    if (!tab_) return;
    // The status line is refreshed whatever section is shown; only the selected section's data is
    // fetched below.
    set_text_if_changed(status_, QString::fromUtf8(adamvid_tab_status(tab_)));
    switch (sections_->currentIndex()) {
    case ADAMVID_SECTION_REGISTERS: {
        int n = 0;
        const adamvid_reg_row* rows = adamvid_tab_regs(tab_, &n);
        // Names and values are hashed at their full fixed size and meanings only up to their
        // terminator. Age is hashed only as whether it is under 12, so the hash changes when the
        // highlight flips, not on every age change.
        uint64_t h = 1469598103934665603ull;
        for (int k = 0; k < n; ++k) {
            h = fnv1a(rows[k].name, sizeof rows[k].name, h);
            h = fnv1a(rows[k].value, sizeof rows[k].value, h);
            h = fnv1a(rows[k].meaning, strnlen(rows[k].meaning, sizeof rows[k].meaning), h);
            const int numbers[3] = {rows[k].writes, rows[k].first_line, rows[k].age < 12};
            h = fnv1a(numbers, sizeof numbers, h);
        }
        // An unchanged hash skips clearing and refilling the list.
        if (h == regs_hash_) break;
        regs_hash_ = h;
        regs_->clear();
        for (int k = 0; k < n; ++k) {
            const adamvid_reg_row& r = rows[k];
            auto* item = new QTreeWidgetItem(
                QStringList{r.name, r.value, QString::number(r.writes),
                            r.first_line < 0 ? QString("-") : QString::number(r.first_line), QString::fromUtf8(r.meaning)});
            // Rows whose age is under 12 are highlighted across all five columns.
            if (r.age < 12)
                for (int c = 0; c < 5; ++c) item->setBackground(c, k_recent);
            regs_->addTopLevelItem(item);
        }
        break;
    }
    case ADAMVID_SECTION_LINES: {
        int n = 0;
        const adamvid_line_row* rows = adamvid_tab_lines(tab_, &n);
        uint64_t h = 1469598103934665603ull;
        for (int k = 0; k < n; ++k) {
            const adamvid_line_row& r = rows[k];
            // All ten numbers of a row and its mode text feed the hash, so a change to any of them
            // rebuilds the list.
            const int numbers[10] = {r.first,        r.last,         r.frame_line, r.name_base, r.pattern_base,
                                     r.color_base,   r.sat_base,     r.spt_base,   r.backdrop,  r.changed};
            h = fnv1a(numbers, sizeof numbers, h);
            h = fnv1a(r.mode, strnlen(r.mode, sizeof r.mode), h);
        }
        if (h == lines_hash_) break;
        lines_hash_ = h;
        lines_->clear();
        for (int k = 0; k < n; ++k) {
            const adamvid_line_row& r = rows[k];
            auto* item = new QTreeWidgetItem(QStringList{
                QString("%1-%2").arg(r.first).arg(r.last), QString::number(r.frame_line), QString::fromUtf8(r.mode),
                QString::asprintf("%04X", r.name_base), QString::asprintf("%04X", r.pattern_base),
                QString::asprintf("%04X", r.color_base), QString::asprintf("%04X / %04X", r.sat_base, r.spt_base),
                QString::number(r.backdrop), QString::number(r.changed)});
            // Ranges with one or more changes are highlighted across all nine columns.
            if (r.changed >= 1)
                for (int c = 0; c < 9; ++c) item->setBackground(c, k_recent);
            lines_->addTopLevelItem(item);
        }
        break;
    }
    case ADAMVID_SECTION_TIMING: {
        int n = 0;
        const adamvid_timing_row* rows = adamvid_tab_timing(tab_, &n);
        QString text;
        for (int k = 0; k < n; ++k) {
            const QString row = QString::fromUtf8(rows[k].text);
            // Each row is split at its first tab, and the label is padded to 14 characters so the
            // values line up: "Line\t42" becomes "Line", ten spaces, a space and "42". A row
            // without a tab is all label.
            const qsizetype tab = row.indexOf('\t');
            const QString label = tab < 0 ? row : row.left(tab);
            text += label.leftJustified(14) + " " + (tab < 0 ? QString() : row.mid(tab + 1)) + "\n";
        }
        // Zero rows shows "No machine" instead of an empty pane.
        set_plain_if_changed(timing_, n ? text : QString("No machine"));
        beam_->setValue(adamvid_tab_beam_permille(tab_));
        break;
    }
    case ADAMVID_SECTION_VRAM: {
        // The VRAM text is written into a 16384-byte buffer and read back up to its terminator.
        std::vector<char> text(16384);
        adamvid_tab_text(tab_, ADAMVID_SECTION_VRAM, text.data(), text.size());
        set_plain_if_changed(dump_, QString::fromUtf8(text.data()));
        // While address_message_ is set, the label keeps poke's message instead of showing the
        // dump base.
        if (!address_message_) set_text_if_changed(address_, QString::asprintf("$%04X", adamvid_tab_vram_base(tab_)));
        break;
    }
    default: break;
    }
    // Whatever section is shown, the pixel text, swatches and break button are updated afterwards.
    update_pixel();
}

// --- Pointer and controls ------------------------------------------------------------

void VideoPage::hover(int x, int y) {
    // When adamvid_tab_hover returns zero nothing is redrawn; otherwise the marks and pixel text
    // follow the pointer.
    if (!tab_ || !adamvid_tab_hover(tab_, x, y)) return;
    adamvid_box h{}, p{};
    picture_->set_marks(adamvid_tab_marks(tab_, &h, &p), h, p);
    update_pixel();
}

void VideoPage::pin(int x, int y) {
    if (!tab_) return;
    // Whatever adamvid_tab_pin does, the marks and pixel text are redrawn afterwards.
    adamvid_tab_pin(tab_, x, y);
    adamvid_box h{}, p{};
    picture_->set_marks(adamvid_tab_marks(tab_, &h, &p), h, p);
    update_pixel();
}

void VideoPage::unpin() {
    if (!tab_) return;
    adamvid_tab_unpin(tab_);
    adamvid_box h{}, p{};
    picture_->set_marks(adamvid_tab_marks(tab_, &h, &p), h, p);
    update_pixel();
}

void VideoPage::break_on_writes() {
    if (!tab_) return;
    // A negative result means nothing under the pointer or pin can be watched; the note says so
    // and nothing else changes.
    if (adamvid_tab_break_on_pixel(tab_) < 0) {
        note_->setText("Nothing to break on: pin or hover a tile or a sprite");
        return;
    }
    note_->setText("Break on writes added (see Breakpoints)");
    // On success the window is asked to resync.
    dbg()->resync();
}

void VideoPage::move_dump(int delta) {
    if (!tab_) return;
    // The base moves by delta, clamped to 0 through 0x3FF0: from 0x3F00, +256 gives 0x3FF0, and
    // from 0x0080, -256 gives 0. Clearing address_message_ lets the label show the new base.
    adamvid_tab_set_vram_base(tab_, std::clamp(adamvid_tab_vram_base(tab_) + delta, 0, 0x3FF0));
    address_message_ = false;
    refresh(true);
}

void VideoPage::poke() {
    if (!tab_) return;
    char message[256] = "";
    // A negative n reports an error, a positive n counts the bytes written, and zero falls to the
    // last branch; the field is cleared only after a write, so a bad entry can still be edited.
    const int n = adamvid_tab_poke(tab_, poke_->text().toUtf8().constData(), message, sizeof message);
    if (n < 0) {
        address_->setText(message[0] ? QString::fromUtf8(message)
                                     : QString("expected: addr [bytes...], e.g. 1800: 41 42"));
    } else if (n > 0) {
        // One byte reads "wrote 1 byte", two read "wrote 2 bytes".
        address_->setText(QString("wrote %1 byte%2").arg(n).arg(n == 1 ? "" : "s"));
        poke_->clear();
    } else {
        address_->setText(QString::asprintf("$%04X", adamvid_tab_vram_base(tab_)));
    }
    // The message stays in the label until move_dump clears this flag.
    address_message_ = true;
    refresh(true);
}

bool VideoPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == poke_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter both run poke and are consumed; all other keys go on to the base class.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            poke();
            return true;
        }
    }
    return DebuggerPage::eventFilter(watched, event);
}
