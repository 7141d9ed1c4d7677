/*
 * Drives the message viewer, the HTML editor and the engine's start-up helpers in a running web
 * engine, against a local HTTP server that counts requests. The counts let a test tell a picture
 * that was never asked for from one that failed to draw. Two fixtures each own a shown widget; a
 * test loads HTML, waits for the load, then reads the page back by script, because the engine
 * answers asynchronously. Tests that expect a dialog first install a scripted user interface,
 * which records messages instead of showing them.
 */
#include "platform/ui/scripted_user_interface.h"
#include "services/html/browser_engine.h"
#include "services/html/html_edit.h"
#include "services/html/ie_viewer.h"
#include "testsupport/http_test_server.h"
#include "testsupport/qt_wait.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <memory>

namespace {

using testing::HasSubstr;
using testing::Not;
using zv::test::HttpTestServer;

// Encodes a plain red picture in memory. Tests give each source its own width, so the width read
// back from the page tells which source was drawn: 7 can only be the cid part where the files are
// 3 and 4 wide.
QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before encoding.
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes straight into bytes, which is therefore declared first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ASSERT_TRUE leaves only this helper when the file can't be opened: the failure is recorded, but
// the calling test carries on with its next line.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is flushed and closed as f goes out of scope, so its content is on disk before the
    // caller loads it.
    f.write(bytes);
}

// The natural widths of the document's pictures, in order (0: not loaded).
QList<int> pictureWidths(TZvIEViewer &v)
{
    // Pictures finish after the document; wait until each has settled.
    (void)zv::test::waitFor(
        [&] {
            // A picture that failed to load also counts as complete, so a refused source ends the
            // wait as well. With no pictures at all, every() holds at once.
            return v.RunScript(QStringLiteral("Array.from(document.images).every(i => i.complete)")).toBool();
        },
        5000);
    // The result of the wait is dropped: after a time-out the widths are read as they stand, and
    // the caller's comparison decides.
    QList<int> widths;
    for (const QVariant &w :
         v.RunScript(QStringLiteral("Array.from(document.images).map(i => i.naturalWidth)")).toList())
        widths << w.toInt();
    return widths;
}

// Puts a scripted user interface in force for as long as the object lives, so a test can read the
// dialogs as records. The constructor keeps the interface it replaces and the destructor puts it
// back, so later tests are not affected.
class ControlsScript
{
public:
    ControlsScript()
    {
        auto ui = std::make_unique<zv::ui::ScriptedUserInterface>();
        // The plain pointer is taken before the move, since ui is null afterwards.
        FUi = ui.get();
        FPrevious = zv::ui::setUserInterface(std::move(ui));
    }
    ~ControlsScript() { zv::ui::setUserInterface(std::move(FPrevious)); }
    zv::ui::ScriptedUserInterface *operator->() const { return FUi; }

private:
    // Not owned: it is good only while the scripted interface stays installed.
    zv::ui::ScriptedUserInterface *FUi;
    std::unique_ptr<zv::ui::UserInterface> FPrevious;
};

// Gives each test a new server and a new shown viewer, so request counts start at 0 and no
// permission, folder or handler carries over from another test.
class Viewer : public testing::Test
{
protected:
    void SetUp() override
    {
        // One path for each kind of remote resource, so Count() can tell which kind was let
        // through.
        FServer.Route("/a.png", HttpTestServer::Reply(200, "image/png", pngBytes(5, 5)));
        FServer.Route("/bg.png", HttpTestServer::Reply(200, "image/png", pngBytes(6, 6)));
        FServer.Route("/s.css", HttpTestServer::Reply(200, "text/css", "body{color:red}"));
        FServer.Route("/page", HttpTestServer::Reply(200, "text/html", "<p>remote page</p>"));
        FViewer.resize(600, 400);
        // Mouse clicks and focus need a visible widget, and the fixed size gives the page a known
        // area to lay out in.
        FViewer.show();
    }

    QString remoteMessage() const
    {
        // This form of arg() replaces all four markers in one pass, so a percent sign inside an
        // address is not mistaken for a marker.
        return QStringLiteral("<html><head><link rel=stylesheet href=\"%1\"></head>"
                              "<body background=\"%2\"><p>Hi</p><img src=\"%3\">"
                              "<iframe src=\"%4\"></iframe></body></html>")
            .arg(FServer.Url(QStringLiteral("/s.css")), FServer.Url(QStringLiteral("/bg.png")),
                 FServer.Url(QStringLiteral("/a.png")), FServer.Url(QStringLiteral("/page")));
    }

    // A real mouse click in the middle of the element.
    void click(QLatin1String id)
    {
        // getBoundingClientRect() measures from the visible area's corner in CSS pixels, so no
        // scroll offset has to be added.
        const QVariantList r = FViewer
                                   .RunScript(QStringLiteral("(function(){var r=document.getElementById('%1')"
                                                             ".getBoundingClientRect();return [r.x+r.width/2,"
                                                             "r.y+r.height/2];})()")
                                                  .arg(id))
                                   .toList();
        // Both coordinates are indexed below, so anything but a list of two has to stop here.
        ASSERT_EQ(r.size(), 2);
        // The engine's inner widget, set as the focus proxy, receives the mouse events; the viewer
        // itself is the target only if there is no proxy.
        QWidget *target = FViewer.focusProxy() ? FViewer.focusProxy() : &FViewer;
        // CSS pixels become widget pixels through the zoom factor: at a zoom of 1.25 an element
        // centred at x = 100 is clicked at 125.
        const QPoint at(int(r[0].toDouble() * FViewer.zoomFactor()),
                        int(r[1].toDouble() * FViewer.zoomFactor()));
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    }

    // Declared before the viewer and so destroyed after it: the server is still there while the
    // page closes.
    HttpTestServer FServer;
    TZvIEViewer FViewer;
};

// Walks one message through blocked, allowed and blocked again, checking both sides each time: the
// widths the page reports and the requests the server saw.
TEST_F(Viewer, RemotePicturesWaitForPermission)
{
    FViewer.LoadFromString(remoteMessage());
    ASSERT_TRUE(FViewer.WaitForLoad());
    EXPECT_EQ(FViewer.BodyText().trimmed(), QStringLiteral("Hi"));
    EXPECT_EQ(pictureWidths(FViewer), QList<int>{0});
    // A request might still be on its way when the load is reported, so the zero below counts only
    // after a pause.
    QTest::qWait(300);
    EXPECT_EQ(FServer.Total(), 0);
    // The message names four remote addresses; the test asks for at least three refusals rather
    // than an exact number.
    EXPECT_GE(FViewer.BlockedRequests(), 3);

    FViewer.SetRemoteImagesAllowed(true);
    // The test does not load the message again itself: granting permission has to be enough, and
    // the outcome is awaited like any other load.
    ASSERT_TRUE(FViewer.WaitForLoad());
    EXPECT_EQ(pictureWidths(FViewer), QList<int>{5});
    EXPECT_EQ(FServer.Count("/a.png"), 1);
    // A body background is not in document.images, so pictureWidths() did not wait for it and its
    // request is polled for separately.
    EXPECT_TRUE(zv::test::waitFor([&] { return FServer.Count("/bg.png") == 1; }, 5000));
    EXPECT_EQ(FServer.Count("/s.css"), 1);
    // Frames are documents, not pictures: never fetched.
    EXPECT_EQ(FServer.Count("/page"), 0);

    // The next message starts blocked again when its owner says so.
    FViewer.SetRemoteImagesAllowed(false);
    FViewer.LoadFromString(remoteMessage());
    ASSERT_TRUE(FViewer.WaitForLoad());
    EXPECT_EQ(pictureWidths(FViewer), QList<int>{0});
    // Still the one request from the allowed round, so the second blocked load sent none.
    EXPECT_EQ(FServer.Count("/a.png"), 1);
}

// Five picture sources are tried. Only the file in the allowed folder and the cid part known to
// the resolver may show; a refused source keeps its place in the list with width 0.
TEST_F(Viewer, FilePicturesOnlyFromAllowedFoldersAndCidParts)
{
    QTemporaryDir allowed, other;
    writeBytes(allowed.filePath(QStringLiteral("in.png")), pngBytes(3, 3));
    writeBytes(other.filePath(QStringLiteral("out.png")), pngBytes(4, 4));
    // Folders and resolver are set before the load, because the engine asks for pictures while it
    // loads.
    FViewer.SetAllowedFolders({allowed.path()});
    // The resolver gets the id without its cid: prefix. It fills data and type only for the part
    // it knows, and false means there is no such part.
    FViewer.SetCidResolver([](const QString &id, QByteArray &data, QByteArray &type) {
        if (id != QLatin1String("part1@x"))
            return false;
        data = pngBytes(7, 7);
        type = "image/png";
        return true;
    });
    FViewer.LoadFromString(QStringLiteral("<img src=\"file://%1\"><img src=\"FILE://%2\">"
                                          "<img src=\"file://%3/../%4/out.png\"><img src=\"cid:part1@x\">"
                                          "<img src=\"cid:other@x\">")
                               .arg(allowed.filePath(QStringLiteral("in.png")),
                                    other.filePath(QStringLiteral("out.png")), allowed.path(),
                                    QDir(allowed.path()).relativeFilePath(other.path())));
    ASSERT_TRUE(FViewer.WaitForLoad());
    // In document order, 3 is in.png and 7 is the resolved part. The 4 pixel picture of the other
    // folder must not appear, even with its scheme written in capitals.
    EXPECT_EQ(pictureWidths(FViewer), (QList<int>{3, 0, 0, 7, 0}));
}

// Real clicks on a plain link, a link that asks for a new window and a mail link must all reach
// OnBeforeNavigate, and cancelling must leave the document in place.
TEST_F(Viewer, LinkClicksAreReportedAndMayBeCancelled)
{
    QList<QUrl> clicked;
    bool cancel = true;
    FViewer.OnBeforeNavigate = [&](TZvIEViewer &, const QUrl &url, bool &c) {
        clicked << url;
        // The variable is read at each click, so changing it later changes the answer without
        // installing another handler.
        c = cancel;
    };
    const QString page = QStringLiteral("<a id=l href=\"%1\">x</a> <a id=n href=\"http://127.0.0.1/pseudo\" "
                                        "target=\"_blank\">y</a> <a id=m href=\"MAILTO:a@b.pl\">m</a>")
                             .arg(FServer.Url(QStringLiteral("/page")));
    FViewer.LoadFromString(page);
    ASSERT_TRUE(FViewer.WaitForLoad());
    for (const char *id : {"l", "n", "m"})
        click(QLatin1String(id));
    // The engine handles mouse events in a process of its own and reports later. The indexes below
    // are valid only once all three reports are in.
    ASSERT_TRUE(zv::test::waitFor([&] { return clicked.size() == 3; }, 5000));
    EXPECT_EQ(clicked[0], QUrl(FServer.Url(QStringLiteral("/page"))));
    EXPECT_EQ(clicked[1], QUrl(QStringLiteral("http://127.0.0.1/pseudo")));
    // QUrl turns schemes into lower case, so MAILTO: compares equal to mailto.
    EXPECT_EQ(clicked[2].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(FViewer.BodyText().left(1), QStringLiteral("x")); // still the same document

    // Not cancelled: the engine may go on, but nothing is fetched from outside.
    cancel = false;
    click(QLatin1String("l"));
    ASSERT_TRUE(zv::test::waitFor([&] { return clicked.size() == 4; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(FServer.Total(), 0);
}

// A search with hits marks them and stays silent; a search without hits gives one warning. The
// script is installed before the first search so that it would catch a message there too.
TEST_F(Viewer, FindMarksEveryHitAndReportsNone)
{
    ControlsScript script;
    FViewer.LoadFromString(
        QStringLiteral("<p>Ala ma kota.</p><div>KOTA <b>kota</b></div><style>kota{}</style>"));
    // Case is ignored, which gives kota, KOTA and kota. The same word inside the style element is
    // not visible text and must not make a fourth.
    EXPECT_EQ(FViewer.HighlightText(QStringLiteral("kota"), true), 3);
    // Reads the marks from the page itself: yellow spans with black text, joined in document
    // order, so the original spelling of each hit is checked as well.
    EXPECT_EQ(FViewer
                  .RunScript(QStringLiteral("Array.from(document.querySelectorAll('span')).filter(s => "
                                            "s.style.backgroundColor == 'yellow' && s.style.color == "
                                            "'black').map(s => s.textContent).join('|')"))
                  .toString(),
              QStringLiteral("kota|KOTA|kota"));
    EXPECT_TRUE(script->messages().isEmpty());
    EXPECT_EQ(FViewer.HighlightText(QStringLiteral("pies"), true), 0);
    ASSERT_EQ(script->records().size(), 1);
    // The text is spelled out instead of using kEndOfSearch, so a changed constant makes this test
    // fail.
    EXPECT_EQ(script->records()[0].text, QStringLiteral("Zakończono przeszukiwanie dokumentu."));
    EXPECT_EQ(script->records()[0].caption, QStringLiteral("Zarvo Tessarium"));
    EXPECT_EQ(script->records()[0].icon, zv::ui::Icon::Warning);
    // HighlightAllText() reports a miss by its return value alone: the record count stays at 1.
    EXPECT_EQ(HighlightAllText(FViewer, QStringLiteral("pies")), 0);
    EXPECT_EQ(script->records().size(), 1);
}

// Focus given to the engine's own child widget counts as the control's.
TEST_F(Viewer, FocusInTheDocumentIsTheControls)
{
    QWidget form;
    auto *viewer = new TZvIEViewer(&form);
    // Another widget that could hold the focus, so that a focus in the viewer is not just the only
    // choice.
    auto *other = new QLineEdit(&form);
    Q_UNUSED(other);
    form.show();
    viewer->LoadFromString(QStringLiteral("<p>x</p>"));
    ASSERT_TRUE(viewer->WaitForLoad());
    // Qt names a focus widget only for the active window, hence the activation before setFocus()
    // and the wait after it.
    form.activateWindow();
    viewer->setFocus();
    ASSERT_TRUE(zv::test::waitFor([&] { return QApplication::focusWidget() != nullptr; }, 2000));
    EXPECT_TRUE(viewer->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(viewer->hasFocus());
}

TEST_F(Viewer, PrintsToPdfAndZooms)
{
    QTemporaryDir dir;
    FViewer.LoadFromString(QStringLiteral("<h1>Wydruk</h1>"));
    const QString pdf = dir.filePath(QStringLiteral("a.pdf"));
    // Called right after LoadFromString() with no wait in between, and the file is read as soon as
    // it returns, so a true result has to mean that the PDF is written.
    ASSERT_TRUE(FViewer.PrintToPdf(pdf));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
    FViewer.SetTextSize(4);
    EXPECT_GT(FViewer.zoomFactor(), 1.0);
    // A value below the range is held at its lower end: -3 reads back as 0.
    FViewer.SetTextSize(-3);
    EXPECT_EQ(FViewer.TextSize(), 0);
}

// ---- the editor ----

class Editor : public testing::Test
{
protected:
    void SetUp() override
    {
        FEdit.resize(600, 400);
        FEdit.show();
    }
    // Loads a document, waits, and only then sets whether it may be edited, so the setting meets
    // the document now on show. It is passed at each call because some tests load the same editor
    // several times.
    void load(const QString &html, bool editable = true)
    {
        FEdit.SetHtml(html);
        ASSERT_TRUE(FEdit.WaitForLoad());
        FEdit.SetEditable(editable);
    }
    TZvHTMLEdit FEdit;
};

// Of the head, only style elements and comments are kept; GetHtml() puts them in a head of its own
// in front of the body, so the title and the compatibility tag are gone.
TEST_F(Editor, RoundTripKeepsTheFirstHeadBlocks)
{
    const QString first = QStringLiteral(
        "<html><head><meta http-equiv=X-UA-Compatible content=\"IE=edge\"><title>t</title>"
        "<style>p{color:red}</style><!-- note --></head><body><p>Treść <b>pogrubiona</b></p></body></html>");
    load(first);
    EXPECT_EQ(FEdit.HeadStyles(), QStringLiteral("<style>p{color:red}</style><!-- note -->"));
    QString html = FEdit.GetHtml();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<HEAD><style>p{color:red}</style><!-- note --></HEAD><body")))
        << html.toStdString();
    EXPECT_THAT(html.toStdString(), HasSubstr("<p>Treść <b>pogrubiona</b></p>"));
    EXPECT_THAT(html.toStdString(), Not(HasSubstr("X-UA-Compatible")));
    // The editor's file holds the document without the compatibility tag.
    QFile f(FEdit.TempFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_THAT(f.readAll().toStdString(), Not(HasSubstr("X-UA-Compatible")));

    // The blocks of the first document stay for good: after this load both HeadStyles() and
    // GetHtml() still give p{color:red}, and div{} is not taken over.
    load(QStringLiteral("<html><head><style>div{}</style></head><body>Drugi</body></html>"));
    EXPECT_EQ(FEdit.HeadStyles(), QStringLiteral("<style>p{color:red}</style><!-- note -->"));
    EXPECT_THAT(FEdit.GetHtml().toStdString(), HasSubstr("p{color:red}"));
}

// The cases fix the rules of the scan: tags match in any case but keep their spelling, blocks keep
// their order, and an unclosed style is dropped while the finished one before it stays. Without a
// head tag or without a body tag the result is empty.
TEST_F(Editor, HeadBlockExtraction)
{
    struct Case
    {
        const char *html, *styles;
    } cases[] = {
        {"<HEAD><!--a--><Style>x</STYLE><STYLE>y</style></HEAD><BODY>",
         "<!--a--><Style>x</STYLE><STYLE>y</style>"},
        {"<head><style>a{}</style><style>open</head><body>", "<style>a{}</style>"},
        {"<head><style>x</style></head>", ""},
        {"<style>x</style><body>", ""},
        // The scan is not bounded by the BODY tag.
        {"<head></head><body><style>x</style></body>", "<style>x</style>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TZvHTMLEdit::ExtractHeadStyles(QString::fromUtf8(c.html)), QString::fromUtf8(c.styles))
            << c.html;
}

// One document goes through a chain of commands, and each query sees what the earlier commands
// left behind, so the steps can't be reordered freely.
TEST_F(Editor, CommandsAndQueries)
{
    load(QStringLiteral("<html><body><div>Jeden dwa</div></body></html>"));
    int changes = 0;
    FEdit.OnCommandStateChange = [&](TZvHTMLEdit &) { ++changes; };
    // The body needs the focus before anything is selected, or the commands have no editable place
    // to work on.
    FEdit.RunScript(QStringLiteral("document.body.focus()"));
    FEdit.SelectAll();
    // The selection state arrives from the engine with a delay, so the first query is polled; the
    // ones after it rely on this wait.
    EXPECT_TRUE(zv::test::waitFor([&] { return FEdit.CanCopy(); }, 5000));
    EXPECT_TRUE(FEdit.CanCut());
    EXPECT_FALSE(FEdit.GetBold());
    FEdit.SetBold(true);
    EXPECT_TRUE(FEdit.GetBold());
    // SetBold() sets a state and does not toggle: asking for bold twice leaves the text bold.
    FEdit.SetBold(true);
    EXPECT_TRUE(FEdit.GetBold());
    FEdit.SetItalic(true);
    FEdit.SetUnderline(true);
    EXPECT_TRUE(FEdit.GetItalic() && FEdit.GetUnderline());
    // The lowest byte carries red, the reverse of the order in an HTML colour, where the same red
    // is #FF0000.
    FEdit.SetFontColor(0x0000FF); // red
    EXPECT_EQ(FEdit.GetFontColor(), 0x0000FF);
    FEdit.SetFontSize(5);
    EXPECT_EQ(FEdit.GetFontSize(), 5);
    FEdit.SetFontName(QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(FEdit.GetFontName(), QStringLiteral("DejaVu Sans"));
    FEdit.SetAlignment(2);
    EXPECT_EQ(FEdit.GetAlignment(), 2);
    // 4 is not taken as an alignment, so the 2 set before it stays.
    FEdit.SetAlignment(4);
    EXPECT_EQ(FEdit.GetAlignment(), 2);
    FEdit.InsertUnorderedList();
    EXPECT_TRUE(FEdit.GetUnorderedList());
    EXPECT_FALSE(FEdit.GetOrderedList());
    EXPECT_TRUE(FEdit.CanUndo());
    // Takes back the list alone, as the last command, and thereby makes a redo possible.
    FEdit.Undo();
    EXPECT_FALSE(FEdit.GetUnorderedList());
    EXPECT_TRUE(FEdit.CanRedo());
    EXPECT_GT(changes, 5);
    FEdit.CreateLink(QStringLiteral("http://example.pl/"));
    // Only fragments are compared, since the engine decides how the tags of several formats nest.
    const std::string html = FEdit.GetHtml().toStdString();
    EXPECT_THAT(html, HasSubstr("<b>"));
    EXPECT_THAT(html, HasSubstr("href=\"http://example.pl/\""));
    EXPECT_THAT(html, HasSubstr("<div"));
}

// A tool bar's alignment button pressed while no caret stands in editable
// text leaves the document as it is and raises nothing.
TEST_F(Editor, AlignmentWithoutAnEditableCaretDoesNothing)
{
    struct Case
    {
        const char *what;
        bool editable, selectAll;
    } cases[] = {
        {"read-only with a selection", false, true},
        {"editable, never clicked into", true, false},
    };
    for (const Case &c : cases) {
        // Loading again drops what the previous case selected, so the second case starts without a
        // caret.
        load(QStringLiteral("<body><div>abc</div></body>"), c.editable);
        if (c.selectAll)
            FEdit.SelectAll();
        const QString before = FEdit.GetHtml();
        // CommandsAndQueries shows that 2 is a valid alignment, so unchanged HTML here is due to
        // the absent caret and not to a refused value.
        EXPECT_NO_THROW(FEdit.SetAlignment(2)) << c.what;
        EXPECT_EQ(FEdit.GetHtml(), before) << c.what;
    }
}

TEST_F(Editor, NotEditableUntilAsked)
{
    load(QStringLiteral("<body><div>abc</div></body>"), false);
    EXPECT_FALSE(FEdit.RunScript(QStringLiteral("document.body.isContentEditable")).toBool());
    FEdit.SetEditable(true);
    EXPECT_TRUE(FEdit.RunScript(QStringLiteral("document.body.isContentEditable")).toBool());
    // The edit state is an attribute of the body, so it is also part of the HTML that GetHtml()
    // returns.
    EXPECT_THAT(FEdit.GetHtml().toStdString(), HasSubstr("contenteditable=\"true\""));
}

// A picture from a file and one from the clipboard must end up the same way: as a temporary file
// that the editor lists, that the page refers to by a file address, and that DeleteTempImages()
// removes from disk.
TEST_F(Editor, PicturesFromFileAndClipboardGoToTemporaryFiles)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("p.png"));
    writeBytes(source, pngBytes(9, 4));
    load(QStringLiteral("<body><div>x</div></body>"));
    // Puts the caret into the body, so that the insertions have a place to go.
    FEdit.RunScript(QStringLiteral("document.body.focus()"));

    FEdit.InsertImage(source, false);
    ASSERT_EQ(FEdit.TempImages().size(), 1);

    QApplication::clipboard()->clear();
    // The clipboard takes ownership of this object, so the test must not delete it.
    auto *mime = new QMimeData;
    QImage image(11, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    mime->setImageData(image);
    QApplication::clipboard()->setMimeData(mime);
    EXPECT_TRUE(FEdit.CanPaste());
    FEdit.Paste();
    ASSERT_EQ(FEdit.TempImages().size(), 2);

    // 9 is the picture from the file and 11 the one from the clipboard, in the order they were
    // inserted.
    EXPECT_EQ(pictureWidths(FEdit), (QList<int>{9, 11}));
    const QString html = FEdit.GetHtml();
    for (const QString &temp : FEdit.TempImages()) {
        EXPECT_TRUE(html.contains(QStringLiteral("src=\"file://") + temp + u'"')) << html.toStdString();
        EXPECT_TRUE(QFile::exists(temp));
    }
    // Copied first, because the editor's own list is empty after the deletion and the paths are
    // still needed to check the disk.
    const QStringList temps = FEdit.TempImages();
    FEdit.DeleteTempImages();
    EXPECT_TRUE(FEdit.TempImages().isEmpty());
    for (const QString &temp : temps)
        EXPECT_FALSE(QFile::exists(temp));
    // The clipboard outlives the test, so the picture is taken off it again.
    QApplication::clipboard()->clear();
}

TEST_F(Editor, SaveAndLoadFiles)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("pic.png")), pngBytes(2, 2));
    const QString in = dir.filePath(QStringLiteral("in.html"));
    writeBytes(in, QStringLiteral("<html><body><p>Z pliku</p><img src=\"file://%1\"></body></html>")
                       .arg(dir.filePath(QStringLiteral("pic.png")))
                       .toUtf8());
    FEdit.LoadFromFile(in);
    ASSERT_TRUE(FEdit.WaitForLoad());
    // The picture lies beside the page and shows although the test names no allowed folder.
    EXPECT_EQ(pictureWidths(FEdit), QList<int>{2});
    const QString out = dir.filePath(QStringLiteral("out.html"));
    ASSERT_TRUE(FEdit.SaveToFile(out));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The saved file holds the content of the body alone, without the head and body tags that
    // GetHtml() adds.
    EXPECT_EQ(
        QString::fromUtf8(f.readAll()),
        QStringLiteral("<p>Z pliku</p><img src=\"file://%1\">").arg(dir.filePath(QStringLiteral("pic.png"))));
}

TEST(EditorFile, TemporaryFileGoesWithTheEditor)
{
    QString temp;
    {
        TZvHTMLEdit edit;
        edit.SetHtml(QStringLiteral("<body>a</body>"));
        // The path is copied out of the block, since it is needed once the editor is gone.
        temp = edit.TempFile();
        EXPECT_TRUE(QFile::exists(temp));
        edit.WaitForLoad();
    }
    EXPECT_FALSE(QFile::exists(temp));
}

// A window that asked for the document's text and closes before the answer:
// the engine answers while the window is being taken apart, when nothing of
// it may be touched any more.
TEST(ViewerGone, ScriptAnswerPendingWhenTheViewerGoesIsDropped)
{
    // Declared outside the block, so the callback's reference stays good after the viewer has
    // gone.
    int answers = 0;
    {
        TZvIEViewer viewer;
        viewer.LoadFromString(QStringLiteral("<body>a</body>"));
        ASSERT_TRUE(viewer.WaitForLoad());
        // Returns before the answer is there; the block ends next, so the viewer is destroyed with
        // the question still open.
        viewer.RunScriptNow(QStringLiteral("document.body.innerHTML"), [&](const QVariant &) { ++answers; });
    }
    // Gives a late answer the chance to be delivered; without this turn of the event loop a count
    // of 0 would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
}

} // namespace

// Switches already given are kept and not repeated, so a limit of 4 stays 4. The switch
// --no-zygote joins whenever --no-sandbox is in the result, whether the caller gave it or the flag
// asked for it.
TEST(BrowserEngine, SwitchesAddOneRendererAndNoSandboxOnlyForRoot)
{
    struct Case
    {
        const char *given;
        // Asks for --no-sandbox to be added; the given text may hold that switch even when this is
        // false.
        bool noSandbox;
        const char *expected;
    };
    // The zygote goes only where no sandbox runs: with the sandbox on the
    // engine refuses to start without it.
    const Case cases[] = {
        {"", false, "--renderer-process-limit=1 --no-unsandboxed-zygote"},
        {"--disable-gpu", false, "--disable-gpu --renderer-process-limit=1 --no-unsandboxed-zygote"},
        {"--renderer-process-limit=4 --no-unsandboxed-zygote", false,
         "--renderer-process-limit=4 --no-unsandboxed-zygote"},
        {"--no-zygote-sandbox", false,
         "--no-zygote-sandbox --renderer-process-limit=1 --no-unsandboxed-zygote"},
        {"", true, "--renderer-process-limit=1 --no-unsandboxed-zygote --no-sandbox --no-zygote"},
        {" --no-sandbox ", true,
         "--no-sandbox --renderer-process-limit=1 --no-unsandboxed-zygote --no-zygote"},
        {"--no-sandbox --disable-gpu", false,
         "--no-sandbox --disable-gpu --renderer-process-limit=1 --no-unsandboxed-zygote --no-zygote"},
        {"--no-zygote --no-sandbox", true,
         "--no-zygote --no-sandbox --renderer-process-limit=1 --no-unsandboxed-zygote"},
    };
    // Whole strings are compared, so order counts: the given switches come first with outer blanks
    // removed, then the added ones.
    for (const Case &c : cases)
        EXPECT_EQ(zv::browser::EngineFlags(c.given, c.noSandbox), QByteArray(c.expected)) << c.given;
}

// Of the four combinations only true with false yields a notice; an empty text means there is
// nothing to tell.
TEST(BrowserEngine, OnlyRootWithTheSandboxNotTurnedOffIsToldTheEngineRunsWithoutIt)
{
    EXPECT_EQ(
        zv::browser::SandboxNotice(true, false),
        QStringLiteral("Przeglądarka wiadomości działa bez piaskownicy (program uruchomiony jako root)."));
    EXPECT_TRUE(zv::browser::SandboxNotice(true, true).isEmpty());
    EXPECT_TRUE(zv::browser::SandboxNotice(false, false).isEmpty());
    EXPECT_TRUE(zv::browser::SandboxNotice(false, true).isEmpty());
}

TEST(BrowserEngine, AViewerMadeAfterTheEngineStartedShowsItsDocument)
{
    ASSERT_TRUE(zv::browser::WaitForEngine(60000));
    EXPECT_TRUE(zv::browser::WaitForEngine(0)); // up already: no second page
    // Made only once the engine runs, so this covers a viewer that takes no part in starting it.
    TZvIEViewer viewer;
    viewer.LoadFromString(QStringLiteral("<p>Tak</p>"));
    ASSERT_TRUE(viewer.WaitForLoad());
    EXPECT_EQ(viewer.BodyText().trimmed(), QStringLiteral("Tak"));
}
