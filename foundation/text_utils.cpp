/*
 * Text helpers that keep no state between calls: trimming, joining, splitting, character tests,
 * identity number checks and size formatting. TrimBlanks decides what counts as blank for IsBlank,
 * JoinNameParts, SplitText and FormatByteSize, so a change to it moves them all. IsDigitChar does
 * the same for digits, and the number checks depend on it before they add up digit values. The two
 * split functions append to the caller's list and do not clear it.
 */
#include "foundation/text_utils.h"

#include "foundation/format_settings.h"
#include "foundation/zv_types.h"

#include <QStringDecoder>

namespace {

constexpr char16_t kEnDash = 0x2013; // byte 0x96 of windows-1250

bool isCapitalBoundary(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
           c == QLatin1Char('_');
}

} // namespace

// Everything up to U+0020 goes, control characters included, but a no-break space stays, unlike
// with QString::trimmed. For a text of blanks b reaches the end, the second loop does not run, and
// the result is empty.
QString TrimBlanks(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= ' ')
        ++b;
    while (e > b && text.at(e - 1).unicode() <= ' ')
        --e;
    return text.mid(b, e - b);
}

QString JoinNameParts(const QString &prefix, const QString &part, const QString &separator, bool parenthesize)
{
    if (TrimBlanks(part).isEmpty())
        return prefix;
    QString result = prefix;
    // Only between two parts, so a result without a prefix does not begin with the separator.
    if (!prefix.isEmpty())
        result += separator;
    if (parenthesize)
        result += QLatin1Char('(') + part + QLatin1Char(')');
    else
        result += part;
    return result;
}

// A text that begins with a space gives an empty word, as the cut is then at 0.
QString FirstWord(const QString &text)
{
    const qsizetype i = text.indexOf(QLatin1Char(' '));
    return i < 0 ? text : text.left(i);
}

bool IsAlphabetLetter(QChar c)
{
    static const QString letters = QStringLiteral("ABCĆDEFGHIJKLŁMNOÓPQRSŚTUVWXYZŹŻ");
    return letters.contains(c.toUpper());
}

namespace {

// Has no error value: '/' and every character outside the alphabet, '=' included, give 63.
quint32 base64Value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    return 63;
}

} // namespace

// Needs four readable characters and room for up to 3 bytes in out; returns how many were written.
// The four 6-bit values form one 24-bit number that is cut into bytes. With "Zg==" as the last
// group, Z is 25 and g is 32, so the top byte is 25 * 4 + 2 = 102, "f", and the count is 1.
int DecodeBase64Group(const QChar *group, bool last, char *out)
{
    const quint32 v = (base64Value(group[0]) << 18) | (base64Value(group[1]) << 12) |
                      (base64Value(group[2]) << 6) | base64Value(group[3]);
    int count = 3;
    // Only the last group may be shortened; in earlier ones '=' is an ordinary 63 and all 3 bytes
    // are written.
    if (last) {
        if (group[2] == QLatin1Char('='))
            count = 1;
        else if (group[3] == QLatin1Char('='))
            count = 2;
    }
    out[0] = char(v >> 16);
    if (count > 1)
        out[1] = char(v >> 8);
    if (count > 2)
        out[2] = char(v);
    return count;
}

bool IsAsciiText(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// QChar::isDigit would also accept the digits of other scripts.
bool IsDigitChar(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool IsDigitsOnly(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!IsDigitChar(c))
            return false;
    return true;
}

bool IsValidUtf8(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back for a next call.
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError means something only
    // afterwards. With auto in place of QString nothing would be decoded here.
    const QString s = dec(text);
    return !dec.hasError() && !s.isEmpty();
}

// A plus becomes "00" wherever it stands, not only at the front.
QString NormalizePhoneNumber(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (IsDigitChar(c))
            out += c;
        else if (c == QLatin1Char('+'))
            out += QLatin1String("00");
    }
    return out;
}

// Works character by character, so the length stays the same and the indexes of text and out
// agree. Only the characters in isCapitalBoundary start a new word: an apostrophe does not, so
// "o'neil" becomes "O'neil".
QString CapitalizeWords(const QString &text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (i == 0 || isCapitalBoundary(text.at(i - 1)))
            out[i] = text.at(i).toUpper();
        else
            out[i] = text.at(i).toLower();
    }
    return out;
}

QString ReplaceControlChars(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() < 32)
            c = QLatin1Char('_');
    return out;
}

void SplitText(const QString &text, const QString &separator, QStringList &list)
{
    // An empty separator is found at 0 every time and removes nothing, so the loop below would
    // never end.
    if (separator.isEmpty()) {
        if (!text.isEmpty())
            list << TrimBlanks(text);
        return;
    }
    QString rest = text;
    qsizetype i;
    while ((i = rest.indexOf(separator)) >= 0) {
        // Tests the raw piece: an empty one is dropped, while one of blanks is added as an empty
        // entry.
        if (i > 0)
            list << TrimBlanks(rest.left(i));
        rest.remove(0, i + separator.size());
    }
    if (!rest.isEmpty())
        list << TrimBlanks(rest);
}

void SplitByChar(const QString &text, QStringList *list, QChar separator)
{
    // Comes before the search, so a null list raises even when the text holds no separator.
    if (!list)
        throw EZarvoError(QStringLiteral("Lista nie została zdefiniowana"));
    qsizetype start = 0, i;
    // Each separator ends a piece. What follows the last one is not added, and pieces are not
    // trimmed.
    while ((i = text.indexOf(separator, start)) >= 0) {
        list->append(text.mid(start, i - start));
        start = i + 1;
    }
}

bool IsBlank(const QString &text) { return TrimBlanks(text).isEmpty(); }

// Compares the whole text, untrimmed. The names are read as Latin-1, so a UTF-8 literal with
// Polish letters would not match.
bool IsOneOfIgnoringCase(const QString &text, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (text.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString StripBrowserSuffix(const QString &title)
{
    static const QString endings[] = {
        QStringLiteral("- Google Chrome"),   QStringLiteral("- Internet Explorer"),
        QStringLiteral("- Maxthon"),         QStringLiteral("- Microsoft Edge"),
        QStringLiteral("- Mozilla Firefox"), QString(QChar(kEnDash)) + QStringLiteral(" Opera")};
    for (const QString &ending : endings) {
        // Returns at the first match, so one ending at most is removed. The endings begin at the
        // dash, and the loop takes off the blanks before it.
        if (title.endsWith(ending)) {
            QString rest = title.left(title.size() - ending.size());
            while (!rest.isEmpty() && rest.back().unicode() <= ' ')
                rest.chop(1);
            return rest;
        }
    }
    return title;
}

// A blank text passes, so an empty field is not an error; any other text must be exactly 11 ASCII
// digits, without blanks around them.
bool IsValidPesel(const QString &text)
{
    if (IsBlank(text))
        return true;
    if (text.size() != 11 || !IsDigitsOnly(text))
        return false;
    // These are 10 minus the usual weights 1, 3, 7, 9, so the remainder is the check digit itself
    // and needs no subtraction.
    static const int weights[] = {9, 7, 3, 1, 9, 7, 3, 1, 9, 7};
    int sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += weights[i] * text.at(i).digitValue();
    return sum % 10 == text.at(10).digitValue();
}

bool IsValidNip(const QString &text)
{
    // Runs before the blank test, so a text of nothing but en dashes and blanks passes as empty.
    const QString nip = QString(text).remove(QChar(kEnDash));
    if (IsBlank(nip))
        return true;
    if (nip.size() != 10 || !IsDigitsOnly(nip))
        return false;
    static const int weights[] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += weights[i] * nip.at(i).digitValue();
    // The remainder can be 10, which no single digit equals, so such numbers fail whatever their
    // last digit is.
    return sum % 11 == nip.at(9).digitValue();
}

QString FormatByteSize(qint64 count)
{
    QString s;
    if (count < 1000) {
        // Pads to three places, which the trim at the end takes off again. Negative counts end up
        // in this branch too.
        s = QString::asprintf("%3lld", static_cast<long long>(count)) + QStringLiteral(" Bajtów");
    } else {
        const double k = double(count) / 1024.0;
        // The limit is 1000, not 1024, and is applied before rounding, so 999.999 stays in this
        // unit.
        if (k < 1000) {
            s = FormatFixed(k, 0, 3) + QStringLiteral(" KB");
        } else {
            const double m = k / 1024.0;
            if (m < 1000)
                s = FormatFixed(m, 0, 3) + QStringLiteral(" MB");
            else
                s = FormatFixed(m / 1024.0, 2, 5) + QStringLiteral(" GB");
        }
    }
    return TrimBlanks(s);
}
