// Message boxes and the open-file dialog, in one place so that tests can
// answer them instead of a person.
#pragma once

#include <QString>

class QWidget;

// `about`: an information box with the application's icon.
enum class prompt_kind { information, warning, critical, about };

void vessaro_message(QWidget* parent, prompt_kind kind, const QString& title, const QString& text);
// The path of an existing file the user chose, or empty when cancelled.
QString vessaro_open_file(QWidget* parent, const QString& filter);

// Test hooks: when set, messages go to the sink and the source answers the
// open-file dialog; null restores the real windows.
using prompt_message_sink = void (*)(prompt_kind kind, const QString& title, const QString& text);
using prompt_open_file_source = QString (*)(const QString& filter);
void vessaro_set_prompt_hooks(prompt_message_sink sink, prompt_open_file_source source);
