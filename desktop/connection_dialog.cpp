/*
 * Builds a window-modal dialog over the main window that edits two session settings,
 * tolvane_external and tolvane_external_addr. The checkbox enables the address field. OK goes
 * through accept_settings, which trims the text and checks it with adamsession_parse_hostport only
 * when external is checked. It then stores both settings, closes the dialog, and emits
 * connection_changed only if either value changed. The dialog deletes itself when closed.
 */
#include "desktop/connection_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "desktop/help_window.h"
#include "desktop/prompts.h"
#include "session/session.h"

ConnectionDialog::ConnectionDialog(QWidget* main_window, adamsession* s) : QDialog(main_window), session_(s) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("AdamConnWindow");
    setWindowTitle("Tolvane Connection");
    setWindowModality(Qt::WindowModal);
    resize(460, 250);
    if (main_window) move(main_window->frameGeometry().topLeft() + QPoint(60, 80));

    external_ = new QCheckBox("Use external Tolvane", this);
    external_->setChecked(adamsession_get_int(s, "tolvane_external", 0) != 0);
    address_ = new QLineEdit(this);
    address_->setMaxLength(95);
    address_->setPlaceholderText("0.0.0.0:65216");
    address_->setText(QString::fromUtf8(adamsession_get_str(s, "tolvane_external_addr", "")));
    // The field starts matched to the stored setting; the toggled connection below keeps it in
    // step afterwards.
    address_->setEnabled(external_->isChecked());
    auto* explanation = new QLabel(
        "Skips the built-in Tolvane. Point the other instance's [BOIP] host and port here. 0.0.0.0 accepts "
        "connections from the network; 127.0.0.1 only from this computer.",
        this);
    explanation->setWordWrap(true);

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    help_ = new QPushButton("Help", this);
    // With auto-default off, Help never becomes the default button when it has focus, so Enter
    // keeps pressing OK.
    help_->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(external_, 0, 0, 1, 2);
    grid->addWidget(new QLabel("Listen address:port", this), 1, 0);
    grid->addWidget(address_, 1, 1);
    grid->addWidget(explanation, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(help_);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 4, 0, 1, 2);

    connect(external_, &QCheckBox::toggled, address_, &QLineEdit::setEnabled);
    connect(ok, &QPushButton::clicked, this, [this] { accept_settings(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help_, &QPushButton::clicked, this, [this] { adam_help_for(this); });
    adam_help_set_context(this, "prefs/Connection", 1);
}

bool ConnectionDialog::accept_settings() {
    QByteArray text = address_->text().left(95).toUtf8();
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) text.chop(1);
    const int checked = external_->isChecked() ? 1 : 0;
    // With external unchecked, the address is not validated and is stored as typed, even when
    // empty or malformed.
    if (checked) {
        char host[64];
        int port = 0;
        if (adamsession_parse_hostport(text.constData(), host, sizeof host, &port) != 0) {
            vessaro_message(this, prompt_kind::warning, "External Tolvane",
                            "That is not an address:port.\n\nExample: 0.0.0.0:65216");
            address_->setFocus();
            // Returns before anything is stored; the dialog stays open with focus on the address.
            return false;
        }
    }
    // The old values are read before the sets below so the comparison can tell whether anything
    // changed.
    const int was_checked = adamsession_get_int(session_, "tolvane_external", 0) != 0 ? 1 : 0;
    const QByteArray was_text = adamsession_get_str(session_, "tolvane_external_addr", "");
    adamsession_set_int(session_, "tolvane_external", checked);
    adamsession_set_str(session_, "tolvane_external_addr", text.constData());
    accept();
    // The signal comes after accept(), so receivers see the dialog closed and the new settings
    // already stored.
    if (checked != was_checked || text != was_text) emit connection_changed();
    return true;
}
