#include "desktop/prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

namespace {
prompt_message_sink g_sink = nullptr;
prompt_open_file_source g_source = nullptr;
}  // namespace

void vessaro_set_prompt_hooks(prompt_message_sink sink, prompt_open_file_source source) {
    g_sink = sink;
    g_source = source;
}

void vessaro_message(QWidget* parent, prompt_kind kind, const QString& title, const QString& text) {
    if (g_sink) {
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

QString vessaro_open_file(QWidget* parent, const QString& filter) {
    if (g_source) return g_source(filter);
    // The filter is shown as written ("... (*.dsk;*.ddp)"); Qt separates the
    // patterns it matches by spaces, so they follow in a second pair of
    // parentheses that the dialog keeps out of sight.
    QString patterns;
    if (const qsizetype open = filter.lastIndexOf('('); open >= 0)
        patterns = filter.mid(open + 1).chopped(1).replace(';', ' ');
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(filter + " (" + patterns + ")");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}
