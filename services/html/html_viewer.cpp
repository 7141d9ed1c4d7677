/*
 * Shows HTML in Qt's own text document and fetches its pages and pictures itself. LoadUrl takes a
 * page from an allowed local folder, the disk cache or a download and passes it to showPage. While
 * the page is laid out the document asks loadResource for pictures; one not at hand gets an empty
 * picture and a manager in FPending. A finished manager moves to FFinished, from which a timer
 * puts pictures into the document one at a time. A new page cancels the pictures of the one before
 * it. Searching and printing work on the same document.
 */
#include "services/html/html_viewer.h"

#include "platform/net/disk_cache.h"
#include "platform/ui/user_interface.h"
#include "services/html/logging.h"
#include "services/html/search_texts.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A short write counts as a failure, and without the commit an earlier file stays as it was.
bool saveBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

// The flag tells an empty file from one that could not be opened, as both give empty bytes.
QByteArray readBytes(const QString &path, bool &ok)
{
    QFile f(path);
    ok = f.open(QIODevice::ReadOnly);
    return ok ? f.readAll() : QByteArray();
}

// A browser gives a table's spare width to its columns even when each asks
// a fixed width; the document gives it to none, so a one-cell table of the
// whole width with "width=50" on its cell broke its text mid-word into
// 50-px pieces. There the last column takes the rest, as in a browser.
void giveSpareWidthToLastColumn(QTextFrame &frame)
{
    // childFrames() gives only the direct children, so the call repeats for each child to reach
    // tables nested in cells.
    for (QTextFrame *child : frame.childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(child)) {
            QTextTableFormat format = table->format();
            QList<QTextLength> columns = format.columnWidthConstraints();
            // all_of is true for an empty list, and last() needs an element, so emptiness is
            // checked first.
            const bool allFixed =
                !columns.isEmpty() && std::all_of(columns.cbegin(), columns.cend(), [](const QTextLength &c) {
                    return c.type() == QTextLength::FixedLength;
                });
            // A table without a width of its own has no spare room to give away and is left alone.
            // Otherwise, columns fixed at 50 and 80 become 50 and variable, since a default
            // QTextLength has no fixed size.
            if (allFixed && format.width().type() != QTextLength::VariableLength) {
                columns.last() = QTextLength();
                format.setColumnWidthConstraints(columns);
                table->setFormat(format);
            }
        }
        giveSpareWidthToLastColumn(*child);
    }
}

} // namespace

// Shortens each run of non-blank characters that is wider than the limit and leaves the blanks
// between them alone. With a width of 100 a word of 140 pixels gets an ellipsis, while one of
// exactly 100 stays whole.
QString CutWordsWiderThan(const QString &text, const QFontMetrics &metrics, int width)
{
    static const QRegularExpression words(QStringLiteral("\\S+"));
    QString out = text;
    // From the end, so the places of the words before stay right.
    QList<QRegularExpressionMatch> found;
    for (auto it = words.globalMatch(text); it.hasNext();)
        found << it.next();
    for (auto m = found.crbegin(); m != found.crend(); ++m)
        if (metrics.horizontalAdvance(m->captured()) > width)
            out.replace(m->capturedStart(), m->capturedLength(),
                        metrics.elidedText(m->captured(), Qt::ElideRight, width));
    return out;
}

TZvHTMLViewer::TZvHTMLViewer(QWidget *parent) : QTextBrowser(parent)
{
    // The browser must not follow links by itself: a click only raises anchorClicked, and
    // hotSpotClicked decides what happens.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // Fixed colours keep a page that sets none readable as black on white, whatever the desktop's
    // theme.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Link, Qt::blue);
    setPalette(p);
    FImageTimer.setInterval(ImageTickMs);
    FImageTimer.setSingleShot(true);
    connect(&FImageTimer, &QTimer::timeout, this, &TZvHTMLViewer::InsertDownloadedImage);
    connect(this, &QTextBrowser::anchorClicked, this, &TZvHTMLViewer::hotSpotClicked);
}

// The callbacks of pending downloads point to this viewer, so they are dropped while it is still
// whole.
TZvHTMLViewer::~TZvHTMLViewer()
{
    FImageTimer.stop();
    CancelImageDownloads();
}

// The document's margin is taken off on both sides: a viewport of 600 with a margin of 4 leaves
// 592.
int TZvHTMLViewer::LineWidth() const { return viewport()->width() - 2 * int(document()->documentMargin()); }

void TZvHTMLViewer::AddLocalFolder(const QString &folder)
{
    // The closing slash makes the later prefix test match whole folder names: "/a/mail/" does not
    // cover "/a/mail2/x".
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + u'/';
    if (!FLocalFolders.contains(clean))
        FLocalFolders << clean;
}

// Gives the real path of a local file inside one of the allowed folders or below, else an empty
// string.
QString TZvHTMLViewer::localPath(const QUrl &url) const
{
    if (!url.isLocalFile())
        return QString();
    // The canonical path has links and ".." resolved, so a link inside an allowed folder that
    // leads out of it is refused. It is empty for a file that does not exist.
    const QString real = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (real.isEmpty())
        return QString();
    for (const QString &folder : FLocalFolders) {
        const QString realFolder = QFileInfo(folder).canonicalFilePath() + u'/';
        // A folder that no longer exists has an empty canonical path, which leaves just "/" here.
        // The size check stops that from matching every absolute path.
        if (realFolder.size() > 1 && real.startsWith(realFolder))
            return real;
    }
    qCDebug(zvLogHtml) << "local file outside the viewer's folders refused:" << url.toDisplayString();
    return QString();
}

void TZvHTMLViewer::LoadFromFile(const QString &fileName)
{
    FFileName = fileName;
    // The folder must be allowed before the load, because LoadUrl reads local files only through
    // localPath. Pictures and style sheets beside the page become readable too.
    AddLocalFolder(QFileInfo(fileName).absolutePath());
    LoadUrl(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
}

void TZvHTMLViewer::LoadFromString(const QString &html)
{
    CancelImageDownloads();
    // A page download still running would otherwise replace this text when it ends.
    FPageDownload.reset();
    setPageHtml(html);
}

// A page is laid out at the viewport's width, and a scroll bar that appears
// afterwards narrows the viewport and lays the whole page out again (a table
// is laid out whole, never lazily). Keeping the bar while the page goes in
// lays a long page out once; a short one gives the room back after.
void TZvHTMLViewer::setPageHtml(const QString &html, const QUrl &base)
{
    // Only the as-needed policy is changed and later restored; another one set by the owner stays
    // untouched.
    const bool reserve = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
    if (reserve)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    document()->clear();
    // The base must be there before the text, as relative addresses are resolved against it when
    // the document asks for them. It is set again below, so the page ends up with it in any case.
    if (base.isValid())
        document()->setBaseUrl(base);
    setHtml(html);
    // Needs the finished frames, so it can only follow setHtml.
    giveSpareWidthToLastColumn(*document()->rootFrame());
    if (base.isValid())
        document()->setBaseUrl(base);
    if (reserve)
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TZvHTMLViewer::showPage(const QUrl &url, const QByteArray &content)
{
    // Cancelled before the new text goes in: laying that out starts new picture downloads, which a
    // later cancel would drop as well.
    CancelImageDownloads();
    setPageHtml(QString::fromUtf8(content), url);
}

// Local and cached pages are shown before this returns. A download first shows an empty page and
// fills it later, and OnPageLoaded is called at its end, whether it succeeded or failed.
void TZvHTMLViewer::LoadUrl(const QUrl &url, bool reload)
{
    // The answer to an earlier request must not land on the page asked for now.
    FPageDownload.reset();
    if (url.isLocalFile()) {
        // A refused or unreadable file is shown as an empty page.
        const QString path = localPath(url);
        bool ok = false;
        const QByteArray bytes = path.isEmpty() ? QByteArray() : readBytes(path, ok);
        showPage(url, bytes);
        return;
    }
    const QString address = url.toString();
    QString cached, alt;
    int type = 0;
    // A reload drops the entry and, through the else, skips the lookup, so the page is fetched
    // again.
    if (DiskCache && reload)
        DiskCache->Remove(address);
    else if (DiskCache && DiskCache->FindCachedFile(address, cached, alt, type) && QFile::exists(cached)) {
        // A cached page is shown as HTML whatever its entry says.
        bool ok = false;
        const QByteArray bytes = readBytes(cached, ok);
        // A cached file that cannot be opened is no error: the code goes on to the download.
        if (ok) {
            showPage(url, bytes);
            return;
        }
    }
    showPage(url, QByteArray());
    if (!DiskCache || !zv::net::IsHttpUrl(url))
        return;
    FPageDownload = std::make_unique<TZvDownloadMgr>();
    FPageDownload->URL = address;
    FPageDownload->Proxy = Proxy;
    // Runs after LoadUrl has returned, so the address and the alternative text are captured by
    // value.
    auto done = [this, url, alt](TZvDownloadMgr &m) {
        const QByteArray content = m.Stream;
        // An empty answer is shown but not kept, so the next load asks for the page again.
        if (!content.isEmpty() && DiskCache) {
            const QString path = DiskCache->AddEntry(url.toString(), alt, 0);
            if (!path.isEmpty() && !saveBytes(path, content))
                qCDebug(zvLogHtml) << "cannot keep the page in the cache" << path;
        }
        showPage(url, content);
        if (OnPageLoaded)
            OnPageLoaded(*this, url);
    };
    FPageDownload->OnDownload = done;
    FPageDownload->OnError = [this, url](TZvDownloadMgr &) {
        if (OnPageLoaded)
            OnPageLoaded(*this, url);
    };
    // Started last, when both callbacks are in place.
    FPageDownload->DownloadToMemory();
}

// Every answer is a value, even a refusal (an empty picture or text): the
// document reads local files by itself when its host gives nothing.
QVariant TZvHTMLViewer::loadResource(int type, const QUrl &name)
{
    // Names in the page may be relative, while the checks and the cache need the full address.
    const QUrl url = document()->baseUrl().resolved(name);
    if (type == QTextDocument::ImageResource)
        return imageRequest(url);
    // Only local style sheets inside the allowed folders are read; one on the network gets an
    // empty text and is not fetched.
    if (type == QTextDocument::StyleSheetResource && url.isLocalFile()) {
        bool ok = false;
        const QString path = localPath(url);
        const QByteArray bytes = path.isEmpty() ? QByteArray() : readBytes(path, ok);
        return QVariant(ok ? QString::fromUtf8(bytes) : QString());
    }
    // Documents arrive through LoadUrl; nothing else is fetched here.
    return type == QTextDocument::ImageResource ? QVariant(QImage()) : QVariant(QString());
}

QVariant TZvHTMLViewer::imageRequest(const QUrl &url)
{
    if (url.isLocalFile()) {
        const QString path = localPath(url);
        QImage image;
        if (!path.isEmpty())
            image.load(path);
        return QVariant(image);
    }
    if (!DiskCache || !zv::net::IsHttpUrl(url))
        return QVariant(QImage());
    const QString address = url.toString();
    QString cached, alt;
    int docType = 0;
    // Type 2 is the one InsertDownloadedImage stores pictures under, so an entry that LoadUrl kept
    // with type 0 for the same address is not taken for a picture.
    if (DiskCache->FindCachedFile(address, cached, alt, docType) && docType == 2 && QFile::exists(cached)) {
        return QVariant(QImage(cached));
    }
    // The empty picture holds the place until the download is put in.
    for (const auto &m : FPending)
        if (m->Source == address)
            return QVariant(QImage());
    // Fetched by the address as written: an https picture stays on https.
    auto manager = std::make_unique<TZvImageMgr>();
    manager->Viewer = this;
    manager->Source = address;
    manager->URL = address;
    manager->Proxy = Proxy;
    // The plain pointer is taken before the manager moves into the list; the callbacks use it to
    // find their entry there.
    TZvImageMgr *raw = manager.get();
    manager->OnDownload = [this, raw](TZvDownloadMgr &) { imageDone(raw, true); };
    manager->OnError = [this, raw](TZvDownloadMgr &) { imageDone(raw, false); };
    // Listed before the download starts, because imageDone ignores a manager it does not find in
    // FPending.
    FPending.push_back(std::move(manager));
    raw->DownloadToMemory();
    return QVariant(QImage());
}

void TZvHTMLViewer::imageDone(TZvImageMgr *manager, bool ok)
{
    const auto it = std::find_if(FPending.begin(), FPending.end(),
                                 [manager](const auto &m) { return m.get() == manager; });
    if (it == FPending.end())
        return;
    // Emptied data makes a failure decode to an empty picture, so both outcomes take the same way
    // from here.
    if (!ok)
        manager->Stream.clear();
    // The splice moves the list node and keeps the manager alive, which matters because this runs
    // inside the manager's own callback.
    FFinished.splice(FFinished.end(), FPending, it);
    // Starting a running timer begins its interval anew, so pictures that end in quick succession
    // are put in after the last of them.
    FImageTimer.start();
}

void TZvHTMLViewer::InsertDownloadedImage()
{
    if (FFinished.empty())
        return;
    // Taken out of the queue first, so the manager belongs to this call while the document is
    // changed.
    std::unique_ptr<TZvImageMgr> manager = std::move(FFinished.front());
    FFinished.pop_front();
    QImage image;
    if (!manager->Stream.isEmpty())
        image.loadFromData(manager->Stream);
    // A failed picture is put in as an empty one, so it is not asked for again.
    document()->addResource(QTextDocument::ImageResource, QUrl(manager->Source), image);
    // The placeholder had no size, so the whole document is marked for a new layout with the
    // picture in it.
    document()->markContentsDirty(0, document()->characterCount());
    // Only data that decoded as a picture is kept, and in the bytes received, not encoded again.
    if (!image.isNull() && DiskCache) {
        const QString path = DiskCache->AddEntry(manager->URL, QString(), 2);
        if (!path.isEmpty() && !saveBytes(path, manager->Stream))
            qCDebug(zvLogHtml) << "cannot keep the picture in the cache" << path;
    }
    // One picture goes in per tick, so three waiting ones take three ticks and the window can
    // handle events in between.
    if (!FFinished.empty())
        FImageTimer.start();
}

// The page's own download is left alone: showPage calls this from inside that download's callback,
// and its manager must outlive the call.
void TZvHTMLViewer::CancelImageDownloads()
{
    FImageTimer.stop();
    // A running download ends unseen: its manager goes now.
    FPending.clear();
    FFinished.clear();
}

bool TZvHTMLViewer::viewportEvent(QEvent *event)
{
    // The browser tells that a link was left only on a move inside it: a
    // pointer leaving straight from a link, or a click that opens another
    // window over it, would leave the link hovered and its address shown. A
    // move onto no link ends the hover.
    if (event->type() == QEvent::Leave) {
        // This point lies outside the viewport, so no link can be under it. The made-up move goes
        // straight to the base class, and the real leave event follows.
        const QPointF nowhere(-1, -1);
        QMouseEvent away(QEvent::MouseMove, nowhere, viewport()->mapToGlobal(nowhere), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QTextBrowser::viewportEvent(&away);
    }
    return QTextBrowser::viewportEvent(event);
}

void TZvHTMLViewer::hotSpotClicked(const QUrl &link)
{
    // The owner gets the full address and may set cancel to handle the click itself. Otherwise
    // only anchors and local files are followed; a network link does nothing further here.
    const QUrl url = document()->baseUrl().resolved(link);
    bool cancel = false;
    if (OnHotSpotClick)
        OnHotSpotClick(*this, url, cancel);
    if (cancel)
        return;
    // Tested on the link as it was clicked, since the resolved address may carry the page's own in
    // front. "#top" scrolls to the anchor "top".
    if (link.toString().startsWith(u'#'))
        scrollToAnchor(link.fragment());
    else if (url.isLocalFile())
        LoadUrl(url);
}

void TZvHTMLViewer::ShowFindDialog()
{
    if (document()->isEmpty())
        return;
    // Built on first use and kept as a child of the viewer, so the text and options entered last
    // are there when it opens again.
    if (!FFindDialog) {
        auto *dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("FindDialog"));
        dialog->setWindowTitle(QStringLiteral("Znajdowanie"));
        auto *grid = new QGridLayout(dialog);
        auto *label = new QLabel(QStringLiteral("Znaj&dź:"), dialog);
        FFindText = new QLineEdit(dialog);
        FFindText->setObjectName(QStringLiteral("FindText"));
        FFindText->setMinimumWidth(200);
        label->setBuddy(FFindText);
        FMatchCase = new QCheckBox(QStringLiteral("&Uwzględnij wielkość liter"), dialog);
        FMatchCase->setObjectName(QStringLiteral("MatchCase"));
        auto *direction = new QGroupBox(QStringLiteral("Kierunek"), dialog);
        auto *dirLayout = new QHBoxLayout(direction);
        FUp = new QRadioButton(QStringLiteral("W &górę"), direction);
        auto *down = new QRadioButton(QStringLiteral("W dó&ł"), direction);
        down->setChecked(true);
        dirLayout->addWidget(FUp);
        dirLayout->addWidget(down);
        auto *buttons = new QDialogButtonBox(Qt::Vertical, dialog);
        QPushButton *find =
            buttons->addButton(QStringLiteral("&Znajdź następny"), QDialogButtonBox::AcceptRole);
        find->setObjectName(QStringLiteral("FindNext"));
        find->setDefault(true);
        buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
        grid->addWidget(label, 0, 0);
        grid->addWidget(FFindText, 0, 1);
        grid->addWidget(FMatchCase, 1, 0, 1, 2);
        grid->addWidget(direction, 2, 0, 1, 2);
        grid->addWidget(buttons, 0, 2, 3, 1);
        // The button only searches and does not close the dialog, so it can be pressed again for
        // the next hit. The fields are read at each press.
        connect(buttons, &QDialogButtonBox::accepted, this,
                [this] { FindNext(FFindText->text(), FMatchCase->isChecked(), !FUp->isChecked()); });
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
        FFindDialog = dialog;
    }
    FFindDialog->show();
    FFindDialog->raise();
    FFindText->setFocus();
}

bool TZvHTMLViewer::FindNext(const QString &text, bool matchCase, bool down)
{
    QTextCursor cursor = textCursor();
    // Without a selection the search starts at the document's start, or at its end when going up,
    // and not at the caret. A hit is selected, so the next call goes on from there. There is no
    // wrap-around: at the end a message is shown and the last hit stays selected.
    if (!cursor.hasSelection())
        cursor.movePosition(down ? QTextCursor::Start : QTextCursor::End);
    QTextDocument::FindFlags flags;
    if (matchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (!down)
        flags |= QTextDocument::FindBackward;
    const QTextCursor hit = document()->find(text, cursor, flags);
    if (hit.isNull()) {
        zv::ui::messageBox(kEndOfSearch, zv::ui::Icon::Warning);
        return false;
    }
    setTextCursor(hit);
    return true;
}

int TZvHTMLViewer::PrintPageCount(QPrinter &printer) const
{
    // Counted on a copy, because setting a page size on the shown document would lay it out anew
    // on screen.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setPageSize(printer.pageRect(QPrinter::Point).size());
    return copy->pageCount();
}

void TZvHTMLViewer::PrintPages(QPrinter &printer, int from, int to) const
{
    printer.setFromTo(from, to);
    // A first page of 0 means the whole document, which is what Print passes for all pages; 2 and
    // 5 print pages 2 to 5.
    printer.setPrintRange(from > 0 ? QPrinter::PageRange : QPrinter::AllPages);
    document()->print(&printer);
}

void TZvHTMLViewer::Print()
{
    QPrinter printer(QPrinter::HighResolution);
    // Counted before the dialog opens, as the count is the upper limit of the range it offers.
    const int pages = PrintPageCount(printer);
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange);
    dialog.setMinMax(1, pages);
    printer.setFromTo(1, pages);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (printer.printRange() == QPrinter::PageRange)
        PrintPages(printer, printer.fromPage(), printer.toPage());
    else
        PrintPages(printer, 0, 0);
}
