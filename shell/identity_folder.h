#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Copying, moving and removing an identity's folder.

// Why a folder move was refused or failed.
enum class TFolderMoveResult {
    Moved,
    SameOrNested,  // the destination is the source, inside it, or holds it
    ListingFailed, // a folder of the source (or the copy) could not be listed
    CopyFailed,
    VerifyFailed, // a file of the source is missing from the copy or differs in size
    RemoveFailed  // copied and verified, but the old folder could not be removed whole
};

// True when one of the two folders is the other or lies inside it (after
// resolving links and "..").
bool FoldersOverlap(const QString &A, const QString &B);

// Copies an identity's folder with its subfolders and checks that every file
// arrived whole (names and sizes). Refuses overlapping folders. The source is
// left as it is.
TFolderMoveResult CopyIdentityFolderChecked(const QString &Source, const QString &Destination,
                                            const std::function<void(const QString &, int)> &OnProgress = {});

// The copy above, then the old folder emptied and removed.
TFolderMoveResult MoveIdentityFolderChecked(const QString &Source, const QString &Destination,
                                            const std::function<void(const QString &, int)> &OnProgress = {});

// Empties and removes an identity's old folder after a checked copy.
bool RemoveOldIdentityFolder(const QString &Folder);

// The names of an identity's own files in its folder: the table files of the
// program folder's lists, the descriptors, their journals, the spam log and
// the settings file. "Attachments/" is the identity's own subfolder.
QStringList IdentityOwnFileNames(const QString &ProgramFolder);

// Deletes an identity's data: only its own files and its "Attachments/"
// subfolder; the folder itself goes only when nothing else is left in it.
// False when one of its own files could not be deleted.
bool DeleteIdentityData(const QString &Folder, const QString &ProgramFolder);

// Copies an identity folder with its subfolders, showing progress.
bool CopyIdentityFolder(const QString &source, const QString &destination);
