/*
 * Routes message boxes and file dialogs either to test hooks held in file-level pointers or to
 * real Qt dialogs. Each file dialog records its title before asking, even when a hook answers, so
 * tests can check which dialog was requested. Setting the prompt hooks replaces both the message
 * sink and the open-file source together, while the save hook is set on its own.
 */
#include "desktop/prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

namespace {
prompt_message_sink g_sink = nullptr;
prompt_open_file_source g_source = nullptr;
prompt_save_file_source g_save_source = nullptr;
QString g_last_title;

// The filter is shown as written ("... (*.dsk;*.ddp)"); Qt separates the
// patterns it matches by spaces, so they follow in a second pair of
// parentheses that the dialog keeps out of sight.
void set_filter(QFileDialog& dialog, const QString& filter) {
    QString patterns;
    if (const qsizetype open = filter.lastIndexOf('('); open >= 0)
        patterns = filter.mid(open + 1).chopped(1).replace(';', ' ');
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(filter + " (" + patterns + ")");
}
}  // namespace

void vessaro_set_prompt_hooks(prompt_message_sink sink, prompt_open_file_source source) {
    g_sink = sink;
    g_source = source;
}

void vessaro_message(QWidget* parent, prompt_kind kind, const QString& title, const QString& text) {
    if (g_sink) {
        // With a sink set, no box is shown at all and the call returns at once.
        g_sink(kind, title, text);
        return;
    }
    switch (kind) {
    case prompt_kind::information: QMessageBox::information(parent, title, text); break;
    case prompt_kind::warning: QMessageBox::warning(parent, title, text); break;
    case prompt_kind::critical: QMessageBox::critical(parent, title, text); break;
    case prompt_kind::about: {
        QMessageBox box(parent);
        box.setWindowTitle(title);
        box.setText(text);
        box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        break;
    }
    }
}

void vessaro_set_save_file_hook(prompt_save_file_source source) { g_save_source = source; }

QString vessaro_last_file_dialog_title() { return g_last_title; }

QString vessaro_open_file(QWidget* parent, const QString& filter, const QString& title) {
    g_last_title = title;
    // The open-file hook receives only the filter, not the title.
    if (g_source) return g_source(filter);
    QFileDialog dialog(parent);
    if (!title.isEmpty()) dialog.setWindowTitle(title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    set_filter(dialog, filter);
    // A cancelled dialog, or one with no selection, returns an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString vessaro_save_file(QWidget* parent, const QString& title, const QString& filter) {
    g_last_title = title;
    if (g_save_source) return g_save_source(title, filter);
    QFileDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user name a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    set_filter(dialog, filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}
