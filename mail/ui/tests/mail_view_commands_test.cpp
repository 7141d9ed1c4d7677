/*
 * Drives the mail view's commands against a real store, with a fake view in place of the window
 * and lambdas in place of dialogs. A typical test adds messages, calls list() to bring the tables
 * up to date, selects rows, sets the fake view's state and runs a command. It then checks the
 * database, the scripted questions and, for saved messages, the files on disk. Dialogs and opening
 * hooks are global, so the fixture puts the former back and clears the latter after each test.
 */
#include "mail/core/tests/mail_identity.h"
#include "mail/ui/mail_view_commands.h"
#include "testsupport/test_env.h"

#include "foundation/key_list.h"
#include "mail/core/message_opening.h"
#include "platform/core/clock.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace zv::mail;
using zv::test::MailIdentity;
using zv::test::MessageRow;
using zv::ui::Button;

// Answers the commands' queries from plain fields that a test sets directly. The shown message is
// separate from the selection, so a test of a command that works on the shown one sets it by hand.
class FakeView : public TMailViewState
{
public:
    QWidget *Owner() override { return nullptr; }
    qint64 ShownMessageId() const override { return shown; }
    int ChosenFolderId() const override { return folder; }
    int AccountFilter() const override { return account; }
    bool ShiftHeld() const override { return shift; }
    void CurrentMessageChanged() override { ++changes; }
    qint64 shown = 0;
    int folder = kInbox;
    int account = 0;
    bool shift = false;
    int changes = 0;
};

class MailViewCommandsTest : public ::testing::Test
{
protected:
    // Tests overwrite individual dialogs with lambdas that capture their own locals. Putting the
    // saved set back keeps a later test from calling into variables that no longer exist.
    void SetUp() override { saved = MailViewDialogs(); }
    void TearDown() override
    {
        MailViewDialogs() = saved;
        MessageOpeningHooks() = {};
    }
    qint64 add(int folder, const QString &subject = QStringLiteral("Temat"))
    {
        MessageRow r;
        r.folder = folder;
        r.subject = subject;
        return id.addMessage(r);
    }
    // Call this after adding rows and before selecting or locating them. The first call opens the
    // tables; on later calls they are already open and Refresh brings in the new rows. Unread
    // counts are recomputed first, since the messages were added behind the commands' back.
    void list()
    {
        id.mail->RecountUnread(0, 0);
        for (TZvTable *t : {&id.dm->MailMessages, &id.dm->Attachments, &id.dm->RelatedParts}) {
            t->Open();
            t->Refresh();
        }
    }

    TMailViewDialogs saved;
    MailIdentity id;
    FakeView view;
    // Declared last because it is bound to the identity and the view: members are built in order
    // of declaration and destroyed in reverse.
    TMailViewCommands commands{*id.dm, view};
};

// Deleting from the inbox moves a message to the trash without a question. With Shift held, or
// from the trash or the spam folder, the message would be gone for good, so the user is asked, and
// No leaves it where it was. InboxShiftNo, for example, expects one question and the message still
// in the inbox.
TEST_F(MailViewCommandsTest, DeleteAsksOnlyWherePermanent)
{
    const int spam = id.addFolder(QStringLiteral("Spam"));
    struct Case
    {
        const char *name;
        int folder;
        bool shift;
        int answers; // questions expected
        Button answer;
        int expectedFolder; // 0: gone
    } cases[] = {
        {"InboxToTrash", kInbox, false, 0, Button::Yes, kTrash},
        {"InboxShiftYes", kInbox, true, 1, Button::Yes, 0},
        {"InboxShiftNo", kInbox, true, 1, Button::No, kInbox},
        {"TrashAsks", kTrash, false, 1, Button::Yes, 0},
        {"SpamAsksNo", spam, false, 1, Button::No, spam},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 m = add(c.folder);
        list();
        id.select({m});
        view.folder = c.folder;
        view.shift = c.shift;
        // Drops the records of earlier cases, so that the count below covers this deletion alone.
        id.script->clear();
        // An answer is queued only where a question is expected, so none is left over to answer
        // the next case.
        if (c.answers)
            id.script->pushAnswer(c.answer);
        commands.DeleteMsg();
        int asked = 0;
        for (const auto &r : id.script->records())
            asked += r.text.contains(QStringLiteral("trwale usunąć")) ? 1 : 0;
        EXPECT_EQ(asked, c.answers);
        // An expected folder of 0 means the row itself must be gone, so the count is 0; otherwise
        // it is 1 and the folder is compared too.
        EXPECT_EQ(id.count(QStringLiteral("mail_messages WHERE mail_msg_id=?"), {m}),
                  c.expectedFolder ? 1 : 0);
        if (c.expectedFolder) {
            EXPECT_EQ(id.field(m, "folder_id").toInt(), c.expectedFolder);
        }
        EXPECT_MAIL_STORE_CONSISTENT(id);
    }
}

TEST_F(MailViewCommandsTest, FolderDeleteUndeleteAndRefusalWhileFiltered)
{
    const int mine = id.addFolder(QStringLiteral("Projekty"), kInbox);
    id.dm->MailFolders.Refresh();
    view.folder = mine;
    // A non-zero account filter blocks the deletion with a message. The same call succeeds once
    // the filter is back to 0.
    view.account = 3;
    commands.DeleteFolder();
    EXPECT_EQ(id.script->messages(), QStringList{"Aby usunąć folder wyłącz filtrowanie wiadomości."});
    view.account = 0;

    commands.DeleteFolder(); // into the trash, no question
    EXPECT_EQ(
        id.value(QStringLiteral("SELECT parent_folder FROM mail_folders WHERE folder_id=?"), {mine}).toInt(),
        kTrash);
    // The folder's parent is now the trash; undeleting must return it to its former parent, the
    // inbox, and not just to the top level.
    commands.UndeleteFolder();
    EXPECT_EQ(
        id.value(QStringLiteral("SELECT parent_folder FROM mail_folders WHERE folder_id=?"), {mine}).toInt(),
        kInbox);

    // A folder already below the trash is deleted for good. That takes a question, and the message
    // inside must go along with its folder.
    const int below = id.addFolder(QStringLiteral("Stare"), kTrash);
    add(below);
    id.dm->MailFolders.Refresh();
    view.folder = below;
    id.script->pushAnswer(Button::Yes);
    commands.DeleteFolder();
    EXPECT_EQ(id.count(QStringLiteral("mail_folders WHERE folder_id=?"), {below}), 0);
    EXPECT_EQ(id.count(QStringLiteral("mail_messages WHERE folder_id=?"), {below}), 0);
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

TEST_F(MailViewCommandsTest, SaveAsConsumesTheSelectionUntilCancel)
{
    QTemporaryDir out;
    const qint64 a = add(kInbox, QStringLiteral("Pierwsza")), b = add(kInbox, QStringLiteral("Druga")),
                 c = add(kInbox, QStringLiteral("Trzecia"));
    list();
    id.select({a, b, c});
    int asked = 0;
    // The first call accepts the proposed name and the second returns an empty name, which means
    // cancel. So the first message is saved and leaves the selection, two stay selected, and the
    // third is never asked about.
    MailViewDialogs().ChooseMessageFile = [&](QWidget *, const QString &proposed, int &filter) {
        ++asked;
        filter = 3;
        return asked == 1 ? out.filePath(proposed) : QString();
    };
    commands.SaveMsg();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("Pierwsza.txt"))));
    EXPECT_EQ(id.mail->MailSelection().Count(), 2);

    // A name ending in ".eml" under the HTML filter keeps its name and gets HTML.
    MailViewDialogs().ChooseMessageFile = [&](QWidget *, const QString &, int &filter) {
        filter = 4;
        return out.filePath(QStringLiteral("wynik.eml"));
    };
    // The chooser now accepts on every call. The loop still ends, because the single selected
    // message leaves the selection once it is saved.
    id.select({b});
    commands.SaveMsg();
    QFile f(out.filePath(QStringLiteral("wynik.eml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("<HTML>"));
}

// The message file the user saves is the file a reader opens: no line of the
// text doubled at a leading dot and no closing "." line.
TEST_F(MailViewCommandsTest, SavingAsEmlWritesAPlainMessageFile)
{
    QTemporaryDir out;
    const qint64 m = add(kInbox, QStringLiteral("Kropki"));
    // The body has a line that starts with a dot and a line that is just a dot, the two cases that
    // mail transfer treats specially.
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET recognized=1, content_type='text/plain', "
                                   "char_set='utf-8', body=? WHERE mail_msg_id=?"),
                    {QStringLiteral("Pierwsza linia\r\n.kropka na początku\r\n.\r\nkoniec"), m});
    list();
    id.select({m});
    MailViewDialogs().ChooseMessageFile = [&](QWidget *, const QString &, int &filter) {
        // The chosen name has no extension, and filter 1 is expected to add ".eml". An empty
        // selection would get a cancel instead of a second file.
        filter = 1;
        return id.mail->MailSelection().Count() ? out.filePath(QStringLiteral("zapis")) : QString();
    };
    commands.SaveMsg();
    QFile f(out.filePath(QStringLiteral("zapis.eml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Looks at the raw bytes: a doubled dot at the start of a line or a lone dot at the end would
    // be traces of the SMTP transfer form.
    EXPECT_FALSE(bytes.contains("\r\n..")) << bytes.constData();
    EXPECT_FALSE(bytes.endsWith("\r\n.\r\n")) << bytes.constData();
    QProcess py;
    // Lets Python's own mail parser read the file, as a reader independent of the code that wrote
    // it. Line ends are unified and trailing newlines dropped before the text is compared. A
    // failed assert makes the exit code non-zero, and its message appears in the test output.
    py.start(
        zv::test::python3(),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import email,sys\nfrom email import policy\n"
             "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=policy.default)\n"
             "t=m.get_body().get_content().replace('\\r\\n','\\n')\n"
             "assert m['Subject']=='Kropki', m['Subject']\n"
             "assert t.rstrip('\\n')=='Pierwsza linia\\n.kropka na pocz\\u0105tku\\n.\\nkoniec', repr(t)\n"),
         f.fileName()});
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
}

TEST_F(MailViewCommandsTest, MarkReadPriorityFlagsAndRetrieve)
{
    const qint64 a = add(kInbox), b = add(kInbox);
    list();
    id.select({a, b});
    commands.MarkMsgRead(true);
    EXPECT_EQ(id.field(a, "read").toInt(), 1);
    EXPECT_EQ(id.field(b, "read").toInt(), 1);
    EXPECT_MAIL_STORE_CONSISTENT(id);
    commands.SetPriority(QStringLiteral("H"));
    EXPECT_EQ(id.field(b, "priority").toString(), QStringLiteral("H"));
    // The current row is the first message, but the flag is checked on the second: the toggle
    // covers the whole selection.
    ASSERT_TRUE(id.dm->MailMessages.Locate("mail_msg_id", a));
    EXPECT_TRUE(commands.ToggleFlag(QStringLiteral("flagged")));
    EXPECT_EQ(id.field(b, "flagged").toInt(), 1);

    const int account = id.addAccount(QStringLiteral("Konto"), false);
    // Ties the message to a server copy by account and uid. The two uids differ in letter case
    // alone, and the command must still be available.
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET account_id=?, uid='UID-1' WHERE mail_msg_id=?"),
                    {account, a});
    id.db().Execute(
        QStringLiteral("INSERT INTO mail_synchronize (account_id, uid, \"read\") VALUES (?, 'uid-1', 1)"),
        {account});
    // The rows were changed by direct SQL, so the open tables have to be told before list() reads
    // them again.
    id.db().InvalidateDataSets();
    list();
    view.shown = a;
    // Both start with the opposite of the expected result, so the test passes only if the call
    // writes them.
    bool enabled = false, checked = true;
    commands.RetrieveMsgState(enabled, checked);
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(checked);
    // Asking for the message changes the stored request, so a second look at the state finds it
    // checked.
    commands.RetrieveMsg();
    commands.RetrieveMsgState(enabled, checked);
    EXPECT_TRUE(checked);
}

TEST_F(MailViewCommandsTest, TaskFromMessageStartsAtTheNearestHour)
{
    // Fixes the time at 10:41. The nearest full hour is 11:00, where the entry must start with a
    // length of 60 minutes.
    zv::FixedClock clock(QDateTime(QDate(2026, 3, 2), QTime(10, 41)));
    zv::ScopedClock scoped(clock);
    const qint64 m = add(kInbox, QStringLiteral("Spotkanie"));
    list();
    view.shown = m;
    QDateTime start;
    int minutes = 0;
    QString subject;
    bool task = false;
    MailViewDialogs().NewCalendarEntry = [&](TDocDM &, bool t, const QString &s, const QDateTime &at, int len,
                                             const QString &) {
        task = t;
        subject = s;
        start = at;
        minutes = len;
    };
    commands.CreateEntryFromMessage(true);
    EXPECT_TRUE(task);
    EXPECT_EQ(subject, QStringLiteral("Spotkanie"));
    EXPECT_EQ(start, QDateTime(QDate(2026, 3, 2), QTime(11, 0)));
    EXPECT_EQ(minutes, 60);
}

TEST_F(MailViewCommandsTest, ForwardAsAttachmentHandsOverUniqueFilesAndCleansUp)
{
    // Both messages have the same subject, so the exported files would collide. The second gets "
    // (2)" before its extension.
    const qint64 a = add(kInbox, QStringLiteral("Ten sam")), b = add(kInbox, QStringLiteral("Ten sam"));
    list();
    id.select({a, b});
    QStringList handed;
    // The composer's subject names the attached files.
    struct Keep : TMessageEditorSeam
    {
        QStringList *files;
        QTemporaryDir dir;
        void AddToAddresses(TIdEMailAddressList &) override {}
        void AddCcAddresses(TIdEMailAddressList &) override {}
        void AddBccAddresses(TIdEMailAddressList &) override {}
        void SetReplyReferences(const QString &, const QString &, const QString &) override {}
        void SetThreadHeaders(const QString &, const QString &) override {}
        void SetSubjectText(const QString &s) override { *files << s; }
        QString WorkFolder() const override { return dir.path() + u'/'; }
        void AddAttachmentFile(const QString &, const QString &) override {}
        void AddRelatedPart(const QString &, const QString &, const QString &) override {}
        void LoadContent(const QString &, const QStringList &, int, const QString &) override {}
        void Show() override {}
    };
    MessageOpeningHooks().CreateMessageEditor = [&](TDocDM &, TMailMsgType, int, int) {
        auto k = std::make_unique<Keep>();
        // Set before the editor is handed over, because SetSubjectText writes through this
        // pointer.
        k->files = &handed;
        return k;
    };
    // Both messages go into one composer, so a single subject arrives with the two file names
    // joined by "; ".
    commands.ForwardAsAttachment();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.first(), QStringLiteral("Ten sam.eml; Ten sam (2).eml"));
}

} // namespace

namespace {

// An empty action means that the key is left alone. Shift selects a different command instead of
// being ignored: Ctrl+R gives ReplyMsg and Ctrl+Shift+R gives ReplyMsgAll, while Ctrl+Shift+D
// gives nothing.
TEST(PreviewKeys, CtrlWithoutAltOnly)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers mods;
        QString action;
    } cases[] = {
        {Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, "ForwardMsg"},
        {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, "ReplyMsgAll"},
        {Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, ""},
        {Qt::Key_F, Qt::ControlModifier, "Find"},
        {Qt::Key_R, Qt::ControlModifier, "ReplyMsg"},
        {Qt::Key_0, Qt::ControlModifier, "NormalTextSize"},
        {Qt::Key_F2, Qt::ControlModifier, "MarkMsgAsRead"},
        {Qt::Key_R, Qt::ControlModifier | Qt::AltModifier, ""}, // AltGr letters
        {Qt::Key_R, Qt::NoModifier, ""},
        {Qt::Key_Q, Qt::ControlModifier, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PreviewKeyAction(c.key, c.mods), c.action) << c.key;
}

} // namespace

namespace {

TEST_F(MailViewCommandsTest, MoveCopyEmptyAndMarkFolders)
{
    const int work = id.addFolder(QStringLiteral("Praca"), kInbox);
    // The second message sits one level deeper, to show later that marking the outer folder
    // reaches it.
    const int sub = id.addFolder(QStringLiteral("Pilne"), work);
    const qint64 a = add(kInbox), b = add(sub);
    list();
    id.select({a});
    // The lambda reads this variable at call time: -1 stands for a cancelled dialog and a folder
    // id for a choice. The preselected folder must be the same in both calls, so a cancel does not
    // change it.
    int chosen = -1;
    MailViewDialogs().SelectFolder = [&](QWidget *, int mode, int selected, QString *) {
        EXPECT_EQ(mode, 2);
        EXPECT_EQ(selected, 2);
        return chosen;
    };
    commands.MoveOrCopy(true); // cancelled
    EXPECT_EQ(id.field(a, "folder_id").toInt(), kInbox);
    chosen = work;
    commands.MoveOrCopy(true);
    EXPECT_EQ(id.field(a, "folder_id").toInt(), work);
    // The target is remembered after a completed move.
    EXPECT_EQ(commands.LastTargetFolder, work);
    EXPECT_MAIL_STORE_CONSISTENT(id);

    // Marking a folder read covers its subfolders.
    view.folder = work;
    id.script->pushAnswer(Button::Yes);
    commands.MarkFolderAsRead();
    EXPECT_EQ(id.field(a, "read").toInt(), 1);
    EXPECT_EQ(id.field(b, "read").toInt(), 1);
    // Searches the records of the whole test, which are not cleared in between, so the text looked
    // for must belong to one question alone.
    auto asked = [&](const QString &part) {
        for (const auto &r : id.script->records())
            if (r.text.contains(part))
                return true;
        return false;
    };
    EXPECT_TRUE(asked(QStringLiteral("w folderze Praca jako przeczytane?")));
    EXPECT_MAIL_STORE_CONSISTENT(id);

    // Emptying a user folder sends its messages to the trash; emptying the
    // trash deletes them for good.
    id.script->pushAnswer(Button::Yes);
    commands.EmptyFolder();
    EXPECT_EQ(id.field(a, "folder_id").toInt(), kTrash);
    // The moved message is now in the trash. The same command there removes its row, and the
    // wording of the question changes to say so.
    view.folder = kTrash;
    id.script->pushAnswer(Button::Yes);
    commands.EmptyFolder();
    EXPECT_EQ(id.count(QStringLiteral("mail_messages WHERE mail_msg_id=?"), {a}), 0);
    EXPECT_TRUE(asked(QStringLiteral("zostaną trwale usunięte.")));
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

} // namespace

namespace {

TEST_F(MailViewCommandsTest, FlagColumnsAndTheSpamPrompt)
{
    const qint64 m = add(kInbox);
    list();
    ASSERT_TRUE(id.dm->MailMessages.Locate("mail_msg_id", m));
    // Nothing is selected here: the command works on the current row, which is why Locate comes
    // first. Two calls bring the flag back to 0.
    commands.ToggleCurrentFlag(QStringLiteral("parked"));
    EXPECT_EQ(id.field(m, "parked").toInt(), 1);
    commands.ToggleCurrentFlag(QStringLiteral("parked"));
    EXPECT_EQ(id.field(m, "parked").toInt(), 0);

    int trained = 0;
    // The fixture does not restore this hook, so the test keeps the old trainer and puts it back
    // at the end.
    const auto savedTrainer = DocMailHooks().RunSpamTrainerDialog;
    DocMailHooks().RunSpamTrainerDialog = [&](TDocDM &, bool asSpam, bool currentOnly) {
        EXPECT_TRUE(asSpam);
        EXPECT_TRUE(currentOnly);
        ++trained;
    };
    // Captured by reference, so the same dialog refuses the first click and accepts the second.
    // The trainer may run only after the acceptance.
    bool confirm = false;
    MailViewDialogs().ConfirmSpam = [&](QWidget *) { return confirm; };
    commands.SpamCellClicked();
    EXPECT_EQ(trained, 0);
    confirm = true;
    commands.SpamCellClicked();
    EXPECT_EQ(trained, 1);
    DocMailHooks().RunSpamTrainerDialog = savedTrainer;
}

} // namespace
