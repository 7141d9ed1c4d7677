#pragma once

#include "platform/db/query.h"
#include "ui_dial_form.h"

#include <QPointer>
#include <QThread>
#include <QWidget>

#include <functional>

class TDocDM;
class TZvSectionHost;

// "Telefonuj": a number typed or taken from a person of the address book,
// called the way the settings choose; the serial phone is dialled from here
// with its buttons in place of OK while the call is made.
class TDialForm : public QWidget, public Ui::TDialForm
{
    Q_OBJECT
public:
    TDialForm(TDocDM &dm, TZvSectionHost &host, QWidget *owner = nullptr);
    ~TDialForm() override;

    static constexpr int HelpTopic = 56;
    static constexpr int PhoneOptionsPage = 24;

    // The serial device for the port number of the settings; tests point it
    // at a simulated phone.
    std::function<QString(int portNo)> PortName;
    // Time-out of each exchange with a serial phone.
    int PhoneTimeoutMs = 3000;

    void ArrangePanels(bool serialCall);
    void NumberChange();
    void RecipientChange();
    void OKBtnClick();

signals:
    // The serial phone took the dial command, or failed (the text is shown).
    void SerialCallEnded(bool ok);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void connectControls();
    void dialSerial(const QString &number);

    TDocDM &FDM;
    TZvSectionHost &FHost;
    TZvQuery FAddressBook;
    QPointer<QThread> FJob;
};

// Opens the dialler for a person's name and number without waiting.
void OpenDialer(TDocDM &dm, TZvSectionHost &host, const QString &name, const QString &number);
