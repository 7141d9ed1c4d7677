/*
 * Finds web and mail addresses in a line of text and wraps each one in an HTML link. Both
 * decorators hand their expression and a link-building lambda to one template, which copies the
 * text between the matches unchanged. The expressions are also used on their own to test whether a
 * text holds an address. A match goes into the href as it stands, so the caller has to
 * entity-encode the line first.
 */
#include "services/mime/link_decorator.h"

// \w and \d stay ASCII (no Unicode properties), as in the expressions' origin.
// The query runs to the next blank; in entity-encoded lines a blank is
// "&#160;" or "&nbsp;", which ends it too, so the next word stays outside.
const QRegularExpression &WebAddressExpression()
{
    static const QRegularExpression re(QStringLiteral(
        "(?i)((FILE|FTP|GOPHER|HTTP|HTTPS)://|www\\.)([\\w\\d\\-]+(\\.[\\w\\d\\-]+)+)(:\\d\\d?\\d?\\d?\\d?)?"
        "(((/[%+\\w\\d\\-\\\\\\.~,]*)+)*)(\\?(?:(?!&#160;|&nbsp;)\\S)*)?(#[\\w\\d\\-%+]+)?"));
    return re;
}

const QRegularExpression &MailAddressExpression()
{
    // The "&amp;" between query parameters of an encoded line still fits, because "amp;" is taken
    // as the start of the next name.
    static const QRegularExpression re(
        QStringLiteral("[_a-zA-Z\\d\\-\\.]+@[_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)+"
                       "(\\?[^\\s=&]+=[^\\s=&]+(&[^\\s=&]+=[^\\s=&]+)*)?"));
    return re;
}

namespace {

template <typename Link> QString decorate(const QString &text, const QRegularExpression &re, Link link)
{
    QString result;
    qsizetype copy = 0;
    auto it = re.globalMatch(text);
    // Callers compare the result with their input to see whether a link was made, so a text
    // without matches comes back as it is.
    if (!it.hasNext())
        return text;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(0) == 0)
            continue;
        result += QStringView(text).mid(copy, m.capturedStart(0) - copy);
        result += link(m);
        copy = m.capturedEnd(0);
    }
    result += QStringView(text).mid(copy);
    return result;
}

} // namespace

QString DecorateUrls(const QString &text, int flags)
{
    return decorate(text, WebAddressExpression(), [flags](const QRegularExpressionMatch &m) {
        const bool www = m.captured(1).compare(QLatin1String("www."), Qt::CaseInsensitive) == 0;
        const QString target = www ? QStringLiteral("http://") + m.captured(0) : m.captured(0);
        QString label;
        if (flags & upScheme)
            label += www ? QStringLiteral("http://") : m.captured(1);
        if (flags & upHost)
            label += www ? m.captured(1) + m.captured(3) : m.captured(3);
        if (flags & upPort)
            label += m.captured(5);
        if (flags & upPath)
            label += m.captured(6);
        // The query runs over a '#' too, so a fragment after a query arrives in group 9 and group
        // 10 stays empty.
        if (flags & upQuery)
            label += m.captured(9);
        if (flags & upFragment)
            label += m.captured(10);
        return QStringLiteral("<a href=\"") + target + QStringLiteral("\">") + label + QStringLiteral("</a>");
    });
}

QString DecorateMailAddresses(const QString &text)
{
    return decorate(text, MailAddressExpression(), [](const QRegularExpressionMatch &m) {
        return QStringLiteral("<a href=\"mailto:") + m.captured(0) + QStringLiteral("\">") + m.captured(0) +
               QStringLiteral("</a>");
    });
}
