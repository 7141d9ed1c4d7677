#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;
class TDocDM;
class TZvDataSet;

// The attachment commands of the mail preview and the viewer window. An
// item is the part row's id (0 for a message file), its caption and the
// copy of its content in the message's work folder.
struct TAttachmentItem
{
    qint64 AttachmentId = 0;
    QString Caption;
    QString Path;
};

// Dialogs the commands ask through; tests replace them. Empty text: cancelled.
struct TAttachmentDialogs
{
    std::function<QString(QWidget *owner, const QString &proposedPath)> ChooseSaveFile;
    std::function<QString(QWidget *owner, const QString &startFolder)> ChooseFolder;
    // The main window's opener (message files, contact cards, pictures, the
    // desktop); the default hands the file to the desktop.
    std::function<void(const QString &path)> OpenFile;
    // The desktop's "open with" chooser.
    std::function<void(const QString &path)> OpenFileWith;
};
TAttachmentDialogs &AttachmentDialogs();

// Opens each file; one that may run something is opened only after a
// question asked every time. Copies handed out never carry an execute bit.
void OpenAttachments(QWidget *owner, const QList<TAttachmentItem> &items, bool chooseProgram = false);
// One save dialog per item; a name without extension gets the item's own.
// `lastFolder` is where the dialogs start and what they leave behind.
void SaveAttachments(QWidget *owner, const QList<TAttachmentItem> &items, QString &lastFolder);
// All items into one chosen folder; an existing file is replaced only after
// the question "... już istnieje. Czy chcesz go zamienić?".
void SaveAllAttachments(QWidget *owner, const QList<TAttachmentItem> &items, QString &lastFolder);
// After the question, deletes the part rows with these ids (and no others)
// of the message, with their files; returns the ids deleted.
QList<qint64> DeleteAttachments(TDocDM &dm, qint64 messageId, const QList<TAttachmentItem> &items);
// The files of the items for a drag out (copy only).
QMimeData *AttachmentDragData(const QList<TAttachmentItem> &items);
// Copies a file for the user: replaces the target, never executable.
bool CopyOutFile(const QString &source, const QString &target);

// A picture of the message shown that may be saved: a file of the
// message's own parts (its work folder) or a cached remote picture of this
// message; nothing else on this machine. Empty when refused.
QString MessagePictureFile(const QString &source, const QString &workFolder,
                           const QStringList &cachedRemoteFiles = {});
