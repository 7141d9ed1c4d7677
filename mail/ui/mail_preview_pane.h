#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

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

// The window's menus, actions and timers the preview works with.
struct TMailPreviewParts
{
    // The window: owner of the preview's actions, menus and dialogs.
    QWidget *Host = nullptr;
    QMenu *ViewMenu = nullptr, *EncodingMenu = nullptr;
    QAction *ShowSource = nullptr, *MsgPreview = nullptr;
    QTimer *ReadTimer = nullptr, *ReturnReceiptTimer = nullptr;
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
    QString PreviewFolder() const;
    QString AttachmentFile(int item);
    void clearPreviewFiles();

    // The message shown (0: none); set to 0 so that the next preview draws again.
    qint64 FMessageId = 0;
    QString FDisplayCharset, FLastHtml;
    QPointer<TZvHTMLViewer> FHTMLViewer;
    QPointer<TZvIEViewer> FIEViewer;
    // Text size of the browser preview (0..4, 2 normal), kept for every page.
    int FTextSize = 2;
    QAction *IncTextSize = nullptr, *DecTextSize = nullptr, *NormalTextSize = nullptr;
    // The body's commands of its pop-up menus.
    QAction *CopyBody = nullptr, *SelectBody = nullptr, *FindInBody = nullptr;
    // The attachment list's commands, shared with the viewer window.
    TAttachmentListCommands *AttachmentCommands = nullptr;
    // The controls CreateControls makes; the window places PreviewPanel.
    QWidget *PreviewPanel = nullptr, *BodyPanel = nullptr;
    QSplitter *AttachSplitter = nullptr;
    QPlainTextEdit *Headers = nullptr;
    TZvHTMLViewer *UnsubscribeFrame = nullptr, *ReadReceiptFrame = nullptr, *BlockImagesFrame = nullptr;
    QListWidget *AttachmentsList = nullptr;

signals:
    // An address to open outside the program.
    void linkOpened(const QString &url);
    // The read receipt of the message is to be sent.
    void readReceiptRequested(qint64 messageId);
    // The settings dialog at a page.
    void optionsRequested(int page);
    // The attachments list is shown (true) or hidden.
    void attachmentsPanelWanted(bool shown);
    // A message was marked as read: the folders' unread counts changed.
    void messageRead();

private:
    void createTextSizeActions();
    void createBodyActions();
    void showBodyMenu(const QPoint &pos, const QUrl &link, const QString &selected);
    void openLink(const QString &url);
    void changeTextSize(int step);
    void renderPage(bool showImages);
    void listAttachments();

    QAction *makeAction(const char *name, const QString &text, const QKeySequence &key = {});

    TDocDM &FDM;
    TDocMail &FMail;
    const TMailListFilter &FFilter;
    TMailPreviewParts P;
    std::unique_ptr<TMsgBody> FBody;
    QString FPreviewDir;
    bool FLastShowImages = false;
    std::vector<qint64> FAttachmentIds;
};
