/*
 * Leads the user through setting up a mail account and writes the result to the Accounts table.
 * The sender page is checked first, then FAutoDiscover looks for the servers while the connection
 * page is shown. Its callbacks fill the server page, either from the discovered configuration or
 * from the provider table and guessed host names. The login page follows, and finishing saves one
 * record. A nonzero FRepairAccountId makes the wizard edit that account instead of appending one.
 * Certificates trusted during test runs collect in TrustDecisions and are stored only after the
 * record is posted.
 */
#include "mail/ui/account_wizard_dialog.h"

#include "datastore/doc_dm.h"
#include "datastore/identity_tables.h"
#include "foundation/stored_password_cipher.h"
#include "mail/core/doc_mail.h"
#include "mail/ui/account_editor_dialog.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/program_images.h"
#include "services/mime/mail_strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QStringListModel>

using namespace zv::mail::ui;

const char TAccountWizardDlg::kGmailDomain[] = "gmail.com";
const char TAccountWizardDlg::kGmailHelpUrl[] = "https://support.google.com/mail/answer/7104828?hl=pl";

namespace {

constexpr int kAccountWizardHelpTopic = 82;

// Replaces the suggestions of an editable box. Adding to an emptied box also makes the first item
// its text, so a different text has to be set afterwards.
void setChoices(QComboBox *box, const QStringList &items)
{
    box->clear();
    box->addItems(items);
}

} // namespace

TAccountWizardDlg::TAccountWizardDlg(TDocDM &dm, QWidget *parent)
    : QDialog(parent), Providers(TMailProviderTable::Load()), FDM(dm)
{
    // The callbacks are in place before any search can start, as Start is called only from
    // WizardSelectNextPage. The object is a child of the dialog and goes with it.
    FAutoDiscover = new TAutoDiscover(this);
    FAutoDiscover->OnGetConfig = [this] { ApplyDiscoveredConfig(); };
    FAutoDiscover->OnError = [this] { ApplyFallbackConfig(); };
    FAutoDiscover->ConfirmSource = [this](const TAutoDiscover &d) { return confirmSource(d); };

    setupUi(this);
    QFont titleFont = PageTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    PageTitle->setFont(titleFont);
    FromAddress->lineEdit()->setMaxLength(100);
    for (QComboBox *box : {HostIn, HostOut})
        box->lineEdit()->setMaxLength(100);
    // Wide enough for any port, not only for the listed ones.
    for (QComboBox *box : {PortIn, PortOut}) {
        box->lineEdit()->setMaxLength(5);
        box->setMinimumContentsLength(7);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    Username->lineEdit()->setMaxLength(50);
    Password->setMaxLength(kMaxAccountPasswordLength);
    for (QComboBox *box : {EncryptionIn, EncryptionOut})
        box->addItems(EncryptionItems());
    DomainCompleter = new QCompleter(new QStringListModel(this), this);
    // Unfiltered because DomainCompletions already picks the matching entries; the completer only
    // has to show the list it is given.
    DomainCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    DomainCompleter->setMaxVisibleItems(4);
    FromAddress->setCompleter(DomainCompleter);
    GmailHelp->hide();
    // The program's animation when it has one, else a busy bar.
    const QString animation = zv::ui::ProgramImage(QStringLiteral("transmission.dat"));
    if (QFile::exists(animation)) {
        auto *movie = new QMovie(animation, "gif", this);
        if (movie->isValid()) {
            CheckImage->setMovie(movie);
            // Shows the first frame while the animation stands still; showPage runs it on the
            // connection page only.
            movie->jumpToFrame(0);
        }
    }
    CheckImage->setVisible(CheckImage->movie() != nullptr);
    CheckProgress->setVisible(CheckImage->movie() == nullptr);

    connect(FromAddress, &QComboBox::editTextChanged, this, &TAccountWizardDlg::FromAddressChange);
    // Proposes the address, cut to 50 characters, as the account name. A name already entered is
    // kept, also when the address is changed later.
    connect(FromAddress->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (AccountName->text().isEmpty())
            AccountName->setText(FromAddress->currentText().trimmed().left(50));
    });

    connect(cbChangeSettings, &QCheckBox::toggled, this, &TAccountWizardDlg::cbChangeSettingsClick);
    // The encryption proposes its usual port until the user sets one; the
    // port never changes the encryption.
    connect(EncryptionIn, &QComboBox::activated, this, [this](int i) {
        if (!FPortTyped[0])
            PortIn->setEditText(QString::number(IncomingPortFor(i)));
    });
    connect(EncryptionOut, &QComboBox::activated, this, [this](int i) {
        if (!FPortTyped[1])
            PortOut->setEditText(QString::number(OutgoingPortFor(i)));
    });
    // Index 0 is the incoming side and 1 the outgoing one. Both signals come from the user only,
    // so setEditText does not mark a port as typed. Filling the server page clears the marks
    // again.
    for (int side : {0, 1}) {
        QComboBox *port = side == 0 ? PortIn : PortOut;
        connect(port->lineEdit(), &QLineEdit::textEdited, this, [this, side] { FPortTyped[side] = true; });
        connect(port, &QComboBox::activated, this, [this, side] { FPortTyped[side] = true; });
    }

    connect(LeaveOnServer, &QCheckBox::toggled, RemoveDeleted, &QWidget::setEnabled);
    connect(TestLink, &QLabel::linkActivated, this, &TAccountWizardDlg::TestLinkClick);
    connect(GmailHelp, &QLabel::linkActivated, this,
            [] { zv::ui::urlPolicy().OpenURL(QString::fromLatin1(kGmailHelpUrl)); });

    connect(BackBtn, &QPushButton::clicked, this, &TAccountWizardDlg::WizardSelectPriorPage);
    connect(NextBtn, &QPushButton::clicked, this, &TAccountWizardDlg::WizardSelectNextPage);
    connect(FinishBtn, &QPushButton::clicked, this, &TAccountWizardDlg::WizardFinishButtonClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TAccountWizardDlg::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(kAccountWizardHelpTopic); });
    showPage(AccountPage);
}

TAccountWizardDlg::~TAccountWizardDlg() = default;

void TAccountWizardDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    // The values are read from the record the table stands on, without a search, so the caller
    // must have placed it on the account to repair. Hosts, ports and encryption are not taken
    // over, because the wizard determines them again.
    if (FRepairAccountId != 0 && FDM.Accounts.Active() && !FDM.Accounts.IsEmpty()) {
        TZvTable &a = FDM.Accounts;
        AccountName->setText(a.FieldByName(QStringLiteral("account_name")).AsString());
        FromName->setText(a.FieldByName(QStringLiteral("from_name")).AsString());
        FromAddress->setEditText(a.FieldByName(QStringLiteral("from_address")).AsString());
        Password->setText(DecryptStoredText(a.FieldByName(QStringLiteral("password_in")).AsString()));
        LeaveOnServer->setChecked(a.FieldByName(QStringLiteral("leave_on_server")).AsBoolean());
        RemoveDeleted->setChecked(a.FieldByName(QStringLiteral("remove_deleted")).AsBoolean());
    }
    FromName->setFocus();
}

// Switches the page and derives the buttons from it, so pages should be changed through here only.
// On the connection page Back, Next and Finish are all disabled: the user can cancel, and
// otherwise a discovery callback moves on. Titles are looked up by object name, so a renamed page
// loses its title.
void TAccountWizardDlg::showPage(QWidget *page)
{
    static const QHash<QString, QString> titles{
        {QStringLiteral("AccountPage"), QStringLiteral("Dane nadawcy wiadomości")},
        {QStringLiteral("ConnectionPage"), QStringLiteral("Łączenie z serwerem")},
        {QStringLiteral("ServerPage"), QStringLiteral("Nazwy serwerów")},
        {QStringLiteral("LoginPage"), QStringLiteral("Logowanie")}};
    Wizard->setCurrentWidget(page);
    PageTitle->setText(titles.value(page->objectName()));
    BackBtn->setEnabled(page == ServerPage || page == LoginPage);
    NextBtn->setEnabled(page == AccountPage || page == ServerPage);
    FinishBtn->setEnabled(page == LoginPage);
    (page == LoginPage ? FinishBtn : NextBtn)->setDefault(true);
    if (page == LoginPage)
        GmailHelp->setVisible(GetDomain() == QLatin1String(kGmailDomain));
    if (QMovie *movie = CheckImage->movie()) {
        if (page == ConnectionPage)
            movie->start();
        else
            movie->stop();
    }
}

// Returns what follows the first @, so a@b gives b, and an empty string when there is no @.
QString TAccountWizardDlg::GetDomain() const
{
    const QString address = FromAddress->currentText().trimmed();
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : address.mid(at + 1);
}

// Falls back to 110 for text that is not a number from 1 to 65535. The box accepts five
// characters, so 70000 can be typed and gives 110, as do 0 and an empty box.
int TAccountWizardDlg::GetPortIn() const
{
    bool ok = false;
    const int p = PortIn->currentText().trimmed().toInt(&ok);
    return ok && p > 0 && p <= 65535 ? p : 110;
}

// Works as GetPortIn does, with 25 as the fallback.
int TAccountWizardDlg::GetPortOut() const
{
    bool ok = false;
    const int p = PortOut->currentText().trimmed().toInt(&ok);
    return ok && p > 0 && p <= 65535 ? p : 25;
}

// Builds whole addresses, because the completer replaces the entire text and the part before @
// must survive. With a@g typed, each provider domain starting with g in any letter case gives an
// entry beginning with a@. Nothing is offered until at least one character follows the @.
QStringList TAccountWizardDlg::DomainCompletions(const QString &text) const
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    QStringList items;
    if (at >= 0 && at + 1 < text.size()) {
        const QString local = text.left(at);
        const QString typed = text.mid(at + 1).toLower();
        for (const QString &domain : Providers.Domains())
            if (domain.left(typed.size()).toLower() == typed)
                items << local + QLatin1Char('@') + domain;
    }
    return items;
}

void TAccountWizardDlg::FromAddressChange(const QString &text)
{
    const QStringList items = DomainCompletions(text);
    auto *model = static_cast<QStringListModel *>(DomainCompleter->model());
    model->setStringList(items);
    // The focus test keeps the list from popping up when code sets the address, as showEvent does
    // for a repaired account.
    if (!items.isEmpty() && FromAddress->hasFocus())
        DomainCompleter->complete();
}

// Shows the message and moves the focus to the control to correct. The callers below end with it
// and drop the result, so the page stays as it is.
bool TAccountWizardDlg::refuse(const QString &text, QWidget *control)
{
    zv::ui::messageBox(text, zv::ui::Icon::Error);
    control->setFocus();
    return false;
}

void TAccountWizardDlg::WizardSelectNextPage()
{
    QWidget *page = Wizard->currentWidget();
    if (page == AccountPage) {
        const QString address = FromAddress->currentText().trimmed();
        if (address.isEmpty())
            return void(refuse(QStringLiteral("Nie wprowadzono adresu nadawcy."), FromAddress));
        if (!IsValidEMailAddress(address))
            return void(refuse(QStringLiteral("Adres nadawcy jest niepoprawny."), FromAddress));
        const QString name = AccountName->text().trimmed();
        if (name.isEmpty())
            return void(refuse(QStringLiteral("Nie wprowadzono nazwy konta."), AccountName));
        // The name must be unique in any letter case.
        bool taken = false;
        if (FDM.Accounts.Active()) {
            for (int row = 0; row < FDM.Accounts.RecordCount() && !taken; ++row) {
                const int nameField = FDM.Accounts.FieldByName(QStringLiteral("account_name")).Index();
                const int idField = FDM.Accounts.FieldByName(QStringLiteral("account_id")).Index();
                // A repaired account may keep its own name, so its record does not count as taken.
                // The loop stops at the first clash.
                taken =
                    FDM.Accounts.ValueAt(row, nameField).toString().compare(name, Qt::CaseInsensitive) == 0 &&
                    FDM.Accounts.ValueAt(row, idField).toInt() != FRepairAccountId;
            }
        }
        if (taken)
            return void(refuse(QStringLiteral("Konto o podanej nazwie już istnieje."), AccountName));
        // The page is changed before the search starts because both result callbacks do nothing
        // unless the connection page is current. Email and Domain must also be set before Start.
        showPage(ConnectionPage);
        FAutoDiscover->Email = address;
        FAutoDiscover->Domain = GetDomain();
        FAutoDiscover->Start();
        return;
    }
    // Only the host names are required here. A bad port needs no message, since GetPortIn and
    // GetPortOut replace it with their fallback.
    if (page == ServerPage) {
        if (HostIn->currentText().trimmed().isEmpty())
            return void(refuse(QStringLiteral("Nie wprowadzono adresu serwera POP3."), HostIn));
        if (HostOut->currentText().trimmed().isEmpty())
            return void(refuse(QStringLiteral("Nie wprowadzono adresu serwera SMTP."), HostOut));
        showPage(LoginPage);
        Username->setFocus();
    }
}

void TAccountWizardDlg::WizardSelectPriorPage()
{
    // Back from the servers skips the detection page.
    if (Wizard->currentWidget() == LoginPage)
        showPage(ServerPage);
    else if (Wizard->currentWidget() == ServerPage)
        showPage(AccountPage);
}

// Asks whether to use a configuration read without encryption or from another server;
// FAutoDiscover calls it through ConfirmSource. Only the Https flag picks the wording, so a source
// read over HTTPS is described as another server. No is the default button, so pressing Enter
// without thinking does not accept the settings.
bool TAccountWizardDlg::confirmSource(const TAutoDiscover &d)
{
    const QString how = !d.Source.Https
                            ? QStringLiteral("bez szyfrowania (HTTP)")
                            : QStringLiteral("z innego serwera (%1)").arg(d.Source.Answered.host());
    const QString text = QStringLiteral("Konfigurację serwerów odczytano %1 z adresu:\n%2\n\n"
                                        "Serwer POP3: %3:%4\nSerwer SMTP: %5:%6\n\n"
                                        "Takie ustawienia mogły zostać podmienione. Czy chcesz ich użyć?")
                             .arg(how, d.Source.Answered.toDisplayString(), d.POP3.Host)
                             .arg(d.POP3.Port)
                             .arg(d.SMTP.Host)
                             .arg(d.SMTP.Port);
    return zv::ui::question(text, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                            zv::ui::Button::No, zv::ui::Icon::Warning) == zv::ui::Button::Yes;
}

void TAccountWizardDlg::ApplyDiscoveredConfig()
{
    // A result that arrives on another page is dropped, so it cannot overwrite server data the
    // user may be editing.
    if (Wizard->currentWidget() != ConnectionPage)
        return;
    const TAutoDiscover &d = *FAutoDiscover;
    AutoDetectLabel->setText(QStringLiteral("Konfiguracja znaleziona u dostawcy usługi pocztowej."));
    QFont f = AutoDetectLabel->font();
    f.setBold(false);
    AutoDetectLabel->setFont(f);
    cbChangeSettings->setEnabled(true);
    cbChangeSettings->setChecked(false);
    HostIn->setEditText(d.POP3.Host);
    PortIn->setEditText(QString::number(d.POP3.Port));
    // The enum value is used directly as the box index, so the order of the enum and of
    // EncryptionItems must agree.
    EncryptionIn->setCurrentIndex(int(d.POP3.Encryption));
    HostOut->setEditText(d.SMTP.Host);
    PortOut->setEditText(QString::number(d.SMTP.Port));
    EncryptionOut->setCurrentIndex(int(d.SMTP.Encryption));
    // These ports are proposals again, so choosing another encryption may replace them until the
    // user sets one.
    FPortTyped[0] = FPortTyped[1] = false;
    const QString address = FromAddress->currentText().trimmed();
    // The login is the full address or only the part before @, as the configuration says: for a@b
    // it is a@b or a.
    Username->setEditText(d.POP3.FullAddressLogin ? address : address.section(QLatin1Char('@'), 0, 0));
    // Called directly because the box sends toggled only when its state changes; if it was already
    // unchecked, the fields would keep their old enabled state.
    cbChangeSettingsClick();
    showPage(ServerPage);
}

// Takes over when discovery fails: offers common host names built from the domain, such as the
// domain itself and the same with mail. in front, then lets LookupProvider choose the actual
// values. The suggestions stay in the lists for the user to pick from.
void TAccountWizardDlg::ApplyFallbackConfig()
{
    if (Wizard->currentWidget() != ConnectionPage)
        return;
    const QString address = FromAddress->currentText().trimmed();
    const QString d = address.contains(QLatin1Char('@')) ? GetDomain() : address;
    setChoices(HostIn, {d, "mail." + d, "poczta." + d, "pop." + d, "pop3." + d});
    setChoices(HostOut, {d, "mail." + d, "poczta." + d, "smtp." + d});
    setChoices(Username, {address.section(QLatin1Char('@'), 0, 0), address});
    // Must follow the setChoices calls, since refilling the boxes would replace the host and user
    // names written here.
    LookupProvider();
    cbChangeSettingsClick();
    showPage(ServerPage);
}

// Fills the server page from the provider table when it knows the domain, and leaves the fields
// locked behind the check box. For an unknown domain the values are guesses, so the box is checked
// and disabled, which keeps the fields open for editing.
void TAccountWizardDlg::LookupProvider()
{
    const QString address = FromAddress->currentText().trimmed();
    const QString d = address.contains(QLatin1Char('@')) ? GetDomain() : address;
    QFont f = AutoDetectLabel->font();
    if (const auto p = Providers.Lookup(d)) {
        AutoDetectLabel->setText(QStringLiteral("Konfiguracja znaleziona w bazie danych."));
        f.setBold(false);
        cbChangeSettings->setEnabled(true);
        cbChangeSettings->setChecked(false);
        HostIn->setEditText(p->POP3Server);
        HostOut->setEditText(p->SMTPServer);
        EncryptionIn->setCurrentIndex(IncomingEncryptionIndex(p->POP3_SSL, p->POP3Port));
        EncryptionOut->setCurrentIndex(OutgoingEncryptionIndex(p->SMTP_SSL, p->SMTPPort));
        PortIn->setEditText(QString::number(p->POP3Port));
        PortOut->setEditText(QString::number(p->SMTPPort));
        Username->setEditText(p->FullAddressLogin ? address : address.section(QLatin1Char('@'), 0, 0));
    } else {
        AutoDetectLabel->setText(QStringLiteral("Zarvo Tessarium nie znalazł ustawień konta!"));
        f.setBold(true);
        cbChangeSettings->setEnabled(false);
        cbChangeSettings->setChecked(true);
        HostIn->setEditText(d);
        HostOut->setEditText(d);
        // The ports are written out below because setting the index from code does not run the
        // handlers that propose one.
        EncryptionIn->setCurrentIndex(2);
        EncryptionOut->setCurrentIndex(2);
        PortIn->setEditText(QStringLiteral("995"));
        PortOut->setEditText(QStringLiteral("465"));
        Username->setEditText(address);
    }
    AutoDetectLabel->setFont(f);
    FPortTyped[0] = FPortTyped[1] = false;
}

void TAccountWizardDlg::cbChangeSettingsClick()
{
    const bool on = cbChangeSettings->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{HostIn, PortIn, EncryptionIn, HostOut, PortOut, EncryptionOut})
        w->setEnabled(on);
}

// Tests the values as they stand in the controls, before anything is saved. Certificates accepted
// earlier are passed along by host name in any letter case, so a repeated test does not ask about
// them again; after a change of host they no longer apply. New decisions are added to the list
// however the dialog was closed.
void TAccountWizardDlg::TestLinkClick()
{
    TTestAccountDlg dlg(this);
    dlg.POP3 = TTestAccountDlg::Server(HostIn->currentText(), GetPortIn(), EncryptionIn->currentIndex(), true,
                                       Username->currentText(), Password->text());
    dlg.SMTP = TTestAccountDlg::Server(HostOut->currentText(), GetPortOut(), EncryptionOut->currentIndex(),
                                       true, Username->currentText(), Password->text());
    for (const auto &d : TrustDecisions)
        for (TAccountTestServer *s : {&dlg.POP3, &dlg.SMTP})
            if (s->Host.compare(d.Host, Qt::CaseInsensitive) == 0)
                s->TrustedDigests << d.Digest;
    dlg.exec();
    TrustDecisions += dlg.TrustDecisions;
}

void TAccountWizardDlg::WizardFinishButtonClick()
{
    if (const QString problem = PasswordProblem(Password->text()); !problem.isEmpty())
        return void(refuse(problem, Password));
    // A missing user name or password is allowed: the account is saved with both prompt fields
    // set.
    const bool noPassword = Username->currentText().isEmpty() || Password->text().isEmpty();
    TZvTable &a = FDM.Accounts;
    // Without an open table nothing can be saved, so the wizard closes as rejected. Calling the
    // base class avoids the question that the own reject would ask.
    if (!a.Active()) {
        FFinished = true;
        QDialog::reject();
        return;
    }
    if (FRepairAccountId != 0) {
        // Moves the table to the repaired account, as the current record may be a different one by
        // now. If the account is gone, nothing is written.
        if (!a.Locate(QStringLiteral("account_id"), FRepairAccountId)) {
            FFinished = true;
            QDialog::reject();
            return;
        }
        a.Edit();
    } else
        a.Append();
    auto set = [&a](const char *field, const QVariant &v) {
        a.FieldByName(QLatin1String(field)).SetValue(v);
    };
    // One login serves both directions, so the same encrypted text goes into password_in and
    // password_out. The encryption is stored twice on each side, as the box index and as a flag
    // for any index but 0: index 2 gives ssl_in true and encryption_in 2.
    const QString password = EncryptStoredText(Password->text());
    set("account_type", QStringLiteral("M"));
    set("account_name", AccountName->text().trimmed());
    set("from_name", FromName->text());
    set("from_address", FromAddress->currentText().trimmed());
    set("host_in", HostIn->currentText().trimmed());
    set("port_in", GetPortIn());
    set("ssl_in", EncryptionIn->currentIndex() != 0);
    set("encryption_in", EncryptionIn->currentIndex());
    set("authentication_in", 1);
    set("username_in", Username->currentText());
    set("password_in", password);
    set("prompt_in", noPassword);
    set("host_out", HostOut->currentText().trimmed());
    set("port_out", GetPortOut());
    set("ssl_out", EncryptionOut->currentIndex() != 0);
    set("encryption_out", EncryptionOut->currentIndex());
    set("authentication_out", 1);
    set("username_out", Username->currentText());
    set("password_out", password);
    set("prompt_out", noPassword);
    set("leave_on_server", LeaveOnServer->isChecked());
    set("remove_deleted", RemoveDeleted->isChecked());
    a.Post();
    a.FlushBuffers();
    // The id is read from the record just posted, so that the trusted certificates are kept under
    // the saved account, a new one included.
    KeepTrustDecisions(FDM, a.FieldByName(QStringLiteral("account_id")).AsInteger(), TrustDecisions);
    // A sole account becomes the default one, whether it was just added or repaired.
    if (a.RecordCount() == 1)
        DocMail(FDM).SetDefaultAccount();
    FFinished = true;
    accept();
}

// Cancel, Escape and closing the window all come here, so one question covers them. Any answer but
// Yes keeps the wizard open with its data. FFinished skips the question once the outcome is
// settled.
void TAccountWizardDlg::reject()
{
    if (!FFinished && zv::ui::question(QStringLiteral("Czy na pewno chcesz zakończyć działanie kreatora?"),
                                       zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                                       zv::ui::Button::Yes, zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    QDialog::reject();
}

// Runs the wizard modally and returns after it closes. The result is not passed on, so a caller
// that needs to know whether an account was saved has to look at the Accounts table.
void RunAccountWizardDialog(TDocDM &dm, QWidget *owner)
{
    TAccountWizardDlg dlg(dm, owner);
    dlg.exec();
}
