/*
 * Finds per-user folders and the user's name through Qt and the POSIX account database, and
 * expands an environment variable inside a path. The data and documents folders share one helper
 * that trims trailing slashes.
 */
#include "foundation/system_folders.h"

#include "foundation/private_temp_folder.h"

#include <QDir>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

QString ExpandEnvironmentPath(const QString &text)
{
    qsizetype open = -1, close = -1;
    bool opening = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%'))
            continue;
        if (opening)
            open = i;
        else
            close = i;
        opening = !opening;
    }
    // Later percent signs overwrite earlier positions, so the last pair is the one expanded; an
    // unpaired last sign leaves the text unchanged. "%HOME%/mail" gives open 0, close 5 and the
    // name "HOME".
    if (open < 0 || open >= close)
        return text;
    const QString name = text.mid(open + 1, close - open - 1);
    if (name.isEmpty() || !qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
        return text;
    const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
    return text.left(open) + value + text.mid(close + 1);
}

namespace {

QString withoutSlash(QString path)
{
    // The size test keeps the root "/" intact.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString GetAppDataFolder()
{
    return withoutSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString GetPersonalFolder()
{
    return withoutSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString GetTempFolder() { return zv::PrivateTempFolder(); }

QString GetWindowsUserName()
{
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    // A zero return can still mean no entry, hence the test of found; USER is then the fallback.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name).left(255);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("Unknown") : user.left(255);
}

QString GetWabFileName() { return {}; }

QString GetWindowsFolder() { return {}; }
