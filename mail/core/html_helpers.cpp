/*
 * Treats HTML as plain text, searching for tag and entity spellings instead of building a document
 * tree, and also converts colours and reads picture sizes from file headers. The tag helpers
 * chain: FindTagText gives the inside of a tag, SplitTagAttributes cuts it into pieces, and the
 * two name and value splitters take one piece apart. BuildImageTag goes through BuildImageStyle to
 * ReadImageSize, which opens the picture file. The full conversions between HTML and plain text
 * are handed to a TMsgBody. The only shared data are constant tables.
 */
#include "mail/core/html_helpers.h"

#include "foundation/zv_types.h"
#include "mail/core/msg_body.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// One pair of plain text and entity. Encoding replaces text by entity, decoding the reverse, so
// several entities may share one text.
struct EntityEntry
{
    const char16_t *text;
    const char *entity;
};

// The program's entity table; order matters for both directions.
const EntityEntry kEntities[24] = {
    {u" ", "&nbsp;"},      {u"&", "&amp;"},         {u"\u00A9", "&copy;"},  {u"\u20AC", "&euro;"},
    {u">", "&gt;"},        {u"<", "&lt;"},          {u"\u00B6", "&para;"},  {u"\u00B5", "&micro;"},
    {u"|", "&brvbar;"},    {u"\u00B1", "&plusmn;"}, {u"\"", "&quot;"},      {u"\u00AE", "&reg;"},
    {u"\u00A7", "&sect;"}, {u"\u2122", "&trade;"},  {u"\u00AB", "&laquo;"}, {u"\u00BB", "&raquo;"},
    {u"\"", "&#34;"},      {u" ", "&#160;"},        {u"'", "&#8217;"},      {u"\"", "&#8221;"},
    {u"\"", "&#8222;"},    {u"...", "&#8230;"},     {u"\u20AC", "&#8364;"}, {u"\u2122", "&#8482;"},
};

struct NamedColor
{
    const char *name;
    const char *value;
};

// Names must stay in lower case, since HtmlColorToColor lowers its input before comparing. Values
// need the "#rrggbb" form that it cuts by position.
const NamedColor kColors[16] = {
    {"black", "#000000"},  {"green", "#008000"}, {"silver", "#c0c0c0"},  {"lime", "#00ff00"},
    {"gray", "#808080"},   {"olive", "#808000"}, {"white", "#ffffff"},   {"yellow", "#ffff00"},
    {"maroon", "#800000"}, {"navy", "#000080"},  {"red", "#ff0000"},     {"blue", "#0000ff"},
    {"purple", "#800080"}, {"teal", "#008080"},  {"fuchsia", "#ff00ff"}, {"aqua", "#00ffff"},
};

// Half-to-even rounding of the platform's Round.
int roundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Low byte first: 0x80 0x02 gives 640. The casts to uchar keep a byte of 0x80 or more from being
// sign-extended into the high byte. The caller checks that both bytes exist.
quint16 readLe16(const QByteArray &b, int at)
{
    return static_cast<quint16>(static_cast<uchar>(b.at(at)) | (static_cast<uchar>(b.at(at + 1)) << 8));
}

quint32 readLe32(const QByteArray &b, int at)
{
    return static_cast<quint32>(readLe16(b, at)) | (static_cast<quint32>(readLe16(b, at + 2)) << 16);
}

// High byte first, so 0x02 0x80 gives 640; the caller checks the bounds here too.
quint16 readBe16(const QByteArray &b, qsizetype at)
{
    return static_cast<quint16>((static_cast<uchar>(b.at(at)) << 8) | static_cast<uchar>(b.at(at + 1)));
}

bool readBmpSize(const QByteArray &b, int &w, int &h)
{
    if (b.size() < 54 || !b.startsWith("BM"))
        return false;
    w = readLe32(b, 18) & 0xFFFF;
    // A bitmap stored from top to bottom has a negative height, so the sign is dropped.
    h = std::abs(static_cast<qint32>(readLe32(b, 22)));
    return true;
}

// Walks the marker segments from the start of the file until a frame header with the dimensions
// turns up. Data that ends early or has no 0xFF where a marker is due gives false and leaves w and
// h untouched.
bool readJpegSize(const QByteArray &b, int &w, int &h)
{
    if (b.size() < 2 || static_cast<uchar>(b.at(0)) != 0xFF || static_cast<uchar>(b.at(1)) != 0xD8)
        return false;
    qsizetype i = 2;
    while (i < b.size()) {
        if (static_cast<uchar>(b.at(i)) != 0xFF)
            return false;
        // A marker may be preceded by any number of 0xFF fill bytes.
        while (i < b.size() && static_cast<uchar>(b.at(i)) == 0xFF)
            ++i;
        if (i >= b.size())
            return false;
        const uchar marker = static_cast<uchar>(b.at(i++));
        if (marker == 0xC0 || marker == 0xC1) {
            // Here i is at the segment length: two bytes of length and one of precision come
            // first, then height and width with two bytes each, seven in all.
            if (i + 7 > b.size())
                return false;
            h = readBe16(b, i + 3);
            w = readBe16(b, i + 5);
            return true;
        }
        // These markers stand alone without a length field, so nothing may be skipped after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (i + 2 > b.size())
            return false;
        // The stored length includes its own two bytes, so adding it leads straight to the next
        // marker. A length of zero cannot loop forever, because the zero byte then fails the 0xFF
        // test.
        i += readBe16(b, i);
    }
    return false;
}

} // namespace

QString EncodeHtmlEntities(const QString &text)
{
    QString result = text;
    // The ampersand entry has to run first: "<" becomes "&lt;", and a later ampersand pass would
    // turn that into "&amp;lt;". Where a text occurs twice in the table, the earlier entity is the
    // one written, so a double quote becomes "&quot;".
    for (int i = 1; i < 24; ++i)
        result.replace(QString::fromUtf16(kEntities[i].text), QLatin1String(kEntities[i].entity),
                       Qt::CaseInsensitive);
    return result;
}

// Goes from left to right and continues behind each replacement, so decoded text is not decoded
// again: "&amp;lt;" gives "&lt;", not "<". Unlike encoding, the match respects case.
QString DecodeHtmlEntities(const QString &text)
{
    if (text == QLatin1String("&nbsp"))
        return QStringLiteral(" ");
    QString result = text;
    qsizetype pos = 0;
    while (true) {
        const qsizetype amp = result.indexOf(u'&', pos);
        if (amp < 0)
            break;
        const qsizetype semi = result.indexOf(u';', amp);
        if (semi < 0)
            break;
        const QString candidate = result.mid(amp, semi - amp + 1);
        bool replaced = false;
        // The table comes before the numeric rule, so "&#8217;" gives a plain apostrophe, while
        // "&#233;", which is not listed, is converted from its number below.
        for (const EntityEntry &e : kEntities) {
            if (candidate == QLatin1String(e.entity)) {
                const QString t = QString::fromUtf16(e.text);
                result.replace(amp, candidate.size(), t);
                pos = amp + t.size();
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        if (candidate.size() > 3 && candidate.at(1) == u'#') {
            const QString digits = candidate.mid(2, candidate.size() - 3);
            bool ok = !digits.isEmpty();
            for (const QChar c : digits)
                ok = ok && c >= u'0' && c <= u'9';
            // A number too large for toUInt clears ok, and the reference then stays as written, as
            // does a hexadecimal one.
            const uint code = ok ? digits.toUInt(&ok) : 0;
            // Numeric references are Unicode code points; one that names no
            // character stays as written.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t cp = code;
                const QString t = QString::fromUcs4(&cp, 1);
                result.replace(amp, candidate.size(), t);
                pos = amp + t.size();
            } else {
                pos = semi + 1;
            }
            continue;
        }
        pos = semi;
    }
    return result;
}

// Escapes just the four markup characters in a single pass, so its own ampersands are not escaped
// again.
QString HtmlEscape(const QString &text)
{
    QString r;
    r.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            r += QLatin1String("&amp;");
            break;
        case u'<':
            r += QLatin1String("&lt;");
            break;
        case u'>':
            r += QLatin1String("&gt;");
            break;
        case u'"':
            r += QLatin1String("&quot;");
            break;
        default:
            r += c;
        }
    }
    return r;
}

// The colour value holds red in its lowest byte, HTML writes red first: 0x0080FF becomes
// "#FF8000". Bits above the three colour bytes are dropped.
QString ColorToHtmlColor(TZvColor color)
{
    const int rgb = color & 0xFFFFFF;
    return QStringLiteral("#%1%2%3")
        .arg(rgb & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((rgb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((rgb >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Accepts a name from the table, "transparent" or "#rrggbb"; empty text gives 0, and text without
// valid hex digits throws EZarvoError.
TZvColor HtmlColorToColor(const QString &text)
{
    QString t = text.toLower();
    if (t.isEmpty())
        return 0;
    if (t == QLatin1String("transparent"))
        return clNone;
    for (const NamedColor &c : kColors)
        if (t == QLatin1String(c.name)) {
            t = QLatin1String(c.value);
            break;
        }
    // Swaps the pairs into blue, green, red order: "#ff8000" gives "0080ff".
    const QString hex = t.mid(5, 2) + t.mid(3, 2) + t.mid(1, 2);
    bool ok = false;
    const int value = hex.toInt(&ok, 16);
    if (!ok)
        throw EZarvoError(QStringLiteral("'%1' is not a valid colour value").arg(text));
    return value;
}

bool ColorsAreSimilar(TZvColor a, TZvColor b, int percent)
{
    // Ten percent gives 25.5, rounded to 26; as the test below is strict, each channel may differ
    // by at most 25.
    const int t = roundEven(percent * 255.0 / 100.0) & 0xFF;
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) >= t)
            return false;
    return true;
}

// Works line by line, so a sequence split over two lines is left alone.
void FixEmptyFontDivs(QStringList &lines)
{
    for (QString &line : lines)
        line.replace(QLatin1String("</FONT>&nbsp;</DIV>"), QLatin1String("&nbsp;</FONT></DIV>"),
                     Qt::CaseInsensitive);
}

void TrimAllLines(QStringList &lines)
{
    for (QString &line : lines)
        line = line.trimmed();
}

// Wants the opening and closing tag of the same pair, so a fragment such as "<P>a</P>" does not
// count.
bool IsHtmlDocument(const QString &text)
{
    const QString u = text.toUpper();
    return (u.contains(QLatin1String("<HTML")) && u.contains(QLatin1String("</HTML"))) ||
           (u.contains(QLatin1String("<BODY")) && u.contains(QLatin1String("</BODY")));
}

// The text goes directly behind the opening head tag, ahead of what the head already holds. With
// only an html tag a new head follows that, and with neither it goes to the front.
QString InsertIntoHtmlHead(const QString &html, const QString &text)
{
    const QString u = html.toUpper();
    qsizetype at = u.indexOf(QLatin1String("<HEAD"));
    if (at >= 0) {
        const qsizetype close = u.indexOf(u'>', at);
        const qsizetype ins = close < 0 ? html.size() : close + 1;
        return html.left(ins) + text + html.mid(ins);
    }
    at = u.indexOf(QLatin1String("<HTML"));
    const QString block = QStringLiteral("<HEAD>") + text + QStringLiteral("</HEAD>");
    if (at >= 0) {
        const qsizetype close = u.indexOf(u'>', at);
        const qsizetype ins = close < 0 ? html.size() : close + 1;
        return html.left(ins) + block + html.mid(ins);
    }
    return block + html;
}

// Puts the body content of the second document before the first one's closing body tag:
// "<BODY>a</BODY>" and "<BODY>b</BODY>" give "<BODY>ab</BODY>". If the first has no such tag, the
// second is appended whole.
QString MergeHtmlBodies(const QString &first, const QString &second)
{
    const QString u2 = second.toUpper();
    QString insert = second;
    const qsizetype body = u2.indexOf(QLatin1String("<BODY"));
    if (body >= 0) {
        const qsizetype close = u2.indexOf(u'>', body);
        const qsizetype start = close < 0 ? second.size() : close + 1;
        const qsizetype end = u2.indexOf(QLatin1String("</BODY>"), start);
        insert = end < 0 ? QString() : second.mid(start, end - start);
    }
    const qsizetype at = first.toUpper().indexOf(QLatin1String("</BODY>"));
    if (at < 0)
        return first + second;
    return first.left(at) + insert + first.mid(at);
}

// Looks for a background attribute in the body tag, then for any image tag, whatever its source.
bool HasRemoteImages(const QStringList &lines)
{
    const QString text = lines.join(QStringLiteral("\r\n"));
    QStringList items;
    SplitTagAttributes(FindTagText(QStringLiteral("BODY"), text), QStringLiteral(" "), items);
    for (const QString &item : items)
        if (item.left(10).toUpper() == QLatin1String("BACKGROUND"))
            return true;
    return text.toUpper().contains(QLatin1String("<IMG"));
}

// Returns the position of "<" or -1. The inside text starts with the tag name and leaves out the
// brackets; pass null when it is not wanted. The name matches as a prefix, so "B" also finds
// "<BODY".
int FindTag(const QString &name, const QString &text, QString *inside)
{
    const QString u = text.toUpper();
    const qsizetype at = u.indexOf(u'<' + name.toUpper());
    if (at < 0) {
        if (inside)
            inside->clear();
        return -1;
    }
    if (inside) {
        const qsizetype close = text.indexOf(u'>', at);
        *inside = close < 0 ? text.mid(at + 1, text.size() - at - 2) : text.mid(at + 1, close - at - 1);
    }
    return static_cast<int>(at);
}

QString FindTagText(const QString &name, const QString &text)
{
    QString inside;
    FindTag(name, text, &inside);
    return inside;
}

// Appends trimmed pieces and keeps a quoted value whole even if it contains the separator. With a
// blank as separator, BODY background="a b.gif" x=1 gives three pieces: BODY, background="a b.gif"
// and x=1.
void SplitTagAttributes(const QString &text, const QString &separator, QStringList &list)
{
    QString t = text;
    for (qsizetype i = 0; i + 1 < t.size(); ++i)
        if (t.at(i) == u'\r' || t.at(i) == u'\n')
            t[i] = u' ';
    if (separator.isEmpty()) {
        if (!t.trimmed().isEmpty())
            list << t.trimmed();
        return;
    }
    while (true) {
        const qsizetype p = t.indexOf(separator, 0, Qt::CaseInsensitive);
        if (p < 0)
            break;
        bool quotedTaken = false;
        if (p >= 1) {
            const qsizetype eq = t.indexOf(u'=');
            // The tag name has to be cut off first, which the test for a non-empty list ensures;
            // callers should therefore pass an empty list.
            if (eq >= 0 && eq + 1 < t.size() && t.at(eq + 1) == u'"' && !list.isEmpty()) {
                const qsizetype q = t.indexOf(u'"', eq + 2);
                const qsizetype end = q < 0 ? t.size() : q + 1;
                list << t.left(end).trimmed();
                t = t.mid(end);
                quotedTaken = true;
            } else {
                list << t.left(p).trimmed();
            }
        }
        if (!quotedTaken)
            t = t.mid(p + separator.size());
    }
    if (!t.trimmed().isEmpty())
        list << t.trimmed();
}

void SplitHtmlAttribute(const QString &text, QString &name, QString &value)
{
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0) {
        name = text;
        value.clear();
    } else {
        name = text.left(eq);
        value = text.mid(eq + 1);
        // The slash of a self-closing tag sticks to the last attribute and is removed; the quotes
        // around the value stay.
        if (value.startsWith(u'"') && value.endsWith(QLatin1String("\"/")))
            value.chop(1);
    }
    if (name.startsWith(u'"'))
        name.remove(0, 1);
}

// Splits at the first colon only, so later colons remain in the value. The quote removed below is
// the one that opens a style attribute.
void SplitStyleProperty(const QString &text, QString &name, QString &value)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) {
        name = text.trimmed();
        value.clear();
    } else {
        name = text.left(colon).trimmed();
        value = text.mid(colon + 1).trimmed();
    }
    if (name.startsWith(u'"'))
        name.remove(0, 1);
}

QString JoinTagParts(const QString &name, const QStringList &list)
{
    QString r = name;
    for (const QString &item : list)
        r += u' ' + item;
    return r;
}

// Removes only the first matching tag and leaves its content in place. The result tells whether
// one was found, so a caller can repeat until it is false.
bool RemoveHtmlTag(const QString &name, QString &html)
{
    const qsizetype at = html.toUpper().indexOf(u'<' + name.toUpper());
    if (at < 0)
        return false;
    const qsizetype close = html.indexOf(u'>', at);
    html.remove(at, close < 0 ? html.size() - at : close - at + 1);
    return true;
}

// Judges by the leading bytes alone: 1 is BMP, 2 GIF, 3 PNG, 4 JPEG, 5 icon, 6 TIFF and 0 anything
// else. Signatures containing zero bytes need the explicit length, or they would end at the first
// zero.
int DetectImageFormat(const QByteArray &buffer)
{
    const QByteArray b = buffer.left(4);
    if (b == QByteArray("\x00\x00\x01\x00", 4))
        return 5;
    if (b == QByteArray("II*\x00", 4) || b == QByteArray("MM\x00*", 4))
        return 6;
    if (b == "GIF8")
        return 2;
    if (b == "\x89PNG")
        return 3;
    if (b.startsWith("BM"))
        return 1;
    if (b.size() >= 2 && static_cast<uchar>(b.at(0)) == 0xFF && static_cast<uchar>(b.at(1)) == 0xD8)
        return 4;
    return 0;
}

// The file extension chooses the reader and the content must then fit it. On failure both sizes
// are 0.
bool ReadImageSize(const QString &fileName, int &width, int &height)
{
    width = height = 0;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString ext = QFileInfo(fileName).suffix().toLower();
    // Only the header is needed; a JPEG may carry large blocks before its frame.
    const QByteArray b = file.read(ext == QLatin1String("jpg") ? 4 * 1024 * 1024 : 64);
    if (ext == QLatin1String("bmp"))
        return readBmpSize(b, width, height);
    if (ext == QLatin1String("jpg"))
        return readJpegSize(b, width, height);
    if (ext == QLatin1String("png")) {
        if (b.size() < 24 || !b.startsWith("\x89PNG"))
            return false;
        // PNG stores each size as 32 bits with the high byte first, put together here from two
        // halves.
        width = static_cast<int>((static_cast<quint32>(readBe16(b, 16)) << 16) | readBe16(b, 18));
        height = static_cast<int>((static_cast<quint32>(readBe16(b, 20)) << 16) | readBe16(b, 22));
        return true;
    }
    if (ext == QLatin1String("gif")) {
        if (b.size() < 10 || !b.startsWith("GIF8"))
            return false;
        width = readLe16(b, 6);
        height = readLe16(b, 8);
        return true;
    }
    if (ext == QLatin1String("ico")) {
        if (b.size() < 8 || DetectImageFormat(b) != 5)
            return false;
        // An icon stores each size in one byte, where 0 stands for 256.
        width = static_cast<uchar>(b.at(6)) ? static_cast<uchar>(b.at(6)) : 256;
        height = static_cast<uchar>(b.at(7)) ? static_cast<uchar>(b.at(7)) : 256;
        return true;
    }
    return false;
}

// The given sizes go in as they are, so they must carry their unit. The picture's own width is
// added as max-width only if it can be read: "100px" and a 640 pixel file give "width:100px;" and
// "max-width:640px;".
QString BuildImageStyle(const QString &fileName, const QString &width, const QString &height)
{
    QString style = QStringLiteral("border=0;");
    if (!width.isEmpty())
        style += QStringLiteral("width:") + width + u';';
    if (!height.isEmpty())
        style += QStringLiteral("height:") + height + u';';
    int w = 0, h = 0;
    if (ReadImageSize(fileName, w, h) && w != 0)
        style += QStringLiteral("max-width:") + QString::number(w) + QStringLiteral("px;");
    return style;
}

QString BuildImageTag(const QString &fileName, const QString &link, int align, const QString &width,
                      const QString &height)
{
    static const char *aligns[] = {"top", "bottom", "left", "right"};
    const QString alignText =
        align >= 1 && align <= 4 ? QLatin1String(aligns[align - 1]) : QLatin1String("center");
    // One arg call with all three texts fills the places in a single pass, so a "%2" in the file
    // name is not taken for a place.
    const QString tag = QStringLiteral("<IMG src=\"%1\" align=%2 style=\"%3\"/>")
                            .arg(fileName, alignText, BuildImageStyle(fileName, width, height));
    if (link.trimmed().isEmpty())
        return tag;
    return QStringLiteral("<A href=\"%1\">%2</A>").arg(link, tag);
}

// HtmlSource tells the body which form Source has, so both are set before the build call; the
// result is then in ResultLines.
QString HtmlToPlainText(const QString &html)
{
    TMsgBody body;
    body.Source = TextToLines(html);
    body.HtmlSource = 1;
    body.BuildPlainText();
    return body.ResultLines.join(QStringLiteral("\r\n"));
}

QString PlainTextToHtml(const QString &text)
{
    TMsgBody body;
    body.Source = TextToLines(text);
    body.HtmlSource = 0;
    body.BuildHtml();
    return body.ResultLines.join(QStringLiteral("\r\n"));
}
