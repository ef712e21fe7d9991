// Message boxes and the open- and save-file dialogs, in one place so that tests can
// answer them instead of a person.
#pragma once

#include <QString>

class QWidget;

// `about`: an information box with the application's icon.
enum class prompt_kind { information, warning, critical, about };

void vessaro_message(QWidget* parent, prompt_kind kind, const QString& title, const QString& text);
// The path of an existing file the user chose, or empty when cancelled.
QString vessaro_open_file(QWidget* parent, const QString& filter, const QString& title = QString());
// The path the user chose to write, or empty when cancelled.
QString vessaro_save_file(QWidget* parent, const QString& title, const QString& filter);
// The title of the last file dialog asked for (for tests).
QString vessaro_last_file_dialog_title();

// Test hooks: when set, messages go to the sink and the source answers the
// open-file dialog; null restores the real windows.
using prompt_message_sink = void (*)(prompt_kind kind, const QString& title, const QString& text);
using prompt_open_file_source = QString (*)(const QString& filter);
void vessaro_set_prompt_hooks(prompt_message_sink sink, prompt_open_file_source source);
// Answers the save-file dialog instead of a person; null restores the dialog.
using prompt_save_file_source = QString (*)(const QString& title, const QString& filter);
void vessaro_set_save_file_hook(prompt_save_file_source source);
