/*
 * Runs the dialler window: OK hands the number to MakePhoneCall and closes, or, for a serial
 * phone, dials it in a background job and leaves the window open. RecipientChange copies a found
 * person's number into the number field, and what is dialled is read from that field. OpenDialer
 * makes the window, fills it and returns at once; the window deletes itself on close. Closing and
 * destruction both wait for a running job first, because its callbacks use the form.
 */
#include "contacts/ui/dial_form.h"

#include "contacts/address_queries.h"
#include "contacts/logging.h"
#include "contacts/ui/phone_job.h"
#include "contacts/ui/place_phone_call.h"
#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "platform/core/error.h"
#include "platform/db/engine_error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/find_edit.h"
#include "platform/ui/widgets/help.h"
#include "services/phone/gsm_phone.h"
#include "services/phone/phone_call_plan.h"
#include "services/sections/section_host.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

const QString kNumberField = QStringLiteral("NUMBER");

} // namespace

// The query opens before the window is registered. When Open throws, the constructor is left,
// OpenDialer shows the error, and the host has not been told of a window that does not exist.
TDialForm::TDialForm(TDocDM &dm, TZvSectionHost &host, QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMinimizeButtonHint),
      FDM(dm), FHost(host), FAddressBook(&dm.DocDB)
{
    setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    PortName = [](int portNo) { return SerialPortForNumber(portNo); };
    FAddressBook.SetSQL(zv::contacts::DialableAddressesSql());
    FAddressBook.Open();
    Recipient->SetDataSet(&FAddressBook);
    Recipient->SetKeyField1(QStringLiteral("SEARCH_NAME"));
    Recipient->SetKeyField2(QStringLiteral("DISPLAY_NAME"));
    connectControls();
    FHost.RegisterWindow(this);
}

TDialForm::~TDialForm() { WaitForPhoneJob(FJob); }

void TDialForm::connectControls()
{
    if (!PhoneNumberTakesAnyKey(FHost.Settings()))
        Number->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 +]*")), Number));
    connect(Number, &QLineEdit::textChanged, this, [this] { NumberChange(); });
    connect(Recipient, &QLineEdit::textChanged, this, [this] { RecipientChange(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        try {
            OKBtnClick();
        } catch (const zv::Error &e) {
            zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
        }
    });
    for (QPushButton *b : {AnulujBtn, ZamknijBtn})
        connect(b, &QPushButton::clicked, this, &QWidget::close);
    // A window of its own, not a dialog: Enter and Escape are wired here.
    for (QLineEdit *e : {Number, static_cast<QLineEdit *>(Recipient)})
        connect(e, &QLineEdit::returnPressed, this, [this] {
            // Enter does nothing once the serial panel has replaced Panel3, nor while the number
            // is empty.
            if (Panel3->isVisible() && OKBtn->isEnabled())
                OKBtn->click();
        });
    auto *escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    escape->setShortcutContext(Qt::WindowShortcut);
    connect(escape, &QAction::triggered, this, &QWidget::close);
    addAction(escape);
    for (QPushButton *b : {PomocBtn, Pomoc2Btn})
        connect(b, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpTopic); });
    connect(LinkLabel, &QLabel::linkActivated, this, [this] { FHost.ShowOptions(PhoneOptionsPage); });
    ArrangePanels(false);
}

void TDialForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A restore from the minimised state brings a show event too. Panel4 is up once a serial call
    // has begun, and that arrangement must then stay.
    if (Panel4->isHidden())
        ArrangePanels(false);
}

void TDialForm::closeEvent(QCloseEvent *event)
{
    WaitForPhoneJob(FJob);
    FAddressBook.Close();
    FHost.UnregisterWindow(this);
    event->accept();
}

void TDialForm::ArrangePanels(bool serialCall)
{
    Panel2->hide();
    Panel3->setVisible(!serialCall);
    Panel4->setVisible(serialCall);
    (serialCall ? ZamknijBtn : OKBtn)->setDefault(true);
}

void TDialForm::NumberChange() { OKBtn->setEnabled(!Number->text().isEmpty()); }

void TDialForm::RecipientChange()
{
    // Only a person the type-ahead found gives the number; other text
    // leaves the number as typed.
    if (!FAddressBook.Active() || FAddressBook.IsEmpty())
        return;
    const QString text = Recipient->text();
    for (const char *field : {"SEARCH_NAME", "DISPLAY_NAME"}) {
        // With the cursor on a person whose SEARCH_NAME is "Kowalski", the text "kowalski" copies
        // that person's number; "kowal" equals neither field in full and changes nothing.
        if (FAddressBook.FieldByName(QLatin1String(field)).AsString().compare(text, Qt::CaseInsensitive) ==
            0) {
            Number->setText(FAddressBook.FieldByName(kNumberField).AsString());
            return;
        }
    }
}

void TDialForm::OKBtnClick()
{
    const TZvSettings &settings = FHost.Settings();
    if (settings.PhoneType == int(TPhoneWay::SerialPhone)) {
        ArrangePanels(true);
        dialSerial(Number->text());
        return;
    }
    // An error thrown here skips close(), so the OK button's handler shows it with the number
    // still in place for another try.
    MakePhoneCall(settings, Number->text());
    close();
}

void TDialForm::dialSerial(const QString &number)
{
    // FJob turns null by itself when the thread object is destroyed; while a job lives, a second
    // request is dropped.
    if (FJob)
        return;
    // The job works on copies of the port, the time-out and the number, so it reads nothing from
    // the form while it runs. Spaces are taken out: "+48 22 628" is dialled as "+4822628".
    const QString port = PortName(FHost.Settings().PhoneComPortNo);
    const int timeoutMs = PhoneTimeoutMs;
    QString dialled = number;
    dialled.remove(QLatin1Char(' '));
    FJob = StartPhoneJob(
        this,
        [port, timeoutMs, dialled] {
            TGsmPhone phone(timeoutMs);
            phone.Open(port);
            phone.VoiceDial(dialled);
        },
        [this] { emit SerialCallEnded(true); },
        [this](const QString &error) {
            zv::ui::messageBox(error, zv::ui::Icon::Error);
            emit SerialCallEnded(false);
        });
}

void OpenDialer(TDocDM &dm, TZvSectionHost &host, const QString &name, const QString &number)
{
    TDialForm *form = nullptr;
    try {
        form = new TDialForm(dm, host, host.MainWindow());
    } catch (const zv::Error &e) {
        qCWarning(zvLogContacts) << "dialler not opened:" << e.text();
        const bool password = dynamic_cast<const EZvEngineError *>(&e) && e.code() == ZV_ERR_PASSWORD;
        zv::ui::messageBox(password ? QStringLiteral("Niepoprawne hasło dostępu.") : e.text(),
                           zv::ui::Icon::Error);
        return;
    }
    // The name goes in first: setting it runs RecipientChange, which may fill in the address
    // book's number, and the caller's number must be the one that stays.
    form->Recipient->setText(name);
    form->Number->setText(number);
    // The size has to be settled before centring. A form of 400 by 300 has its centre at (199,
    // 149), so over a main window centred at (800, 500) it moves to (601, 351).
    form->adjustSize();
    if (const QWidget *main = host.MainWindow(); main && main->isVisible())
        form->move(main->geometry().center() - form->rect().center());
    form->show();
    form->raise();
    form->activateWindow();
}
