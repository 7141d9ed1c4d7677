/*
 * Finds the program folder and reads single values from the ini file in it. The folder is shared
 * state behind a mutex, and SetProgramFolder must come before the reads it is to affect.
 */
#include "foundation/program_ini.h"

#include "foundation/file_utils.h"
#include "foundation/ini_file.h"

#include <QCoreApplication>
#include <QMutex>

namespace {

QMutex g_lock;
QString g_folder;

} // namespace

QString GetProgramFolder()
{
    QMutexLocker lock(&g_lock);
    // Until a folder is set, the executable's own is asked for at each call.
    if (g_folder.isEmpty())
        return WithTrailingSlash(QCoreApplication::applicationDirPath());
    return g_folder;
}

void SetProgramFolder(const QString &folder)
{
    QMutexLocker lock(&g_lock);
    g_folder = WithTrailingSlash(folder);
}

QString ProgramIniFileName() { return GetProgramFolder() + QStringLiteral("Zarvo.ini"); }

bool ReadProgramIniBool(const QString &section, const QString &key)
{
    return TZvIniFile(ProgramIniFileName()).ReadBool(section, key, false);
}

QString ReadProgramIniString(const QString &section, const QString &key)
{
    return TZvIniFile(ProgramIniFileName()).ReadString(section, key);
}
