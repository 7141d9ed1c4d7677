/*
 * Filters numbers and names character by character for AT commands and for the phone book. These
 * functions never fail; unusable input simply comes out shorter or empty.
 */
#include "services/phone/phone_number.h"

QString SanitizeAtNumber(const QString &number)
{
    QString result;
    for (const QChar c : number) {
        // Comparing with '0' and '9' admits ASCII digits only, and just the lower-case "p" and "w"
        // pass.
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringLiteral("+*#,pw").contains(c))
            result += c;
    }
    return result;
}

QString SanitizeAtText(const QString &text)
{
    QString result;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            result += QLatin1Char('\'');
        else if (c.category() != QChar::Other_Control && c != QLatin1Char('\\'))
            result += c;
    }
    return result;
}

QString NormalizeSyncNumber(const QString &number)
{
    QString n;
    for (const QChar c : number) {
        if (c == QLatin1Char('+') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            n += c;
    }
    if (n.isEmpty())
        return n;
    // Nine characters are a Polish number without its code; one that
    // already starts with "+" has its code.
    if (n.size() == 9 && !n.startsWith(QLatin1Char('+')))
        return QStringLiteral("+48") + n;
    // "0601123456" has ten characters, so it gets here and becomes "+48601123456".
    if (n.startsWith(QLatin1Char('0')))
        return QStringLiteral("+48") + n.mid(1);
    // What is left is taken to start with a country code: "49301234" becomes "+49301234".
    if (!n.startsWith(QLatin1Char('+')))
        return QLatin1Char('+') + n;
    return n;
}
