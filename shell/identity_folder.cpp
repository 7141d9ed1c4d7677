/*
 * Copies, verifies and deletes the folders in which identities keep their data.
 * CopyIdentityFolderChecked lists the source, copies it, lists the copy and compares the two;
 * MoveIdentityFolderChecked removes the source only after that comparison has passed, and
 * CopyIdentityFolder wraps the same copy in a progress display. Deleting an identity takes another
 * way: it goes by the names from IdentityOwnFileNames, so that files the user put into the folder
 * survive. No state is kept between calls.
 */
#include "shell/identity_folder.h"

#include "foundation/file_utils.h"
#include "platform/db/record_lock.h"
#include "platform/db/table_locks.h"
#include "platform/ui/user_interface.h"
#include "shell/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString &s) { return fs::path(QFile::encodeName(s).toStdString()); }

// The folder's absolute path with links resolved as far as it exists, so
// that a link or ".." cannot hide one folder inside another.
QString resolvedFolder(const QString &folder)
{
    // With ec passed in, failures are reported through it instead of being thrown. A destination
    // that does not exist yet can be resolved too: its existing part follows links, the rest is
    // only normalised.
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(toPath(folder), ec), ec);
    // After an error the path is cleaned by its text alone, so links in it stay unresolved.
    QString text = ec ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath())
                      : QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(p.string())));
    return WithTrailingSlash(text);
}

} // namespace

bool FoldersOverlap(const QString &A, const QString &B)
{
    const QString a = resolvedFolder(A);
    const QString b = resolvedFolder(B);
    // The slash at the end limits the prefix test to whole folder names: "/data/anna2/" does not
    // start with "/data/anna/", while "/data/anna/old/" does.
    return a.startsWith(b) || b.startsWith(a);
}

TFolderMoveResult CopyIdentityFolderChecked(const QString &Source, const QString &Destination,
                                            const std::function<void(const QString &, int)> &OnProgress)
{
    // Tested before anything is written: a copy placed inside the source would be deleted along
    // with it when a move removes the old folder.
    if (FoldersOverlap(Source, Destination))
        return TFolderMoveResult::SameOrNested;
    // Taken before the copy starts, so a file that the copying passes over is still expected in
    // the comparison below.
    QMap<QString, qint64> source;
    if (!ListFolderTree(Source, source))
        return TFolderMoveResult::ListingFailed;
    qint64 copied = 0;
    if (!CopyFolder(Source, Destination, true, OnProgress, copied))
        return TFolderMoveResult::CopyFailed;
    QMap<QString, qint64> copy;
    if (!ListFolderTree(Destination, copy))
        return TFolderMoveResult::ListingFailed;
    // Only the source's files are looked up, so extra files in the destination do not matter. A
    // file of 100 bytes that arrived with 60 ends in VerifyFailed.
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        const auto found = copy.constFind(it.key());
        if (found == copy.cend() || found.value() != it.value()) {
            qCWarning(zvLogShell) << "the copy of" << it.key() << "in" << Destination
                                  << "is missing or incomplete";
            return TFolderMoveResult::VerifyFailed;
        }
    }
    return TFolderMoveResult::Moved;
}

bool RemoveOldIdentityFolder(const QString &Folder)
{
    // rmdir removes only an empty folder, hence the order. After a failure the folder may already
    // be partly emptied.
    if (!ClearFolder(Folder, true) || !QDir().rmdir(Folder)) {
        qCWarning(zvLogShell) << "the old identity folder could not be removed whole:" << Folder;
        return false;
    }
    return true;
}

TFolderMoveResult MoveIdentityFolderChecked(const QString &Source, const QString &Destination,
                                            const std::function<void(const QString &, int)> &OnProgress)
{
    const TFolderMoveResult result = CopyIdentityFolderChecked(Source, Destination, OnProgress);
    if (result != TFolderMoveResult::Moved)
        return result;
    // RemoveFailed still means that the copy in Destination is complete and verified.
    return RemoveOldIdentityFolder(Source) ? TFolderMoveResult::Moved : TFolderMoveResult::RemoveFailed;
}

QStringList IdentityOwnFileNames(const QString &ProgramFolder)
{
    QStringList names = {QStringLiteral("zarvo_db.dat"),       QStringLiteral("zarvo_db"),
                         QStringLiteral("zarvo_db.xml"),       QStringLiteral("spam_log.blb"),
                         QStringLiteral("spam_log.dat"),       QStringLiteral("spam_log.idx"),
                         QLatin1String(zv::db::kLockFileName), QLatin1String(zv::db::kRowLockFileName)};
    // Both lists are optional; one that cannot be opened adds no names.
    for (const char *list : {"Zarvo2.lst", "Zarvo3.lst"}) {
        QFile file(WithTrailingSlash(ProgramFolder) + QLatin1String(list));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QString name = line.trimmed();
            // Only plain names: a list line never reaches outside the folder.
            if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String("..") &&
                name != QLatin1String(".") && !names.contains(name))
                names << name;
        }
    }
    // The engine's companions of each database file.
    const QStringList files = names;
    // Walks the copy because names grows inside the loop. The eight fixed names alone become 32
    // entries, "zarvo_db.dat" bringing "zarvo_db.dat-wal" and two more.
    for (const QString &name : files)
        for (const char *suffix : {"-wal", "-shm", "-journal"})
            names << name + QLatin1String(suffix);
    return names;
}

bool DeleteIdentityData(const QString &Folder, const QString &ProgramFolder)
{
    const QString folder = WithTrailingSlash(Folder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return true;
    bool ok = true;
    for (const QString &name : IdentityOwnFileNames(ProgramFolder)) {
        const QFileInfo file(folder + name);
        // exists() follows links and is false for one whose target is gone, so isSymLink() is
        // asked as well. A failure does not end the loop: the remaining files are still deleted
        // and ok remembers it.
        if ((file.exists() || file.isSymLink()) && !file.isDir() && !QFile::remove(file.filePath())) {
            qCWarning(zvLogShell) << "the identity's file could not be deleted:" << file.filePath();
            ok = false;
        }
    }
    const QString attachments = folder + QStringLiteral("Attachments");
    const QFileInfo attachmentsInfo(attachments);
    // A link is not followed, since clearing it would empty a folder that lies elsewhere; only the
    // link itself is removed.
    if (attachmentsInfo.isDir() && !attachmentsInfo.isSymLink()) {
        if (!ClearFolder(attachments, true) || !QDir().rmdir(attachments)) {
            qCWarning(zvLogShell) << "the identity's attachments could not be deleted:" << attachments;
            ok = false;
        }
    } else if (attachmentsInfo.isSymLink()) {
        QFile::remove(attachments);
    }
    // Anything else belongs to the user: the folder stays with it.
    if (IsFolderEmpty(folder) && !QDir().rmdir(folder)) {
        qCWarning(zvLogShell) << "the empty identity folder could not be removed:" << folder;
        ok = false;
    }
    return ok;
}

bool CopyIdentityFolder(const QString &source, const QString &destination)
{
    auto progress = zv::ui::userInterface().beginProgress(QStringLiteral("Przenoszenie bazy danych..."),
                                                          zv::ui::applicationTitle(), 0, 100, false);
    const TFolderMoveResult result =
        CopyIdentityFolderChecked(source, destination, [&progress](const QString &text, int percent) {
            // The display is held by reference, so this callback must not be kept beyond the call.
            progress->setText(text);
            progress->setPosition(percent);
        });
    // The caller learns only true or false; the reason goes to the log as the enum's number, 4 for
    // VerifyFailed.
    if (result != TFolderMoveResult::Moved)
        qCWarning(zvLogShell) << "the identity folder" << source << "was not copied to" << destination
                              << int(result);
    return result == TFolderMoveResult::Moved;
}
