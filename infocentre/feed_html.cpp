/*
 * Turns text and markup taken from feeds into HTML that can stand inside another page, and channel
 * names into cache file names. SanitizeFeedHtml walks the input once: readTag splits off each tag,
 * the tag tables decide its fate, openingTag rebuilds it from scratch, and the text in between is
 * decoded and escaped again. Nothing of the original markup is copied through as it stands.
 * Decoding comes before each check and escaping after it, so the checks see the same characters a
 * browser would. Links and picture addresses pass through SafeHttpUrl.
 */
#include "infocentre/feed_html.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>

namespace zv::infocentre {

namespace {

// Names are matched with their case, because "Agrave" (0xC0) and "agrave" (0xE0) are different
// characters. A lookup must not fold case.
const QHash<QString, char32_t> &namedEntities()
{
    static const QHash<QString, char32_t> table{
        {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
        {"nbsp", 0xA0},     {"iexcl", 0xA1},    {"cent", 0xA2},     {"pound", 0xA3},    {"curren", 0xA4},
        {"yen", 0xA5},      {"brvbar", 0xA6},   {"sect", 0xA7},     {"uml", 0xA8},      {"copy", 0xA9},
        {"ordf", 0xAA},     {"laquo", 0xAB},    {"not", 0xAC},      {"shy", 0xAD},      {"reg", 0xAE},
        {"macr", 0xAF},     {"deg", 0xB0},      {"plusmn", 0xB1},   {"sup2", 0xB2},     {"sup3", 0xB3},
        {"acute", 0xB4},    {"micro", 0xB5},    {"para", 0xB6},     {"middot", 0xB7},   {"cedil", 0xB8},
        {"sup1", 0xB9},     {"ordm", 0xBA},     {"raquo", 0xBB},    {"frac14", 0xBC},   {"frac12", 0xBD},
        {"frac34", 0xBE},   {"iquest", 0xBF},   {"Agrave", 0xC0},   {"Aacute", 0xC1},   {"Acirc", 0xC2},
        {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Aring", 0xC5},    {"AElig", 0xC6},    {"Ccedil", 0xC7},
        {"Egrave", 0xC8},   {"Eacute", 0xC9},   {"Ecirc", 0xCA},    {"Euml", 0xCB},     {"Igrave", 0xCC},
        {"Iacute", 0xCD},   {"Icirc", 0xCE},    {"Iuml", 0xCF},     {"ETH", 0xD0},      {"Ntilde", 0xD1},
        {"Ograve", 0xD2},   {"Oacute", 0xD3},   {"Ocirc", 0xD4},    {"Otilde", 0xD5},   {"Ouml", 0xD6},
        {"times", 0xD7},    {"Oslash", 0xD8},   {"Ugrave", 0xD9},   {"Uacute", 0xDA},   {"Ucirc", 0xDB},
        {"Uuml", 0xDC},     {"Yacute", 0xDD},   {"THORN", 0xDE},    {"szlig", 0xDF},    {"agrave", 0xE0},
        {"aacute", 0xE1},   {"acirc", 0xE2},    {"atilde", 0xE3},   {"auml", 0xE4},     {"aring", 0xE5},
        {"aelig", 0xE6},    {"ccedil", 0xE7},   {"egrave", 0xE8},   {"eacute", 0xE9},   {"ecirc", 0xEA},
        {"euml", 0xEB},     {"igrave", 0xEC},   {"iacute", 0xED},   {"icirc", 0xEE},    {"iuml", 0xEF},
        {"eth", 0xF0},      {"ntilde", 0xF1},   {"ograve", 0xF2},   {"oacute", 0xF3},   {"ocirc", 0xF4},
        {"otilde", 0xF5},   {"ouml", 0xF6},     {"divide", 0xF7},   {"oslash", 0xF8},   {"ugrave", 0xF9},
        {"uacute", 0xFA},   {"ucirc", 0xFB},    {"uuml", 0xFC},     {"yacute", 0xFD},   {"thorn", 0xFE},
        {"yuml", 0xFF},     {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},
        {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"bull", 0x2022},
        {"hellip", 0x2026}, {"euro", 0x20AC},   {"trade", 0x2122},  {"dagger", 0x2020}, {"Dagger", 0x2021},
        {"permil", 0x2030}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"OElig", 0x152},   {"oelig", 0x153},
        {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},    {"circ", 0x2C6},    {"tilde", 0x2DC},
        {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},
        {"larr", 0x2190},   {"rarr", 0x2192},   {"uarr", 0x2191},   {"darr", 0x2193},   {"minus", 0x2212},
    };
    return table;
}

// Refuses zero, surrogate halves, values above the Unicode range and control characters below 0x20
// except tab, line feed and carriage return. A reference such as "&#0;" therefore stays in the
// text as written.
bool validCodePoint(char32_t c)
{
    return c > 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) &&
           (c >= 0x20 || c == '\t' || c == '\n' || c == '\r');
}

// Tags whose content never reaches the page.
const QSet<QString> &droppedWithContent()
{
    static const QSet<QString> s{"script", "style",    "iframe",  "object",   "embed", "noscript", "template",
                                 "title",  "textarea", "select",  "svg",      "math",  "head",     "applet",
                                 "frame",  "frameset", "noembed", "noframes", "xmp",   "plaintext"};
    return s;
}

// Allowed tags; those without a closing tag are marked true.
const QHash<QString, bool> &allowedTags()
{
    static const QHash<QString, bool> s{
        {"a", false},      {"b", false},   {"i", false},    {"u", false},          {"em", false},
        {"strong", false}, {"p", false},   {"br", true},    {"hr", true},          {"img", true},
        {"ul", false},     {"ol", false},  {"li", false},   {"blockquote", false}, {"small", false},
        {"sub", false},    {"sup", false}, {"s", false},    {"strike", false},     {"code", false},
        {"pre", false},    {"q", false},   {"cite", false},
    };
    return s;
}

// One parsed tag. Name and attribute names are in lower case, as the tag tables expect, and
// attribute values are already entity-decoded, so they need escaping before they are written out
// again.
struct Tag
{
    QString name;
    bool closing = false;
    QList<std::pair<QString, QString>> attributes;
};

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == '-' || c == '_' || c == ':'; }

// Reads a tag starting at html[pos] == '<'. On success pos is past its '>'.
bool readTag(const QString &html, qsizetype &pos, Tag &tag)
{
    // Works on a copy of the position, so a failed read leaves pos on the '<' and the caller can
    // treat that character as text.
    qsizetype i = pos + 1;
    const qsizetype n = html.size();
    if (i < n && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    // Requires an ASCII letter straight after "<" or "</", so "a < b" and "<3" are not taken for
    // tags.
    if (i >= n || !(html[i].isLetter() && html[i].unicode() < 128))
        return false;
    const qsizetype nameStart = i;
    while (i < n && isNameChar(html[i]))
        ++i;
    tag.name = html.mid(nameStart, i - nameStart).toLower();
    while (i < n && html[i] != '>') {
        if (html[i].isSpace() || html[i] == '/') {
            ++i;
            continue;
        }
        const qsizetype attrStart = i;
        while (i < n && !html[i].isSpace() && html[i] != '=' && html[i] != '>' && html[i] != '/')
            ++i;
        const QString attrName = html.mid(attrStart, i - attrStart).toLower();
        // The name can be empty here only when the scan stopped at once on '='. Stepping over it
        // keeps the loop moving.
        if (attrName.isEmpty()) {
            ++i; // a stray '=' or similar
            continue;
        }
        while (i < n && html[i].isSpace())
            ++i;
        // Stays empty for an attribute without '=', in which case i already stands on the next
        // attribute or on the '>'.
        QString value;
        if (i < n && html[i] == '=') {
            ++i;
            while (i < n && html[i].isSpace())
                ++i;
            // Inside quotes a '>' belongs to the value, so alt="a>b" does not end the tag early.
            // With the closing quote missing, the scan runs to the end of the input and the whole
            // read fails below.
            if (i < n && (html[i] == '"' || html[i] == '\'')) {
                const QChar quote = html[i++];
                const qsizetype valueStart = i;
                while (i < n && html[i] != quote)
                    ++i;
                value = html.mid(valueStart, i - valueStart);
                if (i < n)
                    ++i;
            } else {
                const qsizetype valueStart = i;
                while (i < n && !html[i].isSpace() && html[i] != '>')
                    ++i;
                value = html.mid(valueStart, i - valueStart);
            }
        }
        // Decoded here, before any check: "java&#115;cript:" becomes "javascript:" and is then
        // refused by SafeHttpUrl.
        tag.attributes.append({attrName, DecodeHtmlEntities(value)});
    }
    if (i >= n)
        return false;
    pos = i + 1;
    return true;
}

// Skips to past the closing tag of `name` (or to the end).
qsizetype skipContent(const QString &html, qsizetype pos, const QString &name)
{
    // The content is searched, not parsed, so markup inside it has no effect, and the first
    // matching closing tag ends the skip even when elements of the same name are nested.
    const QString closing = QStringLiteral("</") + name;
    qsizetype at = pos;
    while ((at = html.indexOf(closing, at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype after = at + closing.size();
        // The name must end here: "</scripts>" does not close "script", so the search goes on
        // behind it.
        if (after >= html.size() || !isNameChar(html[after])) {
            const qsizetype end = html.indexOf('>', after);
            return end < 0 ? html.size() : end + 1;
        }
        at = after;
    }
    return html.size();
}

// The first attribute of that name wins when it is repeated. A missing attribute and an empty one
// look the same to the callers.
QString attribute(const Tag &tag, const QString &name)
{
    for (const auto &[key, value] : tag.attributes)
        if (key == name)
            return value;
    return {};
}

// Accepts one to five ASCII digits, so "120" passes while "100%", "12px" and "-5" are refused. The
// value can then be written into an attribute without escaping.
bool isDigits(const QString &s)
{
    if (s.isEmpty() || s.size() > 5)
        return false;
    for (QChar c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The allowed form of an opening tag; empty when it is dropped.
QString openingTag(const Tag &tag)
{
    // Built from the name alone, with attributes added only where named below: <p onclick="x">
    // comes out as <p>.
    QString out = QLatin1Char('<') + tag.name;
    if (tag.name == QLatin1String("a")) {
        const QString href = SafeHttpUrl(attribute(tag, QStringLiteral("href")));
        // A link without an acceptable address is dropped as a tag, but the text inside it is
        // still written by SanitizeFeedHtml.
        if (href.isEmpty())
            return {};
        out += QStringLiteral(" href=\"") + HtmlEscape(href) + QLatin1Char('"');
    } else if (tag.name == QLatin1String("img")) {
        const QString src = SafeHttpUrl(attribute(tag, QStringLiteral("src")));
        if (src.isEmpty())
            return {};
        out += QStringLiteral(" src=\"") + HtmlEscape(src) + QLatin1Char('"');
        const QString alt = attribute(tag, QStringLiteral("alt"));
        if (!alt.isEmpty())
            out += QStringLiteral(" alt=\"") + HtmlEscape(alt) + QLatin1Char('"');
        for (const QString &size : {QStringLiteral("width"), QStringLiteral("height")}) {
            const QString v = attribute(tag, size);
            if (isDigits(v))
                out += QLatin1Char(' ') + size + QStringLiteral("=\"") + v + QLatin1Char('"');
        }
    }
    return out + QLatin1Char('>');
}

} // namespace

QString DecodeHtmlEntities(const QString &text)
{
    if (!text.contains('&'))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    // A single pass whose output is not scanned again, so "&amp;lt;" gives "&lt;" and not "<".
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const qsizetype semi = text.indexOf(';', i + 1);
        // A semicolon more than 12 characters on is taken as ordinary punctuation, which leaves
        // room for references of up to 11 characters between '&' and ';'.
        if (semi < 0 || semi - i > 12) {
            out += text[i];
            continue;
        }
        const QString ref = text.mid(i + 1, semi - i - 1);
        char32_t code = 0;
        bool ok = false;
        // For "&#x105;" the digits "105" are read as hexadecimal, giving 261. Missing digits or a
        // number too large for toUInt clear ok.
        if (ref.startsWith('#')) {
            if (ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X'))
                code = ref.mid(2).toUInt(&ok, 16);
            else
                code = ref.mid(1).toUInt(&ok, 10);
            ok = ok && validCodePoint(code);
        } else {
            const auto it = namedEntities().constFind(ref);
            ok = it != namedEntities().constEnd();
            if (ok)
                code = *it;
        }
        // Only the '&' is copied. The characters behind it go through the loop as usual, so a
        // proper reference starting among them is still found.
        if (!ok) {
            out += text[i];
            continue;
        }
        // Code points above 0xFFFF take two QChars, hence the conversion from UCS-4.
        out += QString::fromUcs4(&code, 1);
        i = semi;
    }
    return out;
}

// Escapes '<', '>', '&' and the double quote but leaves the single quote alone, so results belong
// only in double-quoted attributes.
QString HtmlEscape(const QString &text) { return text.toHtmlEscaped(); }

QString SafeHttpUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Spaces and control characters at the ends are trimmed first. A control character left
    // inside, such as a tab or line break, makes the whole address unacceptable.
    for (QChar c : trimmed)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return {};
    const QUrl url(trimmed, QUrl::TolerantMode);
    // Relative addresses such as "news/1.html" have no host and end here.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    // The encoded form is plain ASCII but may still hold '&', so callers pass it through
    // HtmlEscape before writing it into an attribute.
    return QString::fromLatin1(url.toEncoded());
}

QString SanitizeFeedHtml(const QString &html)
{
    QString out;
    // Allowed tags opened and not yet closed; `written` is false for a tag
    // that was dropped (a link to another scheme) but still takes its close.
    struct Open
    {
        QString name;
        bool written;
    };
    QList<Open> open;
    // Closes from the innermost tag outwards until `at` tags remain open, so the tag at index `at`
    // is closed too.
    const auto closeDownTo = [&](qsizetype at) {
        while (open.size() > at) {
            const Open o = open.takeLast();
            if (o.written)
                out += QStringLiteral("</") + o.name + QLatin1Char('>');
        }
    };
    // Collects text until markup is met. It must be flushed before any tag is written, or the text
    // would end up behind that tag.
    QString text;
    const auto flushText = [&] {
        // Decoding first prevents double escaping: "&lt;b&gt;" becomes "<b>" and then "&lt;b&gt;"
        // again, shown as text. An unknown "&foo;" comes out as "&amp;foo;".
        out += HtmlEscape(DecodeHtmlEntities(text));
        text.clear();
    };
    const qsizetype n = html.size();
    qsizetype pos = 0;
    while (pos < n) {
        const QChar c = html[pos];
        if (c != '<') {
            text += c;
            ++pos;
            continue;
        }
        // Tested before other "<!" markup because a comment may contain '>'. Without its "-->" the
        // comment swallows the rest of the input.
        if (html.mid(pos, 4) == QLatin1String("<!--")) {
            flushText();
            const qsizetype end = html.indexOf(QLatin1String("-->"), pos + 4);
            pos = end < 0 ? n : end + 3;
            continue;
        }
        if (pos + 1 < n && (html[pos + 1] == '!' || html[pos + 1] == '?')) {
            flushText();
            const qsizetype end = html.indexOf('>', pos);
            pos = end < 0 ? n : end + 1;
            continue;
        }
        Tag tag;
        qsizetype after = pos;
        if (!readTag(html, after, tag)) {
            text += c; // a lone '<' is text
            ++pos;
            continue;
        }
        flushText();
        pos = after;
        // A closing tag of this group without its opening one is simply ignored, while an opening
        // one takes its content along.
        if (droppedWithContent().contains(tag.name)) {
            if (!tag.closing)
                pos = skipContent(html, pos, tag.name);
            continue;
        }
        const auto allowed = allowedTags().constFind(tag.name);
        // Only the tag itself goes: "<div>text</div>" leaves "text".
        if (allowed == allowedTags().constEnd())
            continue;
        const bool isVoid = *allowed;
        if (tag.closing) {
            if (isVoid)
                continue;
            // Finds the innermost open tag of this name and closes those opened after it first:
            // "<b><i>x</b>" gives "<b><i>x</i></b>". A later "</i>" then matches nothing and is
            // dropped.
            for (qsizetype at = open.size() - 1; at >= 0; --at)
                if (open[at].name == tag.name) {
                    closeDownTo(at);
                    break;
                }
            continue;
        }
        const QString opening = openingTag(tag);
        out += opening;
        // A dropped link is recorded as well. Otherwise its "</a>" would close an outer link that
        // is still open.
        if (!isVoid)
            open.append(Open{tag.name, !opening.isEmpty()});
    }
    // The remaining text belongs inside the tags still open, so it is written before they are
    // closed.
    flushText();
    closeDownTo(0);
    return out;
}

QString ChannelCacheFileName(const QString &folder, const QString &channelName)
{
    QString name;
    for (QChar c : channelName) {
        static const QString reserved = QStringLiteral("<>:\"/\\|?*");
        // Replacing both slashes and the colon keeps the name a single path component: "../news"
        // becomes ".._news".
        name += (c.unicode() < 0x20 || reserved.contains(c)) ? QChar('_') : c;
    }
    name = name.trimmed();
    // A leading dot is replaced as well, turning ".._news" into "_._news", so the name cannot be
    // hidden or stand for a parent folder.
    while (name.startsWith('.'))
        name[0] = '_';
    if (name.isEmpty())
        name = QStringLiteral("_");
    // Cut before the extension is added, so ".rdf" survives for long names.
    name = name.left(100);
    return QDir(folder).filePath(name + QStringLiteral(".rdf"));
}

} // namespace zv::infocentre
