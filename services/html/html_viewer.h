#pragma once

#include "platform/net/download_mgr.h"
#include "platform/net/proxy.h"

#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <list>
#include <memory>

class QCheckBox;
class QFontMetrics;
class QDialog;
class QLineEdit;
class QPrinter;
class QRadioButton;
class ThtDiskCache;

// The program's own HTML display (summary page, feeds, information bars):
// a text browser that gets every page and picture through the URL disk
// cache or the download manager, never by itself. Pictures load in the
// background and are put in one per 100 ms tick; pages fetched over the
// network are shown when they arrive. Local files ("file:" addresses) are
// read only inside the folders the program named, so a feed cannot make the
// viewer read the user's files.
class TZvHTMLViewer : public QTextBrowser
{
    Q_OBJECT

public:
    explicit TZvHTMLViewer(QWidget *parent = nullptr);
    ~TZvHTMLViewer() override;

    // Not owned; a viewer without a cache fetches nothing from the network.
    ThtDiskCache *DiskCache = nullptr;
    TZvProxySettings Proxy;

    // Shows a file; its folder becomes a local folder of the viewer.
    void LoadFromFile(const QString &fileName);
    void LoadFromString(const QString &html);
    // Shows the page at an address: a local file, a cached copy, or one
    // fetched in the background (`reload` drops the cached copy first).
    void LoadUrl(const QUrl &url, bool reload = false);
    void AddLocalFolder(const QString &folder);
    const QString &CurrentFile() const { return FFileName; }
    // The width of a line of the page: the viewport less the page's margins.
    int LineWidth() const;

    void ShowFindDialog();
    // Searches the find dialog's text from the caret; false (and a warning)
    // at the end of the document.
    bool FindNext(const QString &text, bool matchCase, bool down);
    // The print dialog (only a page range to choose), then the pages.
    void Print();
    int PrintPageCount(QPrinter &printer) const;
    // Pages from..to (1-based, 0 for all) of the document on the printer.
    void PrintPages(QPrinter &printer, int from, int to) const;

    void CancelImageDownloads();
    int PendingImages() const { return int(FPending.size()); }
    int FinishedImages() const { return int(FFinished.size()); }

    // A link was clicked; set Cancel to keep the page (the default shows
    // local pages in the viewer and opens nothing else).
    std::function<void(TZvHTMLViewer &Sender, const QUrl &Url, bool &Cancel)> OnHotSpotClick;
    // A page fetched in the background arrived (or failed: empty page).
    std::function<void(TZvHTMLViewer &Sender, const QUrl &Url)> OnPageLoaded;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
    bool viewportEvent(QEvent *event) override;

private:
    static constexpr int ImageTickMs = 100;
    QString localPath(const QUrl &url) const;
    QVariant imageRequest(const QUrl &url);
    void imageDone(TZvImageMgr *manager, bool ok);
    void InsertDownloadedImage();
    void showPage(const QUrl &url, const QByteArray &content);
    void setPageHtml(const QString &html, const QUrl &base = QUrl());
    void hotSpotClicked(const QUrl &url);

    QString FFileName;
    QStringList FLocalFolders;
    std::list<std::unique_ptr<TZvImageMgr>> FPending, FFinished;
    std::unique_ptr<TZvDownloadMgr> FPageDownload;
    QTimer FImageTimer;
    QPointer<QDialog> FFindDialog;
    QLineEdit *FFindText = nullptr;
    QCheckBox *FMatchCase = nullptr;
    QRadioButton *FUp = nullptr;
};

// The text with each word wider than `width` cut to it with "…" (a header's
// subject, where a word broken anywhere reads worse than one cut short).
QString CutWordsWiderThan(const QString &text, const QFontMetrics &metrics, int width);
