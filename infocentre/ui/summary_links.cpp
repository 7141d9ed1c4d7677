/*
 * Turns the text of a link into a TSummaryLink. ParseSummaryLink tidies the text and hands
 * everything with the "zarvo:" scheme to command(), which compares fixed names and reads ids
 * through idAfter(). Other text becomes None or Web.
 */
#include "infocentre/ui/summary_links.h"

#include "infocentre/logging.h"

#include <QFileInfo>
#include <QUrl>

namespace {

// "zarvo:tasks:57" -> 57 for the prefix "zarvo:tasks"; the separator must
// follow the prefix at once.
bool idAfter(const QString &link, const QString &prefix, qint64 &id)
{
    // The size is tested first, so at() never reads past the end of a bare "zarvo:tasks".
    if (link.size() <= prefix.size() || link.at(prefix.size()) != u':')
        return false;
    bool ok = false;
    // `id` is written before it is checked: ":-5" leaves -5 in it and returns false, so go by the
    // result.
    id = link.mid(prefix.size() + 1).toLongLong(&ok);
    if (!ok || id <= 0)
        qCInfo(zvLogInfocentre) << "summary link without a valid id:" << link;
    return ok && id > 0;
}

TSummaryLink command(const QString &link)
{
    TSummaryLink r;
    const auto is = [&](const char *name) { return link == QLatin1String(name); };
    const auto begins = [&](const char *name) { return link.startsWith(QLatin1String(name)); };
    if (is("zarvo:weather")) {
        r.Type = TSummaryLink::Weather;
    } else if (is("zarvo:info")) {
        r.Type = TSummaryLink::Info;
    } else if (begins("zarvo:mail")) {
        r.Type = TSummaryLink::Mail;
        r.HasId = idAfter(link, QStringLiteral("zarvo:mail"), r.Id);
        // "zarvo:mail" has 10 characters: the bare command opens mail without a folder, while
        // "zarvo:mail:x" becomes None.
        if (!r.HasId && link.size() > 10)
            r.Type = TSummaryLink::None;
    } else if (begins("zarvo:newmsg")) {
        r.Type = TSummaryLink::NewMessage;
    } else if (is("zarvo:calendar")) {
        r.Type = TSummaryLink::Calendar;
    } else {
        static const std::pair<const char *, TSummaryLink::Kind> records[] = {
            {"zarvo:tasks", TSummaryLink::Task},
            {"zarvo:appointments", TSummaryLink::Appointment},
            {"zarvo:anniversaries", TSummaryLink::Anniversary}};
        for (const auto &[prefix, kind] : records)
            if (begins(prefix) && idAfter(link, QLatin1String(prefix), r.Id)) {
                r.Type = kind;
                r.HasId = true;
            }
    }
    return r;
}

} // namespace

TSummaryLink ParseSummaryLink(const QString &link)
{
    QString text = link.trimmed();
    if (text.endsWith(u'/'))
        text.chop(1);
    // Only the scheme ignores case, and it is rewritten for the exact comparisons in command():
    // "ZARVO:tasks:5" is task 5, "zarvo:Tasks:5" is None.
    if (text.startsWith(QLatin1String("zarvo:"), Qt::CaseInsensitive))
        return command(QStringLiteral("zarvo:") + text.mid(6));
    TSummaryLink r;
    if (text.isEmpty() || text.startsWith(QLatin1String("about:blank"), Qt::CaseInsensitive))
        return r;
    const QUrl url(text);
    // Text without a scheme is first tried as a file path, so "page.html" is a web link only if no
    // such file exists.
    if (url.isLocalFile() || (url.scheme().isEmpty() && QFileInfo::exists(text)))
        return r;
    // The address is opened and remembered as the page wrote it: the feed
    // compares its items with the same text.
    r.Type = TSummaryLink::Web;
    r.Url = link.trimmed();
    return r;
}
