#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QAction;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPoint;
class QSplitter;
class QTimer;
class QUrl;
class QWidget;
class TAttachmentListCommands;
class TDocDM;
class TDocMail;
class TMailListFilter;
class TMsgBody;
class TZvHTMLViewer;
class TZvIEViewer;
struct TBodyClick;

// The window's menus, actions and timers the preview works with.
struct TMailPreviewParts
{
    // The window: owner of the preview's actions, menus and dialogs.
    QWidget *Host = nullptr;
    QMenu *ViewMenu = nullptr, *EncodingMenu = nullptr;
    QAction *ShowSource = nullptr, *MsgPreview = nullptr;
    QTimer *ReadTimer = nullptr, *ReturnReceiptTimer = nullptr;
};

// The controls of the preview that the window places and arranges.
struct TMailPreviewControls
{
    QWidget *PreviewPanel = nullptr, *BodyPanel = nullptr;
    QSplitter *AttachSplitter = nullptr;
    QPlainTextEdit *Headers = nullptr;
    TZvHTMLViewer *UnsubscribeFrame = nullptr, *ReadReceiptFrame = nullptr, *BlockImagesFrame = nullptr;
    QListWidget *AttachmentsList = nullptr;
};

// The preview of the current message: its page in the internal or the
// browser viewer, the information bars (read receipt, unsubscribe, blocked
// images), the attachments list with the message's files in a private
// folder, marking as read, character sets and printing. It shows the data
// module's current message of the list's view and signals what the window
// does.
class TMailPreviewPane : public QObject
{
    Q_OBJECT

public:
    TMailPreviewPane(TDocDM &dm, TDocMail &mail, const TMailListFilter &filter,
                     const TMailPreviewParts &parts);
    ~TMailPreviewPane() override;

    // Makes the PreviewPanel with the body, the bars and the list.
    void CreateControls();
    // What CreateControls made, for the window to place and arrange.
    TMailPreviewControls Controls() const
    {
        return {PreviewPanel,     BodyPanel,        AttachSplitter,   Headers,
                UnsubscribeFrame, ReadReceiptFrame, BlockImagesFrame, AttachmentsList};
    }
    // Drops the body viewer; the kind the settings choose is made again by
    // ensureViewer when a page is next shown.
    void createPreviewViewer();
    void ensureViewer();
    void DeleteViewers();
    void writeBars();
    void ShowBlockedImagesBar();
    void PreviewCurrentMessage();
    void RenderPreview(bool showImages);
    void EncodingItemClick(const QString &caption);
    void BarLinkClicked(const QString &url);
    void ReadTimerTimer();
    void ReturnReceiptTimerTimer();
    void PrintMessage(const QString &pdfFile);
    // The private folder of the shown message's files.
    QString PreviewFolder() const;
    // Writes the attachment of the list item and answers its path (empty
    // when it could not be written).
    QString AttachmentFile(int item);
    void clearPreviewFiles();

    // The message shown (0: none).
    qint64 MessageId() const { return FMessageId; }
    // 0 makes the next preview draw again.
    void SetMessageId(qint64 id) { FMessageId = id; }
    // The character set the body is shown in.
    const QString &DisplayCharset() const { return FDisplayCharset; }
    // The page last handed to the viewer.
    const QString &LastHtml() const { return FLastHtml; }
    // The viewer of the body, made when missing; the kind not chosen is null.
    TZvHTMLViewer *HTMLViewer();
    TZvIEViewer *IEViewer();
    // The texts of the last search, marked in the previews of its results.
    void SetSearchTexts(const QStringList &texts);
    // The section's "Utwórz regułę..." for the body's pop-up menu; none:
    // left out.
    void SetCreateFilterAction(QAction *action) { CreateFilter = action; }

signals:
    // An address to open outside the program.
    void linkOpened(const QString &url);
    // The text of the main window's first status panel (a link under the
    // mouse, the page loading); empty clears it.
    void statusTextChanged(const QString &text);
    // The read receipt of the message is to be sent.
    void readReceiptRequested(qint64 messageId);
    // The settings dialog at a page.
    void optionsRequested(int page);
    // The attachments list is shown (true) or hidden.
    void attachmentsPanelWanted(bool shown);
    // A message was marked as read: the folders' unread counts changed.
    void messageRead();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createTextSizeActions();
    void createBodyActions();
    void showBodyMenu(const QPoint &globalPos, const TBodyClick &click);
    void followLink(const QString &url, const QString &linkText, bool &cancel);
    void saveImage(const QString &source);
    void changeTextSize(int step);
    void renderPage(bool showImages);
    void listAttachments();
    void highlightSearchTexts();
    QString shownHeader(int lineWidth) const;
    void fitHeaderToWidth();
    void cutHeaderFor(int lineWidth);

    QAction *makeAction(const char *name, const QString &text, const QKeySequence &key = {});

    TDocDM &FDM;
    TDocMail &FMail;
    const TMailListFilter &FFilter;
    // The texts of the last search, marked in its results' previews.
    QStringList FSearchTexts;
    qint64 FMessageId = 0;
    QString FDisplayCharset, FLastHtml;
    QPointer<TZvHTMLViewer> FHTMLViewer;
    QPointer<TZvIEViewer> FIEViewer;
    // Text size of the browser preview (0..4, 2 normal), kept for every page.
    int FTextSize = 2;
    QAction *IncTextSize = nullptr, *DecTextSize = nullptr, *NormalTextSize = nullptr;
    // The body's commands of its pop-up menus.
    QAction *CopyBody = nullptr, *SelectBody = nullptr, *FindInBody = nullptr;
    QAction *CreateFilter = nullptr;
    // The attachment list's commands, shared with the viewer window.
    TAttachmentListCommands *AttachmentCommands = nullptr;
    // The controls CreateControls makes; the window places PreviewPanel.
    QWidget *PreviewPanel = nullptr, *BodyPanel = nullptr;
    QSplitter *AttachSplitter = nullptr;
    QPlainTextEdit *Headers = nullptr;
    TZvHTMLViewer *UnsubscribeFrame = nullptr, *ReadReceiptFrame = nullptr, *BlockImagesFrame = nullptr;
    QListWidget *AttachmentsList = nullptr;
    TMailPreviewParts P;
    std::unique_ptr<TMsgBody> FBody;
    QString FPreviewDir;
    bool FLastShowImages = false;
    // The internal viewer's line width the header was cut for.
    int FHeaderWidth = 0;
    // Where the mouse was last pressed in the internal viewer (a link's text).
    QPoint FPressPos;
    std::vector<qint64> FAttachmentIds;
};
