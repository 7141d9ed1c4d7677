/*
 * Keeps message headers as physical lines and converts between that folded form and whole values.
 * Reading goes from IndexOfHeader, which finds the first line of a header, to ValueAt, which joins
 * the lines that continue it. Writing goes through SetHeaderValue: safeValue settles the line
 * breaks, DeleteContinuationLines clears the old tail, and InsertFolded puts in what FoldText
 * produced. ValueAt and DeleteContinuationLines rely on continuation lines standing directly after
 * their header's first line.
 */
#include "mail/core/header_list.h"

#include "foundation/text_utils.h"

namespace {

// An empty line is no continuation, so a run of continuation lines ends there.
bool isContinuation(const QString &line)
{
    return !line.isEmpty() && (line.at(0) == u' ' || line.at(0) == u'\t');
}

// Keeps CR LF only where it continues the header (followed by a blank or tab).
QString safeValue(const QString &value)
{
    bool clean = true;
    for (const QChar c : value)
        if (c == u'\r' || c == u'\n' || c == QChar(0)) {
            clean = false;
            break;
        }
    if (clean)
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QChar(0))
            continue;
        if (c == u'\r' || c == u'\n') {
            qsizetype j = i;
            while (j < value.size() && (value.at(j) == u'\r' || value.at(j) == u'\n'))
                ++j;
            // The whole run of break characters is judged at once: only a single CR LF before a
            // blank or tab survives. "a\r\n\r\nb" becomes "a b", because an empty line kept here
            // would end the header block.
            if (value.mid(i, j - i) == QLatin1String("\r\n") && j < value.size() &&
                (value.at(j) == u' ' || value.at(j) == u'\t'))
                out += QLatin1String("\r\n");
            else
                out += u' ';
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

QString TIdHeaderList::Text() const
{
    QString out;
    for (const QString &l : FLines)
        out += l + QLatin1String("\r\n");
    return out;
}

// Only this method obeys NamesCaseSensitive; by default "Subject: x" gives "SUBJECT". A bad index
// or a line without a colon gives an empty name.
QString TIdHeaderList::NameAt(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    const QString &line = FLines.at(index);
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0)
        return {};
    return NamesCaseSensitive ? line.left(colon) : line.left(colon).toUpper();
}

// The first colon must follow the name directly, so a longer header name that merely begins with
// it does not match. An empty name finds the first line that has no colon or starts with one.
int TIdHeaderList::IndexOfHeader(const QString &name) const
{
    const qsizetype n = name.size();
    for (int i = 0; i < Count(); ++i) {
        const QString &line = FLines.at(i);
        if (line.size() > n && line.at(n) == u':' && line.indexOf(u':') == n &&
            QStringView(line).left(n).compare(name, Qt::CaseInsensitive) == 0)
            return i;
        if (n == 0 && line.indexOf(u':') < 0)
            return i;
    }
    return -1;
}

QString TIdHeaderList::ValueAt(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    const QString &line = FLines.at(index);
    const qsizetype colon = line.indexOf(u':');
    // Without a colon the value starts at the second character.
    QString value = line.mid(colon < 0 ? 1 : colon + 1);
    // Each piece is trimmed before joining, so "Subject: a" followed by a tab and "b" reads as "a
    // b". With UnfoldOnRead off, only the first line counts.
    if (UnfoldOnRead) {
        for (int i = index + 1; i < Count() && isContinuation(FLines.at(i)); ++i)
            value = TrimBlanks(value) + u' ' + TrimBlanks(FLines.at(i));
    }
    return TrimBlanks(value);
}

// A missing header and a header without a value both read as empty; IndexOfHeader tells them
// apart.
QString TIdHeaderList::GetHeaderValue(const QString &name) const
{
    const int i = IndexOfHeader(name);
    return i < 0 ? QString() : ValueAt(i);
}

void TIdHeaderList::SetHeaderValue(const QString &name, const QString &value)
{
    int i = IndexOfHeader(name);
    if (!value.isEmpty()) {
        const QString line = name + Separator + safeValue(value);
        if (i < 0) {
            // This placeholder gives InsertFolded a line to replace, just as for an existing
            // header.
            FLines.append(QString());
            i = Count() - 1;
        }
        if (FoldOnWrite) {
            // The old tail has to go before the new lines come in; afterwards the new continuation
            // lines would be deleted with it.
            DeleteContinuationLines(i);
            InsertFolded(line, i);
        } else {
            FLines[i] = QString(line).replace(QLatin1String("\r\n"), QLatin1String(" "));
        }
    } else if (i >= 0) {
        if (FoldOnWrite)
            DeleteContinuationLines(i);
        FLines.removeAt(i);
    }
}

// Appends the unfolded value of each header of that name, in list order, without clearing the
// target first.
void TIdHeaderList::CollectValues(const QString &name, QStringList *target) const
{
    if (!target)
        return;
    for (int i = 0; i < Count(); ++i) {
        const QString &line = FLines.at(i);
        const qsizetype colon = line.indexOf(u':');
        if (colon >= 0 && QStringView(line).left(colon).compare(name, Qt::CaseInsensitive) == 0)
            target->append(ValueAt(i));
    }
}

void TIdHeaderList::DeleteContinuationLines(int index)
{
    while (index + 1 < Count() && isContinuation(FLines.at(index + 1)))
        FLines.removeAt(index + 1);
}

QStringList TIdHeaderList::FoldText(const QString &text) const
{
    // Existing CR LF pairs are breaks already there; each segment between them
    // is wrapped at blanks, tabs and commas outside double quotes.
    QStringList result;
    const QStringList segments = text.split(QLatin1String("\r\n"));
    for (const QString &segment : segments) {
        qsizetype lineStart = 0;
        qsizetype lastBreak = -1;
        bool inQuote = false;
        const qsizetype n = segment.size();
        QString prefix; // the blank of the break text on continuation lines
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = segment.at(i);
            if (c == u'"')
                inQuote = !inQuote;
            else if (!inQuote && (c == u' ' || c == u'\t' || c == u','))
                lastBreak = i;
            const qsizetype column = prefix.size() + (i - lineStart) + 1;
            // Cuts at the last break seen, never inside quotes; a word without a break stays on an
            // overlong line. With FoldWidth 10, "To: aa bb cc dd" passes the limit at the first
            // "c" and becomes "To: aa bb" and " cc dd".
            if (!inQuote && column > FoldWidth && lastBreak >= lineStart && lastBreak + 1 < n) {
                result.append(prefix + segment.mid(lineStart, lastBreak + 1 - lineStart));
                qsizetype next = lastBreak + 1;
                while (next < n &&
                       (segment.at(next) == u' ' || segment.at(next) == u'\t' || segment.at(next) == u','))
                    ++next;
                if (next >= n) {
                    lineStart = n;
                    break;
                }
                lineStart = next;
                prefix = QStringLiteral(" ");
                lastBreak = -1;
                // The cut may lie well before i, so the characters after it are scanned again; the
                // quote state is therefore recounted from the segment's start.
                i = next - 1;
                // the scan continues from the new line start, with the quote state of the cut
                inQuote = false;
                for (qsizetype k = 0; k < next; ++k)
                    if (segment.at(k) == u'"')
                        inQuote = !inQuote;
            }
        }
        if (lineStart < n || result.isEmpty() || prefix.isEmpty())
            result.append(prefix + segment.mid(lineStart));
    }
    for (QString &line : result) {
        qsizetype e = line.size();
        while (e > 0 && line.at(e - 1) == u' ')
            --e;
        line.truncate(e);
    }
    return result;
}

// The index must name an existing line, which the folded lines replace.
void TIdHeaderList::InsertFolded(const QString &text, int index)
{
    const QStringList lines = FoldText(text);
    FLines.removeAt(index);
    for (int k = 0; k < lines.size(); ++k)
        FLines.insert(index + k, lines.at(k));
}

// Only the first equals sign separates: "a=b=c" becomes "a: b=c" with the default Separator.
void TIdHeaderList::AddNameValues(const QStringList &source)
{
    for (const QString &line : source) {
        const qsizetype eq = line.indexOf(u'=');
        FLines.append(eq < 0 ? line : line.left(eq) + Separator + line.mid(eq + 1));
    }
}

void TIdHeaderList::CopyAsNameValues(QStringList &target) const
{
    for (const QString &line : FLines) {
        const qsizetype sep = line.indexOf(Separator);
        target.append(sep < 0 ? line : line.left(sep) + u'=' + line.mid(sep + Separator.size()));
    }
}

// The first match wins, and the value is returned untrimmed with any further equals signs in it.
QString NameValueOf(const QStringList &lines, const QString &name)
{
    const qsizetype n = name.size();
    for (const QString &line : lines)
        if (line.size() > n && line.at(n) == u'=' &&
            QStringView(line).left(n).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(n + 1);
    return {};
}
