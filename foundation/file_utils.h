#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// File-system helpers. Folder arguments may end with '/' or not; folders
// returned end with '/'. Failures are reported by the result unless stated.

// The folder with one '/' at its end; an empty folder stays empty.
QString WithTrailingSlash(QString folder);

// Creates, closes and deletes Folder + "zarvo.tmp"; true when creating and
// closing worked.
bool IsFolderWritable(const QString &folder);

// Progress of CopyFolder: "Kopiowanie <file name>" and the percentage of the
// source folder's own files copied so far.
using TCopyProgress = std::function<void(const QString &text, int percent)>;

// Copies the folder's files (and subfolders when asked) into Dest, created
// with its parents when missing; never overwrites a file. Stops with false at
// the first failure, keeping what was copied; a source folder that cannot be
// listed is a failure too. `copied` counts the bytes copied.
[[nodiscard]] bool CopyFolder(const QString &source, const QString &dest, bool withSubfolders,
                              const TCopyProgress &onProgress, qint64 &copied);

// A new empty file "tmpXXXXXX" in the temporary folder; empty on failure.
QString MakeTempFileName();
// Creates the first free temporary folder + Name + n + "." + Extension
// (n = 0, 1, ...) empty and returns its path; empty on failure.
QString CreateTempFile(const QString &name, const QString &extension);
// Creates the first free temporary folder + Name + n and returns it with '/';
// empty on failure.
QString CreateTempFolder(const QString &name);
// Deletes the folder's files whose names match the wildcard mask ("*.*" is
// every file); failures are ignored.
void DeleteFilesByMask(const QString &folder, const QString &mask);
// Deletes the folder's files (and clears and removes its subfolders when
// asked). False at the first entry that cannot be deleted and for a folder
// that exists but cannot be listed; true for a missing folder.
[[nodiscard]] bool ClearFolder(const QString &folder, bool withSubfolders);
// The sizes of the folder's files, and of its subfolders' contents when asked.
qint64 GetFolderSize(const QString &folder, bool withSubfolders);
// Every file under the folder with its size, by path relative to it; false
// when any folder of the tree cannot be listed. Links are not followed.
[[nodiscard]] bool ListFolderTree(const QString &folder, QMap<QString, qint64> &files);
// The file's size; a missing file raises EZarvoError with the system's text.
qint64 GetFileSizeByName(const QString &fileName);
// The file's creation (birth) time in UTC where the file system records it,
// else its last modification; invalid for a missing file.
QDateTime GetFileCreationTime(const QString &fileName);
// The first n >= 1 for which Base + n in 8 digits + Extension does not exist.
int FirstFreeNumberedFile(const QString &base, const QString &extension);
// The first free Base + m in 8 digits + Extension for m > Number.
QString NextNumberedFileName(const QString &base, const QString &extension, int number);
// True when the folder holds no entry (hidden ones count); also true when it
// cannot be listed.
bool IsFolderEmpty(const QString &folder);
// Adds the name of every entry (files and folders), with the folder in front
// when asked.
void ListFolder(const QString &folder, QStringList &list, bool withPath);
