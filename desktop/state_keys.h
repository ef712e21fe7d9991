// The keys of the save-state commands and of rewind in the main window.
//
// None of them is a key the emulated ADAM uses: F1-F6 (its smart keys, with
// any modifier), Ctrl+letter (its control codes), Ctrl+digit (controller 1's
// keypad), the arrows and the keys that type characters all stay with it.
// Alt+digit types nothing on the ADAM (Alt combinations are the window
// system's and the menu bar's), and the ADAM has no End key
// (Page Up and Page Down are fast-forward and frame advance).
//
//   Alt+Shift+1 ... Alt+Shift+9, Alt+Shift+0   save into slot 1 ... 9, 10
//   Alt+1 ... Alt+9, Alt+0                     load slot 1 ... 9, 10
//   End (held; not the keypad's)               rewind
#pragma once

#include <QKeySequence>

QKeySequence adam_state_save_keys(int slot);
QKeySequence adam_state_load_keys(int slot);
constexpr int ADAM_REWIND_KEY = Qt::Key_End;
