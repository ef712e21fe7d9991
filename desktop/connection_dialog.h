// "Tolvane Connection": whether the session starts the built-in peripheral or
// listens for an external one, and on which address:port.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
struct adamsession;

class ConnectionDialog : public QDialog {
    Q_OBJECT
public:
    ConnectionDialog(QWidget* main_window, adamsession* s);

    QCheckBox* external_box() const { return external_; }
    QLineEdit* address_box() const { return address_; }
    QPushButton* help_button() const { return help_; }
    // OK: validates, stores the settings and closes; false (dialog still open)
    // when the address is not an address:port.
    bool accept_settings();

signals:
    // Emitted after OK stored settings that differ from what they were.
    void connection_changed();

private:
    adamsession* session_;
    QCheckBox* external_;
    QLineEdit* address_;
    QPushButton* help_;
};
