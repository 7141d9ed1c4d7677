/*
 * Turns the text of a mail request handed over by another program into a TMAPIMessage.
 * ParseMAPISendMail cuts the data at the first zero byte, gives its lines uniform ends, decodes
 * the percent escapes and then takes the "#"-separated fields off the front one after another.
 * Escapes are read as UTF-8 and, if that fails, as Windows-1250.
 */
#include "mail/core/mail_handover.h"

#include "foundation/charset.h"

#include <QRegularExpression>
#include <QStringDecoder>

// Shortens `text` as it goes: "a#b#c" returns "a" and leaves "b#c". Without a separator it returns
// an empty string and leaves `text` as it was.
QString SplitMAPIField(QString &text, QChar separator)
{
    if (text.isEmpty())
        return QString();
    const qsizetype at = text.indexOf(separator);
    if (at < 0)
        return QString();
    const QString field = text.left(at);
    text.remove(0, at + 1);
    return field;
}

namespace {

int hexValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// One piece of the decoded text: characters that were there, or a byte an
// escape produced.
struct Piece
{
    bool isByte;
    QString text;
    char byte;
};

} // namespace

// Collects the text in two forms: `bytes` for the attempt as UTF-8, and `pieces` for the fallback.
// "%C4%85" is valid UTF-8 and gives "ą"; a lone "%B9" is not, and gives the same letter through
// Windows-1250.
QString DecodePercentEscapes(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    std::vector<Piece> pieces;
    QByteArray bytes;
    QString plain;
    auto flushPlain = [&] {
        if (!plain.isEmpty()) {
            pieces.push_back({false, plain, 0});
            bytes += plain.toUtf8();
            plain.clear();
        }
    };
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) != QLatin1Char('%')) {
            plain += text.at(i++);
            continue;
        }
        // At most two characters after the "%" form the number.
        const QString digits = text.mid(i + 1, 2);
        i += 1 + digits.size();
        // "%41" gives 4 * 16 + 1 = 65, the letter A, and "%4" at the end of the text gives 4. A
        // "%" with nothing after it or with a wrong digit, such as "%zz", is dropped whole, since
        // `i` is already past it.
        int value = digits.isEmpty() ? -1 : 0;
        for (QChar c : digits) {
            const int v = hexValue(c);
            if (v < 0) {
                value = -1;
                break;
            }
            value = value * 16 + v;
        }
        if (value < 0)
            continue;
        // The plain text read so far has to go in before the byte to keep the order.
        flushPlain();
        pieces.push_back({true, QString(), char(value)});
        bytes += char(value);
    }
    flushPlain();

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (!utf8.hasError())
        return decoded;
    // Not UTF-8: the escaped bytes are the program's ANSI text.
    QString result;
    // Neighbouring bytes are decoded together. Characters that were not escaped are copied as they
    // are, so those outside Windows-1250 survive.
    QByteArray run;
    for (const Piece &p : pieces) {
        if (p.isByte) {
            run += p.byte;
            continue;
        }
        result += zv::fromWin1250(run);
        run.clear();
        result += p.text;
    }
    result += zv::fromWin1250(run);
    return result;
}

// Replaces each occurrence, so a field with several recipients is handled in one go: "<smtp:x>"
// becomes "<x>".
QString StripSMTPPrefix(const QString &text)
{
    static const QRegularExpression prefix(QStringLiteral("<SMTP:"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString s = text;
    return s.replace(prefix, QStringLiteral("<"));
}

TMAPIMessage ParseMAPISendMail(const QByteArray &data)
{
    const qsizetype end = data.indexOf('\0');
    const QString raw = QString::fromUtf8(end < 0 ? data : data.left(end));
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = raw.split(lineBreak);
    // A text ending in a line break has no further line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    text = DecodePercentEscapes(text);

    const QChar sep(QLatin1Char('#'));
    TMAPIMessage m;
    // The order of these calls is the order of the fields in the text, as each one removes its
    // field from the front.
    m.To = StripSMTPPrefix(SplitMAPIField(text, sep));
    m.CC = StripSMTPPrefix(SplitMAPIField(text, sep));
    m.BCC = StripSMTPPrefix(SplitMAPIField(text, sep));
    m.Subject = SplitMAPIField(text, sep);
    m.Body = SplitMAPIField(text, sep);
    // Whatever is left belongs here, including further "#" characters and the line break added
    // after the last line.
    m.Attachments = text;
    return m;
}
