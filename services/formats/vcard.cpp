#include "services/formats/vcard.h"

#include "foundation/charset.h"
#include "foundation/zv_types.h"
#include "platform/core/clock.h"
#include "services/formats/logging.h"
#include "services/formats/text_file_reader.h"
#include "services/mime/transfer_codecs.h"

#include <QSaveFile>
#include <QVarLengthArray>

#include <array>
#include <cstring>

namespace {

const std::array<const char *, 12> kEMailWords = {"AOL",        "APPLELINK", "ATTMAIL", "CIS",
                                                  "EWORLD",     "INTERNET",  "IBMMAIL", "MCIMAIL",
                                                  "POWERSHARE", "PRODIGY",   "TLX",     "X400"};
const std::array<const char *, 14> kPhoneWords = {"HOME",  "MSG", "WORK",  "PREF", "VOICE", "FAX", "CELL",
                                                  "VIDEO", "BBS", "MODEM", "CAR",  "ISDN",  "PCS", "PAGER"};
const std::array<const char *, 7> kAddressWords = {"HOME", "DOM", "INTL", "POSTAL", "PARCEL", "WORK", "PREF"};

bool isBlankChar(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Case is folded a unit at a time, so words of other lengths never match.
bool sameWord(QStringView a, const char *b)
{
    const QLatin1String word(b);
    return a.size() == word.size() && a.compare(word, Qt::CaseInsensitive) == 0;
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
    qsizetype size;
    Known kind;
};

constexpr KnownName kKnownNames[] = {
    {"VERSION", 7, Known::Version},
    {"FN", 2, Known::Fn},
    {"N", 1, Known::N},
    {"NICKNAME", 8, Known::Nickname},
    {"SORT-STRING", 11, Known::SortString},
    {"PHOTO", 5, Known::Photo},
    {"LOGO", 4, Known::Logo},
    {"SOUND", 5, Known::Sound},
    {"KEY", 3, Known::Key},
    {"BDAY", 4, Known::Bday},
    {"REV", 3, Known::Rev},
    {"ADR", 3, Known::Adr},
    {"LABEL", 5, Known::Label},
    {"TEL", 3, Known::Tel},
    {"EMAIL", 5, Known::Email},
    {"MAILER", 6, Known::Mailer},
    {"TZ", 2, Known::Tz},
    {"GEO", 3, Known::Geo},
    {"TITLE", 5, Known::Title},
    {"ROLE", 4, Known::Role},
    {"ORG", 3, Known::Org},
    {"CATEGORIES", 10, Known::Categories},
    {"NOTE", 4, Known::Note},
    {"PRODID", 6, Known::Prodid},
    {"URL", 3, Known::Url},
    {"UID", 3, Known::Uid},
    {"CLASS", 5, Known::Class},
    {"X-IRMC-LUID", 11, Known::IrmcLuid},
};

Known knownProperty(QStringView name)
{
    char upper[16];
    bool ascii = name.size() < qsizetype(sizeof upper);
    for (qsizetype i = 0; ascii && i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        ascii = c < 0x80;
        upper[i] = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    for (const KnownName &k : kKnownNames) {
        if (ascii ? k.size == name.size() && std::memcmp(upper, k.word, size_t(k.size)) == 0
                  : sameWord(name, k.word)) // letters outside ASCII fold by Unicode's rules
            return k.kind;
    }
    return Known::None;
}

// RFC 6350 3.4 text escapes: \\ \; \, and \n (line break, vCard 3.0 and
// later only: a 2.1 card may hold a path such as C:\new).
void appendUnescaped(QString &out, QStringView text, bool lineBreaks)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar n = text[i + 1];
        if (n == QLatin1Char('\\') || n == QLatin1Char(';') || n == QLatin1Char(',')) {
            out += n;
            ++i;
        } else if (lineBreaks && (n == QLatin1Char('n') || n == QLatin1Char('N'))) {
            out += QLatin1String("\r\n");
            ++i;
        } else {
            out += c;
        }
    }
}

QString unescape(QStringView text, bool lineBreaks)
{
    if (!text.contains(QLatin1Char('\\')))
        return text.toString();
    QString out;
    out.reserve(text.size());
    appendUnescaped(out, text, lineBreaks);
    return out;
}

// The pieces between separators not escaped by a backslash (RFC 6350 3.4),
// each unescaped.
QStringList unescapedPieces(QStringView text, QChar sep, bool lineBreaks)
{
    QStringList out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\')) {
            ++i;
        } else if (text[i] == sep) {
            out << unescape(text.mid(from, i - from), lineBreaks);
            from = i + 1;
        }
    }
    out << unescape(text.mid(std::min(from, text.size())), lineBreaks);
    return out;
}

int wordIndex(const auto &words, QStringView word, Qt::CaseSensitivity cs)
{
    for (size_t i = 0; i < words.size(); ++i)
        if (word.compare(QLatin1String(words[i]), cs) == 0)
            return static_cast<int>(i);
    return -1;
}

using Words = QVarLengthArray<QStringView, 8>;

bool hasWord(const Words &words, const char *word)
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
};

void addWords(Words &words, QStringView list)
{
    for (QStringView w : list.tokenize(QLatin1Char(','), Qt::SkipEmptyParts))
        words.append(w.trimmed());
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
        const QStringView piece = head.mid(from, i - from).trimmed();
        from = i + 1;
        if (first) {
            first = false;
            p.name = piece;
            const qsizetype dot = p.name.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0) // a group prefix ("item1.TEL")
                p.name = p.name.mid(dot + 1);
            continue;
        }
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0) {
            for (QStringView w : piece.tokenize(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QStringView word = w.trimmed();
                if (sameWord(word, "QUOTED-PRINTABLE") || sameWord(word, "BASE64"))
                    p.encoding = word;
                else
                    p.typeWords.append(word);
            }
            continue;
        }
        const QStringView key = piece.left(eq).trimmed();
        QStringView value = piece.mid(eq + 1).trimmed();
        if (sameWord(key, "TYPE")) {
            if (value.contains(QLatin1Char('"'))) {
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
QStringList textLines(QStringView text)
{
    QStringList lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(from, i - from).toString();
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        from = i + 1;
    }
    lines << text.mid(from).toString();
    return lines;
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

// Whether a property line's parameters name quoted-printable.
bool isQuotedPrintable(QStringView line)
{
    const qsizetype colon = indexOutsideQuotes(line, QLatin1Char(':'));
    return colon > 0 && line.left(colon).contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive);
}

// The first card block of the lines: from a line "BEGIN:VCARD" to its
// "END:VCARD" (nested cards included), empty lines left out.
bool firstBlock(const QList<QStringView> &lines, QList<QStringView> &block)
{
    block.clear();
    int depth = 0;
    bool inBlock = false;
    for (QStringView line : lines) {
        const QStringView trimmed = line.trimmed();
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

double VCardNumber(const QString &text)
{
    // the usual "3.0", without the string work below
    if (text.size() == 3 && text[0].isDigit() && text[1] == QLatin1Char('.') && text[2].isDigit() &&
        text[0].unicode() < 0x80 && text[2].unicode() < 0x80)
        return (text[0].unicode() - u'0') + (text[2].unicode() - u'0') * 10 / 100.0;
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

QDateTime VCardDate(const QString &text, LocalTimeZone &zone)
{
    const QStringView v = QStringView(text).trimmed();
    auto mid = [&](int from1, int count) { return v.mid(from1 - 1, count); };
    auto num = [](QStringView s, bool *ok) {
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

void TIdVCard::parseBlock(const QList<QStringView> &lines, LocalTimeZone &zone)
{
    bool lineBreakEscapes = false;
    QString joined; // a folded or quoted-printable value put together
    Property p;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines.at(i);
        const qsizetype colon = indexOutsideQuotes(line, QLatin1Char(':'));
        if (colon < 0)
            continue;
        p = Property();
        parseHead(line.left(colon), p);
        const qsizetype firstLine = i;
        const QStringView firstValue = line.mid(colon + 1);
        QStringView value = firstValue;
        QString decoded;
        const bool quotedPrintable = sameWord(p.encoding, "QUOTED-PRINTABLE");
        if (quotedPrintable) {
            // Soft line breaks, and phones that break the value without one:
            // the following lines without ':' belong to it.
            joined = firstValue.toString();
            while (i + 1 < lines.size()) {
                const QStringView next = lines.at(i + 1);
                if (joined.endsWith(QLatin1Char('='))) {
                    joined.chop(1);
                } else if (next.contains(QLatin1Char(':'))) {
                    break;
                }
                qsizetype k = 0;
                while (k < next.size() && isBlankChar(next[k]))
                    ++k;
                joined += next.mid(k);
                ++i;
            }
            decoded = decodeQuotedPrintable(joined, p.charset);
            value = decoded;
        } else if (i + 1 < lines.size() && !lines.at(i + 1).isEmpty() && isBlankChar(lines.at(i + 1)[0])) {
            // Folded lines (RFC 6350 3.2): a line break and one blank are removed.
            joined = firstValue.toString();
            while (i + 1 < lines.size() && !lines.at(i + 1).isEmpty() && isBlankChar(lines.at(i + 1)[0])) {
                joined += lines.at(i + 1).mid(1);
                ++i;
            }
            value = joined;
        }
        const qsizetype lastLine = i;

        const QStringView name = p.name;
        const Known kind = knownProperty(name);
        auto is = [kind](Known k) { return kind == k; };
        auto text = [&] { return unescape(value, lineBreakEscapes); };
        auto pieces = [&](QChar sep) { return unescapedPieces(value, sep, lineBreakEscapes); };
        auto embedded = [&](TIdVCardEmbeddedObject &object) {
            if (sameWord(p.encoding, "BASE64") || sameWord(p.encoding, "B"))
                object.Base64Encoded = true;
            for (QStringView w : std::as_const(p.typeWords))
                if (!sameWord(w, "URI") && !sameWord(w, "URL"))
                    object.ObjectType = w.toString();
            const bool isUrl = sameWord(p.valueType, "URI") || sameWord(p.valueType, "URL") ||
                               hasWord(p.typeWords, "URI") || hasWord(p.typeWords, "URL");
            if (isUrl) {
                object.ObjectURL = text();
                return;
            }
            // the value, then each continuation line (a quoted-printable
            // value only by its first line)
            const QStringView first = firstValue.trimmed();
            if (!first.isEmpty())
                object.EmbeddedData << first.toString();
            if (quotedPrintable)
                return;
            for (qsizetype k = firstLine + 1; k <= lastLine; ++k) {
                const QStringView piece = lines.at(k).trimmed();
                if (!piece.isEmpty())
                    object.EmbeddedData << piece.toString();
            }
        };

        if (is(Known::Version)) {
            FVCardVersion = VCardNumber(value.toString());
            lineBreakEscapes = FVCardVersion >= 3;
        } else if (is(Known::Fn)) {
            FullName.FormattedName = text();
        } else if (is(Known::N)) {
            const QStringList parts = pieces(QLatin1Char(';'));
            FullName.SurName = parts.value(0);
            FullName.FirstName = parts.value(1);
            QString others = parts.value(2);
            others.replace(QLatin1Char(' '), QLatin1Char(','));
            FullName.OtherNames << others.split(QLatin1Char(','), Qt::SkipEmptyParts);
            FullName.Prefix = parts.value(3);
            FullName.Suffix = parts.value(4);
        } else if (is(Known::Nickname)) {
            for (const QString &n : pieces(QLatin1Char(',')))
                if (!n.isEmpty())
                    FullName.NickNames << n;
        } else if (is(Known::SortString)) {
            FullName.SortName = text();
        } else if (is(Known::Photo)) {
            embedded(FPhoto);
        } else if (is(Known::Logo)) {
            embedded(FLogo);
        } else if (is(Known::Sound)) {
            embedded(FSound);
        } else if (is(Known::Key)) {
            embedded(FKey);
        } else if (is(Known::Bday) || is(Known::Rev)) {
            const QDateTime date = VCardDate(text(), zone);
            if (!date.isValid())
                qCDebug(zvLogFormats) << "vCard: left out" << name << "that is no date:" << value;
            else if (is(Known::Bday))
                BirthDay = date;
            else
                Revision = date;
        } else if (is(Known::Adr)) {
            TIdCardAddressItem &a = FAddresses.Add();
            a.AddressAttributes = attributesOf<TIdCardAddressAttributes>(
                p.typeWords, kAddressWords,
                vcardSetOf<TIdCardAddressAttributes>({tatInternational, tatPostal, tatParcel, tatWork}));
            const QStringList parts = pieces(QLatin1Char(';'));
            a.POBox = parts.value(0);
            a.ExtendedAddress = parts.value(1);
            a.StreetAddress = parts.value(2);
            a.Locality = parts.value(3);
            a.Region = parts.value(4);
            a.PostalCode = parts.value(5);
            a.Nation = parts.value(6);
        } else if (is(Known::Label)) {
            TIdVCardMailingLabelItem &l = FMailingLabels.Add();
            l.AddressAttributes = attributesOf<TIdCardAddressAttributes>(
                p.typeWords, kAddressWords,
                vcardSetOf<TIdCardAddressAttributes>({tatInternational, tatPostal, tatParcel, tatWork}));
            l.MailingLabel << textLines(text());
        } else if (is(Known::Tel)) {
            TIdCardPhoneNumber &t = FTelephones.Add();
            Words words;
            for (QStringView w : std::as_const(p.typeWords))
                if (!sameWord(w, "TEXT")) // vCard 4.0 default
                    words.append(w);
            t.PhoneAttributes = attributesOf<TIdPhoneAttributes>(words, kPhoneWords,
                                                                 vcardSetOf<TIdPhoneAttributes>({tpaVoice}));
            if (p.preferred)
                t.PhoneAttributes |= vcardSetOf<TIdPhoneAttributes>({tpaPreferred});
            t.Number = text();
            if (t.Number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                t.Number = t.Number.mid(4);
        } else if (is(Known::Email)) {
            TIdVCardEMailItem &e = FEMailAddresses.Add();
            e.Address = text().trimmed();
            e.Preferred = p.preferred;
            for (QStringView w : std::as_const(p.typeWords)) {
                const int k = wordIndex(kEMailWords, w, Qt::CaseSensitive);
                if (k >= 0) {
                    e.EMailType = static_cast<TIdVCardEMailType>(k);
                    break;
                }
            }
        } else if (is(Known::Mailer)) {
            EMailProgram = text();
        } else if (is(Known::Tz)) {
            Geog.TimeZoneStr = text();
        } else if (is(Known::Geo)) {
            QStringView v = value;
            QChar sep = QLatin1Char(';');
            if (v.startsWith(QLatin1String("geo:"), Qt::CaseInsensitive)) { // vCard 4.0 URI form
                v = v.mid(4);
                sep = QLatin1Char(',');
            }
            const QList<QStringView> parts = v.split(sep);
            Geog.Latitude = VCardNumber(parts.value(0).toString());
            Geog.Longitude = VCardNumber(parts.value(1).toString());
        } else if (is(Known::Title)) {
            FBusinessInfo.Title = text();
        } else if (is(Known::Role)) {
            FBusinessInfo.Role = text();
        } else if (is(Known::Org)) {
            const QStringList parts = pieces(QLatin1Char(';'));
            FBusinessInfo.Organization = parts.value(0);
            for (qsizetype k = 1; k < parts.size(); ++k)
                if (!parts.at(k).isEmpty())
                    FBusinessInfo.Divisions << parts.at(k);
        } else if (is(Known::Categories)) {
            for (const QString &c : pieces(QLatin1Char(',')))
                if (!c.isEmpty())
                    Categories << c;
        } else if (is(Known::Note)) {
            Comments << textLines(text());
        } else if (is(Known::Prodid)) {
            ProductID = text();
        } else if (is(Known::Url)) {
            const QString url = text();
            if (!url.isEmpty())
                URLs << url;
        } else if (is(Known::Uid)) {
            UniqueID = text();
        } else if (is(Known::Class)) {
            Classification = text();
        } else if (is(Known::IrmcLuid)) {
            LUID = text();
        }
    }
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
}

bool TVCardFileReader::Next(TIdVCard &card)
{
    FBlock.truncate(0);
    FSpans.clear();
    // The field being read: its first line among the spans and its length
    // with its folded lines, so that a huge one is dropped as it grows.
    qsizetype field = 0;
    qsizetype fieldChars = 0;
    bool skipping = false, softBreak = false;
    QStringView line;
    while (FFile.NextLine(line)) {
        const bool continues =
            !line.isEmpty() && (isBlankChar(line[0]) || softBreak || !line.contains(QLatin1Char(':'))) &&
            !sameWord(line.trimmed(), "END:VCARD") && !sameWord(line.trimmed(), "BEGIN:VCARD");
        if (!continues) {
            field = FSpans.size();
            fieldChars = 0;
            skipping = false;
        } else if (skipping) {
            continue;
        }
        fieldChars += line.size();
        if (FFile.LineCut() || fieldChars > kMaxImportFieldBytes) {
            const bool held = field < FSpans.size(); // its first lines are in the block
            QString name =
                (held ? QStringView(FBlock).mid(FSpans.at(field).first, FSpans.at(field).second) : line)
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
            skipping = true;
            softBreak = false;
            continue;
        }
        FSpans.append({FBlock.size(), line.size()});
        FBlock.append(line);
        // a soft line break of a quoted-printable value (looked for only then)
        softBreak =
            line.endsWith(QLatin1Char('=')) &&
            isQuotedPrintable(QStringView(FBlock).mid(FSpans.at(field).first, FSpans.at(field).second));
        if (!sameWord(line.trimmed(), "END:VCARD"))
            continue;
        // the views only now: appending may have moved the block
        FViews.clear();
        for (const auto &[from, size] : std::as_const(FSpans))
            FViews.append(QStringView(FBlock).mid(from, size));
        card = TIdVCard();
        if (firstBlock(FViews, FCardLines))
            card.parseBlock(FCardLines, FZone);
        ++FCardNo;
        return true;
    }
    return false;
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
