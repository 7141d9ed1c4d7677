/*
 * Converts text and colours to and from their HTML form, edits tags in HTML text and reads the
 * pixel size of pictures from their headers. The tag functions build no document tree: they search
 * the text for an opening bracket and a name and work on what lies up to the closing bracket. The
 * header readers work on a QIODevice, so readSize can run them on a file or on bytes in memory.
 * BuildImageTag ties both halves together, as the style it writes can hold the width found in the
 * file.
 */
#include "services/mime/html_helpers.h"

#include "foundation/zv_types.h"

#include <QFile>
#include <QFileInfo>

#include <QBuffer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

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

const NamedColor kColors[16] = {
    {"black", "#000000"},  {"green", "#008000"}, {"silver", "#c0c0c0"},  {"lime", "#00ff00"},
    {"gray", "#808080"},   {"olive", "#808000"}, {"white", "#ffffff"},   {"yellow", "#ffff00"},
    {"maroon", "#800000"}, {"navy", "#000080"},  {"red", "#ff0000"},     {"blue", "#0000ff"},
    {"purple", "#800080"}, {"teal", "#008080"},  {"fuchsia", "#ff00ff"}, {"aqua", "#00ffff"},
};

// Half-to-even rounding of the platform's Round.
int roundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// The caller must have checked that at + 1 lies inside b. The casts to uchar stop a byte above 7F
// from being widened as a negative number. The low byte comes first, so 2C 01 gives 300.
quint16 readLe16(const QByteArray &b, int at)
{
    return static_cast<quint16>(static_cast<uchar>(b.at(at)) | (static_cast<uchar>(b.at(at + 1)) << 8));
}

quint32 readLe32(const QByteArray &b, int at)
{
    return static_cast<quint32>(readLe16(b, at)) | (static_cast<quint32>(readLe16(b, at + 2)) << 16);
}

// Headers of each picture format, read from a random-access device.
bool bmpSize(QIODevice &d, int &w, int &h)
{
    const QByteArray b = d.read(54);
    if (b.size() < 54 || !b.startsWith("BM"))
        return false;
    w = readLe32(b, 18) & 0xFFFF;
    // A negative height marks rows stored from the top down, so the sign is dropped. The 64-bit
    // step matters for -2147483648, which has no positive int and ends up as 2147483647.
    h = static_cast<int>(std::min<qint64>(std::abs(static_cast<qint64>(static_cast<qint32>(readLe32(b, 22)))),
                                          std::numeric_limits<int>::max()));
    return true;
}

// Markers after FF D8: fill bytes FF, then the marker; SOF0/SOF1 carry the
// frame size, RST0-7 and TEM stand alone, every other segment is skipped by
// its length, which counts its own two bytes. A length below 2 or one that
// reaches past the end stops the scan, so every step moves forward.
bool jpegSize(QIODevice &d, int &w, int &h)
{
    const QByteArray sig = d.read(2);
    if (sig.size() != 2 || static_cast<uchar>(sig.at(0)) != 0xFF || static_cast<uchar>(sig.at(1)) != 0xD8)
        return false;
    char c = 0;
    while (d.getChar(&c)) {
        if (static_cast<uchar>(c) != 0xFF)
            return false;
        do {
            if (!d.getChar(&c))
                return false;
        } while (static_cast<uchar>(c) == 0xFF);
        const uchar marker = static_cast<uchar>(c);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        const QByteArray len = d.read(2);
        if (len.size() != 2)
            return false;
        const quint16 length = ReadBigEndianWord(len, 0);
        if (length < 2)
            return false;
        if (marker == 0xC0 || marker == 0xC1) {
            // The segment goes on with a precision byte, then the height, then the width, so the
            // height is at 1 and the width at 3.
            const QByteArray frame = d.read(5);
            if (frame.size() != 5)
                return false;
            h = ReadBigEndianWord(frame, 1);
            w = ReadBigEndianWord(frame, 3);
            return true;
        }
        // The two length bytes are already read, so a length of 16 means 14 more bytes to skip.
        // The size is compared first because a QFile accepts a seek past its end.
        const qint64 next = d.pos() + length - 2;
        if (next > d.size() || !d.seek(next))
            return false;
    }
    return false;
}

bool pngSize(QIODevice &d, int &w, int &h)
{
    // Signature, then the IHDR chunk: length, type, width, height.
    const QByteArray b = d.read(24);
    if (b.size() < 24 || !b.startsWith("\x89PNG\r\n\x1a\n") || b.mid(12, 4) != "IHDR")
        return false;
    // Both halves are joined in 64 bits, so a value with its top bit set stays positive and is
    // refused below instead of turning into a negative int.
    const qint64 pw = (qint64(ReadBigEndianWord(b, 16)) << 16) | ReadBigEndianWord(b, 18);
    const qint64 ph = (qint64(ReadBigEndianWord(b, 20)) << 16) | ReadBigEndianWord(b, 22);
    if (pw > std::numeric_limits<int>::max() || ph > std::numeric_limits<int>::max())
        return false;
    w = static_cast<int>(pw);
    h = static_cast<int>(ph);
    return true;
}

bool gifSize(QIODevice &d, int &w, int &h)
{
    const QByteArray b = d.read(10);
    if (b.size() < 10 || !(b.startsWith("GIF87a") || b.startsWith("GIF89a")))
        return false;
    // This is the size of the logical screen, which a single frame need not fill.
    w = readLe16(b, 6);
    h = readLe16(b, 8);
    return true;
}

bool iconSize(QIODevice &d, int &w, int &h)
{
    // ICONDIR (reserved 0, type 1, count) and the first ICONDIRENTRY, whose
    // width and height bytes use 0 for 256.
    const QByteArray b = d.read(8);
    if (b.size() < 8 || DetectImageFormat(b) != 5 || readLe16(b, 4) == 0)
        return false;
    w = static_cast<uchar>(b.at(6)) ? static_cast<uchar>(b.at(6)) : 256;
    h = static_cast<uchar>(b.at(7)) ? static_cast<uchar>(b.at(7)) : 256;
    return true;
}

using SizeReader = bool (*)(QIODevice &, int &, int &);

bool readSize(QIODevice &d, SizeReader reader, int &w, int &h)
{
    // The reader writes to locals, and w and h are set only on success, so a failed read leaves 0
    // by 0 and never half a result.
    w = h = 0;
    int rw = 0, rh = 0;
    if (!reader(d, rw, rh))
        return false;
    w = rw;
    h = rh;
    return true;
}

bool readFileSize(const QString &fileName, SizeReader reader, int &w, int &h)
{
    w = h = 0;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return readSize(file, reader, w, h);
}

} // namespace

QString EncodeHtmlEntities(const QString &text)
{
    QString result = text;
    // The & entry comes first in the loop: done after <, it would turn the new &lt; into &amp;lt;.
    // When a character is listed twice the earlier entry wins, since nothing is left for the later
    // one, so a quote gives &quot; and not &#34;.
    for (int i = 1; i < 24; ++i)
        result.replace(QString::fromUtf16(kEntities[i].text), QLatin1String(kEntities[i].entity),
                       Qt::CaseInsensitive);
    return result;
}

QString DecodeHtmlEntities(const QString &text)
{
    if (text == QLatin1String("&nbsp"))
        return QStringLiteral(" ");
    QString result = text;
    // pos moves past each replacement, so decoded text is not decoded again: &amp;lt; gives &lt;
    // and not <.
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
        // The table goes before the numeric branch, so &#8217; becomes a plain apostrophe and not
        // the curly one that its number names.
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
            // Cuts off &# and the semicolon, so &#65; leaves 65 and gives A. The hexadecimal form
            // has an x among its digits and stays as written, and so does a number too big for
            // toUInt.
            const QString digits = candidate.mid(2, candidate.size() - 3);
            bool ok = !digits.isEmpty();
            for (const QChar c : digits)
                ok = ok && c >= u'0' && c <= u'9';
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

QString HtmlEscape(const QString &text)
{
    QString r;
    r.reserve(text.size());
    // One pass over the input, so the & of an entity just written is not escaped again. The
    // apostrophe is not replaced, so in an attribute the result belongs between double quotes.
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

QString ColorToHtmlColor(TZvColor color)
{
    // Red sits in the low byte of the colour, so the bytes are written from the low end up:
    // 0x0080FF gives #FF8000. Bits above the low 24 are dropped.
    const int rgb = color & 0xFFFFFF;
    return QStringLiteral("#%1%2%3")
        .arg(rgb & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((rgb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((rgb >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

TZvColor HtmlColorToColor(const QString &text)
{
    QString t = text.toLower();
    // Empty text gives 0, which is black, and not an error.
    if (t.isEmpty())
        return 0;
    if (t == QLatin1String("transparent"))
        return clNone;
    for (const NamedColor &c : kColors)
        if (t == QLatin1String(c.name)) {
            t = QLatin1String(c.value);
            break;
        }
    // Reverses the byte order to match ColorToHtmlColor: #ff8000 is put together as 0080ff. The
    // first character is skipped unread.
    const QString hex = t.mid(5, 2) + t.mid(3, 2) + t.mid(1, 2);
    bool ok = false;
    const int value = hex.toInt(&ok, 16);
    if (!ok)
        throw EZarvoError(QStringLiteral("'%1' is not a valid colour value").arg(text));
    return value;
}

bool ColorsAreSimilar(TZvColor a, TZvColor b, int percent)
{
    // The percentage becomes a limit per channel, which the difference must stay below: 10 gives
    // 25.5, rounded to 26, so channels may differ by up to 25. Keep percent within 0 to 100, as
    // the mask wraps a larger limit round.
    const int t = roundEven(percent * 255.0 / 100.0) & 0xFF;
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) >= t)
            return false;
    return true;
}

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

bool IsHtmlDocument(const QString &text)
{
    const QString u = text.toUpper();
    return (u.contains(QLatin1String("<HTML")) && u.contains(QLatin1String("</HTML"))) ||
           (u.contains(QLatin1String("<BODY")) && u.contains(QLatin1String("</BODY")));
}

QString InsertIntoHtmlHead(const QString &html, const QString &text)
{
    const QString u = html.toUpper();
    qsizetype at = u.indexOf(QLatin1String("<HEAD"));
    // With a HEAD present the text goes right after its opening tag, ahead of what is already
    // there. If that tag is never closed, the text goes to the end.
    if (at >= 0) {
        const qsizetype close = u.indexOf(u'>', at);
        const qsizetype ins = close < 0 ? html.size() : close + 1;
        return html.left(ins) + text + html.mid(ins);
    }
    // Without a HEAD the text gets one of its own, placed after the HTML tag or, when that is
    // missing too, in front of everything.
    at = u.indexOf(QLatin1String("<HTML"));
    const QString block = QStringLiteral("<HEAD>") + text + QStringLiteral("</HEAD>");
    if (at >= 0) {
        const qsizetype close = u.indexOf(u'>', at);
        const qsizetype ins = close < 0 ? html.size() : close + 1;
        return html.left(ins) + block + html.mid(ins);
    }
    return block + html;
}

QString MergeHtmlBodies(const QString &first, const QString &second)
{
    const QString u2 = second.toUpper();
    // A second text without a BODY tag is inserted whole; otherwise only what lies between its
    // BODY tags is used.
    QString insert = second;
    const qsizetype body = u2.indexOf(QLatin1String("<BODY"));
    if (body >= 0) {
        const qsizetype close = u2.indexOf(u'>', body);
        const qsizetype start = close < 0 ? second.size() : close + 1;
        const qsizetype end = u2.indexOf(QLatin1String("</BODY>"), start);
        insert = end < 0 ? QString() : second.mid(start, end - start);
    }
    const qsizetype at = first.toUpper().indexOf(QLatin1String("</BODY>"));
    // There is no closing tag to insert before, so both texts are simply joined.
    if (at < 0)
        return first + second;
    return first.left(at) + insert + first.mid(at);
}

bool HasRemoteImages(const QStringList &lines)
{
    const QString text = lines.join(QStringLiteral("\r\n"));
    QStringList items;
    SplitTagAttributes(FindTagText(QStringLiteral("BODY"), text), QStringLiteral(" "), items);
    for (const QString &item : items)
        if (item.left(10).toUpper() == QLatin1String("BACKGROUND"))
            return true;
    // An IMG tag counts whatever its source is, so one with embedded data gives true as well.
    return text.toUpper().contains(QLatin1String("<IMG"));
}

int FindTag(const QString &name, const QString &text, QString *inside)
{
    const QString u = text.toUpper();
    // Only the start of the tag name is compared, so B also finds <BODY.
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

void SplitTagAttributes(const QString &text, const QString &separator, QStringList &list)
{
    QString t = text;
    for (qsizetype i = 0; i + 1 < t.size(); ++i)
        if (t.at(i) == u'\r' || t.at(i) == u'\n')
            t[i] = u' ';
    // An empty separator would be found at 0 each time and the loop below would never end.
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
            // A quoted value is taken up to its closing quote, so separators inside it survive:
            // BODY style="a b" id=x gives three items. The list must not be empty, because the
            // first piece is the tag name and would otherwise swallow the attribute after it.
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
        // The slash of a self-closing tag sticks to the last attribute and is taken off: "x.png"/
        // gives "x.png". The quotes stay.
        if (value.startsWith(u'"') && value.endsWith(QLatin1String("\"/")))
            value.chop(1);
    }
    if (name.startsWith(u'"'))
        name.remove(0, 1);
}

void SplitStyleProperty(const QString &text, QString &name, QString &value)
{
    // Only the first colon separates, so background:url(cid:1) has the value url(cid:1).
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

bool RemoveHtmlTag(const QString &name, QString &html)
{
    const qsizetype at = html.toUpper().indexOf(u'<' + name.toUpper());
    if (at < 0)
        return false;
    // Only the first such tag goes, with its attributes; its content and closing tag stay. A tag
    // that is never closed is removed to the end of the text.
    const qsizetype close = html.indexOf(u'>', at);
    html.remove(at, close < 0 ? html.size() - at : close - at + 1);
    return true;
}

void SetAttributeInList(QStringList &list, const QString &name, const QString &value)
{
    // The value is put in as it is, so it must not hold a double quote.
    const QString item = name + QStringLiteral("=\"") + value + u'"';
    for (QString &existing : list)
        if (existing.left(name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            existing = item;
            return;
        }
    list << item;
}

void SetTagAttributes(const QString &name, const QString &attributes, QString &html)
{
    const QString u = html.toUpper();
    const qsizetype at = u.indexOf(u'<' + name.toUpper());
    if (at >= 0) {
        const qsizetype close = html.indexOf(u'>', at);
        const qsizetype end = close < 0 ? html.size() : close;
        html.replace(at + 1, end - at - 1, name + u' ' + attributes);
        return;
    }
    // A missing tag is created as the first thing in the body; without a BODY the text is left
    // unchanged.
    const qsizetype body = u.indexOf(QLatin1String("<BODY"));
    if (body < 0)
        return;
    const qsizetype close = html.indexOf(u'>', body);
    const qsizetype ins = close < 0 ? html.size() : close + 1;
    html.insert(ins, u'<' + name + u' ' + attributes + u'>');
}

void RemoveLinkTargets(QStringList &lines)
{
    // Joined so that a tag may span lines, and split again at the end. An A tag broken over lines
    // comes back on a single one, so the list can get shorter.
    const QString text = lines.join(QStringLiteral("\r\n"));
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'<', pos);
        if (open < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, open - pos);
        const qsizetype close = text.indexOf(u'>', open);
        const qsizetype end = close < 0 ? text.size() : close + 1;
        const QString inside = text.mid(open + 1, (close < 0 ? text.size() : close) - open - 1);
        QStringList items;
        if (inside.startsWith(u'a', Qt::CaseInsensitive))
            SplitTagAttributes(inside, QStringLiteral(" "), items);
        // The exact comparison keeps out ABBR, AREA and other tags that only begin with an a.
        if (!items.isEmpty() && items.first().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0) {
            const QString tagName = items.takeFirst();
            items.removeIf([](const QString &item) {
                QString n, v;
                SplitHtmlAttribute(item, n, v);
                return n.toLower() == QLatin1String("target");
            });
            out += u'<' + JoinTagParts(tagName, items) + u'>';
        } else {
            out += QStringView(text).mid(open, end - open);
        }
        pos = end;
    }
    lines = out.split(QStringLiteral("\r\n"));
}

// Results 1 to 5 match the formats of ReadImageSizeFromBytes: BMP, GIF, PNG, JPEG and icon. TIFF
// gives 6, which has no size reader, and 0 means unknown.
int DetectImageFormat(const QByteArray &buffer)
{
    const QByteArray b = buffer.left(4);
    // The signature holds zero bytes, which would end a plain C string, hence the explicit length
    // of 4.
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

quint16 ReadBigEndianWord(const QByteArray &buffer, qsizetype at)
{
    // A word that does not fit gives 0 rather than an error. Otherwise the high byte comes first,
    // so 01 2C gives 300.
    if (at < 0 || at + 2 > buffer.size())
        return 0;
    return static_cast<quint16>((static_cast<uchar>(buffer.at(at)) << 8) |
                                static_cast<uchar>(buffer.at(at + 1)));
}

bool ReadBmpSize(const QString &fileName, int &width, int &height)
{
    return readFileSize(fileName, bmpSize, width, height);
}

bool ReadJpegSize(const QString &fileName, int &width, int &height)
{
    return readFileSize(fileName, jpegSize, width, height);
}

bool ReadPngSize(const QString &fileName, int &width, int &height)
{
    return readFileSize(fileName, pngSize, width, height);
}

bool ReadGifSize(const QString &fileName, int &width, int &height)
{
    return readFileSize(fileName, gifSize, width, height);
}

bool ReadIconSize(const QString &fileName, int &width, int &height)
{
    return readFileSize(fileName, iconSize, width, height);
}

bool ReadImageSizeFromBytes(int format, const QByteArray &bytes, int &width, int &height)
{
    // The order must follow the codes of DetectImageFormat, because format - 1 is the index; the
    // range check below keeps that index inside the array.
    static const SizeReader readers[] = {bmpSize, gifSize, pngSize, jpegSize, iconSize};
    width = height = 0;
    if (format < 1 || format > 5)
        return false;
    // QBuffer wants a pointer to a byte array that is not const, so it gets a copy, which has to
    // live as long as the buffer.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readSize(buffer, readers[format - 1], width, height);
}

bool ReadImageSize(const QString &fileName, int &width, int &height)
{
    width = height = 0;
    // The extension alone picks the reader, so a PNG named .jpg fails the signature test and gives
    // false. The ending jpeg is not among those known here.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("bmp"))
        return ReadBmpSize(fileName, width, height);
    if (ext == QLatin1String("jpg"))
        return ReadJpegSize(fileName, width, height);
    if (ext == QLatin1String("png"))
        return ReadPngSize(fileName, width, height);
    if (ext == QLatin1String("gif"))
        return ReadGifSize(fileName, width, height);
    if (ext == QLatin1String("ico"))
        return ReadIconSize(fileName, width, height);
    return false;
}

QString BuildImageStyle(const QString &fileName, const QString &width, const QString &height)
{
    QString style = QStringLiteral("border=0;");
    if (!width.isEmpty())
        style += QStringLiteral("width:") + width + u';';
    if (!height.isEmpty())
        style += QStringLiteral("height:") + height + u';';
    // The width in the file becomes an upper limit: a picture 300 pixels wide with width 50% ends
    // in width:50%;max-width:300px; when no height is given. An unreadable file leaves the limit
    // out.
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
    // The values go into one arg call, which fills the places in a single pass, so a %2 in a file
    // name is not taken for a place.
    const QString tag = QStringLiteral("<IMG src=\"%1\" align=%2 style=\"%3\"/>")
                            .arg(fileName, alignText, BuildImageStyle(fileName, width, height));
    if (link.trimmed().isEmpty())
        return tag;
    return QStringLiteral("<A href=\"%1\">%2</A>").arg(link, tag);
}
