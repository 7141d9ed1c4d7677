#pragma once

#include <QObject>
#include <QPoint>

#include <map>
#include <vector>

class QAction;
class QEvent;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TDocDM;
class TDocMail;

// The folder tree of the mail section: the folders with their unread counts,
// renaming in place, and dragging folders and messages onto folders. It works
// on the data module's folders and the mail operations; the window follows
// its signals.
class TMailFolderTree : public QObject
{
    Q_OBJECT

public:
    // What a drag from the folder tree or the message list carries.
    static constexpr const char *FolderMimeType = "application/x-zv-mail-folder";
    static constexpr const char *MessagesMimeType = "application/x-zv-mail-messages";

    // `countUnread` is the window's "Zliczaj nieprzeczytane".
    TMailFolderTree(TDocDM &dm, TDocMail &mail, const QAction *countUnread);

    // Makes the panel with the tree; the window places the panel.
    void CreateControls();
    QWidget *Panel() const { return FPanel; }
    QTreeWidget *Tree() const { return FTree; }
    // Order of sibling folders: standard ones by id, then names beginning
    // with "Spam", then the rest by character code.
    static int FoldersTreeCompare(int idA, const QString &textA, int idB, const QString &textB);
    int SubtreeUnreadCount(int folderId);
    QTreeWidgetItem *FolderNode(int folderId) const;
    void RebuildFolderTree();
    int CurrentFolderId() const;
    void SelectFolder(int folderId);
    // The highlighted folder changed: the list follows it.
    void foldersTreeChange();
    bool IsFolderAncestor(int ancestor, int folder);
    bool CanDropFolder(int folderId, int target);
    bool CanDropMessages(int target);
    void DropFolder(int folderId, int target);
    void DropMessages(int target);
    // While detached, changes of the highlighted folder are not followed.
    bool Attached() const { return FTreeAttached; }
    void SetAttached(bool attached) { FTreeAttached = attached; }

signals:
    // The highlighted folder changed (the list follows it).
    void folderChanged(int folder);
    // The current message may have changed: a folder selected, messages moved.
    void currentMessageChanged();
    // F2 on the tree: the folder's properties.
    void folderInfoRequested();

protected:
    // Keys, drags and drops of the tree.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void renamed(QTreeWidgetItem *item);
    bool countUnread() const;

    TDocDM &FDM;
    TDocMail &FMail;
    const QAction *FCountUnread;
    QWidget *FPanel = nullptr;
    QTreeWidget *FTree = nullptr;
    std::map<int, QTreeWidgetItem *> FNodes;
    std::map<int, std::vector<int>> FChildren;
    bool FTreeAttached = true, FInTreeChange = false, FDragArmed = false;
    QPoint FDragStart;
};
