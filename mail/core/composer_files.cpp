/*
 * Probes the disk for each candidate name; nothing is created or reserved.
 */
#include "mail/core/composer_files.h"

#include <QFileInfo>

QString UniqueDropName(const QString &folder, const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString name = info.fileName();
    // Only the last extension counts: a.tar.gz becomes a.tar0.gz.
    while (QFileInfo::exists(folder + name))
        name = name.left(name.size() - suffix.size()) + u'0' + suffix;
    return name;
}
