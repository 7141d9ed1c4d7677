#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QListWidget;
class QMenu;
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

// What "Właściwości" shows of an attachment's file: name, type, the program
// that opens it, folder, size, dates and attributes, one per line.
QString AttachmentPropertiesText(const QString &caption, const QString &path);

// A picture of the message shown that may be saved: a file of the
// message's own parts (its work folder) or a cached remote picture of this
// message; nothing else on this machine. Empty when refused.
QString MessagePictureFile(const QString &source, const QString &workFolder,
                           const QStringList &cachedRemoteFiles = {});

// The attachment list of the preview and of the viewer window: its actions,
// the pop-up menu `pmAttachments`, open on double click and copy drags out.
// A row keeps the part row's id (Qt::UserRole) and, unless `FileOf` makes
// the file on demand, its path (Qt::UserRole + 1).
class TAttachmentListCommands : public QObject
{
public:
    // The actions belong to `owner`, which asks the questions.
    TAttachmentListCommands(QListWidget &list, QWidget &owner);

    QAction *OpenAttachment = nullptr, *OpenAttachmentWith = nullptr, *SaveAttachment = nullptr,
            *SaveAllAttachments = nullptr, *SendAttachment = nullptr, *DeleteAttachment = nullptr,
            *AttachmentProperties = nullptr;
    QMenu *pmAttachments = nullptr;

    // The file of a row; empty when it cannot be made.
    std::function<QString(int row)> FileOf;
    // The folder the save dialogs start in and leave behind.
    std::function<QString &()> LastFolder;
    // Before a file is opened or shown (the preview marks its message read).
    std::function<void()> BeforeOpen;
    std::function<void(const QStringList &files)> SendFiles;
    // Deletes the selected items; unset, "Usuń" stays disabled.
    std::function<void(const QList<TAttachmentItem> &items)> DeleteItems;
    // Whether the items may be deleted now (unset: whenever DeleteItems is set).
    std::function<bool()> CanDelete;

    QList<TAttachmentItem> AllAttachments() const;
    QList<TAttachmentItem> SelectedAttachments() const;
    void UpdateActions();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<TAttachmentItem> items(bool selectedOnly) const;
    QString &lastFolder();

    QListWidget &FList;
    // Compared, never called: the viewport gets events while the list is
    // already destroyed down to its QWidget part.
    QWidget *const FViewport;
    QWidget &FOwner;
    QPoint FDragStart;
    bool FInDoubleClick = false;
    QString FOwnLastFolder;
};
