/*
 * Checks how the icons of news channels are read, cached and fetched. The first tests write small
 * pictures and a favicon.ini into a temporary folder, load them through TFeedIcons and tell the
 * results apart by the colour of single pixels: blue for the group icon, yellow for the default
 * and red in the middle of a channel's own picture. The last test opens the options dialog against
 * local web servers and follows one icon from its download to both channel lists. Loaded icons are
 * kept in strip files that outlive the object, so the order of writing files and loading matters.
 */
#include "shell/options/feed_icons.h"

#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "shell/options/feed_icon_fetcher.h"
#include "shell/options/infocentre_pages.h"
#include "shell/options/options_dlg.h"
#include "testsupport/http_test_server.h"
#include "testsupport/scripted_ui.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using zv::test::HttpTestServer;
using Reply = HttpTestServer::Reply;

// qRgb sets full opacity, so comparing a pixel with this value also checks that it is not
// see-through.
const QRgb kRed = qRgb(255, 0, 0);

// A 16 by 16 green picture, red in the middle; with `hole` its top-left
// corner is see-through.
QImage Picture(bool hole = false, int edge = 16)
{
    QImage image(edge, edge, QImage::Format_ARGB32);
    image.fill(qRgb(0, 255, 0));
    // At an edge of 16 the square covers 4 to 11 both ways, so (8, 8) is red and (0, 0) stays
    // green. The painter is a temporary and has finished before setPixel touches the image.
    QPainter(&image).fillRect(edge / 4, edge / 4, edge / 2, edge / 2, QColor(kRed));
    if (hole)
        image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return image;
}

// Uses EXPECT because a fatal assertion cannot stand in a function that returns a value; a format
// that cannot be written gives a failure naming it.
QByteArray Encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// 16 by 16, green with a red square, four colours (67 bytes).
const QByteArray kGif =
    QByteArray::fromHex("47494638396110001000f00000ff000000ff0021f90400000000002c0000000010"
                        "00100000021a8c8fa9cbed6f809c92516a6f5d7aab0e649a78911884a62a5a00003b");

// Creates the folders on the way and replaces a file that is already there, which lets a test call
// FavIconIni() again with a new list.
void Write(const QString &fileName, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(fileName).path());
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// True only if each pixel is fully transparent, whatever its colour; an image without pixels
// counts as blank too.
bool Blank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// A program folder with its own group and default icons, and a feed-icon
// folder of its own.
class FeedIconsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The paths end in a slash because file names are simply appended to them.
        program = dir.filePath(QStringLiteral("program")) + QLatin1Char('/');
        icons = dir.filePath(QStringLiteral("icons")) + QLatin1Char('/');
        QImage group(16, 16, QImage::Format_ARGB32);
        group.fill(qRgb(0, 0, 255));
        // The file numbers match the first two places in the set: 0 is the group icon and 1 the
        // default. Icons of the keys follow from 2 on.
        Write(program + QStringLiteral("FavIcons/0.ico"), Encoded(group, "ICO"));
        QImage fallback(16, 16, QImage::Format_ARGB32);
        fallback.fill(qRgb(255, 255, 0));
        Write(program + QStringLiteral("FavIcons/1.ico"), Encoded(fallback, "ICO"));
    }
    // Replaces the whole list. The order of the keys sets the order of the icons after the first
    // two.
    void FavIconIni(const QByteArray &keys)
    {
        Write(program + QStringLiteral("favicon.ini"), "[FavIcon]\n" + keys);
    }
    // Takes the same two steps for a known and an unknown channel; the unknown one gets index 1
    // and so the default picture.
    QImage IconOf(const TFeedIcons &set, const QString &channel)
    {
        return set.Image(set.FavIconIndex(channel));
    }

    QTemporaryDir dir;
    QString program, icons;
};

TEST(FeedIconNames, AKeysFileNameKeepsItsAsciiLettersAndDigits)
{
    const struct
    {
        // Letters outside ASCII are dropped, not replaced: "Łódź" keeps only its d. Dots and
        // slashes go as well, so a key cannot name another folder, and a key with nothing left
        // gives an empty name instead of a bare extension.
        const char *Key, *File;
    } cases[] = {{"TVN24", "TVN24.ico"},
                 {"Polsat-News!", "PolsatNews.ico"},
                 {"Łódź", "d.ico"},
                 {"../../etc", "etc.ico"},
                 {"!!!", ""},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(TFeedIcons::FavIconFileName(QString::fromUtf8(c.Key)), QString::fromUtf8(c.File)) << c.Key;
}

TEST_F(FeedIconsTest, KnownPictureFormatsAreReadAndAnythingElseGetsTheDefaultIcon)
{
    FavIconIni("Png=https://a.example/p.png\nGif=x\nBmp=x\nIco=x\nJpeg=x\nTiny=x\nJunk=x\nHuge=x\nMissing=x\n"
               "!!!=x\n");
    // The files all end in .ico whatever they hold, so the format has to be found from the
    // contents.
    Write(icons + QStringLiteral("Png.ico"), Encoded(Picture(true), "PNG"));
    Write(icons + QStringLiteral("Gif.ico"), kGif);
    Write(icons + QStringLiteral("Bmp.ico"), Encoded(Picture(), "BMP"));
    Write(icons + QStringLiteral("Ico.ico"), Encoded(Picture(true), "ICO"));
    Write(icons + QStringLiteral("Jpeg.ico"), Encoded(Picture(), "JPEG"));
    // The first 63 bytes of a real PNG: the start looks right, but the picture is not complete.
    Write(icons + QStringLiteral("Tiny.ico"), Encoded(Picture(), "PNG").left(63));
    Write(icons + QStringLiteral("Junk.ico"), QByteArray(500, 'x'));
    // A valid picture, 300 by 300; only its size sets it apart from those that are accepted.
    Write(icons + QStringLiteral("Huge.ico"), Encoded(Picture(false, 300), "PNG"));
    TFeedIcons set(program, icons);
    set.LoadFavIcons();
    // Ten keys plus the group and default icons. Keys whose picture cannot be used keep their
    // place, so the indexes of the others do not shift.
    ASSERT_EQ(set.Count(), 12);
    EXPECT_EQ(set.Image(0).pixel(5, 5), qRgb(0, 0, 255));
    const QImage fallback = set.Image(1);
    EXPECT_EQ(fallback.pixel(5, 5), qRgb(255, 255, 0));

    // Png is the first key, so it comes right after the two fixed icons. A channel finds it by the
    // start of its name, in either letter case.
    EXPECT_EQ(set.FavIconIndex(QStringLiteral("Png")), 2);
    EXPECT_EQ(set.FavIconIndex(QStringLiteral("png kanał")), 2);
    EXPECT_EQ(set.FavIconIndex(QStringLiteral("Inny kanał")), 1);
    for (const char *channel : {"Png kanał", "Ico kanał"}) {
        const QImage image = IconOf(set, QLatin1String(channel));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << channel;
        EXPECT_EQ(image.pixel(8, 8), kRed) << channel;
    }
    const QImage gif = IconOf(set, QStringLiteral("Gif"));
    EXPECT_EQ(qAlpha(gif.pixel(0, 0)), 0); // the top-left colour is see-through
    EXPECT_EQ(gif.pixel(8, 8), kRed);
    // Unlike in the GIF, the top-left colour of a BMP stays opaque: the corner is still solid
    // green.
    const QImage bmp = IconOf(set, QStringLiteral("Bmp"));
    EXPECT_EQ(bmp.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(bmp.pixel(8, 8), kRed);
    // The default stands in for a format that is not taken, unusable data, too large a picture, a
    // missing file and a key without a file name alike.
    for (const char *channel : {"Jpeg", "Tiny", "Junk", "Huge", "Missing", "!!!"})
        EXPECT_EQ(IconOf(set, QLatin1String(channel)), fallback) << channel;
}

TEST_F(FeedIconsTest, TheStripsServeOnceMadeAndANewKeyStaysBlankUntilItsPictureArrives)
{
    FavIconIni("Png=x\n");
    Write(icons + QStringLiteral("Png.ico"), Encoded(Picture(true), "PNG"));
    TFeedIcons first(program, icons);
    first.LoadFavIcons();
    EXPECT_TRUE(QFile::exists(icons + TFeedIcons::StripFileName));
    EXPECT_TRUE(QFile::exists(icons + TFeedIcons::MaskFileName));

    // The pictures are gone; the strips still hold them, transparency too.
    QFile::remove(icons + QStringLiteral("Png.ico"));
    // With the default icon's source gone too, a match below can come only from the strips.
    QFile::remove(program + QStringLiteral("FavIcons/1.ico"));
    TFeedIcons second(program, icons);
    second.LoadFavIcons();
    // The group icon, the default and Png.
    ASSERT_EQ(second.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(second.Image(i), first.Image(i)) << i;

    // The new key is added at the end, so the icons already in the strips keep their indexes.
    FavIconIni("Png=x\nNowy=x\n");
    Write(icons + QStringLiteral("Nowy.ico"), Encoded(Picture(), "PNG"));
    TFeedIcons third(program, icons);
    // The strips exist, so the pictures are not read again: Nowy.ico is already in the folder and
    // its place still stays blank.
    third.LoadFavIcons();
    EXPECT_TRUE(Blank(IconOf(third, QStringLiteral("Nowy kanał"))));
    // Reads the picture of this one key and removes the strips, which no longer match. The fourth
    // set therefore has to build them again and finds the new picture by itself.
    third.ReplaceFromFile(QStringLiteral("Nowy"));
    EXPECT_EQ(IconOf(third, QStringLiteral("Nowy kanał")).pixel(8, 8), kRed);
    EXPECT_FALSE(QFile::exists(icons + TFeedIcons::StripFileName));
    TFeedIcons fourth(program, icons);
    fourth.LoadFavIcons();
    EXPECT_EQ(IconOf(fourth, QStringLiteral("Nowy kanał")).pixel(8, 8), kRed);
}

// The news page over a loopback HTTPS site signed by the test CA.
class FeedIconFetch : public FeedIconsTest
{
protected:
    // The certificates are made once for the suite and shared by its tests, and the CA has to be
    // trusted before a client connects.
    static void SetUpTestSuite()
    {
        certs = new zv::test::TestCertificates;
        certs->TrustCa();
    }
    static void TearDownTestSuite()
    {
        delete certs;
        certs = nullptr;
    }
    void SetUp() override
    {
        FeedIconsTest::SetUp();
        ASSERT_TRUE(certs->Ok());
        tls = certs->Server(QStringLiteral("server"));
        otherTls = certs->Server(QStringLiteral("other"));
        // The servers are given pointers to the TLS settings, which are therefore members declared
        // before them: they are set first and destroyed last.
        site = std::make_unique<HttpTestServer>(&tls);
        otherSite = std::make_unique<HttpTestServer>(&otherTls);
        storage = std::make_unique<TZvAppStorage>(dir.filePath(QStringLiteral("settings.ini")));
        // Storage is a plain pointer and Load() reads through it, so it is set first. The storage
        // is declared before the settings and so outlives them.
        settings.Storage = storage.get();
        settings.Load();
    }

    static zv::test::TestCertificates *certs;
    QSslConfiguration tls, otherTls;
    std::unique_ptr<HttpTestServer> site, otherSite;
    // Made without TLS settings, so it answers over plain HTTP.
    HttpTestServer plainSite;
    zv::test::ScriptedUi ui;
    std::unique_ptr<TZvAppStorage> storage;
    TZvSettings settings;
    TOptionsEnvironment env;
};
zv::test::TestCertificates *FeedIconFetch::certs = nullptr;

TEST_F(FeedIconFetch, MissingIconsArriveOverVerifiedHttpsWhileThePageIsOpenAndBadOnesAreDropped)
{
    site->Route("/dobry.png", Reply{200, "image/png", Encoded(Picture(true), "PNG")});
    QByteArray huge = Encoded(Picture(), "PNG");
    // A good picture with filler behind it, longer than MaxBytes by the length of the picture. It
    // is the size that has to get it refused.
    huge.append(QByteArray(TFeedIconFetcher::MaxBytes, 'x'));
    site->Route("/duzy.png", Reply{200, "image/png", huge});
    site->Route("/tekst", Reply{200, "text/html", QByteArray(200, 'a')});
    // The picture itself is good here and on the plain site; only the connection differs from that
    // of Dobry.
    otherSite->Route("/obcy.png", Reply{200, "image/png", Encoded(Picture(), "PNG")});
    plainSite.Route("/jawny.png", Reply{200, "image/png", Encoded(Picture(), "PNG")});
    FavIconIni("Dobry=" + site->Url(QStringLiteral("/dobry.png")).toUtf8() +
               "\nDuzy=" + site->Url(QStringLiteral("/duzy.png")).toUtf8() +
               "\nTekst=" + site->Url(QStringLiteral("/tekst")).toUtf8() +
               "\nBrak=" + site->Url(QStringLiteral("/brak.png")).toUtf8() +
               "\nObcy=" + otherSite->Url(QStringLiteral("/obcy.png")).toUtf8() +
               "\nJawny=" + plainSite.Url(QStringLiteral("/jawny.png")).toUtf8() + "\n");
    Write(program + QStringLiteral("RSS.ini"), "[Grupa]\nDobry kanał=https://a.example/rss\n"
                                               "Inny kanał=https://b.example/rss\n");
    // The channel is also among the chosen ones, so its icon has to change in both lists of the
    // page.
    settings.InfoCenters = {QStringLiteral("Dobry kanał=https://a.example/rss")};

    TOptionsDlg dlg(settings, env);
    // Both folders are set before the page is selected and shown, so that it is filled from the
    // test's files.
    dlg.ProgramFolder = program;
    TNewsChannelsPage &page = *dlg.NewsChannelsPage;
    page.FeedIconFolder = icons;
    dlg.SelectNode(7);
    dlg.show();
    // The page is filled without waiting: the default icon first.
    ASSERT_NE(page.IconFetcher(), nullptr);
    // No events have been processed by a wait since show(), so the downloads must still be under
    // way.
    EXPECT_TRUE(page.IconFetcher()->Busy());
    // The channel lies below its group, hence the recursive search. value(0) gives null when
    // nothing matches, which the next check catches.
    QTreeWidgetItem *channel =
        page.AllInfoCenters->findItems(QStringLiteral("Dobry kanał"), Qt::MatchExactly | Qt::MatchRecursive)
            .value(0);
    ASSERT_NE(channel, nullptr);
    // Reads the middle pixel, which is yellow in the default icon and red in the downloaded one.
    const auto centre = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage().pixel(8, 8); };
    EXPECT_EQ(centre(channel->icon(0)), qRgb(255, 255, 0));

    // Waiting runs the event loop, which lets the transfers go on; it ends as soon as the fetcher
    // is idle and gives up after 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IconFetcher()->Busy(); }, 30000));
    EXPECT_TRUE(QFile::exists(icons + QStringLiteral("Dobry.ico")));
    // The same item as before is asked again: its icon changes in place while the page stays open.
    EXPECT_EQ(centre(channel->icon(0)), kRed);
    EXPECT_EQ(centre(page.SelInfoCenters->item(0)->icon()), kRed);
    for (const char *file : {"Duzy.ico", "Tekst.ico", "Brak.ico", "Obcy.ico", "Jawny.ico"})
        EXPECT_FALSE(QFile::exists(icons + QLatin1String(file))) << file;
    // Nothing was even asked of the plain site, so the address is turned down before a request is
    // sent.
    EXPECT_EQ(plainSite.Total(), 0);
    EXPECT_EQ(otherSite->Total(), 0); // its certificate names another host
    // The next dialog builds its strips with the new picture.
    EXPECT_FALSE(QFile::exists(icons + TFeedIcons::StripFileName));
    dlg.CancelBtn->click();
}

} // namespace
