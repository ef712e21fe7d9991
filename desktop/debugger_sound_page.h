// The Sound page: the SN76489's tones and noise and, with the Super Game
// Module, the AY-3-8910's registers and channels, read while stopped.
#pragma once

#include "desktop/debugger_page.h"

class QPlainTextEdit;

class SoundPage : public DebuggerPage {
    Q_OBJECT
public:
    explicit SoundPage(DebuggerWindow* window);
    void refresh(bool force) override;
    QPlainTextEdit* pane() const { return pane_; }

private:
    QPlainTextEdit* pane_;
};
