#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>

class QWidget;
class TZvIEViewer;
class TDocDM;
class TDocMail;

// What the message and folder commands need of the mail section view. The
// view implements it; its menus call TMailViewCommands by one line each.
class TMailViewState
{
public:
    virtual ~TMailViewState() = default;
    virtual QWidget *Owner() = 0;
    // mail_msg_id of the message in the preview; 0 for none.
    virtual qint64 ShownMessageId() const = 0;
    // Folder of the node chosen in the tree, and the account filter (0 all).
    virtual int ChosenFolderId() const = 0;
    virtual int AccountFilter() const { return 0; }
    virtual bool ShiftHeld() const;
    virtual void CurrentMessageChanged() {}
    virtual void StopReadTimer() {}
    // The preview's message shown again (after its attachments changed).
    virtual void PreviewCurrentMessage() {}
    // The tree let go of (false) and bound again to the folder table.
    virtual void AttachFolderTree(bool /*attached*/) {}
};

// Dialogs and windows of other parts the commands open; tests replace them.
// Unset ones do nothing (and choose nothing).
struct TMailViewDialogs
{
    // The folder dialog: mode 0 new, 2 move, 3 copy; the chosen folder id,
    // -1 when cancelled. For a new folder `name` receives the typed name.
    std::function<int(QWidget *owner, int mode, int selectedFolder, QString *name)> SelectFolder;
    // Save dialog of a message: the chosen name and the filter (1..4); empty
    // when cancelled.
    std::function<QString(QWidget *owner, const QString &proposed, int &filter)> ChooseMessageFile;
    std::function<QStringList(QWidget *owner)> ChooseFilesToAttach;
    std::function<void(QWidget *owner, const QStringList &lines)> ShowMessageSource;
    std::function<void(QWidget *owner, const QString &addressText)> AddToAddressBook;
    std::function<void(int criterion, const QString &text)> FindInSections;
    std::function<void(QWidget *owner)> NewMailFilter;
    std::function<void(QWidget *owner, int page)> ShowOptions;
    // The calendar editor, new entry: task or appointment.
    std::function<void(TDocDM &, bool task, const QString &subject, const QDateTime &start, int minutes,
                       const QString &description)>
        NewCalendarEntry;
    // The folder properties dialog; returns the new name or an empty text.
    std::function<QString(QWidget *owner, const QString &name, bool nameEditable, int unread, int total,
                          const QString &size)>
        FolderInfo;
    // The question "Czy napewno chcesz zapamiętać wiadomość jako spam?" with
    // its "do not ask again" box; true to go on.
    std::function<bool(QWidget *owner)> ConfirmSpam;
    // The mailbox clean-up dialog, the clean-up and the lists brought up to date.
    std::function<void(QWidget *owner)> MailCleanup;
};
TMailViewDialogs &MailViewDialogs();

class TMailViewCommands
{
public:
    TMailViewCommands(TDocDM &dm, TMailViewState &view);

    // ---- enabling ----
    bool HasSelection() const;
    bool HasShownMessage() const { return FView.ShownMessageId() != 0; }
    bool UndeleteVisible();
    bool DeleteFolderEnabled();
    bool UndeleteFolderEnabled();
    bool ConfigureAntiSpamVisible();
    // RetrieveMsg: enabled (a synchronisation row exists) and checked (it
    // will be fetched again).
    void RetrieveMsgState(bool &enabled, bool &checked);

    // ---- messages ----
    // Makes the previewed message the current row; false when it is gone.
    bool LocatePreviewedMessage();
    void NewMsg();
    void AttachFile();
    void OpenMsg();
    void ReplyMsg(bool all);
    void ForwardMsg();
    void ForwardAsAttachment();
    void SaveMsg();
    void SaveMessageAsMime(const QString &fileName);
    void SaveMessageAsText(const QString &fileName, bool asHtml);
    void DeleteMsg();
    void UndeleteMsg();
    void MarkMsgRead(bool read);
    void SetPriority(const QString &letter); // "H", "N", "L"
    // Parked / flagged: the new value, written to the selection.
    bool ToggleFlag(const QString &field);
    void SpamMsg();
    // Clicks on the list's flag columns: "parked" or "flagged" of the
    // current row inverted; the spam column trains the current message
    // (after the prompt when it is not spam yet).
    void ToggleCurrentFlag(const QString &field);
    void SpamCellClicked();
    void MoveOrCopy(bool move);
    void AddSender();
    // "Oczyść skrzynkę pocztową...".
    void MailCleanup();
    void CreateFilter();
    void MsgSource();
    void FindFromSender();
    void CreateEntryFromMessage(bool task);
    void RetrieveMsg();

    // ---- folders ----
    void NewFolder();
    void DeleteFolder();
    void UndeleteFolder();
    void EmptyFolder();
    void MarkFolderAsRead();
    void ConfigureAntiSpam();
    void FolderInfo();

    int LastTargetFolder = 2;

private:
    bool locateFolder(int folderId);
    void refreshLists();
    void markSubfoldersRead(int accountId, int folderId, int depth);

    TDocDM &FDM;
    TDocMail &FMail;
    TMailViewState &FView;
};

// Where a link of a message body may lead besides the composer.
struct TLinkTargets
{
    // The program's own bar links ("http://127.0.0.1/<command>").
    std::function<void(const QString &command)> Internal;
    // A web address for the user's browser; unset: the URL policy.
    std::function<void(const QString &url)> OpenOutside;
    // The folder of the message's own files: a link to one of them is left
    // to the viewer, which shows it; every other local file is refused.
    QString MessageFolder;
};

// A link clicked in a message body (preview or viewer): "mailto:" opens the
// program's own composer (WriteToLink), web addresses the user's browser,
// anchors, about:blank and the message's own files stay with the viewer and
// everything else is refused. `cancel` false lets the viewer navigate.
void FollowMessageLink(TDocDM &dm, const QString &url, const QString &linkText, bool &cancel,
                       const TLinkTargets &targets = {});
// A new message in the program's composer to a "mailto:" link (its
// "subject", "body", "cc" and "bcc" values too), the link's text as the
// name unless that text is itself an address.
void WriteToLink(TDocDM &dm, const QString &linkText, const QString &url);
// A link the browser control is about to follow: as FollowMessageLink, but
// a "mailto:" link's name is the text of the link element clicked, which the
// document gives a moment later; the navigation is cancelled at once.
void FollowBrowserLink(
    TZvIEViewer &viewer, const QString &url, bool &cancel,
    const std::function<void(const QString &url, const QString &linkText, bool &cancel)> &follow);
// The status-bar text for a link under the mouse; empty without a link.
QString LinkStatusText(const QString &target, const QString &url);
// Whether `path` is a file inside `folder` (after resolving links).
bool IsFileInFolder(const QString &path, const QString &folder);

// The commands the preview's browser control runs for its keys (Ctrl
// without Alt): the action's object name, or an empty text for keys left to
// the control. "Find", "SendRecvAllMsg" and "Print" are the main window's.
QString PreviewKeyAction(int key, Qt::KeyboardModifiers modifiers);

// Text size of the browser preview, 0..4 (2 normal); returns the new size.
int ChangeTextSize(TZvIEViewer &viewer, int step);
