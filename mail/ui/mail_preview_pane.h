#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QPoint;
class QUrl;
class TAttachmentListCommands;
class TMailForm;
class TMsgBody;
class TZvHTMLViewer;
class TZvIEViewer;

// The preview of the current message: its page in the internal or the
// browser viewer, the information bars (read receipt, unsubscribe, blocked
// images), the attachments list with the message's files in a private
// folder, marking as read, character sets and printing.
class TMailPreviewPane
{
public:
    explicit TMailPreviewPane(TMailForm &form);
    ~TMailPreviewPane();

    // Makes the form's PreviewPanel with the body, the bars and the list.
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

private:
    void createTextSizeActions();
    void createBodyActions();
    void showBodyMenu(const QPoint &pos, const QUrl &link, const QString &selected);
    void openLink(const QString &url);
    void changeTextSize(int step);
    void renderPage(bool showImages);
    void listAttachments();

    TMailForm &F;
    std::unique_ptr<TMsgBody> FBody;
    QString FPreviewDir;
    bool FLastShowImages = false;
    std::vector<qint64> FAttachmentIds;
};
