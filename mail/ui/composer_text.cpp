/*
 * String work for the plain-text body and the address lists, with no widget involved. WrapLineAt70
 * edits the caller's lines and caret in place, while the other functions return new values.
 */
#include "mail/ui/composer_text.h"

#include "services/mime/mail_strings.h"

namespace {

constexpr int kWrapColumn = 70;

} // namespace

bool WrapLineAt70(QStringList &lines, int &line, int &column)
{
    if (line < 0 || line >= lines.size())
        return false;
    const QString text = lines.at(line);
    if (column <= kWrapColumn || text.size() <= kWrapColumn)
        return false;
    qsizetype breakAt = -1;
    // Looks for the last space within the first 70 characters; when the first word is longer than
    // that, the first space after it serves instead.
    for (qsizetype i = qMin<qsizetype>(kWrapColumn, text.size()) - 1; i >= 0; --i)
        if (text.at(i) == u' ') {
            breakAt = i;
            break;
        }
    if (breakAt < 0)
        breakAt = text.indexOf(u' ');
    if (breakAt < 0)
        return false; // one long word: nothing to break at
    const QString tail = text.mid(breakAt + 1);
    lines[line] = text.left(breakAt + 1);
    // The tail goes in front of the next line only if that line isn't blank and both fit;
    // otherwise it gets a line of its own.
    const bool joined = line + 1 < lines.size() && !lines.at(line + 1).trimmed().isEmpty() &&
                        tail.size() + lines.at(line + 1).size() <= kWrapColumn;
    if (joined) {
        const QString next = lines.at(line + 1);
        const bool blank = !tail.endsWith(u' ') && !next.startsWith(u' ');
        lines[line + 1] = tail + (blank ? QStringLiteral(" ") : QString()) + next;
    } else {
        lines.insert(line + 1, tail);
    }
    // With the break at 65, a caret at column 71 moves to column 5 of the next line.
    if (column > breakAt) {
        column -= static_cast<int>(breakAt) + 1;
        ++line;
    }
    return true;
}

QString IndentAsQuotation(const QString &text)
{
    QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    // A final line end leaves an empty last piece, which would become a lone "> ".
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (QString &l : lines)
        l.prepend(QStringLiteral("> "));
    return lines.join(u'\n');
}

QString CleanSearchText(const QString &text)
{
    QString t = text;
    if (t.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        t = t.mid(7);
    for (const QChar end : {u'\n', u'\r'}) {
        const qsizetype at = t.indexOf(end);
        if (at >= 0)
            t = t.left(at);
    }
    return t;
}

QStringList AddressesFromLines(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines) {
        const QString t = l.trimmed();
        if (!t.isEmpty() && IsValidEMailAddress(t))
            out << t;
    }
    return out;
}
