#include "services/formats/vcard.h"

#include "foundation/charset.h"
#include "foundation/zv_types.h"
#include "platform/core/clock.h"
#include "services/formats/logging.h"
#include "services/formats/text_file_reader.h"
#include "services/formats/transfer_text.h"
#include "services/mime/transfer_codecs.h"

#include <QSaveFile>
#include <QVarLengthArray>

#include <array>
#include <cstring>

namespace {

// The words with their lengths, known when compiling.
constexpr std::array<QLatin1String, 12> kEMailWords = {
    QLatin1String("AOL"),     QLatin1String("APPLELINK"), QLatin1String("ATTMAIL"),
    QLatin1String("CIS"),     QLatin1String("EWORLD"),    QLatin1String("INTERNET"),
    QLatin1String("IBMMAIL"), QLatin1String("MCIMAIL"),   QLatin1String("POWERSHARE"),
    QLatin1String("PRODIGY"), QLatin1String("TLX"),       QLatin1String("X400")};
constexpr std::array<QLatin1String, 14> kPhoneWords = {
    QLatin1String("HOME"),  QLatin1String("MSG"),   QLatin1String("WORK"), QLatin1String("PREF"),
    QLatin1String("VOICE"), QLatin1String("FAX"),   QLatin1String("CELL"), QLatin1String("VIDEO"),
    QLatin1String("BBS"),   QLatin1String("MODEM"), QLatin1String("CAR"),  QLatin1String("ISDN"),
    QLatin1String("PCS"),   QLatin1String("PAGER")};
constexpr std::array<QLatin1String, 7> kAddressWords = {
    QLatin1String("HOME"),   QLatin1String("DOM"),  QLatin1String("INTL"), QLatin1String("POSTAL"),
    QLatin1String("PARCEL"), QLatin1String("WORK"), QLatin1String("PREF")};

bool isBlankChar(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The `n` characters of the text from `from` on, both within it: what mid()
// gives, without its checks, which the compiler leaves as a call.
QStringView part(QStringView text, qsizetype from, qsizetype n) { return QStringView(text.data() + from, n); }
QStringView part(QStringView text, qsizetype from) { return part(text, from, text.size() - from); }

// The text without white space around it; most pieces have none, and a
// printable ASCII character at both ends says so without Qt's general test.
[[gnu::always_inline]] inline QStringView trimmedView(QStringView v)
{
    const auto plain = [](QChar c) { return c.unicode() > u' ' && c.unicode() < 0x7F; };
    if (!v.isEmpty() && plain(v.front()) && plain(v.back()))
        return v;
    return v.trimmed();
}

// The place of the first or last `c` in the text, or -1; short texts,
// plainer than a general search.
qsizetype firstOf(QStringView text, QChar c)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == c)
            return i;
    return -1;
}

// Whether the text begins with a property's name (with its group) and
// either the ";" of its parameters or nothing else: the first piece of a
// line held in pieces, whose ":" comes later.
bool startsWithName(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i].isLetterOrNumber() || text[i] == QLatin1Char('-') ||
                               text[i] == QLatin1Char('.') || text[i] == QLatin1Char('_')))
        ++i;
    return i > 0 && (i == text.size() || text[i] == QLatin1Char(';'));
}

qsizetype lastOf(QStringView text, QChar c)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (text[i] == c)
            return i;
    return -1;
}

// Case is folded a unit at a time, so words of other lengths never match.
// `word` is ASCII; ASCII letters are folded here, any other text by Qt.
bool sameLetters(QStringView a, QLatin1String word)
{
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t c = a[i].unicode();
        const char16_t w = uchar(word.data()[i]);
        if (c == w) // the usual case: the word as it is written
            continue;
        if (c >= 0x80)
            return a.compare(word, Qt::CaseInsensitive) == 0;
        const auto fold = [](char16_t x) { return x >= u'a' && x <= u'z' ? char16_t(x - 32) : x; };
        if (fold(c) != fold(w))
            return false;
    }
    return true;
}

// Inlined, so that the length of a literal word is known when compiling
// and most words are told apart by it alone.
[[gnu::always_inline]] inline bool sameWord(QStringView a, QLatin1String word)
{
    return a.size() == word.size() && sameLetters(a, word);
}

[[gnu::always_inline]] inline bool sameWord(QStringView a, const char *b)
{
    return sameWord(a, QLatin1String(b));
}

// Index of the first occurrence of ch outside double quotes, or -1.
qsizetype indexOutsideQuotes(QStringView text, QChar ch)
{
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && text[i] == ch)
            return i;
    }
    return -1;
}

// The property names the reader knows, looked up once per line instead of
// compared one after another.
enum class Known {
    None,
    Version,
    Fn,
    N,
    Nickname,
    SortString,
    Photo,
    Logo,
    Sound,
    Key,
    Bday,
    Rev,
    Adr,
    Label,
    Tel,
    Email,
    Mailer,
    Tz,
    Geo,
    Title,
    Role,
    Org,
    Categories,
    Note,
    Prodid,
    Url,
    Uid,
    Class,
    IrmcLuid,
};

struct KnownName
{
    const char *word;
    Known kind;
};

constexpr KnownName kKnownNames[] = {
    {"VERSION", Known::Version},
    {"FN", Known::Fn},
    {"N", Known::N},
    {"NICKNAME", Known::Nickname},
    {"SORT-STRING", Known::SortString},
    {"PHOTO", Known::Photo},
    {"LOGO", Known::Logo},
    {"SOUND", Known::Sound},
    {"KEY", Known::Key},
    {"BDAY", Known::Bday},
    {"REV", Known::Rev},
    {"ADR", Known::Adr},
    {"LABEL", Known::Label},
    {"TEL", Known::Tel},
    {"EMAIL", Known::Email},
    {"MAILER", Known::Mailer},
    {"TZ", Known::Tz},
    {"GEO", Known::Geo},
    {"TITLE", Known::Title},
    {"ROLE", Known::Role},
    {"ORG", Known::Org},
    {"CATEGORIES", Known::Categories},
    {"NOTE", Known::Note},
    {"PRODID", Known::Prodid},
    {"URL", Known::Url},
    {"UID", Known::Uid},
    {"CLASS", Known::Class},
    {"X-IRMC-LUID", Known::IrmcLuid},
};

// A name of up to 12 ASCII characters as two numbers, a character a byte, so
// that the names are compared as numbers.
struct NameKey
{
    quint64 low = 0, high = 0;
    friend constexpr bool operator==(NameKey, NameKey) = default;
};
constexpr qsizetype kKeyChars = 12;

constexpr NameKey keyOfWord(const char *word)
{
    NameKey k;
    for (int i = 0; word[i]; ++i)
        (i < 8 ? k.low : k.high) |= quint64(uchar(word[i])) << (8 * (i % 8));
    return k;
}

// The names in a table of 64 places by a hash of their keys; a name whose
// place is taken goes to the next free one.
constexpr size_t kKeySlots = 64;
constexpr size_t slotOf(NameKey k) { return size_t(((k.low ^ (k.high * 31)) * 0x9E3779B97F4A7C15ULL) >> 58); }

constexpr auto kKnownKeys = [] {
    std::array<NameKey, std::size(kKnownNames)> t{};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = keyOfWord(kKnownNames[i].word);
    return t;
}();

constexpr auto kKnownSlots = [] {
    std::array<int, kKeySlots> t{};
    t.fill(-1);
    for (size_t i = 0; i < std::size(kKnownNames); ++i) {
        size_t at = slotOf(kKnownKeys[i]);
        while (t[at] >= 0)
            at = (at + 1) % kKeySlots;
        t[at] = int(i);
    }
    return t;
}();

Known knownProperty(QStringView name)
{
    const auto upper = [](char16_t c) { return quint64(c >= 'a' && c <= 'z' ? c - 32 : c); };
    NameKey key;
    char16_t seen = 0; // all the characters' bits: ASCII when below 0x80
    bool zero = false;
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < std::min<qsizetype>(size, 8); ++i) {
        const char16_t c = name[i].unicode();
        seen |= c;
        zero |= c == 0;
        key.low |= upper(c) << (8 * i);
    }
    for (qsizetype i = 8; i < std::min(size, kKeyChars); ++i) {
        const char16_t c = name[i].unicode();
        seen |= c;
        zero |= c == 0;
        key.high |= upper(c) << (8 * (i - 8));
    }
    const bool ascii = size <= kKeyChars && seen < 0x80 && !zero;
    if (!ascii) {
        for (const KnownName &k : kKnownNames)
            if (sameWord(name, k.word)) // letters outside ASCII fold by Unicode's rules
                return k.kind;
        return Known::None;
    }
    for (size_t at = slotOf(key); kKnownSlots[at] >= 0; at = (at + 1) % kKeySlots)
        if (kKnownKeys[size_t(kKnownSlots[at])] == key)
            return kKnownNames[size_t(kKnownSlots[at])].kind;
    return Known::None;
}

// RFC 6350 3.4 text escapes: \\ \; \, and \n (line break, vCard 3.0 and
// later only: a 2.1 card may hold a path such as C:\new). In place: the text
// never grows.
void unescapeFrom(QString &text, qsizetype from, bool lineBreaks)
{
    QChar *d = text.data();
    const qsizetype size = text.size();
    qsizetype to = from;
    while (from < size) {
        const QChar c = d[from];
        const QChar n = from + 1 < size ? d[from + 1] : QChar();
        if (c != QLatin1Char('\\') || from + 1 >= size) {
            d[to++] = c;
            ++from;
        } else if (n == QLatin1Char('\\') || n == QLatin1Char(';') || n == QLatin1Char(',')) {
            d[to++] = n;
            from += 2;
        } else if (lineBreaks && (n == QLatin1Char('n') || n == QLatin1Char('N'))) {
            d[to++] = QLatin1Char('\r');
            d[to++] = QLatin1Char('\n');
            from += 2;
        } else {
            d[to++] = c;
            ++from;
        }
    }
    text.truncate(to);
}

void unescapeInPlace(QString &text, bool lineBreaks)
{
    if (const qsizetype from = firstOf(text, QLatin1Char('\\')); from >= 0)
        unescapeFrom(text, from, lineBreaks);
}

QString unescape(QStringView text, bool lineBreaks)
{
    QString out = text.toString();
    unescapeInPlace(out, lineBreaks);
    return out;
}

// The pieces of a structured value; most values have a few.
using Pieces = QVarLengthArray<QString, 8>;

// The pieces between separators not escaped by a backslash (RFC 6350 3.4),
// each unescaped.
Pieces unescapedPieces(QStringView text, QChar sep, bool lineBreaks)
{
    Pieces out;
    qsizetype from = 0;
    qsizetype escape = -1; // the first backslash of the piece
    const auto add = [&](qsizetype end) {
        QString piece = part(text, from, end - from).toString();
        if (escape >= 0)
            unescapeFrom(piece, escape - from, lineBreaks);
        out.append(std::move(piece));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\')) {
            if (escape < 0)
                escape = i;
            ++i;
        } else if (text[i] == sep) {
            add(i);
            from = i + 1;
            escape = -1;
        }
    }
    add(text.size());
    return out;
}

// The piece `i`, taken out of the pieces; empty when there are fewer.
QString takePiece(Pieces &pieces, qsizetype i)
{
    return i < pieces.size() ? std::move(pieces[i]) : QString();
}

int wordIndex(const auto &words, QStringView word, Qt::CaseSensitivity cs)
{
    for (size_t i = 0; i < words.size(); ++i) {
        const QLatin1String w = words[i];
        if (cs == Qt::CaseInsensitive ? sameWord(word, w) : word == w)
            return static_cast<int>(i);
    }
    return -1;
}

using Words = QVarLengthArray<QStringView, 8>;

[[gnu::always_inline]] inline bool hasWord(const Words &words, const char *word)
{
    for (QStringView w : words)
        if (sameWord(w, word))
            return true;
    return false;
}

// One property line taken apart: name, parameters and the value. The views
// point into the card's lines (or into `held`).
struct Property
{
    QStringView name;
    Words typeWords; // TYPE values and bare parameters
    QStringView encoding, valueType;
    QString charset;
    bool preferred = false;
    QStringList held; // parameter values that had quotes taken out

    // As a new one; the words' room stays (clearing would ask for it again).
    void reset()
    {
        name = encoding = valueType = QStringView();
        while (!typeWords.isEmpty())
            typeWords.removeLast();
        charset.clear();
        preferred = false;
        held.clear();
    }
};

// Calls `f` with each piece of the list between commas that is not empty.
void forEachListWord(QStringView list, const auto &f)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != QLatin1Char(','))
            continue;
        if (i > from)
            f(part(list, from, i - from));
        from = i + 1;
    }
}

void addWords(Words &words, QStringView list)
{
    forEachListWord(list, [&](QStringView w) { words.append(trimmedView(w)); });
}

void parseHead(QStringView head, Property &p)
{
    bool quoted = false;
    qsizetype from = 0;
    bool first = true;
    for (qsizetype i = 0; i <= head.size(); ++i) {
        if (i < head.size()) {
            if (head[i] == QLatin1Char('"'))
                quoted = !quoted;
            if (quoted || head[i] != QLatin1Char(';'))
                continue;
        }
        const QStringView piece = trimmedView(part(head, from, i - from));
        from = i + 1;
        if (first) {
            first = false;
            p.name = piece;
            const qsizetype dot = lastOf(p.name, QLatin1Char('.'));
            if (dot >= 0) // a group prefix ("item1.TEL")
                p.name = part(p.name, dot + 1);
            continue;
        }
        if (piece.isEmpty())
            continue;
        const qsizetype eq = firstOf(piece, QLatin1Char('='));
        if (eq < 0) {
            forEachListWord(piece, [&](QStringView w) {
                const QStringView word = trimmedView(w);
                if (sameWord(word, "QUOTED-PRINTABLE") || sameWord(word, "BASE64"))
                    p.encoding = word;
                else
                    p.typeWords.append(word);
            });
            continue;
        }
        const QStringView key = trimmedView(part(piece, 0, eq));
        QStringView value = trimmedView(part(piece, eq + 1));
        if (sameWord(key, "TYPE")) {
            if (firstOf(value, QLatin1Char('"')) >= 0) {
                p.held << value.toString().remove(QLatin1Char('"'));
                value = p.held.constLast();
            }
            addWords(p.typeWords, value);
        } else if (sameWord(key, "ENCODING")) {
            p.encoding = value;
        } else if (sameWord(key, "CHARSET")) {
            p.charset = value.toString().remove(QLatin1Char('"'));
        } else if (sameWord(key, "VALUE")) {
            p.valueType = value;
        } else if (sameWord(key, "PREF")) {
            p.preferred = true;
        }
    }
    if (hasWord(p.typeWords, "PREF"))
        p.preferred = true;
}

// Bytes of a quoted-printable value in their charset; without a charset
// UTF-8 when the bytes are valid UTF-8, else the program's windows-1250.
QString decodeQuotedPrintable(QStringView value, const QString &charset)
{
    TIdDecoderQuotedPrintable decoder;
    const QByteArray bytes = DecodeTextWith(decoder, value.toUtf8());
    if (!charset.isEmpty() && zv::isKnownCharset(charset))
        return zv::decodeCharset(charset, bytes);
    bool ok = false;
    const QString utf8 = zv::decodeCharset(QStringLiteral("utf-8"), bytes, &ok);
    return ok ? utf8 : zv::fromWin1250(bytes);
}

// Splits a text into its lines (CR LF, LF or CR).
void splitLines(QStringView text, QStringList &lines)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << part(text, from, i - from).toString();
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        from = i + 1;
    }
    lines << part(text, from).toString();
}

template <typename Set> Set attributesOf(const Words &words, const auto &table, Set fallback)
{
    if (words.isEmpty())
        return fallback;
    Set set = 0;
    for (QStringView w : words) {
        const int i = wordIndex(table, w, Qt::CaseInsensitive);
        if (i >= 0)
            set = static_cast<Set>(set | (1u << i));
    }
    return set;
}

bool isObject(Known kind)
{
    return kind == Known::Photo || kind == Known::Logo || kind == Known::Sound || kind == Known::Key;
}

// Whether a property line's parameters name quoted-printable.
bool isQuotedPrintable(QStringView line)
{
    const qsizetype colon = indexOutsideQuotes(line, QLatin1Char(':'));
    return colon > 0 && line.left(colon).contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive);
}

// How the following lines of the property that starts with `line` are kept
// as they are read. A plain value is unfolded, which gives the value the
// parser gives the folded lines; a quoted-printable one is joined by its own
// rules (joinQuotedPrintable). An embedded object keeps each line (the
// parser takes a quoted-printable one's first line alone), and so does a
// line that is no property.
enum class Folds { Unfold, Lines, ObjectLines, QuotedPrintable };

Folds foldsOf(QStringView line)
{
    const qsizetype colon = indexOutsideQuotes(line, QLatin1Char(':'));
    if (colon < 0)
        return Folds::Lines;
    Property head; // as the parser reads it
    parseHead(line.left(colon), head);
    const bool object = isObject(knownProperty(head.name));
    if (sameWord(head.encoding, "QUOTED-PRINTABLE"))
        return object ? Folds::Lines : Folds::QuotedPrintable;
    return object ? Folds::ObjectLines : Folds::Unfold;
}

// The first card block of the lines: from a line "BEGIN:VCARD" to its
// "END:VCARD" (nested cards included), empty lines left out.
bool firstBlock(const QList<QStringView> &lines, QList<QStringView> &block)
{
    block.clear();
    int depth = 0;
    bool inBlock = false;
    for (QStringView line : lines) {
        const QStringView trimmed = trimmedView(line);
        if (!inBlock) {
            if (!sameWord(trimmed, "BEGIN:VCARD"))
                continue;
            inBlock = true;
        }
        if (line.isEmpty())
            continue;
        block << line;
        if (sameWord(trimmed, "BEGIN:VCARD"))
            ++depth;
        else if (sameWord(trimmed, "END:VCARD") && --depth < 1)
            break;
    }
    return inBlock;
}

} // namespace

namespace {

// The usual "3.0", without the string work of the general rule.
bool usualNumber(QStringView text, double &number)
{
    if (text.size() != 3 || !text[0].isDigit() || text[1] != QLatin1Char('.') || !text[2].isDigit() ||
        text[0].unicode() >= 0x80 || text[2].unicode() >= 0x80)
        return false;
    number = (text[0].unicode() - u'0') + (text[2].unicode() - u'0') * 10 / 100.0;
    return true;
}

// A number where it stands when it is the usual one.
double numberOf(QStringView text)
{
    double number = 0;
    return usualNumber(text, number) ? number : VCardNumber(text.toString());
}

} // namespace

double VCardNumber(const QString &text)
{
    if (double number = 0; usualNumber(text, number))
        return number;
    QString t = text;
    t.remove(QLatin1Char(','));
    t = t.trimmed();
    const bool negative = t.startsWith(QLatin1Char('-'));
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    const QString whole = (dot < 0 ? t : t.left(dot)).trimmed();
    bool ok = false;
    int w = whole.toInt(&ok);
    if (!ok)
        w = 0;
    int hundredths = 0;
    if (dot >= 0) {
        QString frac = t.mid(dot + 1).left(2);
        while (frac.size() < 2)
            frac += QLatin1Char('0');
        hundredths = frac.toInt(&ok);
        if (!ok)
            hundredths = 0;
    }
    double value = std::abs(w) + hundredths / 100.0;
    return negative ? -value : value;
}

QDateTime VCardDate(const QString &text)
{
    LocalTimeZone zone;
    return VCardDate(text, zone);
}

namespace {

QDateTime dateOf(QStringView text, LocalTimeZone &zone)
{
    const QStringView v = text.trimmed();
    auto mid = [&](int from1, int count) { return v.mid(from1 - 1, count); };
    auto num = [](QStringView s, bool *ok) {
        // plain digits, the usual case, without the general number rules
        int digits = 0;
        for (QChar c : s) {
            if (c.unicode() < u'0' || c.unicode() > u'9') {
                digits = -1;
                break;
            }
            digits = digits * 10 + (c.unicode() - u'0');
        }
        if (digits >= 0 && !s.isEmpty())
            return digits;
        bool good = false;
        const int n = s.toInt(&good);
        if (!good || s.isEmpty())
            *ok = false;
        return n;
    };
    bool ok = true;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (v.size() >= 9 && v.at(8) == QLatin1Char('T')) {
        year = num(mid(1, 4), &ok);
        month = num(mid(5, 2), &ok);
        day = num(mid(7, 2), &ok);
        hour = num(mid(10, 2), &ok);
        minute = num(mid(12, 2), &ok);
        second = num(mid(14, 2), &ok);
    } else {
        if (v.startsWith(QLatin1String("--"))) {
            year = zv::today().year();
            // "--MMDD" and "--MM-DD"
            const QString rest = v.mid(2).toString().remove(QLatin1Char('-'));
            month = num(QStringView(rest).mid(0, 2), &ok);
            day = num(QStringView(rest).mid(2, 2), &ok);
        } else if (v.size() == 8) {
            year = num(mid(1, 4), &ok);
            month = num(mid(5, 2), &ok);
            day = num(mid(7, 2), &ok);
        } else {
            year = num(mid(1, 4), &ok);
            month = num(mid(6, 2), &ok);
            day = num(mid(9, 2), &ok);
        }
        if (ok && v.size() >= 15 && !v.startsWith(QLatin1String("--"))) {
            hour = num(mid(12, 2), &ok);
            minute = num(mid(15, 2), &ok);
            second = num(mid(18, 2), &ok);
        }
    }
    if (!ok)
        return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return zone.dateTime(date, time);
}

} // namespace

QDateTime VCardDate(const QString &text, LocalTimeZone &zone) { return dateOf(text, zone); }

void TIdVCard::LoadFromLines(const QStringList &lines)
{
    Lines.clear();
    const QList<QStringView> views(lines.cbegin(), lines.cend());
    QList<QStringView> block;
    if (!firstBlock(views, block))
        return;
    for (QStringView line : std::as_const(block))
        Lines << line.toString();
    ParseLines();
}

void TIdVCard::ParseLines()
{
    const QList<QStringView> views(Lines.cbegin(), Lines.cend());
    LocalTimeZone zone;
    parseBlock(views, zone);
}

namespace {

// One property of a card with its value put together from its lines.
struct CardProperty
{
    Property head;
    Known kind = Known::None;
    QStringView firstValue; // the value on the property's own line
    QStringView value;      // the whole value, unfolded and decoded
    QString joined;         // holds the value when lines were put together
    qsizetype firstLine = 0, lastLine = 0;
    bool quotedPrintable = false;
};

// A quoted-printable value: soft line breaks, and phones that break the
// value without one (the following lines without ':' belong to it). The
// index of its last line.
qsizetype joinQuotedPrintable(const QList<QStringView> &lines, qsizetype i, QString &joined)
{
    while (i + 1 < lines.size()) {
        const QStringView next = lines.at(i + 1);
        if (joined.endsWith(QLatin1Char('=')))
            joined.chop(1);
        else if (next.contains(QLatin1Char(':')))
            break;
        qsizetype k = 0;
        while (k < next.size() && isBlankChar(next[k]))
            ++k;
        joined += next.mid(k);
        ++i;
    }
    return i;
}

bool isFoldedLine(const QList<QStringView> &lines, qsizetype i)
{
    return i < lines.size() && !lines.at(i).isEmpty() && isBlankChar(lines.at(i)[0]);
}

// Folded lines (RFC 6350 3.2): a line break and one blank are removed. The
// index of the value's last line.
qsizetype joinFolded(const QList<QStringView> &lines, qsizetype i, QString &joined)
{
    while (isFoldedLine(lines, i + 1))
        joined += lines.at(++i).mid(1);
    return i;
}

// Reads the property that starts at line `i` into `p`, `i` moved to its
// last line; false for a line that is no property. A quoted-printable value
// on `ownLine` (a huge line held on its own) takes that line over and is
// decoded where it stands; an embedded object's is left to its reader.
bool readProperty(const QList<QStringView> &lines, qsizetype &i, CardProperty &p, QString *ownLine)
{
    const QStringView line = lines.at(i);
    const qsizetype colon = indexOutsideQuotes(line, QLatin1Char(':'));
    if (colon < 0)
        return false;
    p.head.reset();
    parseHead(part(line, 0, colon), p.head);
    p.kind = knownProperty(p.head.name);
    p.firstLine = i;
    p.firstValue = part(line, colon + 1);
    p.value = p.firstValue;
    p.quotedPrintable = sameWord(p.head.encoding, "QUOTED-PRINTABLE");
    if (p.quotedPrintable) {
        qsizetype from = 0;
        if (ownLine && !ownLine->isEmpty() && line.constData() == ownLine->constData() && !isObject(p.kind)) {
            p.joined = std::exchange(*ownLine, QString());
            from = colon + 1;
        } else {
            p.joined = p.firstValue.toString();
        }
        i = joinQuotedPrintable(lines, i, p.joined);
        if (!DecodeQuotedPrintableInPlace(p.joined, from, p.head.charset))
            p.joined = decodeQuotedPrintable(QStringView(p.joined).mid(from), p.head.charset);
        p.value = p.joined;
    } else if (isFoldedLine(lines, i + 1)) {
        if (isObject(p.kind)) { // read a line at a time, or joined for a URL
            while (isFoldedLine(lines, i + 1))
                ++i;
        } else {
            p.joined = p.firstValue.toString();
            i = joinFolded(lines, i, p.joined);
            p.value = p.joined;
        }
    }
    p.lastLine = i;
    return true;
}

// Adds the lines of a text (CR LF, LF or CR); a text of one line is kept
// as it is, not copied. The lines of a huge text from its second
// megabyte on stay one, each ended by LF: a string a line would take several
// times their size, and joined by LF the lines give the same text.
void addTextLines(QString text, QStringList &lines)
{
    const auto isEnd = [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); };
    qsizetype i = 0;
    while (i < text.size() && !isEnd(text[i]))
        ++i;
    if (i == text.size()) {
        lines << std::move(text);
        return;
    }
    constexpr qsizetype kSplitChars = qsizetype(1) << 20;
    if (text.size() <= kSplitChars) {
        splitLines(text, lines);
        return;
    }
    // the start of the line that holds the first character past the split
    qsizetype start = kSplitChars;
    while (start > 0 && !isEnd(text[start - 1]))
        --start;
    if (start > 0 && text[start - 1] == QLatin1Char('\r') && text[start] == QLatin1Char('\n'))
        ++start;
    if (start > 0) {
        splitLines(QStringView(text).left(start), lines);
        lines.removeLast(); // the empty one after the last line end
    }
    text.remove(0, start); // the rest is taken over, not copied
    QChar *d = text.data();
    qsizetype to = 0;
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (d[k] == QLatin1Char('\r')) {
            d[to++] = QLatin1Char('\n');
            k += k + 1 < text.size() && d[k + 1] == QLatin1Char('\n');
        } else {
            d[to++] = d[k];
        }
    }
    text.truncate(to);
    lines << std::move(text);
}

} // namespace

// Puts the properties of one card block into the card, one kind at a time.
class TIdVCard::PropertyReader
{
public:
    PropertyReader(TIdVCard &card, const QList<QStringView> &lines, LocalTimeZone &zone, QString *ownLine)
        : FCard(card), FLines(lines), FZone(zone), FOwnLine(ownLine)
    {}
    void Read(CardProperty &p);

private:
    // The value's text, unescaped. Taken over from the joined value or the
    // line that holds it where it can be: a huge value is then not held
    // twice. The value is not read again after.
    QString text() const;
    QString take(QStringView view) const;
    Pieces pieces(QChar sep) const { return unescapedPieces(FP->value, sep, FLineBreakEscapes); }
    void readName();
    void readEmbedded(TIdVCardEmbeddedObject &object);
    void readDate();
    void readAddress();
    void readLabel();
    void readPhone();
    void readEMail();
    void readGeo();
    void readOrganization();

    TIdVCard &FCard;
    const QList<QStringView> &FLines;
    LocalTimeZone &FZone;
    QString *FOwnLine; // a line held on its own, which a value may take over
    CardProperty *FP = nullptr;
    bool FLineBreakEscapes = false;
};

void TIdVCard::PropertyReader::Read(CardProperty &p)
{
    FP = &p;
    TIdVCard &c = FCard;
    switch (p.kind) {
    case Known::Version:
        c.FVCardVersion = numberOf(p.value);
        FLineBreakEscapes = c.FVCardVersion >= 3;
        break;
    case Known::Fn:
        c.FullName.FormattedName = text();
        break;
    case Known::N:
        readName();
        break;
    case Known::Nickname:
        for (const QString &n : pieces(QLatin1Char(',')))
            if (!n.isEmpty())
                c.FullName.NickNames << n;
        break;
    case Known::SortString:
        c.FullName.SortName = text();
        break;
    case Known::Photo:
        readEmbedded(c.FPhoto);
        break;
    case Known::Logo:
        readEmbedded(c.FLogo);
        break;
    case Known::Sound:
        readEmbedded(c.FSound);
        break;
    case Known::Key:
        readEmbedded(c.FKey);
        break;
    case Known::Bday:
    case Known::Rev:
        readDate();
        break;
    case Known::Adr:
        readAddress();
        break;
    case Known::Label:
        readLabel();
        break;
    case Known::Tel:
        readPhone();
        break;
    case Known::Email:
        readEMail();
        break;
    case Known::Mailer:
        c.EMailProgram = text();
        break;
    case Known::Tz:
        c.Geog.TimeZoneStr = text();
        break;
    case Known::Geo:
        readGeo();
        break;
    case Known::Title:
        c.FBusinessInfo.Title = text();
        break;
    case Known::Role:
        c.FBusinessInfo.Role = text();
        break;
    case Known::Org:
        readOrganization();
        break;
    case Known::Categories:
        for (const QString &cat : pieces(QLatin1Char(',')))
            if (!cat.isEmpty())
                c.Categories << cat;
        break;
    case Known::Note:
        addTextLines(text(), c.Comments);
        break;
    case Known::Prodid:
        c.ProductID = text();
        break;
    case Known::Url:
        if (QString url = text(); !url.isEmpty())
            c.URLs << url;
        break;
    case Known::Uid:
        c.UniqueID = text();
        break;
    case Known::Class:
        c.Classification = text();
        break;
    case Known::IrmcLuid:
        c.LUID = text();
        break;
    case Known::None:
        break;
    }
    FP = nullptr;
}

QString TIdVCard::PropertyReader::text() const
{
    QString out;
    if (FP->value.constData() == FP->joined.constData() && FP->value.size() == FP->joined.size())
        out = std::move(FP->joined);
    else
        out = take(FP->value);
    FP->value = QStringView();
    unescapeInPlace(out, FLineBreakEscapes);
    return out;
}

// The text of `view`: the own line cut down to it when it lies there, else
// a copy.
QString TIdVCard::PropertyReader::take(QStringView view) const
{
    if (!FOwnLine || FOwnLine->isEmpty() || view.constData() < FOwnLine->constData() ||
        view.constData() + view.size() > FOwnLine->constData() + FOwnLine->size())
        return view.toString();
    QString out = std::move(*FOwnLine);
    const qsizetype at = view.constData() - out.constData();
    out.truncate(at + view.size());
    out.remove(0, at);
    return out;
}

void TIdVCard::PropertyReader::readName()
{
    TIdVCardName &name = FCard.FullName;
    Pieces parts = pieces(QLatin1Char(';'));
    name.SurName = takePiece(parts, 0);
    name.FirstName = takePiece(parts, 1);
    if (QString others = takePiece(parts, 2); !others.isEmpty()) {
        others.replace(QLatin1Char(' '), QLatin1Char(','));
        name.OtherNames << others.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    name.Prefix = takePiece(parts, 3);
    name.Suffix = takePiece(parts, 4);
}

void TIdVCard::PropertyReader::readEmbedded(TIdVCardEmbeddedObject &object)
{
    const Property &head = FP->head;
    if (sameWord(head.encoding, "BASE64") || sameWord(head.encoding, "B"))
        object.Base64Encoded = true;
    for (QStringView w : std::as_const(head.typeWords))
        if (!sameWord(w, "URI") && !sameWord(w, "URL"))
            object.ObjectType = w.toString();
    const bool isUrl = sameWord(head.valueType, "URI") || sameWord(head.valueType, "URL") ||
                       hasWord(head.typeWords, "URI") || hasWord(head.typeWords, "URL");
    if (isUrl) {
        if (!FP->quotedPrintable && FP->lastLine > FP->firstLine) {
            FP->joined = FP->firstValue.toString();
            joinFolded(FLines, FP->firstLine, FP->joined);
            FP->value = FP->joined;
        }
        object.ObjectURL = text();
        return;
    }
    // the value, then each continuation line (a quoted-printable value only
    // by its first line)
    const QStringView first = trimmedView(FP->firstValue);
    if (!first.isEmpty())
        object.EmbeddedData << take(first);
    if (FP->quotedPrintable)
        return;
    for (qsizetype k = FP->firstLine + 1; k <= FP->lastLine; ++k) {
        const QStringView piece = trimmedView(FLines.at(k));
        if (!piece.isEmpty())
            object.EmbeddedData << take(piece);
    }
}

void TIdVCard::PropertyReader::readDate()
{
    // a date holds no escapes, as a rule: then it is read where it stands
    const QDateTime date = firstOf(FP->value, QLatin1Char('\\')) < 0
                               ? dateOf(FP->value, FZone)
                               : dateOf(unescape(FP->value, FLineBreakEscapes), FZone);
    if (!date.isValid())
        qCDebug(zvLogFormats) << "vCard: left out" << FP->head.name << "that is no date:" << FP->value;
    else if (FP->kind == Known::Bday)
        FCard.BirthDay = date;
    else
        FCard.Revision = date;
}

void TIdVCard::PropertyReader::readAddress()
{
    TIdCardAddressItem &a = FCard.FAddresses.Add();
    a.AddressAttributes = attributesOf<TIdCardAddressAttributes>(
        FP->head.typeWords, kAddressWords,
        vcardSetOf<TIdCardAddressAttributes>({tatInternational, tatPostal, tatParcel, tatWork}));
    Pieces parts = pieces(QLatin1Char(';'));
    a.POBox = takePiece(parts, 0);
    a.ExtendedAddress = takePiece(parts, 1);
    a.StreetAddress = takePiece(parts, 2);
    a.Locality = takePiece(parts, 3);
    a.Region = takePiece(parts, 4);
    a.PostalCode = takePiece(parts, 5);
    a.Nation = takePiece(parts, 6);
}

void TIdVCard::PropertyReader::readLabel()
{
    TIdVCardMailingLabelItem &l = FCard.FMailingLabels.Add();
    l.AddressAttributes = attributesOf<TIdCardAddressAttributes>(
        FP->head.typeWords, kAddressWords,
        vcardSetOf<TIdCardAddressAttributes>({tatInternational, tatPostal, tatParcel, tatWork}));
    addTextLines(text(), l.MailingLabel);
}

void TIdVCard::PropertyReader::readPhone()
{
    TIdCardPhoneNumber &t = FCard.FTelephones.Add();
    Words words;
    for (QStringView w : std::as_const(FP->head.typeWords))
        if (!sameWord(w, "TEXT")) // vCard 4.0 default
            words.append(w);
    t.PhoneAttributes =
        attributesOf<TIdPhoneAttributes>(words, kPhoneWords, vcardSetOf<TIdPhoneAttributes>({tpaVoice}));
    if (FP->head.preferred)
        t.PhoneAttributes |= vcardSetOf<TIdPhoneAttributes>({tpaPreferred});
    t.Number = text();
    if (t.Number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        t.Number = t.Number.mid(4);
}

void TIdVCard::PropertyReader::readEMail()
{
    TIdVCardEMailItem &e = FCard.FEMailAddresses.Add();
    e.Address = text().trimmed();
    e.Preferred = FP->head.preferred;
    for (QStringView w : std::as_const(FP->head.typeWords)) {
        const int k = wordIndex(kEMailWords, w, Qt::CaseSensitive);
        if (k >= 0) {
            e.EMailType = static_cast<TIdVCardEMailType>(k);
            break;
        }
    }
}

void TIdVCard::PropertyReader::readGeo()
{
    QStringView v = FP->value;
    QChar sep = QLatin1Char(';');
    if (v.startsWith(QLatin1String("geo:"), Qt::CaseInsensitive)) { // vCard 4.0 URI form
        v = v.mid(4);
        sep = QLatin1Char(',');
    }
    const QList<QStringView> parts = v.split(sep);
    FCard.Geog.Latitude = VCardNumber(parts.value(0).toString());
    FCard.Geog.Longitude = VCardNumber(parts.value(1).toString());
}

void TIdVCard::PropertyReader::readOrganization()
{
    Pieces parts = pieces(QLatin1Char(';'));
    FCard.FBusinessInfo.Organization = takePiece(parts, 0);
    for (qsizetype k = 1; k < parts.size(); ++k)
        if (!parts.at(k).isEmpty())
            FCard.FBusinessInfo.Divisions << std::move(parts[k]);
}

void TIdVCard::parseBlock(const QList<QStringView> &lines, LocalTimeZone &zone, QString *ownLine)
{
    PropertyReader reader(*this, lines, zone, ownLine);
    CardProperty p;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (readProperty(lines, i, p, ownLine))
            reader.Read(p);
}

// ---------------------------------------------------------------- writing

namespace {

bool needsEncoding(const QString &value)
{
    for (QChar c : value)
        if (c.unicode() > 126 || (c.unicode() < 32 && c != QLatin1Char('\t')))
            return true;
    return false;
}

// vCard 2.1 quoted-printable of the UTF-8 bytes, line breaks as =0D=0A, soft
// line breaks ("=" CR LF) keeping every physical line within 76 characters.
QString quotedPrintable(const QString &value, qsizetype firstLineUsed)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    bytes.replace("\n", "\r\n");
    QString out;
    qsizetype lineLength = firstLineUsed;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        const bool last = i + 1 == bytes.size();
        QString piece;
        if ((b >= 33 && b <= 126 && b != '=') || (b == ' ' && !last))
            piece = QChar(b);
        else
            piece = QStringLiteral("=%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        if (lineLength + piece.size() > 75) {
            out += QLatin1String("=\r\n");
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    }
    return out;
}

// One property line: name (with parameters) and value; a value that holds
// anything but printable ASCII goes out as UTF-8 quoted-printable, a long
// plain value is folded at 75 characters (a line break and one blank).
QString property(const QString &name, const QString &value)
{
    if (needsEncoding(value)) {
        const QString head = name + QLatin1String(";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:");
        return head + quotedPrintable(value, head.size());
    }
    const QString line = name + QLatin1Char(':') + value;
    if (value.size() <= 75)
        return line;
    QString folded = name + QLatin1Char(':') + value.left(75);
    for (qsizetype at = 75; at < value.size(); at += 75)
        folded += QLatin1String("\r\n ") + value.mid(at, 75);
    return folded;
}

QString escaped(QString text, const QString &separators)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    for (QChar s : separators)
        text.replace(s, QString(QLatin1Char('\\')) + s);
    return text;
}

QString joinEscaped(const QStringList &items, QChar sep)
{
    QStringList out;
    for (const QString &item : items)
        out << escaped(item, QString(sep));
    return out.join(sep);
}

} // namespace

QStringList TIdVCard::WriteLines() const
{
    const QString structural = QStringLiteral(";");
    QStringList lines{QStringLiteral("BEGIN:VCARD"), QStringLiteral("VERSION:2.1")};
    const TIdVCardName &n = FullName;
    if (!n.SurName.isEmpty() || !n.FirstName.isEmpty() || !n.Prefix.isEmpty() || !n.Suffix.isEmpty())
        lines << property(QStringLiteral("N"), escaped(n.SurName, structural) + QLatin1Char(';') +
                                                   escaped(n.FirstName, structural) + QLatin1String(";;") +
                                                   escaped(n.Prefix, structural) + QLatin1Char(';') +
                                                   escaped(n.Suffix, structural));
    if (!n.FormattedName.isEmpty())
        lines << property(QStringLiteral("FN"), escaped(n.FormattedName, {}));
    QStringList nicknames = n.NickNames;
    nicknames.removeAll(QString());
    if (!nicknames.isEmpty())
        lines << property(QStringLiteral("NICKNAME"), joinEscaped(nicknames, QLatin1Char(',')));
    if (!n.SortName.isEmpty())
        lines << property(QStringLiteral("SORT-STRING"), escaped(n.SortName, {}));
    const TIdVCardBusinessInfo &b = FBusinessInfo;
    if (!b.Organization.isEmpty() || !b.Divisions.isEmpty())
        lines << property(QStringLiteral("ORG"), escaped(b.Organization, structural) + QLatin1Char(';') +
                                                     joinEscaped(b.Divisions, QLatin1Char(';')));
    if (!b.Title.isEmpty())
        lines << property(QStringLiteral("TITLE"), escaped(b.Title, {}));
    for (int i = 0; i < FAddresses.Count(); ++i) {
        const TIdCardAddressItem &a = FAddresses.GetItem(i);
        QString name;
        if (vcardHas(a.AddressAttributes, tatHome))
            name = QStringLiteral("ADR;HOME");
        else if (vcardHas(a.AddressAttributes, tatWork))
            name = QStringLiteral("ADR;WORK");
        else
            continue;
        lines << property(name, QLatin1String(";;") + QStringList{escaped(a.StreetAddress, structural),
                                                                  escaped(a.Locality, structural),
                                                                  escaped(a.Region, structural),
                                                                  escaped(a.PostalCode, structural),
                                                                  escaped(a.Nation, structural)}
                                                          .join(QLatin1Char(';')));
    }
    for (int i = 0; i < FTelephones.Count(); ++i) {
        const TIdCardPhoneNumber &t = FTelephones.GetItem(i);
        QString name = QStringLiteral("TEL");
        if (vcardHas(t.PhoneAttributes, tpaHome))
            name += QLatin1String(";HOME");
        else if (vcardHas(t.PhoneAttributes, tpaWork))
            name += QLatin1String(";WORK");
        if (vcardHas(t.PhoneAttributes, tpaCellular))
            name += QLatin1String(";CELL");
        if (vcardHas(t.PhoneAttributes, tpaPager))
            name += QLatin1String(";PAGER");
        if (vcardHas(t.PhoneAttributes, tpaVoice))
            name += QLatin1String(";VOICE");
        if (vcardHas(t.PhoneAttributes, tpaFax))
            name += QLatin1String(";FAX");
        lines << property(name, t.Number);
    }
    for (int i = 0; i < FEMailAddresses.Count(); ++i) {
        const TIdVCardEMailItem &e = FEMailAddresses.GetItem(i);
        QString name = QStringLiteral("EMAIL");
        if (e.Preferred)
            name += QLatin1String(";PREF");
        if (e.EMailType == ematInternet)
            name += QLatin1String(";INTERNET");
        lines << property(name, e.Address);
    }
    for (const QString &url : URLs)
        lines << property(QStringLiteral("URL"), url);
    if (BirthDay.isValid())
        lines << QStringLiteral("BDAY:") + BirthDay.date().toString(QStringLiteral("yyyyMMdd"));
    if (!LUID.isEmpty())
        lines << property(QStringLiteral("X-IRMC-LUID"), LUID);
    if (!Uid.isEmpty() && !ShortMode)
        lines << property(QStringLiteral("UID"), Uid);
    QString note = Comments.join(QLatin1String("\r\n"));
    while (!note.isEmpty() && note.back().isSpace())
        note.chop(1);
    if (!note.trimmed().isEmpty())
        lines << property(QStringLiteral("NOTE"), escaped(note, {}));
    lines << QStringLiteral("END:VCARD");
    return lines;
}

QStringList ReadVCardFileLines(const QString &fileName)
{
    TTextFileReader file(fileName);
    QStringList lines;
    QStringView line;
    while (file.NextLine(line))
        lines << line.toString();
    return lines;
}

TVCardFileReader::TVCardFileReader(const QString &fileName) : FFile(fileName)
{
    FFile.SetLineLimit(kMaxImportFieldBytes);
    FFile.SetLongLinesInPieces(true);
}

bool TVCardFileReader::Next(TIdVCard &card)
{
    FBlock.truncate(0);
    FSpans.clear();
    FField = FieldState();
    qsizetype cardStart = -1; // the span of the first "BEGIN:VCARD"
    bool lineGoesOn = false;  // the last line goes on in the next piece
    bool end = false;
    QStringView line;
    while (FFile.NextLine(line)) {
        if (std::exchange(lineGoesOn, FFile.LineGoesOn())) {
            appendToField(line, Piece::Rest);
        } else {
            const QStringView trimmed = trimmedView(line);
            const bool begin = sameWord(trimmed, "BEGIN:VCARD");
            end = !begin && sameWord(trimmed, "END:VCARD");
            // A line without ":" belongs to a quoted-printable value before
            // it, or to the lines without one before it; after any other
            // value it is one of its own, so that a long one is never
            // counted as that value's. A line held in pieces may have its
            // ":" in a later piece: one that opens with a name (and
            // parameters) is a property of its own.
            const bool longLine = FFile.LineGoesOn() || FFile.LineCut();
            const bool continues = !line.isEmpty() && !begin && !end &&
                                   (isBlankChar(line[0]) || FField.softBreak ||
                                    (firstOf(line, QLatin1Char(':')) < 0 &&
                                     !(longLine && startsWithName(line)) && fieldTakesBareLines()));
            if (!continues) {
                FField = FieldState();
                FField.first = FSpans.size();
                if (begin && cardStart < 0)
                    cardStart = FSpans.size();
            }
            appendToField(line, continues ? Piece::NextLine : Piece::NewField);
            if (cardStart >= FSpans.size())
                cardStart = -1; // its field was dropped
        }
        if (end && !lineGoesOn) {
            parseCard(card, cardStart);
            return true;
        }
    }
    return false;
}

// Whether the field being read takes the next line without ":": a
// quoted-printable value (phones break one without a soft line break), or a
// line without ":" itself. Known at the first such line.
bool TVCardFileReader::fieldTakesBareLines()
{
    if (!FField.takesBareLines) {
        bool takes = false;
        if (FField.first < FSpans.size()) {
            const auto [from, size] = FSpans.at(FField.first);
            const QStringView first = part(FBlock, from, size);
            takes = indexOutsideQuotes(first, QLatin1Char(':')) < 0 || isQuotedPrintable(first);
        }
        FField.takesBareLines = takes;
    }
    return *FField.takesBareLines;
}

// Adds a line, or a piece of one, to the field being read. A folded line of
// a plain value is unfolded into the field's line as it comes, so that a
// huge value is one line; a field that grows too long is dropped.
void TVCardFileReader::appendToField(QStringView line, Piece piece)
{
    if (FField.skipping)
        return;
    FField.chars += line.size();
    if (FFile.LineCut() || FField.chars > kMaxImportFieldBytes) {
        refuseField(FField.first, line);
        FField.skipping = true;
        FField.softBreak = false;
        return;
    }
    constexpr qsizetype kLongFieldChars = qsizetype(1) << 20;
    if (piece == Piece::NextLine && !FField.folds) {
        const auto [from, size] = FSpans.at(FField.first);
        FField.folds = int(foldsOf(part(FBlock, from, size)));
    }
    const bool oneLine = FSpans.size() - 1 == FField.first; // nothing kept as a line of its own yet
    if (piece == Piece::NextLine && Folds(*FField.folds) == Folds::QuotedPrintable && oneLine &&
        !FFile.LineGoesOn()) {
        // Joined as the parser joins it, so that a huge value is one line:
        // after a soft line break, or a line without ":" that phones break
        // a value with; blanks at its start are dropped.
        const bool softBreak = FSpans.last().second > 0 && FBlock.back() == QLatin1Char('=');
        if (softBreak) {
            FBlock.chop(1);
            --FSpans.last().second;
        }
        if (softBreak || firstOf(line, QLatin1Char(':')) < 0) {
            while (!line.isEmpty() && isBlankChar(line[0]))
                line = part(line, 1);
            piece = Piece::Rest;
        }
    } else if (piece == Piece::NextLine && isBlankChar(line[0])) {
        const Folds folds = Folds(*FField.folds);
        if (folds == Folds::Unfold && oneLine) {
            line = part(line, 1);
            piece = Piece::Rest;
        } else if (folds == Folds::ObjectLines && FField.chars > kLongFieldChars) {
            // An embedded object's lines past its first megabyte go on as
            // one line, each trimmed as the parser takes it: a string a
            // line would take several times their size.
            line = trimmedView(line);
            if (!std::exchange(FField.joining, true)) {
                FSpans.emplace_back(FBlock.size(), 1);
                FBlock.append(QLatin1Char(' '));
            }
            piece = Piece::Rest;
        }
    }
    if (piece != Piece::Rest)
        FSpans.emplace_back(FBlock.size(), 0);
    // A field that grows past a piece of a long line gets room up to the
    // limit at once: growing step by step would copy the block, and for a
    // moment hold it twice. Room never filled takes no memory.
    if (FField.chars > kLongFieldChars &&
        FBlock.capacity() < FBlock.size() + kMaxImportFieldBytes - FField.chars)
        FBlock.reserve(FBlock.size() + kMaxImportFieldBytes - FField.chars + line.size());
    FBlock.append(line);
    FSpans.last().second += line.size();
    // a soft line break of a quoted-printable value (looked for only then)
    const auto [from, size] = FSpans.at(FField.first);
    FField.softBreak = FSpans.last().second > 0 &&
                       FBlock.constData()[FBlock.size() - 1] == QLatin1Char('=') &&
                       isQuotedPrintable(part(FBlock, from, size));
}

// Parses the block's card, from its "BEGIN:VCARD" on (none: an empty card),
// empty lines left out. A huge line is held on its own first, so that its
// value can be taken over instead of copied.
void TVCardFileReader::parseCard(TIdVCard &card, qsizetype cardStart)
{
    constexpr qsizetype kOwnLineChars = qsizetype(1) << 20;
    qsizetype own = -1;
    for (qsizetype k = 0; k < FSpans.size(); ++k)
        if (FSpans.at(k).second > kOwnLineChars && (own < 0 || FSpans.at(k).second > FSpans.at(own).second))
            own = k;
    if (own >= 0) {
        QString others;
        others.reserve(FBlock.size() - FSpans.at(own).second);
        for (qsizetype k = 0; k < FSpans.size(); ++k) {
            if (k == own)
                continue;
            const qsizetype at = others.size();
            others.append(part(FBlock, FSpans.at(k).first, FSpans.at(k).second));
            FSpans[k].first = at;
        }
        const auto [from, size] = FSpans.at(own);
        FOwnLine = std::move(FBlock);
        FOwnLine.truncate(from + size);
        FOwnLine.remove(0, from);
        FBlock = std::move(others);
    }
    // the views only now: appending may have moved the block
    FViews.clear();
    for (qsizetype k = std::max<qsizetype>(cardStart, 0); cardStart >= 0 && k < FSpans.size(); ++k) {
        if (FSpans.at(k).second == 0)
            continue;
        FViews.append(k == own ? QStringView(FOwnLine)
                               : part(FBlock, FSpans.at(k).first, FSpans.at(k).second));
    }
    card = TIdVCard();
    card.parseBlock(FViews, FZone, own >= 0 ? &FOwnLine : nullptr);
    FOwnLine = QString();
    ++FCardNo;
}

// Drops the field that starts at span `field` (or at `line` when none of it
// is held) and reports it.
void TVCardFileReader::refuseField(qsizetype field, QStringView line)
{
    const bool held = field < FSpans.size(); // its first lines are in the block
    QString name = (held ? QStringView(FBlock).mid(FSpans.at(field).first, FSpans.at(field).second) : line)
                       .left(64)
                       .toString();
    if (held) {
        FBlock.truncate(FSpans.at(field).first);
        FSpans.resize(field);
    }
    for (QChar end : {QLatin1Char(':'), QLatin1Char(';')}) // the name alone
        if (const qsizetype at = indexOutsideQuotes(name, end); at >= 0)
            name.truncate(at);
    FRefused << FieldTooLongText(QStringLiteral("karta %1").arg(FCardNo + 1), name);
}

void LoadVCardFromFile(TIdVCard &card, const QString &fileName)
{
    card.LoadFromLines(ReadVCardFileLines(fileName));
}

void WriteVCardLines(const TIdVCard &card, QStringList &lines) { lines = card.WriteLines(); }

void SaveVCardToFile(const TIdVCard &card, const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EZarvoError(QStringLiteral("Nie można utworzyć pliku %1.").arg(fileName));
    for (const QString &line : card.WriteLines())
        file.write(line.toUtf8() + "\r\n");
    if (!file.commit())
        throw EZarvoError(QStringLiteral("Nie można zapisać pliku %1.").arg(fileName));
}
