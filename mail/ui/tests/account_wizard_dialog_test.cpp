/*
 * Walks the account wizard through its pages with clicks and key strokes, then compares the stored
 * account with the choices made. The fixture gives each wizard a small provider table and sends
 * its discovery requests to a local port that refuses them, so results come from the table or from
 * guesses unless a test supplies an answering server. One helper fills the first page and waits
 * until detection has moved on to the server page; the tests go on from there. Table, URL mapping
 * and repair id have to be in place before the step that reads them.
 */
#include "mail/ui/account_wizard_dialog.h"
#include "testsupport/qt_wait.h"

#include "foundation/stored_password_cipher.h"
#include "mail/ui/tests/mail_ui_identity.h"
#include "platform/ui/widgets/program_images.h"
#include "testsupport/http_test_server.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTcpServer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

class AccountWizard : public zv::test::MailUiIdentityTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first; it provides the data module and the script the tests use.
        MailUiIdentityTest::SetUp();
        // A port with nothing behind it: every discovery request fails at once.
        QTcpServer probe;
        // With no port given the system picks a free one. The probe closes when SetUp returns,
        // which leaves deadPort as a number that refuses connections.
        probe.listen(QHostAddress::LocalHost);
        deadPort = probe.serverPort();
    }

    // Returns a wizard that is already visible, with its table and mapping set beforehand. A test
    // that has to prepare more before showing, as the repair test does, builds its own.
    std::unique_ptr<TAccountWizardDlg> wizard()
    {
        auto w = std::make_unique<TAccountWizardDlg>(*dm);
        // The sections differ on purpose: the first gives only POP3_SSL and leaves the rest to
        // defaults, the second names servers, port and login type, and the empty third adds one
        // more domain to complete.
        w->Providers = TMailProviderTable::Parse(QStringLiteral("[przyklad.pl]\nPOP3_SSL=1\n"
                                                                "[firma.pl]\nPOP3Server=pop.firma.pl\n"
                                                                "SMTPServer=smtp.firma.pl\nSMTP_SSL=1\n"
                                                                "SMTPPort=587\nLoginType=1\n"
                                                                "[przyklad.com.pl]\n"));
        const quint16 port = deadPort;
        // Only host and port are replaced; scheme, path and query stay. Requests that pass through
        // here therefore reach this machine and nothing else.
        w->FAutoDiscover->MapUrl = [port](const QUrl &url) {
            QUrl to = url;
            to.setHost(QStringLiteral("127.0.0.1"));
            to.setPort(port);
            return to;
        };
        w->show();
        return w;
    }

    // Fills the first page and goes on to the servers.
    void toServers(TAccountWizardDlg &w, const QString &address, const QString &name = QString())
    {
        QTest::keyClicks(w.FromName, QStringLiteral("Jan Nowak"));
        w.FromAddress->setEditText(address);
        // Setting the text from code does not emit editingFinished, which Qt sends when the user
        // leaves the field or presses Enter, so it is emitted by hand.
        emit w.FromAddress->lineEdit()->editingFinished();
        if (!name.isEmpty())
            w.AccountName->setText(name);
        QTest::mouseClick(w.NextBtn, Qt::LeftButton);
        ASSERT_EQ(w.Wizard->currentWidget(), w.ConnectionPage);
        // No click is needed here: the connection page gives way to the server page by itself once
        // detection has ended.
        ZV_TRY_COMPARE_WITH_TIMEOUT(w.Wizard->currentWidget(), w.ServerPage, 20000);
    }

    quint16 deadPort = 0;
};

} // namespace

TEST_F(AccountWizard, ProviderTableFillsTheServersAndTheFirstAccountBecomesDefault)
{
    auto w = wizard();
    // The capital letter in the domain must not matter. The section przyklad.pl is found and gives
    // the host in lower case, while the address keeps its spelling.
    toServers(*w, QStringLiteral("jan.nowak@Przyklad.pl"));
    EXPECT_EQ(w->AutoDetectLabel->text(), QStringLiteral("Konfiguracja znaleziona w bazie danych."));
    EXPECT_FALSE(w->AutoDetectLabel->font().bold());
    // Settings that were found are locked: the server fields stay disabled while this box is not
    // ticked.
    EXPECT_FALSE(w->cbChangeSettings->isChecked());
    EXPECT_FALSE(w->HostIn->isEnabled());
    EXPECT_EQ(w->HostIn->currentText(), QStringLiteral("przyklad.pl"));
    // POP3_SSL=1 alone leads to port 995 with SSL/TLS. The section has no SMTP keys, so the
    // outgoing side falls back to port 25 without encryption, and the domain serves as host on
    // both sides.
    EXPECT_EQ(w->PortIn->currentText(), QStringLiteral("995"));
    EXPECT_EQ(w->EncryptionIn->currentText(), QStringLiteral("SSL/TLS"));
    EXPECT_EQ(w->PortOut->currentText(), QStringLiteral("25"));
    EXPECT_EQ(w->EncryptionOut->currentText(), QStringLiteral("Brak"));
    EXPECT_EQ(w->Username->currentText(), QStringLiteral("jan.nowak")); // LoginType 0

    QTest::mouseClick(w->NextBtn, Qt::LeftButton);
    ASSERT_EQ(w->Wizard->currentWidget(), w->LoginPage);
    EXPECT_FALSE(w->GmailHelp->isVisible());
    QTest::keyClicks(w->Password, QStringLiteral("tajne"));
    QTest::mouseClick(w->FinishBtn, Qt::LeftButton);
    EXPECT_EQ(w->result(), QDialog::Accepted);
    // In the expected row, the True after 995 is ssl_in and the False after the user name is
    // prompt_in, as a password was typed. The last three are leave_on_server, remove_deleted and
    // default_account, the last one set because the table was empty before.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT account_type, account_name, from_name, from_address, host_in, port_in, "
                            "ssl_in, username_in, prompt_in, host_out, port_out, ssl_out, "
                            "leave_on_server, remove_deleted, default_account FROM accounts")),
        QStringList{"M|jan.nowak@Przyklad.pl|Jan Nowak|jan.nowak@Przyklad.pl|przyklad.pl|995|True|"
                    "jan.nowak|False|przyklad.pl|25|False|True|True|True"});
    // The column holds encrypted text, so it is decrypted before comparing. The password typed
    // once is stored for the outgoing side too.
    EXPECT_EQ(DecryptStoredText(value(QStringLiteral("SELECT password_out FROM accounts")).toString()),
              QStringLiteral("tajne"));
    EXPECT_TRUE(script->messages().isEmpty());
}

TEST_F(AccountWizard, UnknownDomainGivesGuessesWithTlsAndEditableServers)
{
    auto w = wizard();
    // Neither the table nor discovery knows this domain, so what follows are guesses: the bare
    // domain as the selected host, TLS on 995 and 465, and the whole address as user name.
    toServers(*w, QStringLiteral("ala@nieznana.example"));
    EXPECT_EQ(w->AutoDetectLabel->text(), QStringLiteral("Zarvo Tessarium nie znalazł ustawień konta!"));
    EXPECT_TRUE(w->AutoDetectLabel->font().bold());
    EXPECT_TRUE(w->cbChangeSettings->isChecked());
    // Ticked and locked, so the guessed servers stay open for editing.
    EXPECT_FALSE(w->cbChangeSettings->isEnabled());
    EXPECT_TRUE(w->HostIn->isEnabled());
    EXPECT_EQ(w->HostIn->currentText(), QStringLiteral("nieznana.example"));
    EXPECT_EQ(w->HostOut->currentText(), QStringLiteral("nieznana.example"));
    EXPECT_EQ(w->PortIn->currentText(), QStringLiteral("995"));
    EXPECT_EQ(w->PortOut->currentText(), QStringLiteral("465"));
    EXPECT_EQ(w->EncryptionIn->currentIndex(), 2);
    EXPECT_EQ(w->EncryptionOut->currentIndex(), 2);
    EXPECT_EQ(w->Username->currentText(), QStringLiteral("ala@nieznana.example"));
    EXPECT_EQ(w->HostIn->count(), 5);
    EXPECT_EQ(w->HostOut->itemText(3), QStringLiteral("smtp.nieznana.example"));

    // Changing the encryption moves the port; back skips the detection page.
    w->EncryptionOut->setCurrentIndex(1);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it itself. Index 1 is STARTTLS and moves the port from 465 to 587.
    emit w->EncryptionOut->activated(1);
    EXPECT_EQ(w->PortOut->currentText(), QStringLiteral("587"));
    QTest::mouseClick(w->BackBtn, Qt::LeftButton);
    EXPECT_EQ(w->Wizard->currentWidget(), w->AccountPage);
}

// Once the user typed a port, the encryption and the port are two choices:
// SSL/TLS on a port of one's own is stored as TLS from the first byte.
TEST_F(AccountWizard, ATypedPortAndTheEncryptionStayApartAndAreSavedAsChosen)
{
    auto w = wizard();
    toServers(*w, QStringLiteral("ala@nieznana.example"));
    // Acts like a user picking an entry: the index is changed and then reported through activated.
    const auto choose = [](QComboBox *box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    // Uses real key events over a selected text, because the wizard treats a typed port
    // differently from one it filled in itself.
    const auto type = [](QComboBox *port, const QString &text) {
        port->lineEdit()->selectAll();
        QTest::keyClicks(port->lineEdit(), text);
    };
    // Not typed yet: the choice proposes its port.
    choose(w->EncryptionOut, 1);
    EXPECT_EQ(w->PortOut->currentText(), QStringLiteral("587"));
    type(w->PortIn, QStringLiteral("10995"));
    type(w->PortOut, QStringLiteral("10465"));
    // Typing a port must not change the encryption either: incoming keeps the guessed 2, outgoing
    // the 1 just chosen.
    EXPECT_EQ(w->EncryptionIn->currentIndex(), 2);
    EXPECT_EQ(w->EncryptionOut->currentIndex(), 1);
    // Goes through all three encryptions with the typed ports in place. The loop ends on 2, which
    // is the value expected in encryption_in and encryption_out below.
    for (int index : {1, 0, 2}) {
        choose(w->EncryptionIn, index);
        choose(w->EncryptionOut, index);
        EXPECT_EQ(w->PortIn->currentText(), QStringLiteral("10995"));
        EXPECT_EQ(w->PortOut->currentText(), QStringLiteral("10465"));
    }
    QTest::mouseClick(w->NextBtn, Qt::LeftButton);
    QTest::keyClicks(w->Password, QStringLiteral("tajne"));
    QTest::mouseClick(w->FinishBtn, Qt::LeftButton);
    EXPECT_EQ(rows(QStringLiteral("SELECT port_in, ssl_in, encryption_in, port_out, ssl_out, encryption_out "
                                  "FROM accounts")),
              QStringList{"10995|True|2|10465|True|2"});
}

TEST_F(AccountWizard, PortFieldsShowFiveDigitsAtTheDefaultSize)
{
    auto w = wizard();
    toServers(*w, QStringLiteral("ala@nieznana.example"));
    for (QComboBox *port : {w->PortIn, w->PortOut}) {
        const QLineEdit *edit = port->lineEdit();
        const QFontMetrics fm(edit->font());
        // The text area inside the frame has to hold the widest port number plus one average
        // character to spare.
        EXPECT_GE(edit->contentsRect().width(),
                  fm.horizontalAdvance(QStringLiteral("65535")) + fm.averageCharWidth())
            << edit->contentsRect().width();
    }
}

TEST_F(AccountWizard, EmptyPasswordMakesBothSidesAskAndLoginTypeOneUsesTheAddress)
{
    auto w = wizard();
    toServers(*w, QStringLiteral("szef@firma.pl"));
    // LoginType=1 takes the whole address as user name; type 0 in the first test took only the
    // part before the @.
    EXPECT_EQ(w->Username->currentText(), QStringLiteral("szef@firma.pl"));
    // The encryption follows from the flag and the port together: SMTP_SSL=1 on port 587 means
    // STARTTLS, whereas the flag with 995 gave SSL/TLS on the incoming side.
    EXPECT_EQ(w->EncryptionOut->currentText(), QStringLiteral("STARTTLS"));
    QTest::mouseClick(w->NextBtn, Qt::LeftButton);
    QTest::mouseClick(w->FinishBtn, Qt::LeftButton);
    // No password was typed, so both prompt columns are set and the program will ask for it on
    // either side.
    EXPECT_EQ(rows(QStringLiteral("SELECT prompt_in, prompt_out, port_out, ssl_out FROM accounts")),
              QStringList{"True|True|587|True"});
}

TEST_F(AccountWizard, ChecksOfTheFirstPageInOrder)
{
    // The name already taken. The last case enters PRACA, so the comparison has to ignore case.
    dm->DocDB.Execute(QStringLiteral("INSERT INTO accounts(account_name) VALUES('Praca')"));
    dm->Accounts.Refresh();
    auto w = wizard();
    const struct
    {
        QString address, name, message;
    } cases[] = {
        {QString(), QStringLiteral("x"), QStringLiteral("Nie wprowadzono adresu nadawcy.")},
        {QStringLiteral("jan@"), QStringLiteral("x"), QStringLiteral("Adres nadawcy jest niepoprawny.")},
        {QStringLiteral("jan@firma.pl"), QString(), QStringLiteral("Nie wprowadzono nazwy konta.")},
        {QStringLiteral("jan@firma.pl"), QStringLiteral("PRACA"),
         QStringLiteral("Konto o podanej nazwie już istnieje.")}};
    // Each case breaks one rule and meets the others, so exactly one message is expected. One
    // wizard serves them all, since a refused page stays current.
    for (const auto &c : cases) {
        // Drops the message of the case before, which would otherwise be counted again.
        script->clear();
        w->FromAddress->setEditText(c.address);
        w->AccountName->setText(c.name);
        QTest::mouseClick(w->NextBtn, Qt::LeftButton);
        EXPECT_EQ(script->messages(), QStringList{c.message});
        EXPECT_EQ(w->Wizard->currentWidget(), w->AccountPage);
    }
}

TEST_F(AccountWizard, RepairKeepsTheIdReplyToAndTimeOuts)
{
    // Reply-to address and both timeouts have values of their own here, so a repair that wrote a
    // fresh account over the row would show.
    dm->DocDB.Execute(
        QStringLiteral(
            "INSERT INTO accounts(account_name, from_name, from_address, reply_to_address, timeout_in, "
            "timeout_out, leave_on_server, remove_deleted, password_in, default_account) "
            "VALUES('Dom', 'Jan', 'jan@firma.pl', 'zwrot@firma.pl', 120, 45, 0, 0, ?, 1)"),
        {EncryptStoredText(QStringLiteral("stare"))});
    dm->Accounts.Refresh();
    dm->Accounts.First();
    const int id = dm->Accounts.FieldByName(QStringLiteral("account_id")).AsInteger();
    auto w = std::make_unique<TAccountWizardDlg>(*dm);
    // Set before show(), since the stored account has to be on the first page as soon as the
    // wizard appears.
    w->FRepairAccountId = id;
    w->Providers = TMailProviderTable::Parse(QStringLiteral("[firma.pl]\nPOP3Server=pop.firma.pl\n"));
    const quint16 port = deadPort;
    w->FAutoDiscover->MapUrl = [port](const QUrl &url) {
        QUrl to = url;
        to.setHost(QStringLiteral("127.0.0.1"));
        to.setPort(port);
        return to;
    };
    w->show();
    EXPECT_EQ(w->AccountName->text(), QStringLiteral("Dom"));
    EXPECT_EQ(w->Password->text(), QStringLiteral("stare"));
    EXPECT_FALSE(w->LeaveOnServer->isChecked());
    // Removing deleted mail depends on leaving mail on the server, so it is disabled while that
    // box is clear.
    EXPECT_FALSE(w->RemoveDeleted->isEnabled());
    QTest::mouseClick(w->NextBtn, Qt::LeftButton); // same name: its own account
    ZV_TRY_COMPARE_WITH_TIMEOUT(w->Wizard->currentWidget(), w->ServerPage, 20000);
    QTest::mouseClick(w->NextBtn, Qt::LeftButton);
    QTest::mouseClick(w->FinishBtn, Qt::LeftButton);
    // A single row with the old id proves that the account was updated and not added again.
    // prompt_in is False because the stored password was loaded into the field and left there.
    EXPECT_EQ(rows(QStringLiteral("SELECT account_id, host_in, reply_to_address, timeout_in, timeout_out, "
                                  "prompt_in FROM accounts")),
              QStringList{QStringLiteral("%1|pop.firma.pl|zwrot@firma.pl|120|45|False").arg(id)});
    EXPECT_EQ(value(QStringLiteral("SELECT default_account FROM accounts")).toBool(), true);
}

TEST_F(AccountWizard, DiscoveredServersAreUsedAndTheDomainListCompletes)
{
    zv::test::TestCertificates certs;
    ASSERT_TRUE(certs.Ok());
    // The CA has to be trusted before discovery connects, or the TLS handshake with the local
    // server would fail.
    certs.TrustCa();
    const QSslConfiguration tls = certs.Server(QStringLiteral("server"));
    zv::test::HttpTestServer https(&tls);
    // The route covers path and query together, so the address appears as it is sent, with @
    // written as %40. The %EMAILADDRESS% in the answer is a placeholder that the wizard replaces
    // with the address.
    https.Route(
        "/mail/config-v1.1.xml?emailaddress=jan%40firma.pl",
        {200, "text/xml",
         "<clientConfig><emailProvider><incomingServer type=\"pop3\"><hostname>pop.odkryty.pl</hostname>"
         "<port>995</port><socketType>SSL</socketType><username>%EMAILADDRESS%</username>"
         "</incomingServer><outgoingServer type=\"smtp\"><hostname>smtp.odkryty.pl</hostname>"
         "<port>587</port><socketType>STARTTLS</socketType><username>%EMAILADDRESS%</username>"
         "</outgoingServer></emailProvider></clientConfig>"});
    auto w = wizard();
    // Overrides the mapping made in wizard(), in time because detection starts only inside
    // toServers. HTTPS goes to the test server and plain HTTP still to the dead port. The server
    // is captured by reference and outlives the wizard, being declared first.
    w->FAutoDiscover->MapUrl = [&https, port = deadPort](const QUrl &url) {
        QUrl to = url;
        to.setHost(QStringLiteral("127.0.0.1"));
        to.setPort(url.scheme() == QLatin1String("https") ? https.Port() : port);
        return to;
    };
    // The text after the @ is matched as the start of a domain, so przy gives both przyklad
    // domains in table order and leaves out firma.pl. With nothing after the @ there are no
    // proposals.
    EXPECT_EQ(w->DomainCompletions(QStringLiteral("jan@przy")),
              (QStringList{"jan@przyklad.pl", "jan@przyklad.com.pl"}));
    EXPECT_TRUE(w->DomainCompletions(QStringLiteral("jan@")).isEmpty());
    // The table knows firma.pl too, with pop.firma.pl, so the names expected below show that a
    // discovered configuration wins over the table.
    toServers(*w, QStringLiteral("jan@firma.pl"), QStringLiteral("Firma"));
    EXPECT_EQ(w->AutoDetectLabel->text(),
              QStringLiteral("Konfiguracja znaleziona u dostawcy usługi pocztowej."));
    EXPECT_EQ(w->HostIn->currentText(), QStringLiteral("pop.odkryty.pl"));
    EXPECT_EQ(w->EncryptionIn->currentIndex(), 2);
    EXPECT_EQ(w->HostOut->currentText(), QStringLiteral("smtp.odkryty.pl"));
    EXPECT_EQ(w->EncryptionOut->currentIndex(), 1);
    EXPECT_EQ(w->Username->currentText(), QStringLiteral("jan@firma.pl"));
}

TEST_F(AccountWizard, CancelAsksFirst)
{
    auto w = wizard();
    script->pushAnswer(zv::ui::Button::No);
    // Refusing the question keeps the wizard open; only the second click, answered with Yes,
    // closes it as rejected.
    QTest::mouseClick(w->CancelBtn, Qt::LeftButton);
    EXPECT_TRUE(w->isVisible());
    script->pushAnswer(zv::ui::Button::Yes);
    QTest::mouseClick(w->CancelBtn, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_TRUE(rows(QStringLiteral("SELECT account_id FROM accounts")).isEmpty());
}

TEST_F(AccountWizard, TheConnectionPageAnimatesOnlyWhileShown)
{
    // Has to come before the wizard is built, as its animation is looked up in this folder.
    zv::ui::SetProgramFolderForImages(zv::test::programDir());
    auto w = wizard();
    ASSERT_NE(w->CheckImage->movie(), nullptr);
    // isHidden() reads the widget's own flag. isVisible() would be false in any case while another
    // page is shown.
    EXPECT_TRUE(w->CheckProgress->isHidden());
    EXPECT_NE(w->CheckImage->movie()->state(), QMovie::Running);
    QTest::keyClicks(w->FromName, QStringLiteral("Jan Nowak"));
    w->FromAddress->setEditText(QStringLiteral("jan@przyklad.pl"));
    w->AccountName->setText(QStringLiteral("Dom"));
    // Goes on by hand instead of through toServers, because the movie has to be checked while the
    // connection page is still the current one.
    QTest::mouseClick(w->NextBtn, Qt::LeftButton);
    ASSERT_EQ(w->Wizard->currentWidget(), w->ConnectionPage);
    EXPECT_EQ(w->CheckImage->movie()->state(), QMovie::Running);
    ZV_TRY_COMPARE_WITH_TIMEOUT(w->Wizard->currentWidget(), w->ServerPage, 20000);
    EXPECT_NE(w->CheckImage->movie()->state(), QMovie::Running);

    // Without the program's animation a busy bar stands in.
    QTemporaryDir empty;
    zv::ui::SetProgramFolderForImages(empty.path());
    // A second wizard is needed to see the empty folder; the first one already has its movie.
    auto plain = wizard();
    EXPECT_EQ(plain->CheckImage->movie(), nullptr);
    EXPECT_TRUE(plain->CheckImage->isHidden());
    EXPECT_FALSE(plain->CheckProgress->isHidden());
    zv::ui::SetProgramFolderForImages(QString());
}
