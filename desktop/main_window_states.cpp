// The main window's save-state commands: the Machine menu's Save State and
// Load State submenus (ten slots of the running cartridge, with their time
// and thumbnail) and the rewind item.
#include <QAction>
#include <QDateTime>
#include <QIcon>
#include <QMenu>

#include "desktop/main_window.h"
#include "desktop/prompts.h"
#include "desktop/state_keys.h"
#include "session/savestates.h"
#include "session/session.h"

// Adds the two submenus, each starting with a disabled note and a separator, then one action per
// slot. The actions are kept in save_slots_ and load_slots_ in slot order, so index slot-1 is the
// pair that refresh_state_menus relabels.
void MainWindow::build_state_menus(QMenu* machine) {
    machine->addSeparator();
    QMenu* save = machine->addMenu("Save State");
    QMenu* load = machine->addMenu("Load State");
    for (QMenu* menu : {save, load}) {
        QAction* note = menu->addAction("Disk images are not in the state");
        note->setEnabled(false);
        menu->addSeparator();
        // Either submenu relabels every slot of both menus just before it shows, so the times and
        // thumbnails are current each time it opens.
        connect(menu, &QMenu::aboutToShow, this, [this] { refresh_state_menus(); });
    }
    for (int slot = 1; slot <= ADAMSESSION_STATE_SLOTS; ++slot) {
        QAction* s = save->addAction(QString("Slot %1").arg(slot));
        s->setShortcut(adam_state_save_keys(slot));
        connect(s, &QAction::triggered, this, [this, slot] { save_state(slot); });
        QAction* l = load->addAction(QString("Slot %1").arg(slot));
        l->setShortcut(adam_state_load_keys(slot));
        connect(l, &QAction::triggered, this, [this, slot] { load_state(slot); });
        // Also on the window itself: the shortcuts work with the menu bar
        // hidden (fullscreen).
        addAction(s);
        addAction(l);
        // Appending in slot order is what lets refresh_state_menus index these lists with slot-1.
        save_slots_ << s;
        load_slots_ << l;
    }
    // The text after the tab only shows End in the menu's key column; choosing the item just shows
    // a notice with the rewind length.
    QAction* rewind = machine->addAction("Rewind (hold)\tEnd");
    connect(rewind, &QAction::triggered, this,
            [this] { notice(QString("Hold End to step back up to %1 s").arg(ADAMSESSION_REWIND_SECONDS)); });
}

// Each slot's time and picture, or "empty", as the menus open.
void MainWindow::refresh_state_menus() {
    for (int slot = 1; slot <= ADAMSESSION_STATE_SLOTS; ++slot) {
        adamsession_slot info{};
        QString text = QString("Slot %1").arg(slot);
        QIcon icon;
        // When the session cannot report on a slot, the label stays the bare "Slot N" with no
        // icon: neither a time nor "(empty)".
        if (adamsession_slot_info(session_, slot, &info) == 0) {
            if (info.used) {
                text += "  " + QDateTime::fromSecsSinceEpoch(info.saved_time).toString("yyyy-MM-dd hh:mm:ss");
                // saved_time is read as seconds since the epoch. A thumbnail is shown only when
                // the slot reports a path.
                if (info.thumbnail_path[0]) icon = QIcon(QString::fromUtf8(info.thumbnail_path));
            } else {
                text += "  (empty)";
            }
        }
        // Both actions of a slot get the same text and icon. The default-constructed icon clears a
        // thumbnail left from a slot that has since become empty.
        for (QAction* a : {save_slots_[slot - 1], load_slots_[slot - 1]}) {
            a->setText(text);
            a->setIcon(icon);
        }
    }
}

void MainWindow::save_state(int slot) {
    // A failed save shows the session's last error in a warning box and no notice.
    if (adamsession_slot_save(session_, slot) != 0) {
        vessaro_message(this, prompt_kind::warning, "Vessaro", QString::fromUtf8(adamsession_last_error(session_)));
        return;
    }
    notice(QString("State saved in slot %1").arg(slot));
}

void MainWindow::load_state(int slot) {
    adamsession_slot info{};
    // The empty check applies only when the slot query succeeds. If the query fails, the load is
    // still attempted, and its own error is shown.
    if (adamsession_slot_info(session_, slot, &info) == 0 && !info.used) {
        notice(QString("Slot %1 is empty").arg(slot));
        return;
    }
    if (adamsession_slot_load(session_, slot) != 0) {
        vessaro_message(this, prompt_kind::warning, "Vessaro", QString::fromUtf8(adamsession_last_error(session_)));
        return;
    }
    notice(QString("State loaded from slot %1").arg(slot));
}
