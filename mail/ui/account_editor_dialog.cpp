/*
 * Edits one mail account: values go from the current row of the Accounts table into the widgets,
 * and back once the OK button's checks have passed. LoadAccount has to run before the dialog is
 * shown, because the first showEvent connects the encryption choices to the ports, and loading
 * after that would count as typing. Certificates trusted during a test collect in TrustDecisions
 * and reach the certificate file only after the row is posted, so cancelling drops them. The free
 * functions hold the port and password rules.
 */
#include "mail/ui/account_editor_dialog.h"

#include "datastore/doc_dm.h"
#include "datastore/identity_tables.h"
#include "foundation/stored_password_cipher.h"
#include "mail/core/trusted_certificates.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "services/mime/mail_strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace zv::mail::ui {

// The order is part of the stored data: the index is saved in encryption_in and encryption_out,
// and the port functions test it as 0, 1 and 2.
QStringList EncryptionItems()
{
    return {QStringLiteral("Brak"), QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS")};
}

// STARTTLS begins on the plain port, so indexes 0 and 1 both give 110 and only 2 gives 995.
int IncomingPortFor(int encryptionIndex) { return encryptionIndex == 2 ? 995 : 110; }

int OutgoingPortFor(int encryptionIndex)
{
    // Index 2 gives 465 and 1 gives 587; the rest, including -1 for no selection, gives 25.
    return encryptionIndex == 2 ? 465 : encryptionIndex == 1 ? 587 : 25;
}

// Tries the three encryption indexes for one direction. Port 587 is proposed for outgoing mail but
// not for incoming, and 2525 for neither.
bool IsProposedPort(int port, bool outgoing)
{
    for (int i = 0; i < 3; ++i)
        if (port == (outgoing ? OutgoingPortFor(i) : IncomingPortFor(i)))
            return true;
    return false;
}

// Finds problems by really encrypting the password and decrypting it again, so the answer follows
// whatever the cipher does with it.
QString PasswordProblem(const QString &password)
{
    const QString stored = EncryptStoredText(password);
    // The encrypted text is measured, not the typed one, because that is what has to fit the
    // column.
    if (stored.size() > StoredSecretColumnSize(kMaxAccountPasswordLength))
        return QStringLiteral("Hasło jest za długie, aby je zapamiętać (najwyżej %1 znaków).")
            .arg(kMaxAccountPasswordLength);
    // A character lost on the way makes the decrypted text differ from the typed one.
    if (DecryptStoredText(stored) != password)
        return QStringLiteral("Hasło zawiera znaki, których nie można zapamiętać.");
    return {};
}

// The account needs its final id here, as the id becomes part of the key. Repeated decisions do no
// harm, because TrustCertificate adds a digest only once.
void KeepTrustDecisions(TDocDM &dm, int accountId, const QList<TTestAccountDlg::TTrustDecision> &decisions)
{
    for (const auto &d : decisions)
        zv::mail::TrustCertificate(dm.IdentityFolder(), accountId, d.Host, d.Digest);
}

} // namespace zv::mail::ui

using namespace zv::mail::ui;

namespace {

constexpr int kAccountEditorHelpTopic = 82;

// Clearing the box and adding items replaces the edit text with the first item, so the text is
// saved before and put back after. What the user typed or LoadAccount set survives a new list of
// proposals.
void setChoicesKeepingText(QComboBox *box, const QStringList &items)
{
    const QString text = box->currentText();
    box->clear();
    box->addItems(items);
    box->setEditText(text);
}

} // namespace

TMailAccountDlg::TMailAccountDlg(TDocDM &dm, QWidget *parent) : QDialog(parent), FDM(dm)
{
    setupUi(this);
    for (QComboBox *box : {UsernameIn, UsernameOut})
        box->lineEdit()->setMaxLength(50);
    for (QComboBox *box : {HostIn, HostOut})
        box->lineEdit()->setMaxLength(100);
    for (QLineEdit *password : {PasswordIn, PasswordOut})
        password->setMaxLength(kMaxAccountPasswordLength);
    // The items have to exist before LoadAccount selects one by index.
    for (QComboBox *box : {EncryptionIn, EncryptionOut})
        box->addItems(EncryptionItems());
    connect(OKBtn, &QPushButton::clicked, this, &TMailAccountDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(kAccountEditorHelpTopic); });
    connect(TestBtn, &QPushButton::clicked, this, &TMailAccountDlg::TestBtnClick);

    // This also fires while LoadAccount fills in the address, not just when the user types.
    connect(FromAddress, &QLineEdit::textChanged, this, &TMailAccountDlg::SuggestServers);
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{
             AuthenticationIn, AuthenticationOut, LeaveOnServer, DeleteOnRead, RemoveExpired})
        connect(b, &QAbstractButton::toggled, this, &TMailAccountDlg::updateEnabledStates);
    updateEnabledStates();
}

// Derives the enabled state from the check marks alone, so it can be called at any time.
// ExpireDays needs two of them: mail is left on the server and expired mail is removed.
void TMailAccountDlg::updateEnabledStates()
{
    UsernameIn->setEnabled(AuthenticationIn->isChecked());
    PasswordIn->setEnabled(AuthenticationIn->isChecked());
    UsernameOut->setEnabled(AuthenticationOut->isChecked());
    PasswordOut->setEnabled(AuthenticationOut->isChecked());
    const bool leave = LeaveOnServer->isChecked();
    RemoveExpired->setEnabled(leave);
    RemoveDeleted->setEnabled(leave);
    DaysLabel->setEnabled(leave);
    ExpireDays->setEnabled(leave && RemoveExpired->isChecked());
}

void TMailAccountDlg::SuggestServers()
{
    const QString address = FromAddress->text();
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 0)
        return;
    const QString d = address.mid(at + 1);
    setChoicesKeepingText(HostIn, {d, "mail." + d, "poczta." + d, "pop." + d, "pop3." + d});
    setChoicesKeepingText(HostOut, {d, "mail." + d, "poczta." + d, "smtp." + d});
    setChoicesKeepingText(UsernameIn, {address.left(at), address});
    setChoicesKeepingText(UsernameOut, {address.left(at), address});
}

// Copies the current row into the widgets; the caller has to place the table on the account first.
// The address is set before the hosts and user names, so the proposals it triggers cannot replace
// the stored values.
void TMailAccountDlg::LoadAccount()
{
    TZvTable &a = FDM.Accounts;
    auto text = [&a](const char *f) { return a.FieldByName(QLatin1String(f)).AsString(); };
    auto flag = [&a](const char *f) { return a.FieldByName(QLatin1String(f)).AsBoolean(); };
    auto number = [&a](const char *f) { return a.FieldByName(QLatin1String(f)).AsInteger(); };
    AccountName->setText(text("account_name"));
    FromName->setText(text("from_name"));
    FromAddress->setText(text("from_address"));
    Organization->setText(text("organization"));
    ReplyToName->setText(text("reply_to_name"));
    ReplyToAddress->setText(text("reply_to_address"));
    Skip->setChecked(flag("skip"));
    HostIn->setEditText(text("host_in"));
    PortIn->setValue(number("port_in"));
    TimeoutIn->setValue(number("timeout_in"));
    EncryptionIn->setCurrentIndex(AccountEncryptionIndex(
        a.FieldByName(QStringLiteral("encryption_in")).Value(), flag("ssl_in"), number("port_in"), false));
    AuthenticationIn->setChecked(number("authentication_in") == 1);
    UsernameIn->setEditText(text("username_in"));
    PasswordIn->setText(DecryptStoredText(text("password_in")));
    // The column says whether to prompt and the box whether to remember, so the value is inverted
    // here and again in SaveAccount.
    RememberPswdIn->setChecked(!flag("prompt_in"));
    HostOut->setEditText(text("host_out"));
    PortOut->setValue(number("port_out"));
    TimeoutOut->setValue(number("timeout_out"));
    EncryptionOut->setCurrentIndex(AccountEncryptionIndex(
        a.FieldByName(QStringLiteral("encryption_out")).Value(), flag("ssl_out"), number("port_out"), true));
    // A port no choice proposes was typed once: the choice keeps it.
    FPortTyped[0] = !IsProposedPort(number("port_in"), false);
    // A stored 465 or 587 leaves the flag false, so a new encryption choice may still move the
    // port; 2525 sets it and stays.
    FPortTyped[1] = !IsProposedPort(number("port_out"), true);
    AuthenticationOut->setChecked(number("authentication_out") == 1);
    UsernameOut->setEditText(text("username_out"));
    PasswordOut->setText(DecryptStoredText(text("password_out")));
    RememberPswdOut->setChecked(!flag("prompt_out"));
    // One button of the pair is checked explicitly in both cases; only unchecking LeaveOnServer
    // would not select DeleteOnRead.
    if (flag("leave_on_server"))
        LeaveOnServer->setChecked(true);
    else
        DeleteOnRead->setChecked(true);
    RemoveExpired->setChecked(flag("remove_expired"));
    RemoveDeleted->setChecked(flag("remove_deleted"));
    ExpireDays->setValue(number("expire_days"));
    SuggestServers();
    // The toggled signals fire only when a state changes, so a loaded value equal to the widget's
    // initial one would not update the dependent controls.
    updateEnabledStates();
}

void TMailAccountDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, and a second pass would connect each signal twice.
    if (FEncryptionAttached)
        return;
    // Attached after loading, so that loading does not move the ports. The
    // choice proposes its usual port until the user sets one; the port
    // never changes the choice.
    FEncryptionAttached = true;
    // Side 0 is incoming and 1 outgoing, matching the indexes of FPortTyped.
    const auto attach = [this](QComboBox *encryption, QSpinBox *port, int side) {
        connect(encryption, &QComboBox::currentIndexChanged, this, [this, port, side](int i) {
            if (FPortTyped[side])
                return;
            // setValue emits valueChanged before it returns, so the flag has to be up around the
            // call. Going from 110 to SSL/TLS sets 995 and leaves FPortTyped false; without the
            // flag, the first proposal would count as typed and block later ones.
            FProposingPort = true;
            port->setValue(side == 0 ? IncomingPortFor(i) : OutgoingPortFor(i));
            FProposingPort = false;
        });
        connect(port, &QSpinBox::valueChanged, this, [this, side] {
            if (!FProposingPort)
                FPortTyped[side] = true;
        });
    };
    attach(EncryptionIn, PortIn, 0);
    attach(EncryptionOut, PortOut, 1);
}

// Shows the error, then brings up the page before giving focus, because the control may be on a
// page that is hidden. The result is false in every case, and OKBtnClick discards it.
bool TMailAccountDlg::refuse(const QString &text, QWidget *page, QWidget *control)
{
    zv::ui::messageBox(text, zv::ui::Icon::Error);
    Pages->setCurrentWidget(page);
    control->setFocus();
    return false;
}

// Stops at the first failed check, so the user sees one error at a time and nothing has been
// written by then. The checks follow the pages: general, then incoming and outgoing servers, then
// the passwords.
void TMailAccountDlg::OKBtnClick()
{
    if (AccountName->text().trimmed().isEmpty())
        return void(refuse(QStringLiteral("Nie wprowadzono nazwy konta."), GeneralPage, AccountName));
    if (FromAddress->text().trimmed().isEmpty())
        return void(refuse(QStringLiteral("Nie wprowadzono adresu nadawcy."), GeneralPage, FromAddress));
    if (!IsValidEMailAddress(FromAddress->text()))
        return void(refuse(QStringLiteral("Adres nadawcy jest niepoprawny."), GeneralPage, FromAddress));
    // The reply address is optional, so it is validated only when something other than spaces was
    // entered.
    if (!ReplyToAddress->text().trimmed().isEmpty() && !IsValidEMailAddress(ReplyToAddress->text()))
        return void(refuse(QStringLiteral("Adres zwrotny jest niepoprawny."), GeneralPage, ReplyToAddress));
    if (HostIn->currentText().trimmed().isEmpty())
        return void(refuse(QStringLiteral("Nie wprowadzono adresu serwera POP3."), IncomingPage, HostIn));
    if (HostOut->currentText().trimmed().isEmpty())
        return void(refuse(QStringLiteral("Nie wprowadzono adresu serwera SMTP."), OutgoingPage, HostOut));
    if (const QString problem = PasswordProblem(PasswordIn->text()); !problem.isEmpty())
        return void(refuse(problem, IncomingPage, PasswordIn));
    if (const QString problem = PasswordProblem(PasswordOut->text()); !problem.isEmpty())
        return void(refuse(problem, OutgoingPage, PasswordOut));
    // The dialog closes only after saving; an exception from SaveAccount would skip accept.
    SaveAccount();
    accept();
}

// Writes the widgets back to the current row. It validates nothing itself, so callers have to do
// the checks of OKBtnClick first. The ssl columns are set for both STARTTLS and SSL/TLS, and the
// encryption columns tell the two apart. A password that is not to be remembered is stored as an
// empty string, which also removes an earlier one.
void TMailAccountDlg::SaveAccount()
{
    TZvTable &a = FDM.Accounts;
    a.Refresh();
    a.Edit();
    auto set = [&a](const char *f, const QVariant &v) { a.FieldByName(QLatin1String(f)).SetValue(v); };
    set("account_name", AccountName->text().trimmed());
    set("from_name", FromName->text());
    set("from_address", FromAddress->text().trimmed());
    set("organization", Organization->text());
    set("reply_to_name", ReplyToName->text());
    set("reply_to_address", ReplyToAddress->text().trimmed());
    set("skip", Skip->isChecked());
    set("host_in", HostIn->currentText().trimmed());
    set("port_in", PortIn->value());
    set("timeout_in", TimeoutIn->value());
    set("ssl_in", EncryptionIn->currentIndex() != 0);
    set("encryption_in", EncryptionIn->currentIndex());
    set("authentication_in", AuthenticationIn->isChecked() ? 1 : 0);
    set("username_in", UsernameIn->currentText());
    set("prompt_in", !RememberPswdIn->isChecked());
    set("password_in", RememberPswdIn->isChecked() ? EncryptStoredText(PasswordIn->text()) : QString());
    set("host_out", HostOut->currentText().trimmed());
    set("port_out", PortOut->value());
    set("timeout_out", TimeoutOut->value());
    set("ssl_out", EncryptionOut->currentIndex() != 0);
    set("encryption_out", EncryptionOut->currentIndex());
    set("authentication_out", AuthenticationOut->isChecked() ? 1 : 0);
    set("username_out", UsernameOut->currentText());
    set("prompt_out", !RememberPswdOut->isChecked());
    set("password_out", RememberPswdOut->isChecked() ? EncryptStoredText(PasswordOut->text()) : QString());
    set("leave_on_server", LeaveOnServer->isChecked());
    set("remove_expired", RemoveExpired->isChecked());
    set("remove_deleted", RemoveDeleted->isChecked());
    set("expire_days", ExpireDays->value());
    a.Post();
    a.FlushBuffers();
    // Trust is recorded after Post, so a failure that throws while the row is saved leaves the
    // certificate file unchanged.
    KeepTrustDecisions(FDM, a.FieldByName(QStringLiteral("account_id")).AsInteger(), TrustDecisions);
}

// Tests what the widgets show now, saved or not. Both servers get the digests already on file for
// their host, plus those accepted in earlier tests of this dialog, so the user is not asked again
// about the same certificate.
void TMailAccountDlg::TestBtnClick()
{
    TTestAccountDlg dlg(this);
    // Zero means there is no account row, and the lookup in the certificate file is then skipped.
    const int accountId =
        FDM.Accounts.IsEmpty() ? 0 : FDM.Accounts.FieldByName(QStringLiteral("account_id")).AsInteger();
    dlg.POP3 =
        TTestAccountDlg::Server(HostIn->currentText(), PortIn->value(), EncryptionIn->currentIndex(),
                                AuthenticationIn->isChecked(), UsernameIn->currentText(), PasswordIn->text());
    dlg.SMTP = TTestAccountDlg::Server(HostOut->currentText(), PortOut->value(),
                                       EncryptionOut->currentIndex(), AuthenticationOut->isChecked(),
                                       UsernameOut->currentText(), PasswordOut->text());
    if (accountId > 0) {
        dlg.POP3.TrustedDigests =
            zv::mail::TrustedCertificateDigests(FDM.IdentityFolder(), accountId, dlg.POP3.Host);
        dlg.SMTP.TrustedDigests =
            zv::mail::TrustedCertificateDigests(FDM.IdentityFolder(), accountId, dlg.SMTP.Host);
    }
    // A decision belongs to a host, not a protocol: if POP3 and SMTP use the same host, both
    // receive the digest.
    for (const auto &d : TrustDecisions)
        for (TAccountTestServer *s : {&dlg.POP3, &dlg.SMTP})
            if (s->Host.compare(d.Host, Qt::CaseInsensitive) == 0)
                s->TrustedDigests << d.Digest;
    dlg.exec();
    // Decisions are added whatever way the test dialog was closed, and they stay in memory until
    // SaveAccount.
    TrustDecisions += dlg.TrustDecisions;
}
