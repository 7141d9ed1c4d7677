/*
 * Drives a real message window over a test mail store and checks what it shows, what it writes
 * back to the tables and what it hands to the outside. The fixture swaps the process-wide outlets,
 * the URL policy and the composer factory, for recorders, so a test stores a row, opens it in a
 * window, acts on the window and then reads the database and the recorders. Rows are altered with
 * plain SQL, so the data sets are invalidated before the window reads them. Questions to the user
 * are answered from a script, which must be filled before the action that asks. Hooks beyond the
 * message-opening ones are put back by the test that replaced them.
 */
#include "mail/core/tests/mail_identity.h"
#include "mail/ui/attachment_commands.h"
#include "mail/ui/message_windows.h"
#include "mail/ui/msg_view_form.h"
#include "mail/ui/tests/browser_clicks.h"
#include "mail/ui/tests/recording_editor.h"
#include "services/html/ie_viewer.h"
#include "testsupport/qt_wait.h"

#include "mail/core/db_message.h"
#include "mail/core/message_opening.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/widgets/program_images.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using zv::test::MailIdentity;
using zv::test::MessageRow;
using zv::test::writeFile;
using zv::ui::Button;

// Does nothing unless ZV_SNAPSHOTS is set, so an ordinary run skips the wait below. The result of
// the save is ignored: a picture that cannot be written does not fail the test.
void snapshot(QWidget &w, const char *name)
{
    if (!qEnvironmentVariableIsSet("ZV_SNAPSHOTS"))
        return;
    // Runs the event loop for a while so that pending layout and painting can happen before the
    // window is grabbed.
    QTest::qWait(300);
    w.grab().save(QStringLiteral("/tmp/%1.png").arg(QLatin1String(name)));
}

// Keeps web addresses and mail addresses in separate lists, so a test can tell which way a link
// went, and nothing reaches the desktop.
class RecordingPolicy : public zv::ui::UrlPolicy
{
public:
    QStringList opened, written;
    void OpenURL(const QString &url) override { opened << url; }
    void NewMessageTo(const QString &address) override { written << address; }
};

// A form held in a local variable of a test is destroyed when the test body ends, before TearDown
// takes the recorders away from under it.
class MsgViewFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The call returns the policy it replaces. That pointer has to be kept, because the
        // recording policy is a member and dies with the fixture.
        previous = zv::ui::setUrlPolicy(&policy);
        recordComposer();
        zv::ui::SetProgramFolderForImages(zv::test::programDir());
        // With no delay the message is marked read while it opens, which lets a test check the
        // column right after open(). A test of the timer sets its own value first.
        id.dm->Settings->MarkPreviewAsReadAfter = 0;
    }
    void TearDown() override
    {
        zv::ui::setUrlPolicy(previous);
        // Clears the whole set of hooks, not just the composer, so a test may set others such as
        // SendAllMessages without restoring them. Their lambdas refer to the fixture or to locals
        // of the test and must not outlive either.
        MessageOpeningHooks() = {};
    }
    // The composer a link opens, recorded.
    void recordComposer()
    {
        // Each composer is a new object, but all of them write into the one recorder; a test that
        // opens two has to reset it in between. The slash is added because QTemporaryDir::path()
        // ends without one.
        MessageOpeningHooks().CreateMessageEditor = [this](TDocDM &, TMailMsgType, int, int) {
            return std::make_unique<RecordingEditor>(rec, composerFolder.path() + u'/');
        };
    }

    // Adds a message with the given number of parts, then overwrites the columns the window
    // depends on, so that each test starts from the same plain-text message in iso-8859-2. Returns
    // the id to pass to open().
    qint64 stored(int parts, const QString &headers = QString())
    {
        MessageRow r;
        r.parts = parts;
        r.subject = QStringLiteral("Wiadomość testowa");
        const qint64 m = id.addMessage(r);
        id.db().Execute(QStringLiteral("UPDATE mail_messages SET recognized=1, content_type='text/plain', "
                                       "char_set='iso-8859-2', state='R', headers=? WHERE mail_msg_id=?"),
                        {headers, m});
        // The update above went past the data sets, so they must be told that what they hold is
        // out of date.
        id.db().InvalidateDataSets();
        return m;
    }
    // Puts the shared message table on the row, then opens a window over it. The window works with
    // the same tables as the test, so the position of the list can be compared before and after a
    // move.
    std::unique_ptr<TMsgViewForm> open(qint64 m)
    {
        TZvTable &list = id.dm->MailMessages;
        list.Open();
        list.Refresh();
        id.dm->Attachments.Open();
        id.dm->RelatedParts.Open();
        id.mail->RecountUnread(0, 0);
        // An EXPECT rather than an ASSERT, because a fatal assertion returns without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(list.Locate("mail_msg_id", m));
        auto form = std::make_unique<TMsgViewForm>(*id.dm);
        // The unique_ptr owns the window. If closing also deleted it, the pointer would free it a
        // second time.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        // The three tables are borrowed from the data module and have to be set before
        // OpenStoredMessage(), which reads the message through them.
        form->FMessages = &list;
        form->FAttachments = &id.dm->Attachments;
        form->FRelatedParts = &id.dm->RelatedParts;
        form->OpenStoredMessage();
        return form;
    }
    // Searches by object name, so renaming the widget in the form makes this return null and
    // breaks the tests that use it.
    QListWidget *list(TMsgViewForm &f)
    {
        return f.findChild<QListWidget *>(QStringLiteral("AttachmentsList"));
    }

    // Declared first, so it is built before the recorders and destroyed after them.
    MailIdentity id;
    QTemporaryDir composerFolder;
    RecordedEditor rec;
    RecordingPolicy policy;
    zv::ui::UrlPolicy *previous = nullptr;
};

TEST_F(MsgViewFormTest, StoredMessageListsAttachmentsByRowAndMarksRead)
{
    const qint64 m = stored(3);
    auto form = open(m);
    snapshot(*form, "msg_view_form");
    EXPECT_EQ(form->MessageId(), m);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Wiadomość testowa"));
    QListWidget *l = list(*form);
    ASSERT_EQ(l->count(), 3);
    EXPECT_TRUE(l->isVisible());
    for (const TAttachmentItem &item : form->AllAttachments()) {
        EXPECT_GT(item.AttachmentId, 0);
        EXPECT_TRUE(QFile::exists(item.Path)) << item.Path.toStdString();
    }
    // Follows from the zero delay in SetUp: the column is already written when open() returns.
    EXPECT_EQ(id.field(m, "read").toInt(), 1);
    EXPECT_TRUE(form->PreviousMsg->isEnabled());
    EXPECT_TRUE(form->BodyHtml().contains(QStringLiteral("Treść")));
}

TEST_F(MsgViewFormTest, MarkReadAfterDelayAndMovingOnLeavesTheFirstUnread)
{
    id.dm->Settings->MarkPreviewAsReadAfter = 5;
    const qint64 a = stored(0);
    const qint64 b = stored(0);
    auto form = open(a);
    EXPECT_TRUE(form->MarkReadTimer()->isActive());
    // The setting is in seconds and the timer in milliseconds: 5 becomes 5000.
    EXPECT_EQ(form->MarkReadTimer()->interval(), 5000);
    EXPECT_EQ(id.field(a, "read").toInt(), 0);
    // The list is sorted newest first by sent date; both have the same, so
    // take whichever the table shows next.
    const qint64 before = id.dm->MailMessages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
    // The step starts from the row the table stands on. When that is the first message the window
    // goes one row forward, otherwise one row back; with two messages of equal date either could
    // come first.
    form->MoveToMessage(a == before ? 1 : -1);
    const qint64 shown = form->MessageId();
    EXPECT_NE(shown, a);
    EXPECT_EQ(shown, b);
    EXPECT_EQ(id.dm->MailMessages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt(), before)
        << "the list's own position stays";
    // Fires the timer by hand instead of waiting five seconds. The direct call runs the connected
    // slots before it returns, so the checks below see their effect: the message now shown is
    // marked, and the one left before its time ran out is not.
    QMetaObject::invokeMethod(form->MarkReadTimer(), "timeout", Qt::DirectConnection);
    EXPECT_EQ(id.field(b, "read").toInt(), 1);
    EXPECT_EQ(id.field(a, "read").toInt(), 0);
}

TEST_F(MsgViewFormTest, DeleteAttachmentsByIdKeepsTheOthers)
{
    const qint64 m = stored(3);
    auto form = open(m);
    QListWidget *l = list(*form);
    ASSERT_EQ(l->count(), 3);
    // A copy taken before the deletion, so the ids of the removed parts can still be looked up
    // afterwards.
    const QList<TAttachmentItem> all = form->AllAttachments();
    // Rows 0 and 2 are chosen with a gap on purpose: deleting by row number would go wrong here,
    // since removing row 0 moves the old row 2 to row 1. Only the middle part, all.at(1), may
    // remain.
    l->item(0)->setSelected(true);
    l->item(2)->setSelected(true);
    // The question is asked inside trigger(), so the answer must be waiting before the call.
    id.script->pushAnswer(Button::Yes);
    form->DeleteAttachment->trigger();
    EXPECT_EQ(l->count(), 1);
    EXPECT_EQ(id.count(QStringLiteral("message_parts WHERE mail_msg_id=?"), {m}), 1);
    EXPECT_EQ(id.value(QStringLiteral("SELECT attachment_id FROM message_parts WHERE mail_msg_id=?"), {m})
                  .toLongLong(),
              all.at(1).AttachmentId);
    // The row and the file of a part have to go together, so the files are checked as well as the
    // table.
    EXPECT_FALSE(QFile::exists(id.partPath(all.at(0).AttachmentId)));
    EXPECT_TRUE(QFile::exists(id.partPath(all.at(1).AttachmentId)));
    EXPECT_FALSE(QFile::exists(id.partPath(all.at(2).AttachmentId)));
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

// "Prześlij dalej" in a message's own window hands the composer each part
// with the Content-Type it was stored with, charset and all.
TEST_F(MsgViewFormTest, ForwardKeepsEachPartsContentTypeParameters)
{
    const qint64 m = stored(2);
    // The part with the lowest id becomes the CSV file. The second update reaches the other part
    // by excluding that name, so the two get different types.
    id.db().Execute(QStringLiteral("UPDATE message_parts SET file_name='tabela.csv', "
                                   "content_type='text/csv; charset=\"UTF-8\"; header=\"present\"' "
                                   "WHERE mail_msg_id=? AND attachment_id=(SELECT MIN(attachment_id) "
                                   "FROM message_parts WHERE mail_msg_id=?)"),
                    {m, m});
    id.db().Execute(QStringLiteral("UPDATE message_parts SET file_name='Zażółć gęślą jaźń.txt', "
                                   "content_type='text/plain; charset=\"UTF-8\"' "
                                   "WHERE mail_msg_id=? AND file_name<>'tabela.csv'"),
                    {m});
    id.db().InvalidateDataSets();
    auto form = open(m);
    form->ForwardMsg->trigger();
    ASSERT_EQ(rec.attachments.size(), 2);
    // The recorder keeps names and types in two lists with matching positions. Pairing them by
    // name makes the checks independent of the order in which the parts were handed over.
    QMap<QString, QString> types;
    for (int i = 0; i < 2; ++i)
        types.insert(rec.attachments.at(i), rec.attachmentTypes.at(i));
    // The quotes and the second parameter must come through unchanged, not just the bare type.
    EXPECT_EQ(types.value(QStringLiteral("tabela.csv")),
              QStringLiteral("text/csv; charset=\"UTF-8\"; header=\"present\""));
    EXPECT_EQ(types.value(QStringLiteral("Zażółć gęślą jaźń.txt")),
              QStringLiteral("text/plain; charset=\"UTF-8\""));
}

TEST_F(MsgViewFormTest, LinksLeaveOnlyForWebAndMail)
{
    auto form = open(stored(0));
    // The flag is true where the viewer must not follow the link itself, either because the window
    // handles it or because it is refused. An empty page and an anchor within the message stay
    // with the viewer.
    struct Case
    {
        QString url;
        bool cancel;
    } cases[] = {{"https://example.pl/x", true}, {"mailto:ala@x.pl?subject=Hej", true},
                 {"file:///etc/passwd", true},   {"javascript:alert(1)", true},
                 {"about:blank", false},         {"#kotwica", false}};
    for (const Case &c : cases) {
        bool cancel = false;
        form->HandleLink(c.url, cancel);
        EXPECT_EQ(cancel, c.cancel) << c.url.toStdString();
    }
    // Comparing the whole list also shows that the file and script links were dropped rather than
    // passed on.
    EXPECT_EQ(policy.opened, QStringList{"https://example.pl/x"});
    EXPECT_TRUE(policy.written.isEmpty()) << "never the desktop's mail handler";
    ASSERT_TRUE(rec.shown);
    // The mail link is taken apart: the address goes to the recipients and the subject parameter
    // to the subject line.
    EXPECT_EQ(rec.to, QStringLiteral("ala@x.pl"));
    EXPECT_EQ(rec.subject, QStringLiteral("Hej"));
}

TEST_F(MsgViewFormTest, ClickedMailLinkNamesTheAddresseeByItsText)
{
    const qint64 m = stored(0);
    // The two links differ in one thing: the text of the first is a name, the text of the second
    // repeats its address.
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET body=?, body_format='H' WHERE mail_msg_id=?"),
                    {QStringLiteral("<html><body><a href=\"mailto:jan@x.pl\">Jan Kowalski</a> "
                                    "<a href=\"mailto:ewa@x.pl\">ewa@x.pl</a></body></html>"),
                     m});
    id.db().InvalidateDataSets();
    auto form = open(m);
    TZvIEViewer *viewer = form->Viewer();
    // The page must be loaded, and below the window must be on screen, before a click can find a
    // link.
    ASSERT_TRUE(viewer->WaitForLoad());
    QLabel *status = form->findChild<QLabel *>(QStringLiteral("StatusPanel0"));
    ASSERT_TRUE(status);
    form->show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    const auto clickLink = [&](const char *href) { clickBrowserLink(*viewer, QLatin1String(href)); };
    clickLink("mailto:jan@x.pl");
    // The click reaches the window through the event loop, so the result is waited for rather than
    // checked at once.
    ZV_TRY_VERIFY(rec.shown);
    EXPECT_EQ(rec.to, QStringLiteral("Jan Kowalski <jan@x.pl>"));
    // A link that shows its own address names nobody.
    rec = RecordedEditor();
    // Without the reset above, the flag would still be set from the first click and the wait below
    // would end before the second composer had been recorded.
    clickLink("mailto:ewa@x.pl");
    ZV_TRY_VERIFY(rec.shown);
    EXPECT_EQ(rec.to, QStringLiteral("ewa@x.pl"));
    EXPECT_TRUE(policy.written.isEmpty());
}

TEST_F(MsgViewFormTest, UnsubscribeBarAsksThenOpensTheWebTarget)
{
    // The header offers a mail address first and a web address second; the web address is the one
    // expected to be opened.
    auto form =
        open(stored(0, QStringLiteral("List-Unsubscribe: <mailto:w@x.pl>, <https://x.pl/wypisz>\r\n")));
    QLabel *bar = form->findChild<QLabel *>(QStringLiteral("UnsubscribeFrame"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    id.script->pushAnswer(Button::Yes);
    bool cancel = false;
    // This address is a command to the window, not a page to load. HandleLink() recognises it,
    // asks, and on Yes opens the target from the header.
    form->HandleLink(QStringLiteral("http://127.0.0.1/Unsubscribe"), cancel);
    EXPECT_EQ(policy.opened, QStringList{"https://x.pl/wypisz"});
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(MsgViewFormTest, MessageFileHasNoStoredCommandsAndSavesPicturesOnlyOfItsOwn)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.eml"));
    // The attachment's name tries to climb two folders up, which the folder check below depends
    // on.
    writeFile(
        file,
        "From: Ala <ala@x.pl>\r\nTo: ja@moja.pl\r\nSubject: Plik\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "Tekst\r\n--b\r\nContent-Type: image/png\r\nContent-Disposition: attachment; "
        "filename=\"../../obraz.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0K\r\n--b--\r\n");
    TMsgViewForm *raw = ViewMessageFile(*id.dm, file);
    ASSERT_TRUE(raw);
    // The function returns a bare pointer; the test takes ownership and at once stops the window
    // from deleting itself on close.
    std::unique_ptr<TMsgViewForm> form(raw);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    // Zero means there is no stored row behind the window, and the commands that need one are
    // therefore disabled.
    EXPECT_EQ(form->MessageId(), 0);
    for (QAction *a :
         {form->PreviousMsg, form->NextMsg, form->DeleteMsg, form->SpamSwitch, form->DeleteAttachment})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    ASSERT_EQ(list(*form)->count(), 1);
    const TAttachmentItem item = form->AllAttachments().first();
    // absolutePath() drops the last component. The work folder ends with a slash, so for it the
    // result is the folder itself and not its parent.
    EXPECT_EQ(QFileInfo(item.Path).absolutePath(), QFileInfo(form->Message().WorkFolder()).absolutePath());
    EXPECT_FALSE(QFileInfo(item.Path).permissions() & QFileDevice::ExeOwner);

    const QString target = dir.filePath(QStringLiteral("zapisany.png"));
    // A picture is saved only when its address points to a file of this message. A refusal returns
    // false and leaves no target file behind.
    EXPECT_TRUE(form->SavePicture(QUrl::fromLocalFile(item.Path).toString(), target));
    EXPECT_FALSE(form->SavePicture(QStringLiteral("file:///etc/passwd"), dir.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x"))));
}

TEST_F(MsgViewFormTest, EncodingChoiceKeepsItsOwnSpelling)
{
    auto form = open(stored(0));
    EXPECT_EQ(form->DisplayCharset(), QStringLiteral("iso-8859-2"));
    // The charset is the part of the menu caption in parentheses. It replaces the stored
    // lower-case name even though both mean the same encoding, and the comparison here is
    // case-sensitive.
    form->EncodingItemClick(QStringLiteral("Środkowoeuropejski (ISO-8859-2)"));
    EXPECT_EQ(form->DisplayCharset(), QStringLiteral("ISO-8859-2"));
    EXPECT_TRUE(form->BodyHtml().contains(QStringLiteral("charset=ISO-8859-2")));
}

TEST_F(MsgViewFormTest, SaveAllAsksPerExistingFileAndNeverMakesProgramsExecutable)
{
    auto form = open(stored(2));
    QTemporaryDir out;
    // A file with the name of the first part is already there, so saving has to ask about that one
    // and not about the second.
    writeFile(out.filePath(QStringLiteral("p0.txt")), "stary");
    const auto savedFolder = AttachmentDialogs().ChooseFolder;
    // The dialogs are global and TearDown does not reset them, so the test puts the original back
    // once it is done with the folder.
    AttachmentDialogs().ChooseFolder = [&](QWidget *, const QString &) { return out.path(); };
    // Cancel applies to the one file asked about: the old contents stay, and the next part is
    // still saved.
    id.script->pushAnswer(Button::Cancel);
    QString last;
    SaveAllAttachments(form.get(), form->AllAttachments(), last);
    QFile kept(out.filePath(QStringLiteral("p0.txt")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("stary"));
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("p1.txt"))));
    // The chosen folder is passed back through the last argument, with a closing slash.
    EXPECT_EQ(last, out.path() + u'/');
    AttachmentDialogs().ChooseFolder = savedFolder;

    // Opening a desktop entry asks every time; No opens nothing.
    const QString entry = out.filePath(QStringLiteral("gra.desktop"));
    writeFile(entry, "[Desktop Entry]\nExec=sh -c 'touch /tmp/zv_pwned'\n");
    QStringList opened;
    auto saved = AttachmentDialogs().OpenFile;
    AttachmentDialogs().OpenFile = [&](const QString &p) { opened << p; };
    id.script->pushAnswer(Button::No);
    OpenAttachments(form.get(), {TAttachmentItem{0, QStringLiteral("gra.desktop"), entry}});
    EXPECT_TRUE(opened.isEmpty());
    // Each opening uses up one scripted answer, so a second one is needed for the same file.
    id.script->pushAnswer(Button::Yes);
    OpenAttachments(form.get(), {TAttachmentItem{0, QStringLiteral("gra.desktop"), entry}});
    EXPECT_EQ(opened, QStringList{entry});
    AttachmentDialogs().OpenFile = saved;
}

} // namespace

namespace {

class AutomaticReceiptTest : public MsgViewFormTest
{
protected:
    // Ties the message to a fresh account, which supplies the sender of the receipt, and sets the
    // address the receipt is asked for.
    qint64 requesting(const QString &receiptTo)
    {
        const int account = id.addAccount(QStringLiteral("Moje"), false, QStringLiteral("ja@moja.pl"));
        const qint64 m = stored(0);
        id.db().Execute(
            QStringLiteral("UPDATE mail_messages SET receipt_recipient=?, account_id=? WHERE mail_msg_id=?"),
            {receiptTo, account, m});
        id.db().InvalidateDataSets();
        return m;
    }
    // The number is stored partly in capitals while the tests ask in lower case, so the sender is
    // found only if the comparison ignores case.
    void knowSender()
    {
        id.db().Execute(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) "
                                       "VALUES (1, 'P', 3, 'NADAWCA@example.pl')"));
        id.db().InvalidateDataSets();
    }
    // Receipts waiting to be sent are counted as messages in folder 5, so a test expects 0 there
    // when nothing was queued.
    qint64 queued() { return id.count(QStringLiteral("mail_messages WHERE folder_id=5")); }
};

TEST_F(AutomaticReceiptTest, SentSilentlyOnlyToAKnownSendersOwnAddress)
{
    // With 2 the receipt is decided on while the message opens; with 1, used further down, the
    // window shows a bar and waits for a click.
    id.dm->Settings->SendReadReceipt = 2;
    int sendAll = 0;
    // Counts the requests to send instead of sending. The hook refers to a local variable and is
    // cleared in TearDown.
    MessageOpeningHooks().SendAllMessages = [&] { ++sendAll; };
    knowSender();
    const qint64 m = requesting(QStringLiteral("nadawca@example.pl"));
    auto form = open(m);
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(sendAll, 1);
    // The request is removed once it has been answered, so opening the message again finds nothing
    // to answer.
    EXPECT_TRUE(id.field(m, "receipt_recipient").isNull());
}

TEST_F(AutomaticReceiptTest, AskedForStrangersAndOtherAddresses)
{
    id.dm->Settings->SendReadReceipt = 2;
    // knowSender() is not called here, so even the first address, which is accepted in the test
    // above, has to be asked about.
    for (const QString &to : {QStringLiteral("nadawca@example.pl"), QStringLiteral("zbieracz@obcy.pl")}) {
        SCOPED_TRACE(to.toStdString());
        const qint64 m = requesting(to);
        TZvTable &list = id.dm->MailMessages;
        list.Open();
        list.Refresh();
        ASSERT_TRUE(list.Locate("mail_msg_id", m));
        // Repeats the steps of open() because the question comes during OpenStoredMessage(), and
        // ConfirmReceipt has to be in place before that.
        auto form = std::make_unique<TMsgViewForm>(*id.dm);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        QStringList asked;
        form->ConfirmReceipt = [&](const QString &address) {
            asked << address;
            return false;
        };
        form->FMessages = &list;
        form->FAttachments = &id.dm->Attachments;
        form->FRelatedParts = &id.dm->RelatedParts;
        form->OpenStoredMessage();
        EXPECT_EQ(asked, QStringList{to});
        EXPECT_EQ(queued(), 0);
        // Declining leaves the bar on display, so the receipt can still be sent by hand.
        EXPECT_TRUE(form->findChild<QLabel *>(QStringLiteral("ReadReceiptFrame"))->isVisible());
    }
}

TEST_F(AutomaticReceiptTest, AReceiptThatCannotBeQueuedIsReported)
{
    // The sender is known, so the missing account is what stops the receipt.
    knowSender();
    const qint64 m = requesting(QStringLiteral("nadawca@example.pl"));
    // The account the message came through is gone: no sender for the receipt.
    id.db().Execute(QStringLiteral("DELETE FROM accounts"));
    id.db().InvalidateDataSets();
    const QStringList told{QStringLiteral("Nie można wysłać potwierdzenia odczytu.")};

    id.dm->Settings->SendReadReceipt = 1;
    auto form = open(m);
    auto *bar = form->findChild<QLabel *>(QStringLiteral("ReadReceiptFrame"));
    ASSERT_TRUE(bar->isVisible());
    // Emits the signal a click on the bar's link would emit, so the window's own handler runs.
    emit bar->linkActivated(QStringLiteral("http://127.0.0.1/SendReadReceipt"));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(id.script->messages(), told);

    // Sent on display: told as well.
    id.script->clear();
    // Puts the request back, so that the second opening has one to answer whatever the first
    // attempt did with it.
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET receipt_recipient='nadawca@example.pl'"));
    id.db().InvalidateDataSets();
    id.dm->Settings->SendReadReceipt = 2;
    auto automatic = open(m);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(id.script->messages(), told);
}

} // namespace

namespace {

TEST_F(MsgViewFormTest, UnreadableFileShowsTheErrorAndNoWindow)
{
    // A failed opening returns null and reports the error through the message box, which the
    // script records.
    EXPECT_EQ(ViewMessageFile(*id.dm, QStringLiteral("/nie/ma/takiego.eml")), nullptr);
    EXPECT_EQ(id.script->messages(), QStringList{"W trakcie otwierania wiadomości wystąpił błąd."});
}

TEST_F(MsgViewFormTest, BlockedImagesBarUntilShownForThisMessageOnly)
{
    id.dm->Settings->BlockExtImages = 1;
    const qint64 a = stored(0, QStringLiteral("List-Unsubscribe: <https://x.pl/w>\r\n"));
    id.db().Execute(
        QStringLiteral("UPDATE mail_messages SET body=?, body_format='H' WHERE mail_msg_id=?"),
        {QStringLiteral("<html><body><img src=\"http://zdalny.pl/a.png\">Treść</body></html>"), a});
    const qint64 b = stored(0);
    id.db().Execute(
        QStringLiteral("UPDATE mail_messages SET body=?, body_format='H' WHERE mail_msg_id=?"),
        {QStringLiteral("<html><body><img src=\"http://zdalny.pl/b.png\">Inna</body></html>"), b});
    id.db().InvalidateDataSets();
    auto form = open(a);
    QLabel *bar = form->findChild<QLabel *>(QStringLiteral("BlockImagesFrame"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->text().contains(QStringLiteral("Zawsze pokazuj od tego nadawcy")));
    snapshot(*form, "msg_view_form_bars");
    bool cancel = false;
    // Another command address: it allows the pictures for the message on display and takes the bar
    // away.
    form->HandleLink(QStringLiteral("http://127.0.0.1/ShowImages"), cancel);
    EXPECT_TRUE(form->ImagesAllowed());
    EXPECT_FALSE(bar->isVisible());
    const qint64 before = id.dm->MailMessages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
    form->MoveToMessage(before == a ? 1 : -1);
    ASSERT_EQ(form->MessageId(), b);
    // The permission belongs to the message, not the window. Moving on resets it, so the second
    // message, which has a remote picture of its own, is blocked again.
    EXPECT_FALSE(form->ImagesAllowed());
    EXPECT_TRUE(bar->isVisible());
}

} // namespace

namespace {

TEST_F(MsgViewFormTest, SaveExtensionsFollowTheFilterAndSingleSavesKeepTheirType)
{
    auto form = open(stored(1));
    QTemporaryDir out;
    // The extension test is case-sensitive: ".TXT" under the HTML filter gets ".html".
    const QString html = form->SaveMessageAs(out.filePath(QStringLiteral("raport.TXT")), 4);
    // An extension that does not match is kept and the right one added after it. The return value
    // is the name really used, which the test then opens.
    EXPECT_EQ(html, out.filePath(QStringLiteral("raport.TXT.html")));
    QFile h(html);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    EXPECT_TRUE(h.readAll().contains("<HTML>"));
    // Filter 1 stands for a message file, and a name without an extension gets .eml.
    EXPECT_EQ(form->SaveMessageAs(out.filePath(QStringLiteral("kopia")), 1),
              out.filePath(QStringLiteral("kopia.eml")));
    QFile eml(out.filePath(QStringLiteral("kopia.eml")));
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    // A plain message file, as a reader opens it: no closing "." line.
    const QByteArray bytes = eml.readAll();
    EXPECT_TRUE(bytes.contains("Subject:"));
    EXPECT_FALSE(bytes.endsWith("\r\n.\r\n")) << bytes.constData();

    const auto saved = AttachmentDialogs().ChooseSaveFile;
    // Plays a user who types a name without an extension. The attachment's own .txt is added,
    // giving bez.txt.
    AttachmentDialogs().ChooseSaveFile = [&](QWidget *, const QString &) {
        return out.filePath(QStringLiteral("bez"));
    };
    QString last;
    SaveAttachments(form.get(), form->AllAttachments(), last);
    AttachmentDialogs().ChooseSaveFile = saved;
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("bez.txt"))));
    EXPECT_EQ(last, out.path() + u'/');
}

} // namespace

namespace {

// The decoder gives an enclosed message a part of its own ("0.msg"); either
// way the viewer lists one .msg file and a forward hands over that file.
TEST_F(MsgViewFormTest, EnclosedMessageIsListedAndForwardedAsOneMsgFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("wrapped.eml"));
    // The enclosed message is the whole content here, with no multipart around it, so there is no
    // other part to list.
    writeFile(file, "From: Ala <ala@x.pl>\r\nSubject: Opakowana\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: message/rfc822\r\n\r\nFrom: b@x.pl\r\nSubject: W srodku\r\n\r\nTekst\r\n");
    std::unique_ptr<TMsgViewForm> form(ViewMessageFile(*id.dm, file));
    ASSERT_TRUE(form);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_EQ(list(*form)->count(), 1);
    const QString caption = form->AllAttachments().first().Caption;
    EXPECT_TRUE(caption.endsWith(QLatin1String(".msg"))) << caption.toStdString();
    EXPECT_TRUE(QFile::exists(form->AllAttachments().first().Path));

    QTemporaryDir work;
    QStringList attached;
    // A composer that records only the names of attached files. The other calls are empty because
    // the forward makes no difference to them here.
    struct Keep : TMessageEditorSeam
    {
        QStringList *files = nullptr;
        QString folder;
        void AddToAddresses(TIdEMailAddressList &) override {}
        void AddCcAddresses(TIdEMailAddressList &) override {}
        void AddBccAddresses(TIdEMailAddressList &) override {}
        void SetReplyReferences(const QString &, const QString &, const QString &) override {}
        void SetThreadHeaders(const QString &, const QString &) override {}
        void SetSubjectText(const QString &) override {}
        QString WorkFolder() const override { return folder; }
        void AddAttachmentFile(const QString &f, const QString &) override { *files << f; }
        void AddRelatedPart(const QString &, const QString &, const QString &) override {}
        void LoadContent(const QString &, const QStringList &, int, const QString &) override {}
        void Show() override {}
    };
    // Replaces the fixture's recording composer for the rest of this test; TearDown clears it.
    MessageOpeningHooks().CreateMessageEditor = [&](TDocDM &, TMailMsgType, int, int) {
        auto k = std::make_unique<Keep>();
        k->files = &attached;
        k->folder = work.path() + u'/';
        return k;
    };
    form->ForwardMsg->trigger();
    // The composer receives a bare name, not a path, so the file itself must already lie in the
    // composer's work folder under that name.
    EXPECT_EQ(attached, QStringList{caption});
    EXPECT_TRUE(QFile::exists(work.filePath(caption)));
}

} // namespace

// The viewer window opens attachments through the main window's opener, as
// the preview does: the attachment question comes first, for an attached
// message too.
TEST_F(MsgViewFormTest, AttachedMessageIsAskedAboutBeforeItOpens)
{
    auto form = open(stored(0));
    QTemporaryDir out;
    const QString eml = out.filePath(QStringLiteral("list.eml"));
    writeFile(eml, "Subject: x\r\n\r\nx\r\n");
    const TAttachmentDialogs savedDialogs = AttachmentDialogs();
    const TMessageWindowHooks savedHooks = MessageWindowHooks();
    InstallMessageWindows();
    QStringList log;
    bool answer = false;
    // The answer is captured by reference, so changing the variable between the two openings
    // changes the reply.
    MessageWindowHooks().ConfirmAttachment = [&] {
        log << QStringLiteral("question");
        return answer;
    };
    MessageWindowHooks().ViewMessageFile = [&](const QString &) { log << QStringLiteral("viewer"); };
    // Both routes to the viewer write the same word, so the test holds whichever one the opener
    // takes.
    MessageOpeningHooks().ViewMessageFile = [&](TDocDM &, const QString &) {
        log << QStringLiteral("viewer");
    };
    OpenAttachments(form.get(), {TAttachmentItem{0, QStringLiteral("list.eml"), eml}});
    answer = true;
    OpenAttachments(form.get(), {TAttachmentItem{0, QStringLiteral("list.eml"), eml}});
    AttachmentDialogs() = savedDialogs;
    MessageWindowHooks() = savedHooks;
    // The first opening is refused and logs only the question; the second logs the question and
    // then the viewer, which gives three entries in this order.
    EXPECT_EQ(log, (QStringList{"question", "question", "viewer"}));
}
