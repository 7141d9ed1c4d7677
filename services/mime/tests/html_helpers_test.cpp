/*
 * Checks the HTML helpers on entity coding, edits of tags and attributes, and picture sizes read
 * from file headers. Most picture cases share one parameterised test that writes the case's bytes
 * to a temporary file, lets the file extension pick the reader, and compares the result and both
 * sizes. Sound pictures come mostly from Qt's image writer, while damaged or unusual ones are cut
 * short or built byte by byte. The entity test needs Python 3 at run time, and the last test needs
 * the folder of saved fuzz cases.
 */
#include "services/mime/html_helpers.h"
#include "testsupport/test_env.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace {

// ---- entities ----

// The named entities of the program's table decode to the characters the
// HTML standard gives them (Python's html.entities as the second opinion);
// the program's table differs on purpose for "&nbsp;" (a plain blank) and
// "&brvbar;" (written for the vertical bar "|").
TEST(HtmlEntities, NamedEntitiesMatchTheStandard)
{
    // Passed to Python and also looped over below, so a name added here is checked on both sides.
    // It must be a key of name2codepoint, or the script ends with an error.
    const QStringList names{"amp",    "copy", "euro", "gt",   "lt",    "para",  "micro",
                            "plusmn", "quot", "reg",  "sect", "trade", "laquo", "raquo"};
    QProcess py;
    py.start(
        zv::test::python3(),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("import html.entities,json,sys;print(json.dumps("
                                   "{n: chr(html.entities.name2codepoint[n]) for n in sys.argv[1:]}))")} +
            names);
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    const QJsonObject expected = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    // Catches output that is not JSON, which would give an empty object. A name listed twice fails
    // here too, as the object keeps one entry for each name.
    ASSERT_EQ(expected.size(), names.size());
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString ch = expected.value(name).toString();
        EXPECT_EQ(DecodeHtmlEntities(u'&' + name + u';'), ch);
        // Every character the table encodes by name comes back unchanged.
        EXPECT_EQ(DecodeHtmlEntities(EncodeHtmlEntities(ch)), ch);
    }
    EXPECT_EQ(DecodeHtmlEntities(QStringLiteral("&nbsp;")), QStringLiteral(" "));
    EXPECT_EQ(DecodeHtmlEntities(QStringLiteral("&brvbar;")), QStringLiteral("|"));
}

TEST(HtmlEntities, DecodingStopsAtAnAmpersandWithoutSemicolon)
{
    // The leading entity is decoded, but neither later ampersand has a semicolon after it, so the
    // rest stays as typed.
    EXPECT_EQ(DecodeHtmlEntities(QStringLiteral("&lt;a & b &gt")), QStringLiteral("<a & b &gt"));
    // Names are case-sensitive, so "&Lt;" stays. Hexadecimal references are left alone too, while
    // the decimal 65 after them still becomes "A".
    EXPECT_EQ(DecodeHtmlEntities(QStringLiteral("&Lt;&#x41;&#65;")), QStringLiteral("&Lt;&#x41;A"));
    // Typographic characters come back as plain ASCII: 8230 (the ellipsis) as three dots, 8222
    // (the low quote) as a straight quote.
    EXPECT_EQ(DecodeHtmlEntities(QStringLiteral("&#8230;&#8222;")), QStringLiteral("...\""));
}

// ---- tags and attributes ----

TEST(HtmlTags, SetAttributeReplacesTheFirstMatchOrAppends)
{
    // The match ignores case, so the upper-case entry is the one replaced, and it takes the new
    // spelling. The later duplicate is left as it was.
    QStringList list{"bgcolor=#fff", "BACKGROUND=\"a.png\"", "background=\"b.png\""};
    SetAttributeInList(list, QStringLiteral("background"), QStringLiteral("c.gif"));
    EXPECT_EQ(list, (QStringList{"bgcolor=#fff", "background=\"c.gif\"", "background=\"b.png\""}));
    SetAttributeInList(list, QStringLiteral("text"), QStringLiteral("#000000"));
    EXPECT_EQ(list.last(), QStringLiteral("text=\"#000000\""));
}

TEST(HtmlTags, SetTagAttributes)
{
    // An existing BODY tag loses its old attributes and takes the name as passed. BGSOUND is put
    // in as a new tag right after the opening body tag, and without a body nothing changes. The
    // last case has no closing ">" and must not gain one.
    struct Case
    {
        const char *name, *html, *expected;
    } cases[] = {
        {"BODY", "<html><Body bgcolor=red>x</body>", "<html><BODY bgsound=\"a\">x</body>"},
        {"BGSOUND", "<html><body class=x>y</body>", "<html><body class=x><BGSOUND bgsound=\"a\">y</body>"},
        {"BGSOUND", "<p>no body</p>", "<p>no body</p>"},
        {"BODY", "<html><body", "<html><BODY bgsound=\"a\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.html);
        QString html = QString::fromUtf8(c.html);
        SetTagAttributes(QString::fromUtf8(c.name), QStringLiteral("bgsound=\"a\""), html);
        EXPECT_EQ(html, QString::fromUtf8(c.expected));
    }
}

TEST(HtmlTags, RemoveLinkTargetsTouchesOnlyLinkTags)
{
    // ABBR also starts with "A" but keeps its target. The second link is split over two entries,
    // and the result joins them, so three lines go in and two come out.
    QStringList lines{"<p>Go <a href=\"http://x/\" TARGET=\"_blank\">x</a> <ABBR target=t>y</ABBR>",
                      "<A target=_top", "href=y.html>z</A> a > b"};
    RemoveLinkTargets(lines);
    EXPECT_EQ(lines, (QStringList{"<p>Go <a href=\"http://x/\">x</a> <ABBR target=t>y</ABBR>",
                                  "<A href=y.html>z</A> a > b"}));
}

TEST(HtmlTags, RemoveHtmlTagWithAttributes)
{
    // The attribute after the name narrows the match: the META without it stays. The result tells
    // whether a tag was removed, hence false for the absent STYLE.
    QString html = QStringLiteral("<HEAD><meta http-equiv=X-UA-Compatible content=IE=edge><META a></HEAD>");
    EXPECT_TRUE(RemoveHtmlTag(QStringLiteral("META http-equiv=X-UA-Compatible"), html));
    EXPECT_EQ(html, QStringLiteral("<HEAD><META a></HEAD>"));
    EXPECT_FALSE(RemoveHtmlTag(QStringLiteral("STYLE"), html));
}

// ---- pictures ----

QByteArray encoded(const char *format, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns bytes.
    EXPECT_TRUE(writer.write(image)) << format << writer.errorString().toStdString();
    return bytes;
}

QByteArray progressiveJpeg()
{
    QByteArray bytes = encoded("jpg", {7, 5});
    // A start-of-frame marker C2 stands for a progressive frame, which gives no size.
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    // Changes only the marker type; the size bytes behind it stay valid, so the rejection comes
    // from the marker alone. Relies on the encoder having written a baseline frame (FF C0).
    bytes[sof + 1] = '\xC2';
    return bytes;
}

// One picture file and what reading it must give. The name becomes part of the test name, so it
// must be unique and hold only letters, digits and underscores.
struct PictureCase
{
    const char *name;
    // Set apart from the content, so a case can pair a sound picture with the wrong extension.
    const char *extension;
    QByteArray bytes;
    bool ok;
    int width, height;
};

class PictureSize : public testing::TestWithParam<PictureCase>
{
};

TEST_P(PictureSize, ReadsHeadersAndRejectsDamage)
{
    const PictureCase &c = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.") + QLatin1String(c.extension));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    // Flushes the buffered bytes; the reader opens the file by name and could otherwise find it
    // empty.
    f.close();
    // Starts at -1 so that a failed read passes only if the reader itself sets both sizes to 0.
    int w = -1, h = -1;
    EXPECT_EQ(ReadImageSize(file, w, h), c.ok);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    // The style names the width only when a reader found one.
    EXPECT_EQ(BuildImageStyle(file, QString(), QString()).contains(QLatin1String("max-width")), c.width != 0);
}

// Builds a 54-byte BMP header: 2 + 16 bytes put the width at offset 18 and the height at 22, and
// 28 zero bytes fill the rest.
QByteArray bmpHeader(qint32 width, qint32 height)
{
    QByteArray b("BM", 2);
    b += QByteArray(16, '\0');
    b.append(reinterpret_cast<const char *>(&width), 4).append(reinterpret_cast<const char *>(&height), 4);
    return b + QByteArray(28, '\0');
}

const QByteArray kJpegHead("\xFF\xD8", 2);

// Truncated files stop just short: 53 of 54 BMP header bytes, or 20 PNG bytes, which hold the
// width but not the height. The BMP width keeps its low 16 bits (70000 gives 4464), and a negative
// height loses its sign. GIF sizes are little-endian, so 05 01 is 5 + 256 = 261; JPEG sizes are
// big-endian with the height first. An icon size byte of 0 means 256. Literals with zero bytes
// need their explicit length, or they would end at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureSize,
    testing::Values(
        PictureCase{"bmp", "bmp", encoded("bmp", {300, 20}), true, 300, 20},
        PictureCase{"bmp_top_down", "bmp", bmpHeader(70000, -40), true, 70000 & 0xFFFF, 40},
        PictureCase{"bmp_truncated", "bmp", encoded("bmp", {3, 2}).left(53), false, 0, 0},
        PictureCase{"png", "png", encoded("png", {17, 9}), true, 17, 9},
        PictureCase{"png_truncated", "png", encoded("png", {17, 9}).left(20), false, 0, 0},
        PictureCase{"png_no_ihdr", "png",
                    QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIDAT", 16) + QByteArray(8, 1), false, 0, 0},
        PictureCase{"jpeg", "jpg", encoded("jpg", {33, 44}), true, 33, 44},
        PictureCase{"jpeg_progressive", "jpg", progressiveJpeg(), false, 0, 0},
        PictureCase{"jpeg_extension_jpeg", "jpeg", encoded("jpg", {33, 44}), false, 0, 0},
        PictureCase{"jpeg_zero_length", "jpg", kJpegHead + QByteArray("\xFF\xE0\x00\x00\xFF\xE0\x00\x00", 8),
                    false, 0, 0},
        PictureCase{"jpeg_length_one", "jpg", kJpegHead + QByteArray("\xFF\xE1\x00\x01\xFF", 5), false, 0, 0},
        PictureCase{"jpeg_length_past_end", "jpg", kJpegHead + QByteArray("\xFF\xE0\xFF\xF0xyz", 7), false, 0,
                    0},
        PictureCase{"jpeg_fill_and_restart", "jpg",
                    kJpegHead +
                        QByteArray("\xFF\xFF\xFF\xD3\xFF\x01\xFF\xC1\x00\x11\x08\x01\x02\x03\x04", 15),
                    true, 0x0304, 0x0102},
        PictureCase{"jpeg_frame_truncated", "jpg", kJpegHead + QByteArray("\xFF\xC0\x00\x11\x08\x01", 6),
                    false, 0, 0},
        PictureCase{"gif", "gif", QByteArray("GIF87a\x05\x01\x07\x00", 10) + QByteArray(20, '\0'), true, 261,
                    7},
        PictureCase{"gif_truncated", "gif", QByteArray("GIF89a\x05", 7), false, 0, 0},
        PictureCase{"gif_wrong_signature", "gif", QByteArray("GIF8xa\x05\x01\x07\x00", 10), false, 0, 0},
        PictureCase{"ico", "ico", encoded("ico", {24, 16}), true, 24, 16},
        PictureCase{"ico_256", "ico", QByteArray("\0\0\1\0\1\0\0\0", 8), true, 256, 256},
        PictureCase{"ico_no_entries", "ico", QByteArray("\0\0\1\0\0\0\x10\x10", 8), false, 0, 0},
        PictureCase{"png_named_gif", "gif", encoded("png", {4, 4}), false, 0, 0},
        PictureCase{"empty", "png", QByteArray(), false, 0, 0}),
    [](const testing::TestParamInfo<PictureCase> &p) { return std::string(p.param.name); });

TEST(PictureSize, MissingFileAndUnknownExtension)
{
    int w = 1, h = 1;
    EXPECT_FALSE(ReadImageSize(QStringLiteral("/nonexistent/x.png"), w, h));
    EXPECT_EQ(w + h, 0);
    // No reader takes format 6, so even a TIFF signature is refused.
    EXPECT_FALSE(ReadImageSizeFromBytes(6, QByteArray("II*\0", 4), w, h));
    EXPECT_EQ(DetectImageFormat(encoded("ico", {2, 2})), 5);
    // Two letters are enough to detect a BMP, while three bytes of the PNG signature are not
    // enough for a PNG.
    EXPECT_EQ(DetectImageFormat(QByteArray("BMx")), 1);
    EXPECT_EQ(DetectImageFormat(QByteArray("\x89PN")), 0);
}

TEST(PictureSize, ImageTagAlignmentsAndLink)
{
    // The file does not exist, so the style gets no max-width, only the height passed in.
    // Alignment 4 gives "right", and the link keeps its outer blanks.
    EXPECT_EQ(BuildImageTag(QStringLiteral("/x/none.png"), QStringLiteral(" http://a/ "), 4, QString(),
                            QStringLiteral("9")),
              QStringLiteral("<A href=\" http://a/ \"><IMG src=\"/x/none.png\" align=right "
                             "style=\"border=0;height:9;\"/></A>"));
}

// Saved cases of picture_size_fuzz (first byte chooses the reader); they
// once made the readers loop or read past the buffer.
TEST(PictureSize, SavedFuzzCasesEndCleanly)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("services/mime/tests/data/fuzz_picture_size"));
    // Without this, an empty or misplaced folder would let the loop pass with nothing checked.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_FALSE(bytes.isEmpty());
        int w = 0, h = 0;
        // Maps the first byte to formats 1 to 5: 7 gives 1 + 7 % 5 = 3. The cast matters for bytes
        // above 127, as a negative char could give a format below 1.
        const bool ok = ReadImageSizeFromBytes(1 + static_cast<uchar>(bytes.at(0)) % 5, bytes.mid(1), w, h);
        // The file name carries the expected result: a case must be rejected unless it ends in
        // "-good" or is the one named here.
        EXPECT_EQ(ok, name.endsWith(QLatin1String("-good")) || name == QLatin1String("bmp-negative-height"));
        EXPECT_GE(w, 0);
        EXPECT_GE(h, 0);
    }
}

} // namespace
