#pragma once

#include <QString>

// The user's mail, address book and backups are for the user alone: what the
// program writes gets no rights for the group or others, whatever the umask.
namespace zv {

// From now on the process makes files 0600 and folders 0700 (umask 077 added).
void KeepNewFilesPrivate();
// Takes the rights of the group and others from the file or folder; a link
// is left alone. False when the rights cannot be changed.
bool MakePrivate(const QString &path);
// MakePrivate for the folder and everything under it, links not followed.
// False when any entry keeps its rights.
bool MakeFolderPrivate(const QString &folder);

} // namespace zv
