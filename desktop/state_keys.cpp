#include "desktop/state_keys.h"

namespace {

// Slot 10 is on the 0 key, as on the row of digits.
int digit_key(int slot) { return slot == 10 ? Qt::Key_0 : Qt::Key_0 + slot; }

}  // namespace

QKeySequence adam_state_save_keys(int slot) { return QKeySequence(Qt::ALT | Qt::SHIFT | digit_key(slot)); }
QKeySequence adam_state_load_keys(int slot) { return QKeySequence(Qt::ALT | digit_key(slot)); }
