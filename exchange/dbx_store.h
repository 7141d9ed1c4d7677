#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;

// The ".dbx" store files of the other program's mail folders: the folder tree
// of "folders.dbx", the message index of a folder's file and the text of one
// message. Every offset and length is checked against the file; nodes and
// blocks are followed without recursion and each at most once, so a broken
// or cyclic file ends the walk instead of the program.

struct Toe5_FolderInfo
{
    int FolderId = 0;
    int ParentId = 0;
    QString Name;
    QString FileName; // empty for a folder without a store file
};

struct Toe5_MessageInfo
{
    int Index = 0;
    int Flags = 0;
    QString Text1B, Text1A, Text07;
    qint64 SentTime = 0;     // file time: 100 ns units since 1601-01-01
    qint64 ReceivedTime = 0; // file time
    QString Text08, Text0D, Text09, Text13, Text0E, Text0A, Text0B;
    int Value91 = 0;
    qint64 BodyOffset = 0;
    qint64 InfoOffset = 0;
};

// What ReadDbxIndex finds: folder records when the file is "folders.dbx",
// message records otherwise.
struct TDbxIndex
{
    QList<Toe5_FolderInfo> Folders;
    QList<Toe5_MessageInfo> Messages;
};

enum class TDbxWalkMode { Folders, Messages };

// Reads the store file's index in tree order. Raises EZarvoError when the
// file cannot be opened.
void ReadDbxIndex(const QString &storeFolder, const QString &fileName, TDbxIndex *index);
// The walk itself over bytes already in memory (the file's whole content).
void WalkDbxTree(const QByteArray &file, qint64 rootOffset, TDbxIndex &index, TDbxWalkMode mode);
qint32 ReadDbxItemCount(const QByteArray &file);

// Writes the text of the message whose first block is at bodyOffset to `out`,
// block after block. Raises EZarvoError when the store cannot be opened.
void CopyDbxMessage(const QString &storeFolder, const QString &fileName, qint64 bodyOffset, QIODevice &out);
void CopyDbxMessageText(const QByteArray &file, qint64 bodyOffset, QIODevice &out);

// A file time (UTC) as a date-time; invalid for 0.
QDateTime FileTimeToDateTime(qint64 fileTime);
