#pragma once

#include <QPoint>

#include <map>
#include <vector>

class QEvent;
class QObject;
class QTreeWidgetItem;
class TMailForm;

// The folder tree of the mail section: the folders with their unread counts,
// renaming in place, and dragging folders and messages onto folders.
class TMailFolderTree
{
public:
    explicit TMailFolderTree(TMailForm &form) : F(form) {}

    // Makes the form's FoldersPanel and FoldersTree.
    void CreateControls();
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
    // Keys, drags and drops of the tree; true when the event was used.
    bool HandleEvent(QObject *watched, QEvent *event);

private:
    void renamed(QTreeWidgetItem *item);

    TMailForm &F;
    std::map<int, QTreeWidgetItem *> FNodes;
    std::map<int, std::vector<int>> FChildren;
    bool FTreeAttached = true, FInTreeChange = false, FDragArmed = false;
    QPoint FDragStart;
};
