// "Tolvane Console Log": the built-in peripheral's console output, refreshed
// every second. A user who scrolled up keeps their place; otherwise the view
// follows the end of the log.
#pragma once

#include <QWidget>
#include <string>

class QPlainTextEdit;
class QPushButton;
class QTimer;
struct adamsession;

class LogWindow : public QWidget {
    Q_OBJECT
public:
    explicit LogWindow(adamsession* s);
    // Copies the log again and refills the text when it changed.
    void refresh();
    // Shows `text` when it differs from what is shown, keeping the place of a
    // user who scrolled up.
    void show_text(const std::string& text);
    QPlainTextEdit* text_box() const { return text_; }
    QPushButton* help_button() const { return help_; }

private:
    adamsession* session_;
    QPlainTextEdit* text_;
    QPushButton* help_;
    QTimer* timer_;
    std::string shown_;
    std::string buffer_;
};
