// The Video page: a thin view over one video tab. The tab's picture with
// hover and pin, view, source, bank, zoom and overlays, "Break on writes"
// from a pixel, and the tab's sections (pixel, registers, colours, lines,
// timing, video RAM with its poke line) in a side panel.
//
// The tab (and with it the per-frame capture) exists only while the page is
// shown; the page's controls keep the user's choices in between.
#pragma once

#include <QString>
#include <cstdint>

#include "desktop/debugger_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class SwatchPanel;
class VideoPicture;
struct adamvid_tab;

class VideoPage : public DebuggerPage {
    Q_OBJECT
public:
    explicit VideoPage(DebuggerWindow* window);
    ~VideoPage() override;
    void refresh(bool force) override;
    void set_live(bool live) override;

    // The picture's pointer, in picture coordinates.
    void hover(int x, int y);
    void pin(int x, int y);
    void break_on_writes();
    void unpin();
    void poke();  // Enter in the poke line
    void move_dump(int delta);
    void picture_resized();

    adamvid_tab* tab() const { return tab_; }
    VideoPicture* picture() const { return picture_; }
    QComboBox* view_box() const { return view_; }
    QComboBox* source_box() const { return source_; }
    QComboBox* bank_box() const { return bank_; }
    QComboBox* zoom_box() const { return zoom_; }
    QPushButton* break_button() const { return break_; }
    QCheckBox* overlay_box(int index) const { return overlays_[index]; }
    QLabel* note() const { return note_; }
    QLabel* status() const { return status_; }
    QTabBar* sections() const { return sections_; }
    QPlainTextEdit* pixel_text() const { return pixel_; }
    QTreeWidget* registers() const { return regs_; }
    QTreeWidget* lines() const { return lines_; }
    QPlainTextEdit* timing() const { return timing_; }
    QProgressBar* beam() const { return beam_; }
    QLineEdit* poke_edit() const { return poke_; }
    QLabel* address_label() const { return address_; }
    QPlainTextEdit* dump() const { return dump_; }
    SwatchPanel* swatches() const { return swatch_panel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_panel();
    void apply_controls();
    void update_enabling();
    void update_panel();
    void update_pixel();
    void update_picture();
    void give_viewport();
    void view_or_source_changed();

    adamvid_tab* tab_ = nullptr;
    QComboBox* view_;
    QComboBox* source_;
    QComboBox* bank_;
    QComboBox* zoom_;
    QPushButton* break_;
    QCheckBox* overlays_[6] = {};
    QLabel* note_;
    QLabel* status_;
    VideoPicture* picture_;
    QTabBar* sections_;
    QStackedWidget* stack_;
    QPlainTextEdit* pixel_;
    QTreeWidget* regs_;
    SwatchPanel* swatch_panel_;
    QTreeWidget* lines_;
    QPlainTextEdit* timing_;
    QProgressBar* beam_;
    QLineEdit* poke_;
    QLabel* address_;
    QPlainTextEdit* dump_;
    bool address_message_ = false;
    uint64_t regs_hash_ = 0, lines_hash_ = 0;
    int dump_base_ = 0;
};
