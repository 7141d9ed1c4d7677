/*
 * Drives the mail account dialog against a real accounts table and checks both its widgets and the
 * stored row. A test writes a row with addAccount, which also makes it the current one, then
 * LoadAccount fills the controls from it. Changes go through the widgets as a user would make
 * them, and pressing OK either stores the row or refuses with a message. Stored results are read
 * back by SQL, so they do not depend on what the dialog shows. Refusals share one parameterized
 * test, fed by the table of RefusalCase values.
 */
#include "mail/ui/account_editor_dialog.h"

#include "foundation/stored_password_cipher.h"
#include "mail/ui/tests/mail_ui_identity.h"
#include "testsupport/qt_wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Lists the entries in their order in the box, so comparisons with it check the order too.
QStringList items(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

class AccountEditor : public zv::test::MailUiIdentityTest
{
protected:
    // A stored account made current.
    void addAccount(bool sslIn, int portIn, bool sslOut, int portOut, const QVariant &encryptionIn = {},
                    const QVariant &encryptionOut = {})
    {
        // Columns not set here, such as leave_on_server and remove_deleted, keep whatever a new
        // row gives them. An encryption argument left out arrives as an empty QVariant, meaning no
        // stored choice, and the dialog then has to work it out from the SSL flag and the port.
        TZvTable &a = dm->Accounts;
        a.Append();
        auto set = [&a](const char *f, const QVariant &v) { a.FieldByName(QLatin1String(f)).SetValue(v); };
        set("account_name", QStringLiteral("Dom"));
        set("from_name", QStringLiteral("Jan Nowak"));
        set("from_address", QStringLiteral("jan@przyklad.pl"));
        set("host_in", QStringLiteral("pop3.przyklad.pl"));
        set("port_in", portIn);
        set("ssl_in", sslIn);
        set("timeout_in", 60);
        set("authentication_in", 1);
        set("prompt_in", false);
        set("username_in", QStringLiteral("jan"));
        set("password_in", EncryptStoredText(QStringLiteral("tajne")));
        set("host_out", QStringLiteral("smtp.przyklad.pl"));
        set("port_out", portOut);
        set("ssl_out", sslOut);
        set("timeout_out", 90);
        set("authentication_out", 0);
        set("prompt_out", true);
        set("expire_days", 30);
        set("encryption_in", encryptionIn);
        set("encryption_out", encryptionOut);
        a.Post();
    }
};

} // namespace

// Covers rows without a stored encryption. No SSL gives index 0 whatever the port; SSL gives 2
// only on 995 for incoming or 465 for outgoing mail, and 1 on any other port. Port 1995 is there
// to show that the whole number must match, not just its ending.
TEST_F(AccountEditor, LoadShowsTheEncryptionOfSslFlagAndPort)
{
    const struct
    {
        bool sslIn;
        int portIn;
        bool sslOut;
        int portOut;
        int in, out;
    } cases[] = {{true, 995, true, 465, 2, 2},
                 {true, 110, true, 587, 1, 1},
                 {false, 995, false, 465, 0, 0},
                 {true, 1995, true, 25, 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.portIn << "/" << c.portOut);
        // The rows are removed by SQL behind the table's back, so the table must be refreshed
        // before the next append; each case then has one row.
        dm->DocDB.Execute(QStringLiteral("DELETE FROM accounts"));
        dm->Accounts.Refresh();
        addAccount(c.sslIn, c.portIn, c.sslOut, c.portOut);
        TMailAccountDlg dlg(*dm);
        dlg.LoadAccount();
        dlg.show();
        EXPECT_EQ(dlg.EncryptionIn->currentIndex(), c.in);
        EXPECT_EQ(dlg.EncryptionOut->currentIndex(), c.out);
        // Loading does not move the ports.
        EXPECT_EQ(dlg.PortIn->value(), c.portIn);
        EXPECT_EQ(dlg.PortOut->value(), c.portOut);
    }
}

// The cases run in turn on one dialog that starts at index 0, so each is a real change of the
// combo box. Index 0 comes last for that reason: it shows that the ports return to 110 and 25
// after having moved away.
TEST_F(AccountEditor, ChoosingEncryptionSetsThePort)
{
    addAccount(false, 110, false, 25);
    TMailAccountDlg dlg(*dm);
    dlg.LoadAccount();
    dlg.show();
    const struct
    {
        int index, portIn, portOut;
    } cases[] = {{1, 110, 587}, {2, 995, 465}, {0, 110, 25}};
    for (const auto &c : cases) {
        dlg.EncryptionIn->setCurrentIndex(c.index);
        dlg.EncryptionOut->setCurrentIndex(c.index);
        EXPECT_EQ(dlg.PortIn->value(), c.portIn);
        EXPECT_EQ(dlg.PortOut->value(), c.portOut);
    }
}

// The stored choice holds on any port; a port the user set stays when the
// encryption changes, and the port never changes the encryption.
TEST_F(AccountEditor, EncryptionAndATypedPortAreIndependentChoices)
{
    // 10995 is not a port the dialog proposes, so it counts as the user's own, while 587 belongs
    // to the stored outgoing choice 1. The two directions thus start from opposite situations.
    addAccount(true, 10995, true, 587, 2, 1);
    {
        TMailAccountDlg dlg(*dm);
        dlg.LoadAccount();
        dlg.show();
        EXPECT_EQ(dlg.EncryptionIn->currentIndex(), 2);
        EXPECT_EQ(dlg.EncryptionOut->currentIndex(), 1);
        // 587 is the port STARTTLS proposed: choosing still moves it.
        dlg.EncryptionOut->setCurrentIndex(2);
        EXPECT_EQ(dlg.PortOut->value(), 465);
        // The port field sits on the outgoing page, which has to be showing for the field to take
        // the focus and the keys.
        dlg.Pages->setCurrentWidget(dlg.OutgoingPage);
        dlg.PortOut->setFocus();
        dlg.PortOut->selectAll();
        // Typed key by key over the selected text, since the point is a port entered by the user;
        // from here on it must stay put.
        QTest::keyClicks(dlg.PortOut, QStringLiteral("10465"));
        EXPECT_EQ(dlg.PortOut->value(), 10465);
        EXPECT_EQ(dlg.EncryptionOut->currentIndex(), 2);
        // Both boxes stand at 2 beforehand, so starting with 1 makes every step a change. Ending
        // on 2 sets the value expected in the saved row.
        for (int index : {1, 0, 2}) {
            dlg.EncryptionIn->setCurrentIndex(index);
            dlg.EncryptionOut->setCurrentIndex(index);
            EXPECT_EQ(dlg.PortIn->value(), 10995);
            EXPECT_EQ(dlg.PortOut->value(), 10465);
        }
        dlg.OKBtnClick();
    }
    // The encryption columns are what carry the choice: from the SSL flag and port 10465 alone,
    // the dialog would show index 1, not 2. The second dialog below confirms that reloading gives
    // 2.
    EXPECT_EQ(rows(QStringLiteral("SELECT port_in, ssl_in, encryption_in, port_out, ssl_out, encryption_out "
                                  "FROM accounts")),
              QStringList{"10995|True|2|10465|True|2"});
    TMailAccountDlg again(*dm);
    again.LoadAccount();
    EXPECT_EQ(again.EncryptionIn->currentIndex(), 2);
    EXPECT_EQ(again.EncryptionOut->currentIndex(), 2);
}

TEST_F(AccountEditor, PortFieldsShowFiveDigitsAtTheDefaultSize)
{
    addAccount(true, 10995, true, 10465);
    TMailAccountDlg dlg(*dm);
    dlg.LoadAccount();
    dlg.show();
    // Widths mean something only once the window is really on screen and laid out.
    ASSERT_TRUE(zv::test::waitForWindowExposed(&dlg));
    for (QWidget *page : {dlg.IncomingPage, dlg.OutgoingPage}) {
        dlg.Pages->setCurrentWidget(page);
        QSpinBox *port = page == dlg.IncomingPage ? dlg.PortIn : dlg.PortOut;
        // The page just switched to must be showing before its field is measured.
        ZV_TRY_VERIFY(port->isVisible());
        // The spin box's inner line edit is measured, because the arrows and the frame take part
        // of the outer width.
        const QLineEdit *edit = port->findChild<QLineEdit *>();
        const QFontMetrics fm(edit->font());
        // Asks for room for the widest port number plus one average character of slack.
        EXPECT_GE(edit->contentsRect().width(),
                  fm.horizontalAdvance(QStringLiteral("65535")) + fm.averageCharWidth())
            << edit->contentsRect().width();
    }
}

// Several controls are the reverse of a column or depend on another control. prompt_in false shows
// as a ticked RememberPswdIn and prompt_out true as an unticked RememberPswdOut;
// authentication_out 0 disables the outgoing user name. The encrypted password appears in plain
// text in its field.
TEST_F(AccountEditor, LoadFillsTheControlsAndTheirStates)
{
    addAccount(true, 995, false, 25);
    TMailAccountDlg dlg(*dm);
    dlg.LoadAccount();
    EXPECT_EQ(dlg.AccountName->text(), QStringLiteral("Dom"));
    EXPECT_EQ(dlg.PasswordIn->text(), QStringLiteral("tajne"));
    EXPECT_TRUE(dlg.RememberPswdIn->isChecked());
    EXPECT_FALSE(dlg.RememberPswdOut->isChecked());
    EXPECT_FALSE(dlg.AuthenticationOut->isChecked());
    EXPECT_FALSE(dlg.UsernameOut->isEnabled());
    EXPECT_EQ(dlg.TimeoutOut->value(), 90);
    EXPECT_TRUE(dlg.DeleteOnRead->isChecked());
    EXPECT_FALSE(dlg.RemoveExpired->isEnabled());
    // The options unlock in a chain: leaving mail on the server enables RemoveExpired, and ticking
    // that enables ExpireDays. The 30 days stored in the row do not unlock anything by themselves.
    dlg.LeaveOnServer->setChecked(true);
    EXPECT_TRUE(dlg.RemoveExpired->isEnabled());
    EXPECT_FALSE(dlg.ExpireDays->isEnabled());
    dlg.RemoveExpired->setChecked(true);
    EXPECT_TRUE(dlg.ExpireDays->isEnabled());
}

TEST_F(AccountEditor, SuggestsServersOnlyForAnAddressWithADomain)
{
    addAccount(false, 110, false, 25);
    TMailAccountDlg dlg(*dm);
    dlg.LoadAccount();
    EXPECT_EQ(items(dlg.HostIn), (QStringList{"przyklad.pl", "mail.przyklad.pl", "poczta.przyklad.pl",
                                              "pop.przyklad.pl", "pop3.przyklad.pl"}));
    EXPECT_EQ(items(dlg.HostOut),
              (QStringList{"przyklad.pl", "mail.przyklad.pl", "poczta.przyklad.pl", "smtp.przyklad.pl"}));
    EXPECT_EQ(items(dlg.UsernameIn), (QStringList{"jan", "jan@przyklad.pl"}));
    EXPECT_EQ(dlg.HostIn->currentText(), QStringLiteral("pop3.przyklad.pl")); // text kept
    dlg.FromAddress->setText(QStringLiteral("bez-malpy"));
    // An address without an @ has no domain to build from, so the four earlier suggestions stay as
    // they were.
    EXPECT_EQ(items(dlg.HostOut).size(), 4);
    EXPECT_EQ(items(dlg.HostOut).first(), QStringLiteral("przyklad.pl"));
}

// One way to make OK refuse: change spoils a freshly loaded dialog, and message, page and focus
// say what the user must then see. The last two are Qt object names.
struct RefusalCase
{
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    std::function<void(TMailAccountDlg &)> change;
    QString message;
    const char *page;
    const char *focus;
};

class AccountEditorRefusal : public AccountEditor, public ::testing::WithParamInterface<RefusalCase>
{
};

// A refusal must show exactly one message, lead the user to the field at fault, leave the dialog
// open and write nothing.
TEST_P(AccountEditorRefusal, ShowsTheMessageOnThePageAndKeepsTheRow)
{
    addAccount(false, 110, false, 25);
    TMailAccountDlg dlg(*dm);
    dlg.LoadAccount();
    dlg.show();
    GetParam().change(dlg);
    // Sets the page by hand first, so that the page check does not rest on whichever page the
    // change left open.
    dlg.Pages->setCurrentIndex(3);
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    EXPECT_EQ(script->messages(), QStringList{GetParam().message});
    EXPECT_EQ(dlg.Pages->currentWidget()->objectName(), QLatin1String(GetParam().page));
    // Asks the dialog for its own focus widget, which does not need the window to be the active
    // one on the desktop.
    const QWidget *focus = dlg.focusWidget();
    ASSERT_TRUE(focus);
    // In an editable combo box the inner line edit may hold the focus, so the parent's name is
    // accepted as well.
    EXPECT_TRUE(focus->objectName() == QLatin1String(GetParam().focus) ||
                focus->parentWidget()->objectName() == QLatin1String(GetParam().focus))
        << focus->objectName().toStdString() << " in " << focus->parentWidget()->objectName().toStdString();
    EXPECT_TRUE(dlg.isVisible());
    // The stored host stands for the whole row; in the EmptyPop3Host case it would be blank had
    // the dialog saved before checking.
    EXPECT_EQ(value(QStringLiteral("SELECT host_in FROM accounts")).toString(),
              QStringLiteral("pop3.przyklad.pl"));
}

// Two cases spoil a second field to pin down the order of the checks: the sender address is
// reported before the POP3 host, and the reply address before the SMTP host. A host of two spaces
// counts as empty, and "jan@" is refused because nothing follows the @.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountEditorRefusal,
    ::testing::Values(
        RefusalCase{"EmptyName", [](TMailAccountDlg &d) { d.AccountName->clear(); },
                    QStringLiteral("Nie wprowadzono nazwy konta."), "GeneralPage", "AccountName"},
        RefusalCase{"EmptyAddress",
                    [](TMailAccountDlg &d) {
                        d.FromAddress->clear();
                        d.HostIn->setEditText(QString()); // later checks wait
                    },
                    QStringLiteral("Nie wprowadzono adresu nadawcy."), "GeneralPage", "FromAddress"},
        RefusalCase{"InvalidAddress",
                    [](TMailAccountDlg &d) { d.FromAddress->setText(QStringLiteral("jan@")); },
                    QStringLiteral("Adres nadawcy jest niepoprawny."), "GeneralPage", "FromAddress"},
        RefusalCase{"InvalidReplyTo",
                    [](TMailAccountDlg &d) {
                        d.ReplyToAddress->setText(QStringLiteral("zwrot@@x"));
                        d.HostOut->setEditText(QString());
                    },
                    QStringLiteral("Adres zwrotny jest niepoprawny."), "GeneralPage", "ReplyToAddress"},
        RefusalCase{"EmptyPop3Host", [](TMailAccountDlg &d) { d.HostIn->setEditText(QStringLiteral("  ")); },
                    QStringLiteral("Nie wprowadzono adresu serwera POP3."), "IncomingPage", "HostIn"},
        RefusalCase{"EmptySmtpHost", [](TMailAccountDlg &d) { d.HostOut->setEditText(QString()); },
                    QStringLiteral("Nie wprowadzono adresu serwera SMTP."), "OutgoingPage", "HostOut"},
        RefusalCase{"PasswordWithCharactersTheStoredFormLoses",
                    [](TMailAccountDlg &d) {
                        d.AuthenticationOut->setChecked(true);
                        // The Polish letter is not what is refused here, as the saving test below
                        // stores one and reads it back; the last character is.
                        d.PasswordOut->setText(QStringLiteral("hasło\u4e2d"));
                    },
                    QStringLiteral("Hasło zawiera znaki, których nie można zapamiętać."), "OutgoingPage",
                    "PasswordOut"}),
    [](const auto &p) { return std::string(p.param.name); });

// Starts from ports 110 and 25 without SSL, so the 995 and 587 in the saved row come from the two
// encryption choices. Unticking RememberPswdIn has to store prompt_in as True and wipe the
// password that was there, which is the empty place between two bars in the expected row.
TEST_F(AccountEditor, SavesEveryFieldAndForgetsAPasswordNotToBeRemembered)
{
    addAccount(false, 110, false, 25);
    TMailAccountDlg dlg(*dm);
    dlg.LoadAccount();
    dlg.show();
    dlg.ReplyToAddress->clear(); // empty is accepted
    dlg.EncryptionIn->setCurrentIndex(2);
    dlg.EncryptionOut->setCurrentIndex(1);
    dlg.RememberPswdIn->setChecked(false);
    dlg.RememberPswdOut->setChecked(true);
    dlg.AuthenticationOut->setChecked(true);
    dlg.PasswordOut->setText(QStringLiteral("wysyłka"));
    dlg.LeaveOnServer->setChecked(true);
    dlg.RemoveDeleted->setChecked(true);
    dlg.Skip->setChecked(true);
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    // Checked first and printed on failure, because an unexpected refusal would explain every
    // mismatch after it.
    EXPECT_TRUE(script->messages().isEmpty()) << script->messages().join('|').toStdString();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(
        rows(QStringLiteral("SELECT ssl_in, port_in, prompt_in, password_in, ssl_out, port_out, prompt_out, "
                            "authentication_out, leave_on_server, remove_deleted, skip FROM accounts")),
        QStringList{"True|995|True||True|587|False|1|True|True|True"});
    // Compared after decrypting, since the column holds the encrypted form and not the typed text.
    EXPECT_EQ(DecryptStoredText(value(QStringLiteral("SELECT password_out FROM accounts")).toString()),
              QStringLiteral("wysyłka"));
}
