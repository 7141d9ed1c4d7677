/*
 * Runs the mail section inside a stubbed main window and checks what it registers there and how it
 * answers requests. Set-up opens a real identity, installs the section into the host and then
 * replaces the composer hook with one that writes into a shared record. Tests reach the section as
 * the window would: through the registered view factory, the mail service object, the window's
 * action and signals of the preview. Results are read back from the record, the scripted user
 * interface and the database. The composer hook must be replaced after installation, and the
 * service must go before the data module it works with.
 */
#include "mail/core/message_opening.h"
#include "mail/ui/mail_form.h"
#include "mail/ui/mail_preview_pane.h"
#include "mail/ui/mail_section.h"
#include "mail/ui/mail_section_view.h"
#include "mail/ui/tests/mail_ui_identity.h"
#include "mail/ui/tests/recording_editor.h"
#include "services/sections/mail_service.h"
#include "testsupport/section_host_stub.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <utility>

namespace {

// The main window as the install entry sees it: records what the section
// registered and what it asked for.
class RecordingHost : public zv::test::SectionHostStub
{
public:
    // Starts the window on the summary section, so mail is installed while another section is
    // current. The action belongs to the stub's window and carries the object name "Mail".
    RecordingHost()
    {
        current = sectSummary;
        NewMessage.setObjectName(QStringLiteral("Mail"));
    }
    QAction NewMessage{&window};
};

class MailSectionTest : public zv::test::MailUiIdentityTest
{
protected:
    // The base class opens the database first, then the section is installed. The hook is assigned
    // last so that the recording composer is the one in force, whatever installation put there.
    void SetUp() override
    {
        MailUiIdentityTest::SetUp();
        InstallMailSection(host);
        // The composer the section's own hook would open, recorded instead.
        MessageOpeningHooks().CreateMessageEditor = [this](TDocDM &, TMailMsgType, int, int) {
            return std::make_unique<RecordingEditor>(rec, work.path() + u'/');
        };
    }
    // The hook captures this fixture, so it is cleared before the fixture goes. The mail service
    // is dropped while the data module still exists, because the base class destroys that module.
    void TearDown() override
    {
        MessageOpeningHooks() = {};
        host.mail.reset();
        MailUiIdentityTest::TearDown();
    }
    RecordingHost host;
    QTemporaryDir work;
    RecordedEditor rec;
};

} // namespace

TEST_F(MailSectionTest, InstallingRegistersTheMailViewAndItsServiceWithTheHost)
{
    ASSERT_TRUE(host.views[sectMail]);
    // Installation must leave the factories of the other sections empty.
    for (TZarvoSection other : {sectSummary, sectCalendar, sectNotes, sectAddress})
        EXPECT_FALSE(host.views[other]) << int(other);
    ASSERT_NE(host.mail, nullptr);
    EXPECT_FALSE(host.mail->MailTransferBusy());
    EXPECT_EQ(host.mail->NewMailCount(), 0);

    // The view gets the frame as its Qt parent, so the frame deletes it at the end of the test and
    // no explicit delete is needed.
    QWidget frame;
    QWidget *view = host.views[sectMail](&frame);
    ASSERT_NE(dynamic_cast<TMailSectionView *>(view), nullptr);
    EXPECT_EQ(view->parentWidget(), &frame);

    // The window's "new message" action opens a composer.
    host.NewMessage.trigger();
    EXPECT_TRUE(rec.shown);
}

TEST_F(MailSectionTest, AReadReceiptThatCannotBeQueuedIsReported)
{
    // A received message asking for a receipt, from an account that is gone.
    dm->DocDB.Execute(
        QStringLiteral("INSERT INTO mail_messages (folder_id, state, account_id, "
                       "receipt_recipient, subject) VALUES (1, 'R', 99, 'jan@x.pl', 'Pytanie')"));
    // The new row has the highest id, so max() finds the message just inserted.
    const qint64 message = value(QStringLiteral("SELECT max(mail_msg_id) FROM mail_messages")).toLongLong();
    QWidget frame;
    auto *view = dynamic_cast<TMailSectionView *>(host.views[sectMail](&frame));
    ASSERT_NE(view, nullptr);
    dm->MailMessages.Open();
    dm->MailMessages.Refresh();
    // The preview asks for it; the section answers.
    emit view->Form()->Preview().readReceiptRequested(message);
    // Folder 5 must stay empty: with account 99 absent no receipt is queued, and the user gets one
    // message instead.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM mail_messages WHERE folder_id=5")).toInt(), 0);
    EXPECT_EQ(script->messages(), QStringList{QStringLiteral("Nie można wysłać potwierdzenia odczytu.")});
}

TEST_F(MailSectionTest, LinksAndMAPIRequestsOpenAComposerWithTheirFieldsDecoded)
{
    // The part before "?" is the recipient. The rest is split at "&", and percent codes are
    // decoded, so "Na%20jutro" becomes "Na jutro".
    host.mail->NewMessageFromLink(QStringLiteral("jan@x.pl?subject=Na%20jutro&cc=ewa@x.pl"));
    ASSERT_TRUE(rec.shown);
    EXPECT_EQ(rec.to, QStringLiteral("jan@x.pl"));
    EXPECT_EQ(rec.cc, QStringLiteral("ewa@x.pl"));
    EXPECT_EQ(rec.subject, QStringLiteral("Na jutro"));

    // Clears the record, or the composer opened by the link would already satisfy the next check.
    rec = RecordedEditor();
    // The fields are separated by "#": recipient, copy, an empty third field, subject, text. The
    // "SMTP:" prefix is dropped from the address, and the bytes %C5%BC are decoded together as
    // UTF-8 to give one letter.
    host.mail->NewMessageFromMAPI(QByteArray("Jan <SMTP:jan@x.pl>#cc@x.pl##Temat%20%C5%BC#Tekst#"));
    ASSERT_TRUE(rec.shown);
    EXPECT_EQ(rec.to, QStringLiteral("Jan <jan@x.pl>"));
    EXPECT_EQ(rec.cc, QStringLiteral("cc@x.pl"));
    EXPECT_EQ(rec.subject, QString::fromUtf8("Temat ż"));
    EXPECT_TRUE(rec.body.join(u'\n').contains(QStringLiteral("Tekst")));
}

TEST_F(MailSectionTest, AttachmentSubMenusShowOnlyForAMessageWithAttachments)
{
    dm->DocDB.Execute(
        QStringLiteral("INSERT INTO mail_messages (folder_id, state, subject, attachments) VALUES "
                       "(1, 'R', 'Z plikiem', 1), (1, 'R', 'Bez pliku', 0)"));
    QWidget frame;
    auto *view = dynamic_cast<TMailSectionView *>(host.views[sectMail](&frame));
    ASSERT_NE(view, nullptr);
    dm->MailMessages.Open();
    dm->MailMessages.Refresh();
    // The main menu and the context menu have separate submenu actions, so the same checks run on
    // both.
    for (const auto &[menu, name] :
         {std::pair{view->MessageMenu, "miAttachments"}, std::pair{view->pmMessages, "piAttachments"}}) {
        QAction *sub = menu->findChild<QAction *>(QLatin1String(name));
        ASSERT_TRUE(sub && sub->menu()) << name;
        EXPECT_EQ(sub->text(), QStringLiteral("Załączniki"));
        QStringList items;
        for (QAction *a : sub->menu()->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_EQ(items, (QStringList{"Otwórz", "Otwórz za pomocą...", "Zapisz jako...",
                                      "Zapisz wszystkie...", "-", "Usuń", "-", "Właściwości"}));
        for (const char *subject : {"Z plikiem", "Bez pliku"}) {
            // Locate moves the table to the row, and UpdateActions then recomputes visibility from
            // it. The message with a file comes first, so the second round also proves that the
            // submenu gets hidden again.
            ASSERT_TRUE(dm->MailMessages.Locate(QStringLiteral("subject"), QString::fromUtf8(subject)));
            view->UpdateActions();
            EXPECT_EQ(sub->isVisible(), QByteArray(subject) == "Z plikiem") << name << " " << subject;
        }
    }
}
