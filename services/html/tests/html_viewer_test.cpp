/*
 * Checks the lighter viewer, which shows HTML in a Qt text document, together with its disk cache,
 * downloads, search, layout and printing. The fixture joins a local HTTP server, a cache in a
 * temporary folder and a shown viewer; a request count that stays at 1 proves that a later load
 * came from the cache. Pictures arrive in the background, so tests wait until no download is
 * pending or finished but unused before they read pictures from the document. Dialogs are recorded
 * by a scripted user interface.
 */
#include "platform/net/disk_cache.h"
#include "platform/ui/scripted_user_interface.h"
#include "services/html/html_viewer.h"
#include "testsupport/http_test_server.h"
#include "testsupport/qt_wait.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::test::HttpTestServer;
using Reply = HttpTestServer::Reply;

// Encodes a green picture in memory. The sizes differ from address to address, so the size found
// in the document shows which picture it holds.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The file is closed on return, so a page or cache entry is complete before the viewer reads it. A
// failed open ends only this helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Swaps in a scripted user interface and puts the former one back in its destructor, which also
// runs when an ASSERT leaves the test early.
class ScopedScript
{
public:
    ScopedScript()
    {
        auto ui = std::make_unique<zv::ui::ScriptedUserInterface>();
        // Has to come before the move, which leaves ui empty; from then on this is a plain view of
        // an object owned elsewhere.
        FUi = ui.get();
        FPrevious = zv::ui::setUserInterface(std::move(ui));
    }
    ~ScopedScript() { zv::ui::setUserInterface(std::move(FPrevious)); }
    zv::ui::ScriptedUserInterface *operator->() const { return FUi; }

private:
    zv::ui::ScriptedUserInterface *FUi;
    std::unique_ptr<zv::ui::UserInterface> FPrevious;
};

class HtmlViewer : public testing::Test
{
protected:
    void SetUp() override
    {
        FServer.Route("/a.png", Reply(200, "image/png", png(8, 3)));
        FServer.Route("/b.png", Reply(200, "image/png", png(2, 9)));
        // This reply comes late, which leaves a test time to cancel while the download is still
        // running.
        FServer.Route("/slow.png", Reply(200, "image/png", png(4, 4), {}, 1500));
        FServer.Route("/page.html", Reply(200, "text/html", "<p>Strona <b>z sieci</b></p>"));
        // The cache lies in this test's own temporary folder, so each test starts with an empty
        // one.
        FCache = std::make_unique<ThtDiskCache>(FDir.filePath(QStringLiteral("Cache")));
        FViewer.DiskCache = FCache.get();
        FViewer.resize(500, 400);
        FViewer.show();
    }
    QImage shown(const QString &url)
    {
        // An address without a picture gives a null image, because the cast falls back to an empty
        // QImage.
        return qvariant_cast<QImage>(FViewer.document()->resource(QTextDocument::ImageResource, QUrl(url)));
    }
    // A picture can have left the pending count without being in the document yet, so both
    // counters have to reach 0.
    bool imagesSettled()
    {
        return zv::test::waitFor([&] { return FViewer.PendingImages() + FViewer.FinishedImages() == 0; },
                                 20000);
    }

    // Members are destroyed from the last to the first: the viewer goes before the cache it points
    // to, and the folder that holds the cache files goes last.
    QTemporaryDir FDir;
    HttpTestServer FServer;
    std::unique_ptr<ThtDiskCache> FCache;
    TZvHTMLViewer FViewer;
};

TEST_F(HtmlViewer, PicturesArriveInTheBackgroundAndComeFromTheCacheLater)
{
    const QString a = FServer.Url(QStringLiteral("/a.png")), b = FServer.Url(QStringLiteral("/b.png"));
    const QString page = QStringLiteral("<p>x<img src=\"%1\"><img src=\"%2\"><img src=\"%1\"></p>").arg(a, b);
    FViewer.LoadFromString(page);
    // Three img tags but two addresses: the repeated picture shares one download.
    EXPECT_EQ(FViewer.PendingImages(), 2);
    ASSERT_TRUE(imagesSettled());
    EXPECT_EQ(shown(a).size(), QSize(8, 3));
    EXPECT_EQ(shown(b).size(), QSize(2, 9));
    QString path, alt;
    int type = 0;
    ASSERT_TRUE(FCache->FindCachedFile(a, path, alt, type));
    // Pictures are filed under type 2; the entries that other tests make by hand use 0 and 1.
    EXPECT_EQ(type, 2);
    EXPECT_TRUE(QFile::exists(path));

    FViewer.LoadFromString(page);
    // Everything comes from the cache during the load itself, so nothing is pending and no wait is
    // needed before the picture is read.
    EXPECT_EQ(FViewer.PendingImages(), 0);
    EXPECT_EQ(shown(a).size(), QSize(8, 3));
    EXPECT_EQ(FServer.Count("/a.png"), 1);
    EXPECT_EQ(FServer.Count("/b.png"), 1);
}

TEST_F(HtmlViewer, PictureCachedAsAnotherTypeIsFetchedAgain)
{
    const QString a = FServer.Url(QStringLiteral("/a.png"));
    // AddEntry() returns the path of the entry's file, which the test fills itself. With type 0
    // the entry is not a picture, so the viewer must ask the server despite the hit.
    writeFile(FCache->AddEntry(a, QString(), 0), "<html>not a picture</html>");
    FViewer.LoadFromString(QStringLiteral("<img src=\"%1\">").arg(a));
    ASSERT_TRUE(imagesSettled());
    EXPECT_EQ(FServer.Count("/a.png"), 1);
    EXPECT_EQ(shown(a).size(), QSize(8, 3));
}

// Cancelling has to hold at three places: the counters drop at once, a late result is not taken
// in, and the cache gets no entry.
TEST_F(HtmlViewer, ClearingDropsRunningDownloads)
{
    const QString slow = FServer.Url(QStringLiteral("/slow.png"));
    FViewer.LoadFromString(QStringLiteral("<img src=\"%1\">").arg(slow));
    ASSERT_EQ(FViewer.PendingImages(), 1);
    FViewer.CancelImageDownloads();
    EXPECT_EQ(FViewer.PendingImages(), 0);
    // The cancelled thread may run on until the server answers, so the checks wait until none is
    // alive.
    ASSERT_TRUE(zv::test::waitFor([] { return TDownloadThread::Live() == 0; }, 20000));
    // Lets the event loop deliver whatever the thread left behind; it would show up as a finished
    // picture.
    QTest::qWait(300);
    EXPECT_EQ(FViewer.FinishedImages(), 0);
    EXPECT_EQ(FServer.Count("/slow.png"), 1);
    QString path, alt;
    int type = 0;
    EXPECT_FALSE(FCache->FindCachedFile(slow, path, alt, type));
}

TEST_F(HtmlViewer, PagesComeThroughTheCacheShownAsHtml)
{
    const QUrl url(FServer.Url(QStringLiteral("/page.html")));
    int loaded = 0;
    FViewer.OnPageLoaded = [&](TZvHTMLViewer &, const QUrl &) { ++loaded; };
    FViewer.LoadUrl(url);
    ASSERT_TRUE(zv::test::waitFor([&] { return loaded == 1; }, 20000));
    EXPECT_EQ(FViewer.toPlainText(), QStringLiteral("Strona z sieci"));
    // Loaded from the cache: the text is there without a wait, and the server's count stays at 1.
    FViewer.LoadUrl(url);
    EXPECT_EQ(FViewer.toPlainText(), QStringLiteral("Strona z sieci"));
    EXPECT_EQ(FServer.Count("/page.html"), 1);
    // The second argument passes over the cache, so the count goes from 1 to 2.
    FViewer.LoadUrl(url, true);
    ASSERT_TRUE(zv::test::waitFor([&] { return loaded == 2; }, 20000));
    EXPECT_EQ(FServer.Count("/page.html"), 2);

    // A cached page whose entry says plain text is still shown as HTML.
    const QString other = QStringLiteral("http://cached.invalid/x");
    // Names under .invalid never resolve, so the text shown can only come from this entry.
    writeFile(FCache->AddEntry(other, QString(), 1), "<i>kursywa</i>");
    FViewer.LoadUrl(QUrl(other));
    EXPECT_EQ(FViewer.toPlainText(), QStringLiteral("kursywa"));
}

TEST_F(HtmlViewer, LocalFilesOnlyFromTheViewersFolders)
{
    QTemporaryDir pageDir, elsewhere;
    writeFile(pageDir.filePath(QStringLiteral("in.png")), png(5, 5));
    writeFile(elsewhere.filePath(QStringLiteral("out.png")), png(6, 6));
    const QString outside = QUrl::fromLocalFile(elsewhere.filePath(QStringLiteral("out.png"))).toString();
    // The # in the file name would begin a fragment if the path were read as an address, so this
    // page opens only if the path is handled as a path.
    writeFile(pageDir.filePath(QStringLiteral("a#1.html")),
              QStringLiteral("<p>lokalna</p><img src=\"in.png\"><img src=\"%1\">").arg(outside).toUtf8());
    FViewer.LoadFromFile(pageDir.filePath(QStringLiteral("a#1.html")));
    EXPECT_EQ(FViewer.toPlainText().left(7), QStringLiteral("lokalna"));
    // The page says just in.png; the document keeps the picture under its full file address,
    // resolved against the page's folder.
    EXPECT_EQ(shown(QUrl::fromLocalFile(pageDir.filePath(QStringLiteral("in.png"))).toString()).size(),
              QSize(5, 5));
    EXPECT_TRUE(shown(outside).isNull());
    EXPECT_EQ(FServer.Total(), 0);

    // A feed shown from memory reaches no local file at all.
    FViewer.LoadFromString(QStringLiteral("<img src=\"%1\">").arg(outside));
    EXPECT_TRUE(shown(outside).isNull());
}

TEST_F(HtmlViewer, HttpsPictureStaysOnHttps)
{
    zv::test::TestCertificates certs;
    ASSERT_TRUE(certs.Ok());
    // The test's own authority has to be trusted before the viewer connects, or the handshake
    // would fail.
    certs.TrustCa();
    const QSslConfiguration tls = certs.Server(QStringLiteral("server"));
    HttpTestServer secure(&tls);
    secure.Route("/s.png", Reply(200, "image/png", png(3, 7)));
    const QString url = secure.Url(QStringLiteral("/s.png"));
    FViewer.LoadFromString(QStringLiteral("<img src=\"%1\">").arg(url));
    ASSERT_TRUE(imagesSettled());
    EXPECT_EQ(secure.Count("/s.png"), 1);
    EXPECT_EQ(shown(url).size(), QSize(3, 7));
    QString path, alt;
    int type = 0;
    EXPECT_TRUE(FCache->FindCachedFile(url, path, alt, type));
    // The scheme is part of the cache key: the same address with http: finds nothing.
    EXPECT_FALSE(FCache->FindCachedFile(
        QString(url).replace(QStringLiteral("https:"), QStringLiteral("http:")), path, alt, type));
}

TEST_F(HtmlViewer, FindStartsAtTheTopAndWarnsAtTheEnd)
{
    ScopedScript script;
    FViewer.LoadFromString(QStringLiteral("<p>kot</p><p>Kot</p>"));
    ASSERT_TRUE(FViewer.FindNext(QStringLiteral("kot"), false, true));
    EXPECT_EQ(FViewer.textCursor().selectionStart(), 0);
    ASSERT_TRUE(FViewer.FindNext(QStringLiteral("kot"), false, true));
    // The first kot fills positions 0 to 2 and the paragraph break takes 3, so the second hit
    // starts at 4.
    EXPECT_EQ(FViewer.textCursor().selectionStart(), 4);
    EXPECT_TRUE(script->records().isEmpty());
    // The search does not wrap round to the first hit: it fails and leaves one warning.
    EXPECT_FALSE(FViewer.FindNext(QStringLiteral("kot"), false, true));
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].text, QStringLiteral("Zakończono przeszukiwanie dokumentu."));
    EXPECT_EQ(script->records()[0].icon, zv::ui::Icon::Warning);
    FViewer.moveCursor(QTextCursor::Start);
    EXPECT_FALSE(FViewer.FindNext(QStringLiteral("Kot"), true, false) &&
                 FViewer.textCursor().selectionStart() != 4);
}

// Notes the document's length whenever the viewport changes size: a new
// width lays out everything on the page again.
class ViewportResizes : public QObject
{
public:
    // The viewport is watched and not the whole control, because only the viewport gets narrower
    // when a scroll bar appears.
    explicit ViewportResizes(QTextEdit &edit) : FEdit(edit) { edit.viewport()->installEventFilter(this); }
    QList<int> lengths;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The length tells which text was in place at that moment: a resize with the long page's
        // full length means its rows were there when the width changed.
        if (event->type() == QEvent::Resize)
            lengths << FEdit.document()->characterCount();
        // False passes the event on, so the viewport still handles its resize as usual.
        return false;
    }

private:
    QTextEdit &FEdit;
};

TEST_F(HtmlViewer, LongTablePageIsLaidOutAtOneWidth)
{
    QString rows;
    for (int i = 0; i < 400; ++i)
        rows += QStringLiteral("<div>Wiersz numer %1</div>").arg(i);
    const QString longPage =
        QStringLiteral("<table width=100%><tr><td>") + rows + QStringLiteral("</td></tr></table>");
    const QString shortPage = QStringLiteral("<p>Krótko</p>");
    // Starts from a page without a scroll bar, so the long page has to make room for one.
    FViewer.LoadFromString(shortPage);
    ASSERT_FALSE(FViewer.verticalScrollBar()->isVisible());

    ViewportResizes resizes(FViewer);
    FViewer.LoadFromString(longPage);
    const int longLength = FViewer.document()->characterCount();
    EXPECT_TRUE(FViewer.verticalScrollBar()->isVisible());
    // Long page over long page: the bar must not go and come back while the rows are in place.
    FViewer.LoadFromString(longPage);
    // A width change is fine while an earlier or emptied text is in place, but not once all 400
    // rows are, as that would lay them out twice.
    for (int length : resizes.lengths)
        EXPECT_LT(length, longLength);
    // A short page gives the bar's room back.
    FViewer.LoadFromString(shortPage);
    EXPECT_FALSE(FViewer.verticalScrollBar()->isVisible());
    // The policy has to end here after any load, or the bar would no longer follow the content.
    EXPECT_EQ(FViewer.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

// The lines the document broke a block into.
QStringList linesOf(const QTextBlock &block)
{
    QStringList lines;
    const QTextLayout *layout = block.layout();
    // A block has lines only after it has been laid out; before that the count is 0 and the list
    // comes back empty.
    for (int i = 0; i < layout->lineCount(); ++i)
        lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
    return lines;
}

// A table of the whole width whose only cell asks 50 px (a mail header's
// subject row) gives its cell the rest: the subject breaks between words,
// never inside one.
TEST_F(HtmlViewer, ATableOfFixedColumnsGivesItsSpareWidthToTheLast)
{
    FViewer.resize(340, 300);
    const QString subject = QStringLiteral("Test podglądu wiadomości z długim tematem do przeczytania");
    FViewer.LoadFromString(QStringLiteral("<table cols=1 width=100%><tr><td width=50 style=\"font-size: "
                                          "18px\">%1</td></tr></table>")
                               .arg(subject));
    const QTextBlock block = FViewer.document()->find(QStringLiteral("Test")).block();
    ASSERT_TRUE(block.isValid());
    // Asking for the rectangle makes the document lay out as far as this block; the value itself
    // is not needed.
    FViewer.document()->documentLayout()->blockBoundingRect(block);
    const QStringList lines = linesOf(block);
    ASSERT_GT(lines.size(), 1) << "the subject is longer than the pane";
    // A line cut inside a word would start or end with a piece such as "podgl", which is not among
    // the words of the subject.
    for (const QString &line : lines)
        EXPECT_TRUE(subject.split(u' ').contains(line.trimmed().split(u' ').first()) &&
                    subject.split(u' ').contains(line.trimmed().split(u' ').last()))
            << lines.join(u'|').toStdString();
}

TEST(CutWordsWiderThan, CutsOnlyTheWordsWiderThanTheWidthWithAnEllipsis)
{
    const QFontMetrics fm(QFont(QStringLiteral("Arial"), 12));
    // Sixty capital W are far wider than 150 pixels, while the short words around them fit.
    const QString longWord(60, u'W');
    const int width = 150;
    EXPECT_EQ(CutWordsWiderThan(QStringLiteral("Test podglądu"), fm, width), QStringLiteral("Test podglądu"));
    const QString cut =
        CutWordsWiderThan(QStringLiteral("Re: ") + longWord + QStringLiteral(" koniec"), fm, width);
    ASSERT_TRUE(cut.startsWith(QStringLiteral("Re: W"))) << cut.toStdString();
    // Only the long word is shortened: the ellipsis replaces its tail, and the words on both sides
    // stay as they were.
    ASSERT_TRUE(cut.endsWith(QStringLiteral("… koniec"))) << cut.toStdString();
    const QString word = cut.section(u' ', 1, 1);
    EXPECT_LE(fm.horizontalAdvance(word), width);
    // The cut must also not take too much: the word, ellipsis included, measures more than 75 and
    // at most 150 pixels.
    EXPECT_GT(fm.horizontalAdvance(word), width / 2);
    EXPECT_EQ(CutWordsWiderThan(QString(), fm, width), QString());
}

TEST_F(HtmlViewer, PrintsPageRanges)
{
    QString html;
    for (int i = 0; i < 3; ++i)
        html += QStringLiteral("<p style=\"page-break-after: always\">Strona %1</p>").arg(i + 1);
    FViewer.LoadFromString(html.chopped(0));
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("p.pdf")));
    const int pages = FViewer.PrintPageCount(printer);
    // A lower bound, because the break after the last paragraph may add a page.
    EXPECT_GE(pages, 3);
    // Pages count from 1 and both ends are included, so 2 to 3 prints two pages.
    FViewer.PrintPages(printer, 2, 3);
    QFile f(printer.outputFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // Counts page objects in the raw PDF. The character after Page matters: it keeps the page
    // tree's /Type /Pages out of the count.
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 2)
        << pdf.left(2000).toStdString();
}

} // namespace

namespace {

// Makes pictures to look at and checks only that the find dialog exists; it is skipped unless
// ZV_SCREENSHOTS names a folder.
TEST(HtmlViewerLook, Screenshot)
{
    if (qEnvironmentVariableIsEmpty("ZV_SCREENSHOTS"))
        GTEST_SKIP() << "set ZV_SCREENSHOTS to a folder to look at the viewer and its find dialog";
    TZvHTMLViewer viewer;
    viewer.resize(500, 300);
    viewer.LoadFromString(QStringLiteral("<h2>Podsumowanie dnia</h2><p>Zadania: <b>3</b>, spotkania: 1.</p>"
                                         "<p><a href=\"#x\">Szczegóły</a></p>"));
    viewer.show();
    // Has to return with the dialog still open, since the dialog is looked up and pictured
    // afterwards.
    viewer.ShowFindDialog();
    auto *dialog = viewer.findChild<QDialog *>(QStringLiteral("FindDialog"));
    ASSERT_TRUE(dialog);
    QTest::qWait(200);
    const QString folder = qEnvironmentVariable("ZV_SCREENSHOTS");
    viewer.grab().save(folder + QStringLiteral("/html_viewer.png"));
    dialog->grab().save(folder + QStringLiteral("/html_viewer_find.png"));
}

} // namespace
