#pragma once

#include "foundation/zv_types.h"
#include "mail/core/db_message.h"
#include "mail/core/emoticons.h"
#include "mail/core/outgoing_message.h"
#include "mail/ui/composer_address_book.h"
#include "mail/ui/composer_hooks.h"
#include "mail/ui/composer_window.h"
#include "platform/db/database.h"
#include "services/mime/email_address.h"

#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace zv::ui {
class BooleanStore;
}
namespace Ui {
class TMsgEditForm;
}
class QAction;
class QComboBox;
class QCompleter;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStringListModel;
class TDocDM;
class TZvHTMLEdit;
class TZvInfoDialog;
class TComposerAddressModel;
class TComposerSpeller;
class TComposerAttachments;
class TComposerDecorations;

// The window in which one mail message is written.
class TMsgEditForm : public QMainWindow, public TComposerWindow
{
    Q_OBJECT

public:
    explicit TMsgEditForm(TDocDM &docDM, QWidget *parent = nullptr);
    ~TMsgEditForm() override;

    // Made, numbered and opened in the data module's session, in this order;
    // the window is not shown yet.
    static TMsgEditForm *CreateMessageEditor(TDocDM &docDM, TMailMsgType msgType, int recordId, int priority);

    // ---- filling (before LoadContent) ----
    void AddToAddresses(TIdEMailAddressList &list);
    void AddCcAddresses(TIdEMailAddressList &list);
    void AddBccAddresses(TIdEMailAddressList &list);
    void SetReplyReferences(const QString &inReplyTo, const QString &references, const QString &messageId);
    void SetThreadHeaders(const QString &inReplyTo, const QString &references);
    void SetSubjectText(const QString &subject);
    // A file of the work folder (already copied there) as an attachment.
    void AddAttachmentFile(const QString &fileName, const QString &contentType = QString());
    // A file of the work folder shown in the body under a Content-ID.
    void AddRelatedPart(const QString &fileName, const QString &contentType, const QString &contentId);
    void LoadContent(const QString &fromAddress, const QStringList &body, int isHtml, const QString &charset);

    // ---- operations ----
    static QString NewDatabaseName(TDocDM &docDM);
    void OpenDatabase();
    void AddRecipient(int kind, const QString &name, const QString &address, bool refresh = true);
    int RecipientCount() const;
    bool SaveMessage(int folderId, bool closing);
    bool CheckRecipientAddresses();
    bool CheckBeforeSend();
    void MarkAddressChosen(const QString &eMail);
    void UnmarkAddressChosen(const QString &eMail);
    bool IsAddressBookRowChosen(int row) const;
    void AddFromAddressBook(int kind);
    void RemoveAddressBookRow();
    void RemoveContactRecipients(int addressId);
    void RefreshRecipientsGrid();
    void ChangeAllKinds(int kind);
    void ClearRecipients();
    void SortRecipients();
    void DeleteRecipient(int row);
    void AddRecipientsFromFile(const QString &fileName);
    // The text typed into a recipient cell, read as the grid reads it.
    void RecipientTextEdited(int row, const QString &text);
    void SearchTextEntered();
    void SwitchContentHtml(bool html);
    // Interactive check of the body; false when the user cancelled.
    bool RunSpellCheck();
    void UpdateJoinSender();
    // The body from a text or HTML file, and the body into a file.
    void LoadBodyFile(const QString &fileName);
    bool SaveBodyFile(const QString &fileName);
    void UpdateCaretStatus();

    // ---- attachments, mail merge and decorations ----
    TComposerAttachments &Attachments() { return *FAttachments; }
    TComposerDecorations &Decorations() { return *FDecorations; }
    // One Outbox copy per recipient; false (window open) when refused or failed.
    bool Mailing();

    // ---- state for the other composer parts and the tests ----
    TIdDBMessage &Message() { return *FMessage; }
    const std::vector<TOutgoingRecipient> &Recipients() const { return FRecipients; }
    const QSet<int> &ChosenAddresses() const { return FChosenAddresses; }
    const std::vector<TComposerAddress> &AddressBook() override
    {
        ensureAddressBook();
        return FAddressBook;
    }
    bool IsHtml() const override;
    bool Modified() const { return FModified; }
    void SetModified(bool value) override { FModified = value; }
    const QString &Charset() const { return FCharset; }
    const QString &DatabaseName() const { return FDatabase.DatabaseName(); }
    TZvDatabase &Database() override { return FDatabase; }
    // Whether the address-book entry has e-mail entries.
    bool HasEMailEntries(int addressId) override
    {
        ensureAddressBook();
        return FEMailsOfAddress.contains(addressId);
    }
    QPlainTextEdit *PlainTextBody() const override;
    // The completion of recipient cells, over the whole address book.
    QCompleter *RecipientCompleter()
    {
        ensureAddressBook();
        return FCompleter;
    }
    TZvHTMLEdit *HtmlEditor() override;
    // TComposerWindow
    QWidget &Window() override { return *this; }
    QString WorkFolder() override;
    QAction *ContentHtmlAction() const override { return ContentHTML; }
    const QString &InReplyTo() const { return FInReplyTo; }
    const QString &References() const { return FReferences; }
    // The information dialogs of Save and Send later, and of the switch to
    // plain text.
    TZvInfoDialog *SavePromptDlg = nullptr;
    TZvInfoDialog *SendLaterPromptDlg = nullptr;
    TZvInfoDialog *HTML2PlainTextDlg = nullptr;
    // Answers of the spell dialog in tests: given the wrong word and the
    // suggestions, returns the replacement, an empty text to skip, or
    // nullopt to cancel. Unset: the dialog is shown.
    std::function<std::optional<QString>(const QString &, const QStringList &)> SpellAnswer;

    // Actions (object names as the menus name them).
    QAction *SendNow = nullptr, *SendLater = nullptr, *Save = nullptr, *ContentHTML = nullptr,
            *AutoWrap = nullptr, *AutoSpellCheck = nullptr, *SpellCheck = nullptr, *EncryptPGP = nullptr,
            *SignPGP = nullptr, *RequestReceipt = nullptr, *HighPriority = nullptr, *NormalPriority = nullptr,
            *LowPriority = nullptr, *JoinSender = nullptr, *PasteIndent = nullptr, *FindText = nullptr,
            *EditSource = nullptr, *SortRecipientsAction = nullptr, *RecipientsFromFile = nullptr,
            *ChangeToRecipient = nullptr, *ChangeToCC = nullptr, *ChangeToBCC = nullptr,
            *AddToRecipients = nullptr, *AddToCC = nullptr, *AddToBCC = nullptr, *DelFromRecipients = nullptr,
            *NewRecipient = nullptr, *DelRecipient = nullptr, *ClearRecipientsAction = nullptr,
            *AddToAddressBook = nullptr, *Undo = nullptr, *Redo = nullptr;
    QAction *MailingAction = nullptr;
    // Formatting of the HTML body, enabled only in HTML mode.
    QList<QAction *> FormatActions;
    QComboBox *FontNameList = nullptr;
    QComboBox *FontSizeList = nullptr;
    void UpdateFormatControls();
    // The desktop session ends: the message is stored in Drafts whether or
    // not it changed, without the address checks; false vetoes the end.
    bool QueryEndSession();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildWindow();
    void buildActions();
    void buildMenus();
    void buildAddressPanel();
    void buildFormatBar();
    void showSaveError(std::exception_ptr error);
    void loadAccounts();
    void loadAddressBook();
    // The address book is read on a thread while the window shows; whatever
    // needs it first waits for it here.
    void startAddressBook();
    void ensureAddressBook();
    void applyAddressBook(TComposerAddressBook book);
    void applyLoadedState();
    void messageChange();
    void updateCaption();
    void setPriority(int priority);
    void refreshRecipientRow(int row);
    void ensureEmptyLastRow();
    void sendNowExecute();
    void sendLaterExecute();
    void saveExecute();
    void wrapCurrentLine();
    // Typing in the HTML body: the body is compared with the one last seen
    // and a difference marks the message modified.
    void checkHtmlBodyChanged();
    void pasteIndent();
    void findText();
    void editSource();
    void addSearchTextOrRow(bool fromButton);
    int currentAccountRow() const;
    QString recipientText(const TOutgoingRecipient &r) const;
    TOutgoingMessage outgoingFromWindow(QStringList &failedPictures);
    // The message's contents, or false after telling the user which local
    // pictures could not be attached (sent as it is, the message would point
    // at files of this computer).
    bool outgoingWithPictures(TOutgoingMessage &outgoing);
    QStringList bodyHtml();
    int currentAddressRow() const;
    void refreshAddressPanel();
    QString defaultEMailOf(int addressId) const;

    TDocDM &FDocDM;
    TZvDatabase FDatabase;
    std::unique_ptr<TIdDBMessage> FMessage;
    QString FCharset = QStringLiteral("iso-8859-2");
    QString FInReplyTo, FReferences;
    bool FModified = false;
    std::unique_ptr<zv::ui::BooleanStore> FPromptStore; // the prompts' answers, under "GUI\"
    QString FBodyHtml;                                  // the HTML body's inner HTML last seen
    bool FEndingSession = false;
    bool FSpellChecking = false;
    bool FLoaded = false;
    int FPriority = 2;
    std::vector<TOutgoingRecipient> FRecipients;
    std::vector<TOutgoingPart> FRelatedParts;
    QSet<int> FChosenAddresses;

    struct AccountRow
    {
        int AccountId = 0;
        bool Default = false;
        QString FromAddress, FromCalc, ReplyToCalc;
    };
    std::vector<AccountRow> FAccounts;
    std::vector<TComposerAddress> FAddressBook;
    // e-mail entries (contact type 3) by address id, and address ids by
    // lower-cased e-mail number.
    QHash<int, QStringList> FEMailsOfAddress;
    QHash<QString, QList<int>> FAddressesOfEMail;
    QHash<int, QString> FNumberOfContact;
    QHash<int, QList<int>> FGroupMembers;
    // Completion keys (lower case) to their address-book row.
    QHash<QString, int> FCompletionRows;

    std::unique_ptr<Ui::TMsgEditForm> FUi;
    TComposerAttachments *FAttachments = nullptr;
    TComposerDecorations *FDecorations = nullptr;
    TZvHTMLEdit *FHTMLBody = nullptr;
    TComposerAddressModel *FAddressModel = nullptr;
    QCompleter *FCompleter = nullptr;
    QStringListModel *FCompletionModel = nullptr;
    QLabel *FStatus[5] = {};
    std::unique_ptr<TComposerSpeller> FSpeller;
    bool FUpdatingGrid = false;
    bool FActivatedOnce = false;
    QString FAddressBookStamp;
    std::future<TComposerAddressBook> FPendingBook;
    QString addressBookStamp();
};
