/*
 * Checks how TFeedIcons builds a numbered icon set from the keys of favicon.ini and the picture
 * files named after them. The fixture lays out a program folder and an icon folder in a temporary
 * directory; a test writes the ini and the pictures, constructs the set, calls LoadFavIcons and
 * looks images up by channel name. Index 0 is the group icon, 1 the default, and the keys follow
 * from 2. The last test loads several sets over the same folders to see what the saved strips
 * keep.
 */
#include "infocentre/ui/feed_icons.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QRgb kRed = qRgb(255, 0, 0);

// A 16 by 16 green picture, red in the middle; with `hole` its top-left
// corner is see-through.
QImage Picture(bool hole = false, int edge = 16)
{
    QImage image(edge, edge, QImage::Format_ARGB32);
    image.fill(qRgb(0, 255, 0));
    // The painter is a temporary, so it has finished with the image before the next line runs. For
    // an edge of 16 the square covers pixels 4 to 11: (8, 8) is red and (0, 0) stays green.
    QPainter(&image).fillRect(edge / 4, edge / 4, edge / 2, edge / 2, QColor(kRed));
    if (hole)
        image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return image;
}

QByteArray Encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// 16 by 16, green with a red square, four colours (67 bytes).
const QByteArray kGif =
    QByteArray::fromHex("47494638396110001000f00000ff000000ff0021f90400000000002c0000000010"
                        "00100000021a8c8fa9cbed6f809c92516a6f5d7aab0e649a78911884a62a5a00003b");

void Write(const QString &fileName, const QByteArray &bytes)
{
    // QFile creates no missing folders, so they are made here before the file is opened.
    QDir().mkpath(QFileInfo(fileName).path());
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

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
        // The slash at the end is needed because file names are appended to these strings
        // directly.
        program = dir.filePath(QStringLiteral("program")) + QLatin1Char('/');
        icons = dir.filePath(QStringLiteral("icons")) + QLatin1Char('/');
        // Blue for the group and yellow for the default: neither colour occurs in Picture, so one
        // pixel tells which icon was returned.
        QImage group(16, 16, QImage::Format_ARGB32);
        group.fill(qRgb(0, 0, 255));
        Write(program + QStringLiteral("FavIcons/0.ico"), Encoded(group, "ICO"));
        QImage fallback(16, 16, QImage::Format_ARGB32);
        fallback.fill(qRgb(255, 255, 0));
        Write(program + QStringLiteral("FavIcons/1.ico"), Encoded(fallback, "ICO"));
    }
    void FavIconIni(const QByteArray &keys)
    {
        Write(program + QStringLiteral("favicon.ini"), "[FavIcon]\n" + keys);
    }
    QImage IconOf(const TFeedIcons &set, const QString &channel)
    {
        return set.Image(set.FavIconIndex(channel));
    }

    QTemporaryDir dir;
    QString program, icons;
};

TEST(FeedIconNames, AKeysFileNameKeepsItsAsciiLettersAndDigits)
{
    // Letters outside ASCII are dropped, not replaced, so Łódź leaves just d. A key with nothing
    // left gives an empty name, without the extension.
    const struct
    {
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
    // Ten keys, which with the group and default icons make the count of 12 below. Missing gets no
    // file, and !!! yields no file name.
    FavIconIni("Png=https://a.example/p.png\nGif=x\nBmp=x\nIco=x\nJpeg=x\nTiny=x\nJunk=x\nHuge=x\nMissing=x\n"
               "!!!=x\n");
    Write(icons + QStringLiteral("Png.ico"), Encoded(Picture(true), "PNG"));
    Write(icons + QStringLiteral("Gif.ico"), kGif);
    Write(icons + QStringLiteral("Bmp.ico"), Encoded(Picture(), "BMP"));
    Write(icons + QStringLiteral("Ico.ico"), Encoded(Picture(true), "ICO"));
    // A sound JPEG, yet it is expected to get the default icon below: its format is not among
    // those read.
    Write(icons + QStringLiteral("Jpeg.ico"), Encoded(Picture(), "JPEG"));
    Write(icons + QStringLiteral("Tiny.ico"), Encoded(Picture(), "PNG").left(63));
    Write(icons + QStringLiteral("Junk.ico"), QByteArray(500, 'x'));
    Write(icons + QStringLiteral("Huge.ico"), Encoded(Picture(false, 300), "PNG"));
    TFeedIcons set(program, icons);
    set.LoadFavIcons();
    ASSERT_EQ(set.Count(), 12);
    EXPECT_EQ(set.Image(0).pixel(5, 5), qRgb(0, 0, 255));
    const QImage fallback = set.Image(1);
    EXPECT_EQ(fallback.pixel(5, 5), qRgb(255, 255, 0));

    EXPECT_EQ(set.FavIconIndex(QStringLiteral("Png")), 2);
    // The key is found in a longer channel name and regardless of case; a name without a known key
    // gets index 1.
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
    const QImage bmp = IconOf(set, QStringLiteral("Bmp"));
    EXPECT_EQ(bmp.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(bmp.pixel(8, 8), kRed);
    for (const char *channel : {"Jpeg", "Tiny", "Junk", "Huge", "Missing", "!!!"})
        EXPECT_EQ(IconOf(set, QLatin1String(channel)), fallback) << channel;
}

TEST_F(FeedIconsTest, TheStripsServeOnceMadeAndANewKeyStaysBlank)
{
    FavIconIni("Png=x\n");
    Write(icons + QStringLiteral("Png.ico"), Encoded(Picture(true), "PNG"));
    TFeedIcons first(program, icons);
    first.LoadFavIcons();
    EXPECT_TRUE(QFile::exists(icons + TFeedIcons::StripFileName));
    EXPECT_TRUE(QFile::exists(icons + TFeedIcons::MaskFileName));

    // The pictures are gone; the strips still hold them, transparency too.
    QFile::remove(icons + QStringLiteral("Png.ico"));
    // With the default icon's source gone too, the second set has to take it from the strips.
    QFile::remove(program + QStringLiteral("FavIcons/1.ico"));
    TFeedIcons second(program, icons);
    second.LoadFavIcons();
    ASSERT_EQ(second.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(second.Image(i), first.Image(i)) << i;

    // The strips were made for three icons and are used as they are, so the new key shows neither
    // its picture nor the default icon.
    FavIconIni("Png=x\nNowy=x\n");
    Write(icons + QStringLiteral("Nowy.ico"), Encoded(Picture(), "PNG"));
    TFeedIcons third(program, icons);
    third.LoadFavIcons();
    EXPECT_TRUE(Blank(IconOf(third, QStringLiteral("Nowy kanał"))));
}

} // namespace
