/*
 * Builds paths to the program's pictures from one process-wide folder setting guarded by a mutex,
 * and decides whether a window may own a dialog.
 */
#include "platform/ui/widgets/program_images.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QWidget>

namespace zv::ui {
namespace {

QMutex g_lock;
QString g_folder;

} // namespace

QString ProgramImagesFolder()
{
    QMutexLocker lock(&g_lock);
    const QString folder = g_folder.isEmpty() ? QCoreApplication::applicationDirPath() : g_folder;
    // A program folder "C:/P" gives "C:/P/Images/"; the closing slash lets ProgramImage simply
    // append the name.
    return QDir(folder).filePath(QStringLiteral("Images")) + QLatin1Char('/');
}

void SetProgramFolderForImages(const QString &programFolder)
{
    QMutexLocker lock(&g_lock);
    g_folder = programFolder;
}

QString ProgramImage(const QString &name) { return ProgramImagesFolder() + name; }

QWidget *VisibleOwner(QWidget *candidate)
{
    return candidate && candidate->isVisible() ? candidate : nullptr;
}

} // namespace zv::ui
