/*
 * Builds the register panel's fields and flag boxes, fills them from a copy of the CPU state taken
 * while stopped, and writes edits back through the engine's register setter. The display names,
 * the engine's ids and the order in register_value share one index from 0 to 14, used by
 * field_index, register_text and commit. Check boxes 0-5 are bits of AF and 6-7 are the interrupt
 * flip-flops. After each write attempt the panel hands focus to the window and asks it to resync.
 */
#include "desktop/debugger_registers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstring>

#include "debugger/address_input.h"
#include "debugger/debugger.h"
#include "debugger/inspect.h"
#include "desktop/debugger_window.h"

namespace {

// Index k here, in k_reg_ids and in register_value must name the same register; reordering one
// list alone breaks edits and display.
const char* const k_reg_names[15] = {"AF", "BC", "DE", "HL", "IX", "IY", "SP", "PC",
                                     "AF'", "BC'", "DE'", "HL'", "I", "R", "IM"};
// The engine's names of the same registers.
const char* const k_reg_ids[15] = {"af", "bc", "de", "hl", "ix", "iy", "sp", "pc",
                                   "af'", "bc'", "de'", "hl'", "i", "r", "im"};
// Only the first six boxes are AF bits, so k_chk_bits has six entries; boxes 6 and 7 go to iff1
// and iff2 instead.
const char* const k_chk_names[8] = {"S", "Z", "H", "PV", "N", "C", "IFF1", "IFF2"};
// The AF mask of each flag box, e.g. Z at index 1 is 0x40 and C at index 5 is 0x01.
const int k_chk_bits[6] = {0x80, 0x40, 0x10, 0x04, 0x02, 0x01};

int32_t register_value(const adamdebug_cpu_info& c, int index) {
    // Built in the same order as k_reg_names; index must be 0-14.
    const int32_t values[15] = {c.af, c.bc, c.de, c.hl, c.ix, c.iy, c.sp, c.pc, c.af_, c.bc_, c.de_, c.hl_,
                                c.i,  c.r,  c.im};
    return values[index];
}

QString register_text(const adamdebug_cpu_info& c, int index) {
    const int32_t v = register_value(c, index);
    if (index == 14) return QString::number(v);
    if (index >= 12) return QString::asprintf("%02X", v & 0xFF);
    return QString::asprintf("%04X", v & 0xFFFF);
}

}  // namespace

int RegisterPanel::field_index(const char* name) {
    for (int k = 0; k < 15; ++k)
        if (std::strcmp(name, k_reg_names[k]) == 0) return k;
    return -1;
}

RegisterPanel::RegisterPanel(DebuggerWindow* window) : QWidget(window), window_(window) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 4, 0, 0);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    for (int k = 0; k < 15; ++k) {
        // Eight label/field pairs per row: registers 0-7 on row 0 and 8-14 on row 1, register k in
        // columns 2(k%8) and 2(k%8)+1, which leaves column 15 of row 1 free for HALT.
        const int row = k / 8, column = (k % 8) * 2;
        auto* label = new QLabel(QString::fromUtf8(k_reg_names[k]), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* field = new QLineEdit(this);
        field->setObjectName(QString("reg_") + k_reg_names[k]);
        field->setMaxLength(8);
        field->setFont(window->mono_font());
        // Wide enough for eight monospace digits, matching the maxLength of 8.
        field->setFixedWidth(QFontMetrics(window->mono_font()).horizontalAdvance("00000000") + 12);
        connect(field, &QLineEdit::returnPressed, this, [this, k] { commit(k); });
        fields_[k] = field;
        grid->addWidget(label, row, column);
        grid->addWidget(field, row, column + 1);
    }
    halt_ = new QLabel(this);
    halt_->setStyleSheet("font-weight: bold;");
    grid->addWidget(halt_, 1, 15);
    grid->setColumnStretch(16, 1);
    outer->addLayout(grid);

    auto* flags = new QHBoxLayout;
    for (int k = 0; k < 8; ++k) {
        auto* box = new QCheckBox(QString::fromUtf8(k_chk_names[k]), this);
        connect(box, &QCheckBox::toggled, this, [this, k](bool on) { flag_clicked(k, on); });
        flags_[k] = box;
        flags->addWidget(box);
    }
    auto* hint = new QLabel(
        "Enter sets a register (hex, # decimal or an expression); they change only while the machine is stopped.",
        this);
    hint->setStyleSheet("color: palette(mid);");
    flags->addSpacing(16);
    flags->addWidget(hint, 1);
    outer->addLayout(flags);
}

void RegisterPanel::refresh() {
    // Only a stopped machine can be read: while it runs the panel keeps the
    // registers of the last stop.
    if (adamdebug_is_stopped(window_->engine())) adamdebug_cpu_get(window_->engine(), &shown_);
    const adamdebug_cpu_info& c = shown_;
    for (int k = 0; k < 15; ++k) {
        // A field with focus is being edited, so a refresh skips it rather than overwrite what is
        // being typed.
        if (fields_[k]->hasFocus()) continue;
        const QString text = register_text(c, k);
        if (fields_[k]->text() != text) fields_[k]->setText(text);
    }
    // Tells flag_clicked that the toggled signals raised here come from the refresh, not from a
    // click, so they are not written back to the machine.
    setting_ = true;
    for (int k = 0; k < 6; ++k) flags_[k]->setChecked((c.af & k_chk_bits[k]) != 0);
    flags_[6]->setChecked(c.iff1 != 0);
    flags_[7]->setChecked(c.iff2 != 0);
    setting_ = false;
    const QString halt = c.halt ? "HALT" : "";
    if (halt_->text() != halt) halt_->setText(halt);
}

void RegisterPanel::commit(int index) {
    adamdebug* d = window_->engine();
    // Every exit of commit ends here: a message when there is one, then focus moves off the field
    // so a later refresh may replace its text, then the window resyncs.
    auto done = [this](const QString& message) {
        if (!message.isEmpty()) window_->toast(message);
        window_->setFocus();
        window_->resync();
    };
    if (!adamdebug_is_stopped(d)) {
        done("Stop the machine first to change a register");
        return;
    }
    const QString text = fields_[index]->text().trimmed();
    if (text.isEmpty()) {
        done("Type a value");
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    int64_t number = 0;
    int32_t value = 0;
    // A plain number is tried first; only other text goes to the expression evaluator, whose own
    // error text is shown when it gives one.
    if (adamdebug_parse_number(utf8.constData(), &number)) {
        value = static_cast<int32_t>(number);
    } else {
        char err[160] = "";
        if (adamdebug_eval(d, utf8.constData(), &value, err, sizeof err) != 0) {
            done(err[0] ? QString::fromUtf8(err) : QString("Not a number (hex, # decimal, or an expression)"));
            return;
        }
    }
    char message[256] = "";
    if (!adamdebug_register_set(d, k_reg_ids[index], value, message, sizeof message)) {
        done(message[0] ? QString::fromUtf8(message) : QString("That register could not be set"));
        return;
    }
    // A set that succeeds may still return a message, which goes to both the console and a toast.
    if (message[0]) {
        window_->console_append(QString::fromUtf8(message) + "\n");
        window_->toast(QString::fromUtf8(message));
    }
    window_->setFocus();
    window_->resync();
}

void RegisterPanel::flag_clicked(int index, bool checked) {
    if (setting_) return;
    adamdebug* d = window_->engine();
    if (!adamdebug_is_stopped(d)) {
        window_->toast("Stop the machine first to change a flag");
        // Puts the box back to the last stop's state; setting_ keeps that toggle from coming back
        // here.
        refresh();
        return;
    }
    // AF is read fresh from the engine, not from shown_, so only the clicked bit changes: clearing
    // Z with AF 0x1244 writes 0x1204.
    adamdebug_cpu_info c{};
    adamdebug_cpu_get(d, &c);
    char message[256] = "";
    int ok = 0;
    if (index < 6) {
        const int af = checked ? (c.af | k_chk_bits[index]) : (c.af & ~k_chk_bits[index]);
        ok = adamdebug_register_set(d, "af", af, message, sizeof message);
    } else {
        ok = adamdebug_register_set(d, index == 6 ? "iff1" : "iff2", checked ? 1 : 0, message, sizeof message);
    }
    if (!ok) window_->toast(message[0] ? QString::fromUtf8(message) : QString("That register could not be set"));
    window_->resync();
}
