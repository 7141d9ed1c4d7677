#pragma once

#include "mail/ui/attachment_commands.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QTimer;
class TDocDM;
class TIdDBMessage;
class TMsgBody;
struct TPartFile;
struct TStoredMessage;
class TZvDataSet;
class TZvIEViewer;
namespace zv::ui {
class BooleanStore;
}

// Hooks of the viewer into parts built elsewhere; unset ones do nothing.
struct TMsgViewHooks
{
    // TZvMainForm.ShowOptions (page 14 pictures).
    std::function<void(QWidget *owner, int page)> ShowOptions;
    // The message-source dialog with its lines.
    std::function<void(QWidget *owner, const QStringList &lines)> ShowMessageSource;
    // The PGP bridge: whether it is there, and the decoding of body lines.
    std::function<bool()> PGPAvailable;
    std::function<void(QStringList &lines)> DecodePGPText;
    // TZvMainForm.AddToAddressBook.
    std::function<void(QWidget *owner, const QString &addressText)> AddToAddressBook;
    // The open-window list of the main window.
    std::function<void(QWidget *)> RegisterWindow;
    std::function<void(QWidget *)> UnregisterWindow;
    // The mail section's message grid detached while the viewer moves in
    // MailMessages, and attached again.
    std::function<void(bool attached)> AttachMailGrid;
    // Where the answers of the information dialogs are kept.
    std::function<zv::ui::BooleanStore *()> InfoStorage;
};
TMsgViewHooks &MsgViewHooks();

// One mail message in a window of its own: the header block and body in the
// browser control, the information bars above it, the attachment list
// beside it and a status bar. Stored messages are read from a message
// table (the mail view's or a contact's); a message file is loaded into
// Message() by the caller, which then calls DisplayMessage.
class TMsgViewForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMsgViewForm(TDocDM &docDM, QWidget *parent = nullptr);
    ~TMsgViewForm() override;

    // The message table the viewer reads and moves in, and its parts (not owned).
    TZvDataSet *FMessages = nullptr;
    TZvDataSet *FAttachments = nullptr;
    TZvDataSet *FRelatedParts = nullptr;

    void OpenStoredMessage();
    void DisplayMessage();
    void BuildBody();
    void ClearMessage();
    void MoveToMessage(int delta);
    void SetSpamState(bool spam);
    // The charset between "(" and ")" of an encoding item's caption.
    void EncodingItemClick(const QString &caption);
    // A link of the body or of a bar; `cancel` true keeps the document.
    void HandleLink(const QString &url, bool &cancel, const QString &linkText = QString());
    // A picture under the mouse saved as a file of the user's choice.
    bool SavePicture(const QString &source, const QString &target);

    TIdDBMessage &Message() { return *FMessage; }
    qint64 MessageId() const { return FMessageId; }
    const QString &DisplayCharset() const { return FDisplayCharset; }
    bool ImagesAllowed() const { return FImagesAllowed; }
    bool IsSpam() const { return FIsSpam; }
    QString BodyHtml() const { return FBodyHtml; }
    QList<TAttachmentItem> AllAttachments() const;
    QList<TAttachmentItem> SelectedAttachments() const;
    QTimer *MarkReadTimer() const { return FTimer; }
    TZvIEViewer *Viewer() const { return FIEViewer; }
    // Asked when a receipt for a message from outside is due (tests answer it).
    std::function<bool(const QString &address)> ConfirmReceipt;

    QAction *ReplyMsg = nullptr, *ReplyMsgAll = nullptr, *ForwardMsg = nullptr,
            *ForwardAsAttachment = nullptr, *SaveMsg = nullptr, *Print = nullptr, *PreviousMsg = nullptr,
            *NextMsg = nullptr, *DeleteMsg = nullptr, *SpamSwitch = nullptr, *DecodePGP = nullptr,
            *OpenAttachment = nullptr, *OpenAttachmentWith = nullptr, *SaveAttachment = nullptr,
            *SaveAllAttachments = nullptr, *SendAttachment = nullptr, *DeleteAttachment = nullptr,
            *AttachmentProperties = nullptr, *SelectBody = nullptr, *FindInBody = nullptr,
            *MsgSource = nullptr, *CopyText = nullptr;

    // Save: the file written for a chosen name and filter (1 .eml, 2 .msg,
    // 3 .txt, 4 .html); returns the name used.
    QString SaveMessageAs(const QString &fileName, int filter);
    void CreateReply(bool replyAll);
    void Forward();
    void ForwardAsAttachmentFile();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildActions();
    void buildWindow();
    void updateActions();
    void addAttachmentItems(TMsgBody &body);
    void addInlineParts(TMsgBody &body);
    void barClicked(const QString &url);
    void showBars(bool images, bool receipt, bool unsubscribe);
    void handleReceiptOnDisplay();
    void deleteMessage();
    void spamSwitch();
    void deleteAttachments();
    void showContextMenu(const QPoint &pos, const QUrl &link, const QString &selected);
    void saveMsgExecute();
    QList<TPartFile> partFiles(bool attachments) const;
    TStoredMessage storedFromMessage() const;

    TDocDM &FDocDM;
    std::unique_ptr<TIdDBMessage> FMessage;
    qint64 FMessageId = 0;
    bool FIsSpam = false;
    bool FImagesAllowed = false;
    bool FDecodePGP = false;
    QString FDisplayCharset;
    QString FBodyHtml;
    QString FClickedURL, FClickedText, FClickedImage;
    QStringList FTempFiles;

    QSplitter *FSplitter = nullptr;
    QListWidget *FAttachmentsList = nullptr;
    TAttachmentListCommands *FAttachmentCommands = nullptr;
    QWidget *FPanel = nullptr;
    QLabel *FReadReceiptFrame = nullptr, *FBlockImagesFrame = nullptr, *FUnsubscribeFrame = nullptr;
    TZvIEViewer *FIEViewer = nullptr;
    QLabel *FStatus[3] = {};
    QTimer *FTimer = nullptr;
    QMenu *FEncodingMenu = nullptr;
};

// A viewer on a message file; the error box and no window when it cannot
// be read.
TMsgViewForm *ViewMessageFile(TDocDM &docDM, const QString &fileName);
// Makes the data module's view operations open viewer windows.
void InstallMessageViewer();
