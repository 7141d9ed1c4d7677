/*
 * Carries out the mail view's commands on messages and folders, and decides what a clicked link or
 * a pressed key in the preview leads to. A message command works on the previewed message, which
 * LocatePreviewedMessage first makes the current row of FDM.MailMessages, on the keys held in
 * MailSelection(), or directly on the current row. The view is reached through FView, while
 * dialogs come from the one shared table of MailViewDialogs(), whose entries are tested before
 * they are called. Changes to stored mail go mainly through FMail, and the open tables are
 * refreshed afterwards so that the lists show them.
 */
#include "mail/ui/mail_view_commands.h"

#include "datastore/doc_dm.h"
#include "foundation/file_utils.h"
#include "foundation/key_list.h"
#include "foundation/text_utils.h"
#include "mail/core/doc_mail.h"
#include "mail/core/mail_handover.h"
#include "mail/core/message_link_policy.h"
#include "mail/core/message_opening.h"
#include "mail/ui/logging.h"
#include "mail/ui/new_message.h"
#include "platform/core/clock.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/info_dialogs.h"
#include "services/html/ie_viewer.h"
#include "services/mime/email_address.h"
#include "services/mime/mail_strings.h"
#include "services/mime/msg_body.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

using namespace zv::mail;

bool TMailViewState::ShiftHeld() const { return QApplication::keyboardModifiers() & Qt::ShiftModifier; }

namespace {

// "SaveMsgDlg" of the mail view.
QString chooseMessageFile(QWidget *owner, const QString &proposed, int &filter)
{
    // The order matters: the position of the chosen filter, counted from 1, goes back to SaveMsg,
    // which picks both the extension and the file format by it. A new filter has to be added in
    // both places.
    const QStringList filters = {QStringLiteral("Poczta (*.eml)"), QStringLiteral("Poczta (*.msg)"),
                                 QStringLiteral("Pliki tekstowe (*.txt)"),
                                 QStringLiteral("Pliki HTML (*.html *.htm)")};
    QFileDialog dlg(owner, QStringLiteral("Zapisz wiadomość"));
    dlg.setObjectName(QStringLiteral("SaveMsgDlg"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilters(filters);
    dlg.selectFile(proposed);
    // An empty string means that the user gave up; filter then keeps the value the caller gave it.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    filter = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().first();
}

// "AttachFileDlg" of the mail view.
QStringList chooseFilesToAttach(QWidget *owner)
{
    return QFileDialog::getOpenFileNames(owner, QStringLiteral("Dołącz plik"), QString(),
                                         QStringLiteral("*.*"));
}

} // namespace

// The table is built once, on the first call, and handed out by reference, so a change to an entry
// is seen by every later caller. Only three entries are filled in here; the commands therefore
// test an entry first and do nothing, or go on without the question, when it is empty.
TMailViewDialogs &MailViewDialogs()
{
    static TMailViewDialogs d = [] {
        TMailViewDialogs dialogs;
        dialogs.ChooseMessageFile = chooseMessageFile;
        dialogs.ChooseFilesToAttach = chooseFilesToAttach;
        dialogs.ConfirmSpam = [](QWidget *owner) {
            // The answer is yes without asking when the dialog cannot be created or when it is no
            // longer to be shown; otherwise it is what the user chooses.
            const auto dlg = CreateInfoDialog(QStringLiteral("SpamPromptDlg"), nullptr, owner);
            return !dlg || !dlg->GetShowNextTime() || dlg->Execute();
        };
        return dialogs;
    }();
    return d;
}

namespace {

// Reads the data set's current row, so the caller must have placed the cursor on the right record
// before.
QString S(TZvDataSet &ds, const char *name) { return ds.FieldByName(QLatin1String(name)).AsString(); }

QString folderName(TDocDM &dm, int folderId) { return DocMail(dm).FolderName(folderId); }

// These folders are recognised by their exact name, not by an id. For them DeleteMsg and
// EmptyFolder remove messages for good instead of sending them to the trash.
bool isDustbinLike(const QString &name)
{
    return name == QLatin1String("Kwarantanna") || name == QLatin1String("Spam");
}

} // namespace

TMailViewCommands::TMailViewCommands(TDocDM &dm, TMailViewState &view)
    : FDM(dm), FMail(DocMail(dm)), FView(view)
{}

// ---------------------------------------------------------------------------
// Enabling

bool TMailViewCommands::HasSelection() const { return FMail.MailSelection().Count() > 0; }

// A value in delete_folder marks a row that can be restored; null means that it was not deleted.
// UndeleteFolderEnabled applies the same rule to folders.
bool TMailViewCommands::UndeleteVisible()
{
    TZvTable &m = FDM.MailMessages;
    return m.Active() && !m.IsEmpty() && !m.FieldByName(QStringLiteral("delete_folder")).IsNull();
}

// Folders with an id below kFirstUserFolder cannot be deleted; DeleteFolder checks the same limit
// before it moves a folder to the trash.
bool TMailViewCommands::DeleteFolderEnabled()
{
    TZvTable &f = FDM.MailFolders;
    return f.Active() && !f.IsEmpty() &&
           f.FieldByName(QStringLiteral("folder_id")).AsInteger() >= kFirstUserFolder;
}

bool TMailViewCommands::UndeleteFolderEnabled()
{
    TZvTable &f = FDM.MailFolders;
    return f.Active() && !f.IsEmpty() && !f.FieldByName(QStringLiteral("delete_folder")).IsNull();
}

bool TMailViewCommands::ConfigureAntiSpamVisible()
{
    return folderName(FDM, FView.ChosenFolderId()) == QLatin1String("Spam");
}

// Both results start as false and stay so when no message is previewed or when ServerCopyRead
// gives no answer. With an answer the action is enabled and checked for a copy not yet read: read
// = true gives enabled and unchecked, read = false gives enabled and checked.
void TMailViewCommands::RetrieveMsgState(bool &enabled, bool &checked)
{
    enabled = checked = false;
    if (!LocatePreviewedMessage())
        return;
    const std::optional<bool> read = FMail.ServerCopyRead(
        FDM.MailMessages.FieldByName(QStringLiteral("account_id")).AsInteger(), S(FDM.MailMessages, "uid"));
    if (read) {
        enabled = true;
        checked = !*read;
    }
}

// ---------------------------------------------------------------------------
// Messages

bool TMailViewCommands::LocatePreviewedMessage()
{
    // The preview may show a message other than the table's current row. On success this leaves
    // the cursor on the previewed message, which the callers rely on, as they read its fields from
    // FDM.MailMessages afterwards. An id of 0 stands for no message.
    TZvTable &m = FDM.MailMessages;
    const qint64 shown = FView.ShownMessageId();
    if (!shown || !m.Active() || m.IsEmpty())
        return false;
    // When the cursor is already there, the search is spared and the row does not change.
    if (m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt() == shown)
        return true;
    return m.Locate(QStringLiteral("mail_msg_id"), shown);
}

void TMailViewCommands::NewMsg() { NewMessage(FDM); }

// The files go into a new message; an empty choice, as after Cancel, opens nothing.
void TMailViewCommands::AttachFile()
{
    if (!MailViewDialogs().ChooseFilesToAttach)
        return;
    const QStringList files = MailViewDialogs().ChooseFilesToAttach(FView.Owner());
    if (!files.isEmpty())
        NewMessageWithFiles(FDM, files);
}

void TMailViewCommands::OpenMsg()
{
    if (!LocatePreviewedMessage())
        return;
    // State "E" sends the message to EditStoredMessage, any other state to the viewer.
    if (S(FDM.MailMessages, "state") == QLatin1String("E"))
        EditStoredMessage(FDM);
    else
        ViewCurrentMessage(FDM);
}

void TMailViewCommands::ReplyMsg(bool all)
{
    if (LocatePreviewedMessage())
        ReplyToMessage(FDM, all);
}

void TMailViewCommands::ForwardMsg()
{
    if (LocatePreviewedMessage())
        ForwardMessage(FDM);
}

// Each selected message is exported to a file in a temporary folder and the files are attached to
// a new message. Errors are logged and not passed on, so that the clean-up below runs in either
// case.
void TMailViewCommands::ForwardAsAttachment()
{
    if (!HasSelection())
        return;
    zv::ui::BusyCursor busy;
    const QString folder = CreateTempFolder(QStringLiteral("TMP"));
    QStringList files;
    try {
        // The list is filled through a reference, so names added before an exception are still
        // there to be deleted at the end.
        ExportSelectedMessages(FDM, folder, files);
        if (!files.isEmpty())
            NewMessageWithFiles(FDM, files);
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "forwarding as attachments failed:" << e.what();
    }
    // The composer copied them.
    for (const QString &f : std::as_const(files))
        QFile::remove(f);
    // rmdir removes only an empty folder, so the files have to be deleted first.
    QDir().rmdir(folder);
}

// Saves the selected messages one after another, asking for a name each time. The selection is the
// work list: a saved message leaves it, and after a cancelled dialog the rest stay selected.
void TMailViewCommands::SaveMsg()
{
    TKeyList &keys = FMail.MailSelection();
    while (keys.Count() > 0) {
        const qint32 key = keys.GetKey(0);
        // The search also makes the message the current row, from which the subject and later the
        // saved content are read. A key without a row is dropped; if it stayed, the loop would
        // meet it again at position 0 and never end.
        if (!FDM.MailMessages.Locate(QStringLiteral("mail_msg_id"), key)) {
            keys.RemoveKey(key);
            continue;
        }
        int filter = 1;
        const QString chosen =
            MailViewDialogs().ChooseMessageFile
                ? MailViewDialogs().ChooseMessageFile(
                      FView.Owner(), SanitizeFileName(S(FDM.MailMessages, "subject")), filter)
                : QString();
        if (chosen.isEmpty())
            break;
        // In the order of the filters in chooseMessageFile: filter 3 is extensions.at(2), ".txt".
        static const QStringList extensions = {QStringLiteral(".eml"), QStringLiteral(".msg"),
                                               QStringLiteral(".txt"), QStringLiteral(".html")};
        QString name = chosen;
        bool kept = false;
        // A name that already ends in one of the four extensions is kept, whichever filter is
        // chosen. So with filter 3 "raport" becomes "raport.txt", while "raport.eml" stays as it
        // is.
        for (const QString &e : extensions)
            kept = kept || name.endsWith(e);
        if (!kept && filter >= 1 && filter <= 4)
            name += extensions.at(filter - 1);
        QFile::remove(name);
        {
            zv::ui::BusyCursor busy;
            // The filter alone decides the format: up to 2 the message is written as MIME, 3 gives
            // plain text and 4 gives HTML.
            if (filter <= 2)
                SaveMessageAsMime(name);
            else
                SaveMessageAsText(name, filter == 4);
        }
        // Done only after the file is written: when saving throws, the message remains selected.
        keys.RemoveKey(key);
    }
    FDM.MailMessages.Refresh();
}

void TMailViewCommands::SaveMessageAsMime(const QString &fileName)
{
    SaveStoredMessageAsMime(FDM, FDM.MailMessages, FDM.Attachments, fileName);
}

// Builds a readable document from the current row of MailMessages, with sender, recipients, copies
// and subject, and writes it to the file. The caller must have located the message.
void TMailViewCommands::SaveMessageAsText(const QString &fileName, bool asHtml)
{
    TZvTable &m = FDM.MailMessages;
    TMsgBody body;
    body.Options = 0x12;
    body.SetSender(S(m, "from"));
    body.SetRecipients(S(m, "recipients"));
    body.CcText = S(m, "cc_list");
    body.BccText = S(m, "bcc_list");
    body.SetSubject(S(m, "subject"));
    // The body is used only when the message was recognised; otherwise a fixed notice takes its
    // place, under the same header fields.
    if (m.FieldByName(QStringLiteral("recognized")).AsBoolean()) {
        const QString cs = S(m, "char_set");
        body.OutputCharset = cs == QLatin1String("iso-8859-2") ? QStringLiteral("windows-1250") : cs;
        body.Source = TextToLines(S(m, "body"));
        // Format "P" is handled as plain text; any other value is taken as HTML source.
        body.HtmlSource = S(m, "body_format") == QLatin1String("P") ? 0 : 1;
    } else {
        body.OutputCharset = QStringLiteral("windows-1250");
        body.Source = {QStringLiteral("Wiadomość nie została rozpoznana.")};
        body.HtmlSource = 0;
    }
    asHtml ? body.BuildHtml() : body.BuildPlainText();
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw zv::Error(0, QStringLiteral("Nie można zapisać pliku %1.").arg(fileName));
    f.write(body.ResultLines.join(QStringLiteral("\r\n")).toUtf8());
}

// The view is told last, so that it works with the rows as they are after both refreshes. Tables
// that are not open are passed over, not opened.
void TMailViewCommands::refreshLists()
{
    if (FDM.MailFolders.Active())
        FDM.MailFolders.Refresh();
    if (FDM.MailMessages.Active())
        FDM.MailMessages.Refresh();
    FView.CurrentMessageChanged();
}

// Moves the selected messages to the trash, or deletes them for good when Shift is held or the
// chosen folder is the local root, the trash or one of the dustbin-like folders. Only the
// permanent deletion asks first, with No as the default.
void TMailViewCommands::DeleteMsg()
{
    const int folder = FView.ChosenFolderId();
    // Worked out before the question appears, because by the time it is answered the user has long
    // let go of Shift.
    const bool permanent = FView.ShiftHeld() || folder == kLocalFolders || folder == kTrash ||
                           isDustbinLike(folderName(FDM, folder));
    if (permanent && zv::ui::question(QStringLiteral("Czy chcesz trwale usunąć zaznaczone wiadomości?"),
                                      zv::ui::Button::Yes | zv::ui::Button::No, zv::ui::Button::No,
                                      zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    // The lists are refreshed also when the deletion fails, before the error shows.
    auto refresh = qScopeGuard([this] { refreshLists(); });
    FMail.DeleteSelectedMessages(!permanent);
}

void TMailViewCommands::UndeleteMsg()
{
    auto refresh = qScopeGuard([this] { refreshLists(); });
    FMail.UndeleteSelectedMessages();
}

void TMailViewCommands::MarkMsgRead(bool read)
{
    // Stopped first, so that a timer already running does not interfere with the state the user
    // now sets by hand.
    FView.StopReadTimer();
    TKeyList &keys = FMail.MailSelection();
    // One message goes through FMail's own method for it. Several are changed in one go by
    // SetFieldOnSelected, after which this method itself recounts the unread messages and
    // refreshes the lists.
    if (keys.Count() == 1) {
        read ? FMail.MarkMessageRead(keys.GetKey(0)) : FMail.MarkMessageUnread(keys.GetKey(0));
        return;
    }
    if (keys.Count() == 0)
        return;
    zv::ui::BusyCursor busy;
    FMail.SetFieldOnSelected(QStringLiteral("mail_messages"), QStringLiteral("mail_msg_id"),
                             QStringLiteral("read"), read, keys);
    TZvTable &f = FDM.MailFolders;
    // The recount covers the current folder and its parent; without a current folder row both ids
    // are given as 0.
    if (f.Active() && !f.IsEmpty())
        FMail.RecountUnread(f.FieldByName(QStringLiteral("folder_id")).AsInteger(),
                            f.FieldByName(QStringLiteral("parent_folder")).AsInteger());
    else
        FMail.RecountUnread(0, 0);
    if (f.Active())
        f.Refresh();
    if (FDM.MailMessages.Active())
        FDM.MailMessages.Refresh();
}

void TMailViewCommands::SetPriority(const QString &letter)
{
    zv::ui::BusyCursor busy;
    FMail.SetFieldOnSelected(QStringLiteral("mail_messages"), QStringLiteral("mail_msg_id"),
                             QStringLiteral("priority"), letter, FMail.MailSelection());
    if (FDM.MailMessages.Active())
        FDM.MailMessages.Refresh();
}

// The new value is the opposite of the current row's and goes to the whole selection, so the
// messages end up alike. With three selected and the current one flagged, all three lose the flag.
// Without a current row the value is true. It is returned even when nothing was selected and
// nothing changed.
bool TMailViewCommands::ToggleFlag(const QString &field)
{
    TZvTable &m = FDM.MailMessages;
    const bool value = !(m.Active() && !m.IsEmpty() && m.FieldByName(field).AsBoolean());
    if (HasSelection()) {
        FMail.SetFieldOnSelected(QStringLiteral("mail_messages"), QStringLiteral("mail_msg_id"), field, value,
                                 FMail.MailSelection());
        m.Refresh();
    }
    return value;
}

// The current row decides the direction for the trainer: if it is marked as spam the mark is taken
// back, otherwise it is set.
void TMailViewCommands::SpamMsg()
{
    TZvTable &m = FDM.MailMessages;
    const bool spam = m.Active() && !m.IsEmpty() && m.FieldByName(QStringLiteral("spam")).AsBoolean();
    FMail.RunSpamTrainer(!spam, false);
    FView.CurrentMessageChanged();
}

// Unlike ToggleFlag, this changes just the current row and leaves the selection out of account.
void TMailViewCommands::ToggleCurrentFlag(const QString &field)
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active() || m.IsEmpty())
        return;
    m.Edit();
    m.FieldByName(field).SetAsBoolean(!m.FieldByName(field).AsBoolean());
    m.Post();
}

void TMailViewCommands::SpamCellClicked()
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active() || m.IsEmpty())
        return;
    const bool spam = m.FieldByName(QStringLiteral("spam")).AsBoolean();
    // Only marking as spam is confirmed; taking the mark back goes ahead without a question.
    if (!spam && MailViewDialogs().ConfirmSpam && !MailViewDialogs().ConfirmSpam(FView.Owner()))
        return;
    FMail.RunSpamTrainer(!spam, true);
    FView.CurrentMessageChanged();
}

void TMailViewCommands::MoveOrCopy(bool move)
{
    if (!MailViewDialogs().SelectFolder)
        return;
    const int target = MailViewDialogs().SelectFolder(FView.Owner(), move ? 2 : 3, LastTargetFolder, nullptr);
    // A negative id means that no folder was chosen. The remembered target then stays as it was,
    // and the next move or copy proposes it again.
    if (target < 0)
        return;
    LastTargetFolder = target;
    if (move) {
        FMail.MoveSelectedMessages(target);
        FView.CurrentMessageChanged();
    } else {
        FMail.CopySelectedMessages(target);
    }
}

void TMailViewCommands::AddSender()
{
    if (!LocatePreviewedMessage() || !MailViewDialogs().AddToAddressBook)
        return;
    TZvTable &m = FDM.MailMessages;
    const int folder = m.FieldByName(QStringLiteral("folder_id")).AsInteger();
    QString text;
    // In drafts, the outbox and sent mail the sender is the user, so the first recipient is
    // offered to the address book instead. Without any recipient there is nothing to add.
    if (folder != kDrafts && folder != kOutbox && folder != kSent) {
        text = S(m, "from");
    } else {
        TIdEMailAddressList list;
        list.SetAddressText(S(m, "recipients"));
        if (list.Count() == 0)
            return;
        text = list.GetItem(0)->Text();
    }
    MailViewDialogs().AddToAddressBook(FView.Owner(), text);
}

void TMailViewCommands::MailCleanup()
{
    if (MailViewDialogs().MailCleanup)
        MailViewDialogs().MailCleanup(FView.Owner());
}

void TMailViewCommands::CreateFilter()
{
    if (LocatePreviewedMessage() && MailViewDialogs().NewMailFilter)
        MailViewDialogs().NewMailFilter(FView.Owner());
}

void TMailViewCommands::MsgSource()
{
    if (!LocatePreviewedMessage() || !MailViewDialogs().ShowMessageSource)
        return;
    QStringList lines = TextToLines(S(FDM.MailMessages, "headers"));
    // The empty line parts the headers from the body, as in a raw mail message.
    lines << QString() << TextToLines(S(FDM.MailMessages, "body"));
    MailViewDialogs().ShowMessageSource(FView.Owner(), lines);
}

void TMailViewCommands::FindFromSender()
{
    if (!LocatePreviewedMessage() || !MailViewDialogs().FindInSections)
        return;
    TIdEMailAddressItem item;
    item.SetText(S(FDM.MailMessages, "from"));
    // The sender's name is searched for when there is one, otherwise the address.
    MailViewDialogs().FindInSections(2, item.Name().isEmpty() ? item.Address() : item.Name());
}

void TMailViewCommands::CreateEntryFromMessage(bool task)
{
    if (!LocatePreviewedMessage() || !MailViewDialogs().NewCalendarEntry)
        return;
    TZvTable &m = FDM.MailMessages;
    TMsgBody body;
    body.Options = 0;
    body.Source = TextToLines(S(m, "body"));
    body.HtmlSource = S(m, "body_format") == QLatin1String("P") ? 0 : 1;
    body.BuildHtml();
    // The current time rounded to the nearest hour.
    QDateTime start = zv::now();
    // Minutes are cut off, then an hour is added from half past on: 14:20 gives 14:00 and 14:40
    // gives 15:00. As the hour is added to a date with time, 23:45 correctly becomes 0:00 of the
    // next day.
    start.setTime(QTime(start.time().hour(), 0));
    if (zv::now().time().minute() >= 30)
        start = start.addSecs(3600);
    MailViewDialogs().NewCalendarEntry(FDM, task, S(m, "subject"), start, 60, body.ResultLines.join(u'\n'));
}

void TMailViewCommands::RetrieveMsg()
{
    if (!LocatePreviewedMessage())
        return;
    // The account and the uid together name the copy on the server; RetrieveMsgState asks about
    // its state by the same pair.
    FMail.ToggleServerCopyRead(FDM.MailMessages.FieldByName(QStringLiteral("account_id")).AsInteger(),
                               S(FDM.MailMessages, "uid"));
}

// ---------------------------------------------------------------------------
// Folders

bool TMailViewCommands::locateFolder(int folderId)
{
    TZvTable &f = FDM.MailFolders;
    // Locate needs an open table, so a closed one is opened here and the callers need not check.
    if (!f.Active())
        f.Open();
    return f.Locate(QStringLiteral("folder_id"), folderId);
}

void TMailViewCommands::NewFolder()
{
    if (!MailViewDialogs().SelectFolder)
        return;
    QString name;
    // SelectFolder returns the parent's id and writes the new folder's name through the pointer. A
    // negative id or a blank name ends the command.
    const int parent = MailViewDialogs().SelectFolder(FView.Owner(), 0, FView.ChosenFolderId(), &name);
    if (parent < 0 || name.trimmed().isEmpty())
        return;
    FMail.CreateFolder(name.trimmed(), parent);
    if (FDM.MailFolders.Active())
        FDM.MailFolders.Refresh();
}

// A folder already under the trash is deleted for good with its subfolders, after a question. A
// user folder elsewhere is moved to the trash without one, and other folders are left alone.
void TMailViewCommands::DeleteFolder()
{
    if (FView.AccountFilter() != 0) {
        zv::ui::messageBox(QStringLiteral("Aby usunąć folder wyłącz filtrowanie wiadomości."),
                           zv::ui::Icon::Error);
        return;
    }
    const int folder = FView.ChosenFolderId();
    // The cursor has to stand on the folder, because DeleteFolderTree gets the table and no id.
    if (!locateFolder(folder))
        return;
    if (FMail.IsFolderDescendant(folder, kTrash)) {
        if (zv::ui::question(QStringLiteral("Czy chcesz trwale usunąć zaznaczony folder?"),
                             zv::ui::Button::Yes | zv::ui::Button::No, zv::ui::Button::No,
                             zv::ui::Icon::Warning) != zv::ui::Button::Yes)
            return;
        // The tree is detached while the rows under it disappear. The guard attaches it again even
        // when the deletion throws, and first moves the cursor to the trash, since the deleted
        // folder's row is gone.
        FView.AttachFolderTree(false);
        auto attach = qScopeGuard([this] {
            locateFolder(kTrash);
            FView.AttachFolderTree(true);
        });
        FMail.DeleteFolderTree(FDM.MailFolders);
    } else if (folder >= kFirstUserFolder) {
        FMail.MoveFolderToTrash(folder);
        FDM.MailFolders.Refresh();
    }
}

void TMailViewCommands::UndeleteFolder()
{
    const int folder = FView.ChosenFolderId();
    FMail.RestoreFolder(folder);
    if (FDM.MailFolders.Active())
        FDM.MailFolders.Refresh();
}

void TMailViewCommands::EmptyFolder()
{
    const int folder = FView.ChosenFolderId();
    locateFolder(folder);
    QString text;
    bool toTrash = true;
    if (folder == kLocalFolders) {
        // Emptying every folder sends everything to the trash; it can be undone there.
        text = QStringLiteral("Czy na pewno chcesz opróżnić wszystkie foldery?\n\rOperacja ta NIEODWRACALNIE "
                              "usunie wszystkie wiadomości.");
    } else if (folder == kTrash || FMail.IsFolderDescendant(folder, kTrash) ||
               isDustbinLike(folderName(FDM, folder))) {
        text = QStringLiteral(
            "Czy na pewno chcesz opróżnić folder?\n\rWszystkie wiadomości znajdujące się w tym "
            "folderze zostaną trwale usunięte.");
        toTrash = false;
    } else {
        text = QStringLiteral("Czy na pewno chcesz opróżnić folder?");
    }
    if (zv::ui::question(text, zv::ui::Button::Yes | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    // Set up only after the user agrees, so that No leaves the lists untouched; from here on they
    // are refreshed even if emptying fails.
    auto refresh = qScopeGuard([this] { refreshLists(); });
    FMail.EmptyFolder(FView.AccountFilter(), folder, toTrash);
}

// Goes down the tree depth first, marking each child before its own children. The folder it is
// called with is not marked here; the caller has done that.
void TMailViewCommands::markSubfoldersRead(int accountId, int folderId, int depth)
{
    if (depth > 64)
        return; // a damaged tree with a cycle
    for (const int child : FMail.ChildFolderIds(folderId)) {
        FMail.MarkFolderRead(accountId, child);
        markSubfoldersRead(accountId, child, depth + 1);
    }
}

void TMailViewCommands::MarkFolderAsRead()
{
    const int folder = FView.ChosenFolderId();
    const QString text =
        folder == kLocalFolders
            ? QStringLiteral("Czy na pewno chcesz oznaczyć wszystkie wiadomości\n\rjako przeczytane?")
            : QStringLiteral(
                  "Czy na pewno chcesz oznaczyć wszystkie wiadomości\n\rw folderze %1 jako przeczytane?")
                  .arg(folderName(FDM, folder));
    if (zv::ui::question(text, zv::ui::Button::Yes | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    const int account = FView.AccountFilter();
    FMail.MarkFolderRead(account, folder);
    // For the local root the single call above is all that is made; for any other folder its
    // subfolders are marked as well, under the same account filter.
    if (folder != kLocalFolders)
        markSubfoldersRead(account, folder, 0);
    if (FDM.MailFolders.Active())
        FDM.MailFolders.Refresh();
    if (FDM.MailMessages.Active())
        FDM.MailMessages.Refresh();
}

void TMailViewCommands::ConfigureAntiSpam()
{
    if (MailViewDialogs().ShowOptions)
        MailViewDialogs().ShowOptions(FView.Owner(), 15);
}

void TMailViewCommands::FolderInfo()
{
    const int folder = FView.ChosenFolderId();
    if (!locateFolder(folder) || !MailViewDialogs().FolderInfo)
        return;
    const int unread = FMail.FolderUnreadMessageCount(folder);
    const int total = FDM.MailMessages.Active() ? FDM.MailMessages.ViewRowCount() : 0;
    const qint64 size = FMail.FolderMessagesSize(folder);
    const QString name = MailViewDialogs().FolderInfo(FView.Owner(), folderName(FDM, folder), folder > kTrash,
                                                      unread, total, FormatByteSize(size));
    // Renaming is limited to folders above kTrash, the same condition that is passed to the
    // dialog. A blank or unchanged name leaves the folder as it is.
    if (folder > kTrash && !name.trimmed().isEmpty() && name != folderName(FDM, folder)) {
        FMail.RenameFolder(folder, name.trimmed());
        FDM.MailFolders.Refresh();
    }
}

// ---------------------------------------------------------------------------
// Preview

void FollowMessageLink(TDocDM &dm, const QString &url, const QString &linkText, bool &cancel,
                       const TLinkTargets &targets)
{
    // The viewer is stopped from following the link unless a case below says otherwise; only links
    // within the page and the viewer's own files are let through.
    cancel = true;
    const auto viewerFile = [&targets](const QString &path) {
        return IsFileInFolder(path, targets.MessageFolder);
    };
    switch (DecideLink(url, viewerFile)) {
    case TLinkAction::NewMessage:
        WriteToLink(dm, linkText, url);
        break;
    case TLinkAction::Internal:
        if (targets.Internal)
            targets.Internal(InternalLinkCommand(url));
        break;
    case TLinkAction::InPage:
    case TLinkAction::ViewerOwn:
        cancel = false;
        break;
    case TLinkAction::OpenOutside:
        // A caller may supply its own way of opening links; without one the program's URL policy
        // opens them.
        if (targets.OpenOutside)
            targets.OpenOutside(OutsideUrl(url));
        else
            zv::ui::urlPolicy().OpenURL(OutsideUrl(url));
        break;
    case TLinkAction::Refuse:
        // Only the first 200 characters are logged, as a link can be very long.
        qCInfo(zvLogMailUi) << "link refused:" << url.left(200);
        break;
    }
}

void WriteToLink(TDocDM &dm, const QString &linkText, const QString &url)
{
    QString text = url.trimmed();
    // The scheme is matched in any letter case and its seven characters are cut off before the
    // percent escapes are decoded.
    if (text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        text.remove(0, 7);
    text = DecodePercentEscapes(text);
    QString name = linkText.simplified();
    // A link that shows its own address names nobody.
    if (IsValidEMailAddress(name) || name.compare(url.trimmed(), Qt::CaseInsensitive) == 0 ||
        name.compare(text, Qt::CaseInsensitive) == 0)
        name.clear();
    // The composer is opened only when IdentityOpen agrees; otherwise the click has no effect.
    if (dm.IdentityOpen())
        NewMessageTo(dm, name, text, QString(), QString(), QString());
}

// Passes a clicked link on to follow. A link that starts a new message first needs its text from
// the page, which comes through a callback; other links are passed on at once with an empty text.
void FollowBrowserLink(
    TZvIEViewer &viewer, const QString &url, bool &cancel,
    const std::function<void(const QString &url, const QString &linkText, bool &cancel)> &follow)
{
    if (DecideLink(url) != TLinkAction::NewMessage) {
        follow(url, QString(), cancel);
        return;
    }
    // Set before the script is run: the viewer must not follow the link itself, whatever time the
    // answer takes.
    cancel = true;
    // A clicked link has the focus: its text names the addressee.
    viewer.RunScriptNow(QStringLiteral("(function(){var e=document.activeElement;"
                                       "return e&&e.tagName=='A'?e.innerText:'';})()"),
                        [follow, url](const QVariant &text) {
                            bool ignored = true;
                            follow(url, text.toString(), ignored);
                        });
}

// An empty url gives an empty text, which clears the status; the target is named only when the
// link has one.
QString LinkStatusText(const QString &target, const QString &url)
{
    if (url.isEmpty())
        return QString();
    if (!target.isEmpty())
        return QStringLiteral("Target: ") + target + QStringLiteral(" URL: ") + url;
    return QStringLiteral("URL: ") + url;
}

bool IsFileInFolder(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // Canonical paths have symbolic links and ".." resolved, so a path cannot merely look as if it
    // lay in the folder. They are empty for something that does not exist, which counts as not
    // being inside.
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps a neighbour with a longer name out: for the root "/tmp/msg" the file
    // "/tmp/msg2/a.png" does not match. A folder inside the root is refused too, as only files
    // count.
    return !file.isEmpty() && !root.isEmpty() && file.startsWith(root + u'/') && QFileInfo(file).isFile();
}

// Translates a key pressed in the preview into an action name; an empty string means that the key
// has no command here.
QString PreviewKeyAction(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl with Alt is left out because Windows reports AltGr that way, and AltGr types Polish
    // letters.
    const bool ctrl = (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier);
    if (!ctrl)
        return QString();
    // With Shift only the two keys below count. The table is not consulted, so Ctrl+Shift+D does
    // not delete a message.
    if (modifiers & Qt::ShiftModifier) {
        if (key == Qt::Key_F)
            return QStringLiteral("ForwardMsg");
        if (key == Qt::Key_R)
            return QStringLiteral("ReplyMsgAll");
        return QString();
    }
    static const QHash<int, QString> table = {{Qt::Key_Insert, QStringLiteral("IncTextSize")},
                                              {Qt::Key_Delete, QStringLiteral("DecTextSize")},
                                              {Qt::Key_0, QStringLiteral("NormalTextSize")},
                                              {Qt::Key_D, QStringLiteral("DeleteMsg")},
                                              {Qt::Key_F, QStringLiteral("Find")},
                                              {Qt::Key_M, QStringLiteral("SendRecvAllMsg")},
                                              {Qt::Key_N, QStringLiteral("NewMsg")},
                                              {Qt::Key_O, QStringLiteral("OpenMsg")},
                                              {Qt::Key_P, QStringLiteral("Print")},
                                              {Qt::Key_R, QStringLiteral("ReplyMsg")},
                                              {Qt::Key_S, QStringLiteral("SaveMsg")},
                                              {Qt::Key_F2, QStringLiteral("MarkMsgAsRead")},
                                              {Qt::Key_F3, QStringLiteral("MarkMsgAsUnread")}};
    return table.value(key);
}

// Step 0 returns to the normal size 2; other steps are added to the current size and kept within 0
// to 4, so step 1 at size 4 stays at 4. The size actually set is returned.
int ChangeTextSize(TZvIEViewer &viewer, int step)
{
    const int size = step == 0 ? 2 : qBound(0, viewer.TextSize() + step, 4);
    viewer.SetTextSize(size);
    return size;
}
