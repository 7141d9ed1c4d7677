/*
 * Keeps a map from item address to date and mirrors it in an INI-like text file. Open has to come
 * first, since it sets the path that Save writes to. Add and Clear rewrite the whole file after
 * changing the map; Prune does so only when it erased something. An address that occurs twice in
 * the file ends as one entry, the last one read winning.
 */
#include "infocentre/ui/summary_history.h"

#include "infocentre/logging.h"
#include "platform/core/clock.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Section names are addresses: a line break in one would split the file.
bool storable(const QString &url)
{
    return !url.isEmpty() && !url.contains(u'\n') && !url.contains(u'\r') && !url.contains(u']');
}

} // namespace

void TSummaryHistory::Open(const QString &fileName)
{
    FFileName = fileName;
    // Emptied before the file is tried, so a failed open does not leave the items of the previous
    // file.
    FItems.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString section;
    bool hasDate = false;
    auto finish = [&] {
        // A section without a date counts as read now and is kept.
        if (!section.isEmpty() && !hasDate)
            FItems.insert(section, zv::now());
    };
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            finish();
            section = line.mid(1, line.size() - 2);
            hasDate = false;
        } else if (!section.isEmpty() && line.startsWith(QStringLiteral("Date="), Qt::CaseInsensitive)) {
            // An unreadable date stays invalid, and pruning erases the item.
            FItems.insert(section, QDateTime::fromString(line.mid(5).trimmed(), kDateFormat));
            // Set for an unreadable date too; otherwise finish() would replace the invalid date
            // with the current time and the item would outlive pruning.
            hasDate = true;
        }
    }
    // No header follows the last section, so it is closed here.
    finish();
}

void TSummaryHistory::Add(const QString &url, const QDateTime &when)
{
    if (!storable(url))
        return;
    FItems.insert(url, when);
    Save();
}

void TSummaryHistory::Prune(const QDateTime &now)
{
    // With `now` at 31 March 12:00 the limit is 1 March 12:00; an item of exactly that moment
    // stays.
    const QDateTime limit = now.addDays(-30);
    bool changed = false;
    for (auto it = FItems.begin(); it != FItems.end();) {
        if (!it.value().isValid() || limit > it.value()) {
            it = FItems.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        Save();
}

void TSummaryHistory::Clear()
{
    FItems.clear();
    Save();
}

void TSummaryHistory::Save() const
{
    if (FFileName.isEmpty())
        return;
    QStringList lines;
    for (auto it = FItems.cbegin(); it != FItems.cend(); ++it)
        lines << u'[' + it.key() + u']' << QStringLiteral("Date=") + it.value().toString(kDateFormat)
              << QString();
    // QSaveFile replaces the old file only in commit(), so a failed write leaves the previous
    // history in place.
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(lines.join(u'\n').toUtf8()) < 0 || !file.commit())
        qCWarning(zvLogInfocentre) << "history not saved:" << FFileName << file.errorString();
}
