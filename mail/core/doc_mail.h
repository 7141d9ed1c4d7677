#pragma once

#include "datastore/address_book_reads.h"
#include "datastore/doc_dm.h"
#include "mail/core/anti_spam.h"
#include "services/mime/email_address.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class TKeyList;
class TZvDatabase;

// Standard mail folders.
namespace zv::mail {
constexpr int kRootFolder = 1;
constexpr int kLocalFolders = 2; // as a filter: every folder
constexpr int kInbox = 3;
constexpr int kDrafts = 4;
constexpr int kOutbox = 5;
constexpr int kSent = 6;
constexpr int kTrash = 7;
constexpr int kFirstUserFolder = 8;
constexpr int kNewFolderPicture = 6;
inline const QString kSpamFolderName = QStringLiteral("Spam");
} // namespace zv::mail

// What the mail section view offers the data module. The view sets itself
// as DocMail(dm).MailView while it exists; null means no view.
class TMailViewLink
{
public:
    virtual ~TMailViewLink() = default;
    virtual bool Creating() const { return false; }
    // The menu item "Zliczaj nieprzeczytane" is checked.
    virtual bool CountUnread() const { return false; }
    // Unread sum of the folder's node and every node below it; -1 when the
    // folder has no node.
    virtual int SubtreeUnreadCount(int /*folderId*/) { return -1; }
    virtual void RefreshFolderNodes() {}
    virtual void AdjustAddressColumn() {}
    virtual void CurrentMessageChanged() {}
    virtual void UpdateMessageActions() {}
};

// Windows and main-window parts the mail operations call on; the user
// interface installs them (mail/ui), tests replace them. Unset ones are
// skipped.
struct TDocMailHooks
{
    // The anti-spam set-up wizard, modal; true when it ended with finish.
    std::function<bool(TDocDM &)> RunAntiSpamWizardDialog;
    // The spam trainer, modal.
    std::function<void(TDocDM &, bool asSpam, bool currentOnly)> RunSpamTrainerDialog;
    // The main window's mail timer.
    std::function<void()> StopMailTimer;
    std::function<void()> StartMailTimer;
    // Stops a running send/receive run (the dispatcher's StopAll).
    std::function<void()> StopAllTransfers;
    // Empties the dispatcher's password cache when it exists.
    std::function<void()> ForgetCachedPasswords;
    // The search-progress window with a marquee bar, shown or hidden.
    std::function<void(bool visible)> ShowSearchProgress;
    // Enables or disables the main window.
    std::function<void(bool enabled)> EnableMainWindow;
};
TDocMailHooks &DocMailHooks();

// A part row of a stored message, as the preview lists it.
struct TMessagePartRow
{
    qint64 AttachmentId = 0;
    QString Kind; // "A" attachment, "R" related (inline) part
    QString FileName;
    QString ContentId;
};

// The address-book rows the composer reads for its panel and completion.
using TMailAddressBookRows = TEmailAddressBookRows;

// The mail half of the document data module: the operations on stored
// messages, folders, unread counts, the mail list's filter, spam upkeep and
// the account, signature and rule rows. One per data module, made on first
// use by DocMail(dm) and freed with the data module.
//
// Bulk operations run as SQL over chunks of ids inside one transaction and
// rebuild the unread counts afterwards; part files are deleted only after
// the rows are gone for good.
class TDocMail : public TDocDMPart
{
public:
    explicit TDocMail(TDocDM &dm);
    ~TDocMail() override;

    TDocDM &DM;
    TZvTable WorkMessages; // mail_messages, by mail_msg_id, unfiltered
    TZvTable WorkParts;    // message_parts, detail of WorkMessages
    TZvDataSource WorkMessagesSource{&WorkMessages};
    int SpamFolderId = 0;
    int CurrentMailFolder = 0;
    QString MailFilterText;
    TIdEMailAddressItem FilterAddress;
    TIdEMailAddressList ContactAddresses;
    TZvAntiSpam AntiSpam;
    TMailViewLink *MailView = nullptr;

    // The mail list's selection: the first of the data module's key lists.
    TKeyList &MailSelection();

    // ---- store operations ----
    // False when the message is parked (nothing done).
    [[nodiscard]] bool DeleteMessage(bool toTrash, TZvDataSet &messages, TZvDataSet *parts = nullptr);
    void DeleteSelectedMessages(bool toTrash);
    void UndeleteSelectedMessages();
    void RestoreMessage();
    void MoveSelectedMessages(int folderId);
    void MoveMessage(int folderId, TZvDataSet &messages);
    void CopySelectedMessages(int folderId);
    // The new message's id.
    qint64 CopyMessage(int folderId, qint64 messageId);
    void EmptyFolder(int accountId, int folderId, bool toTrash);
    void DeleteFolderTree(TZvDataSet &folders);
    void DeleteFolderMessages(int accountId, int folderId);
    void ClearDeleteFolderRefs(int folderId);
    bool IsFolderDescendant(int folderId, int ancestorId);
    void MarkCurrentRead();
    void MarkMessageRead(qint64 messageId);
    void MarkMessageUnread(qint64 messageId);
    void setMessageRead(qint64 messageId, bool read);
    void MarkFolderRead(int accountId, int folderId);
    void SetFieldOnSelected(const QString &tableName, const QString &keyField, const QString &fieldName,
                            const QVariant &value, const TKeyList &keys);
    void SetFolderCountAccount(int accountId);
    void RecountUnread(int folderId, int parentId);
    void IncrementUnread(int folderId);
    void DecrementUnread(int folderId);
    int GetUnreadCount(int folderId);
    int TotalUnreadCount();
    void OpenMailWorkTables();
    void MailFoldersAfterOpen();
    void MailFoldersAfterRefresh();
    void MailFoldersBeforeDelete(TZvDataSet &folders);
    void MailFoldersCalcFields(TZvDataSet &folders);
    void RefreshTimerTimer();

    // ---- list filter and display fields ----
    void FilterMessages(int accountId, int folderId, int view, int sortColumn, bool descending,
                        const QString &text);
    static QString GetSortIndexName(int sortColumn, bool descending);
    void MailMessagesCalcFields(TZvDataSet &messages);
    // The icon number of a message's state.
    static int MessageIconIndex(bool read, bool answered, bool forwarded, const QString &priority);
    void MailMessagesAfterScroll();
    void AddressMailBeforeOpen();
    bool AddressMailFilterRecord(TZvDataSet &messages);
    // Field texts.
    static QString SizeText(const QVariant &size);
    static QString SentDateText(const QVariant &date);
    static QString RecipientsText(const QString &addresses);
    static QString AttachmentFileNameText(const QString &fileName, qint64 fileSize, bool empty);
    // Hooks the field texts and filter events onto MailMessages, AddressMail
    // and the part lists (once).
    void AttachMailDataSetEvents();

    // ---- spam upkeep ----
    void TrainMessage(bool asSpam, TZvDataSet &messages, bool relearn);
    void AddToWhiteList(const QString &address);
    bool CanShowImages(const QString &sender);
    void SpamLogCalcFields(TZvDataSet &log);
    void DeleteSpamLogEntry(TZvDataSet &log);
    void PruneSpamLog();
    void SetSpamLogSenderSkip(const QString &address, bool blocked);
    void PruneSpamWords();
    void DeleteOldSpam();
    void OfferAntiSpamWizard();
    void RunAntiSpamWizard();
    void RunSpamTrainer(bool asSpam, bool currentOnly);
    // Opens the word tables when closed and points the scorer at them.
    void PrepareAntiSpam();

    // ---- account, signature and rule rows ----
    void AccountsNewRecord(TZvDataSet &accounts);
    [[nodiscard]] bool DeleteAccount();
    void SetDefaultAccount();
    void ForgetPasswords();
    bool HasAccounts();
    bool IsOwnAddress(const TIdEMailAddressItem &item);
    void SetDefaultSignature();
    void LoadDefaultSignature(QStringList &lines);
    void MailFiltersNewRecord(TZvDataSet &filters);
    // Hooks the row defaults and password texts onto Accounts and
    // MailFilters (once).
    void AttachAccountEvents();

    // ---- look-ups and small row operations of the mail windows ----
    // Every look-up answers the empty value (0, "") when there is no row.
    QString FolderName(int folderId);
    // The first folder with that name, by id.
    int FolderIdByName(const QString &name);
    std::vector<int> ChildFolderIds(int folderId);
    // A new local folder; its id.
    int CreateFolder(const QString &name, int parentId);
    void RenameFolder(int folderId, const QString &name);
    // Into the trash, remembering the parent in delete_folder; and back.
    void MoveFolderToTrash(int folderId);
    void RestoreFolder(int folderId);
    qint64 FolderMessageCount(int folderId);
    // Counted from the messages themselves, not from unread_folders.
    int FolderUnreadMessageCount(int folderId);
    qint64 FolderMessagesSize(int folderId);
    // The "read" mark of the server's copy (mail_synchronize); none when the
    // account keeps no row for the uid.
    std::optional<bool> ServerCopyRead(int accountId, const QString &uid);
    void ToggleServerCopyRead(int accountId, const QString &uid);
    std::vector<TMessagePartRow> MessagePartRows(qint64 messageId);
    // Lower-case, trimmed numbers of every contact entry.
    QSet<QString> ContactNumbers();
    int AccountIdByName(const QString &name);
    QString AccountNameById(int accountId);
    QStringList AccountNames();
    int GroupIdByName(const QString &name);
    QString GroupNameById(int groupId);
    QStringList GroupNames();
    QStringList RuleNames();
    // Puts every message of the list's view into the selection: by a
    // condition on the table where the view has one, else the rows the
    // filtered list holds.
    void SelectAllInView(int accountId, int folderId, int view, const QString &text);
    // Counts and newest changes of the address-book tables: a different
    // stamp means the address book changed. Over any connection, so that
    // the composer reads on a thread of its own.
    static QString AddressBookStamp(TZvDatabase &db);
    static TMailAddressBookRows ReadAddressBookRows(TZvDatabase &db);

    // ---- helpers for the operations (public for the dialogs) ----
    // Deletes or trashes the messages by id; parked ones stay. Returns the
    // number of messages changed.
    int DeleteMessagesById(const std::vector<qint64> &ids, bool toTrash);
    // Ids of a query's first column.
    std::vector<qint64> SelectIds(const QString &sql, const QVariantList &binds = {});
    std::vector<qint64> SelectionIds();
    // After SQL behind the datasets' backs: re-read the open mail lists.
    void RefreshMailLists();
    QString PartFilePath(qint64 attachmentId) const;

private:
    QStringList purgeRows(const std::vector<qint64> &ids, bool sizeSuffixFallback);
    void deleteFolderTreeById(int folderId, std::set<int> &visited);
    void emptyFolder(int accountId, int folderId, bool toTrash, std::set<int> &visited);
    int FCountAccount = 0;
    QSet<qint64> FResultIds;       // view 11, read when the view is applied
    QSet<QString> FContactNumbers; // view 7, lower-case
    bool FInFilter = false;
    void notifyReadChanged();
    int spamFolderForTraining();
    void learn(bool asSpam, const QVariant &spam, bool relearn);
    bool FEventsAttached = false;
    bool FAccountEventsAttached = false;
};

// The data module's mail part (made on first use).
TDocMail &DocMail(TDocDM &dm);
