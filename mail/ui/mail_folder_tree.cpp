/*
 * Builds the folder tree beside the mail list and turns selection, renaming and drag and drop into
 * changes of the MailFolders table. RebuildFolderTree reads the whole table, fills the parent map
 * FChildren and the item map FNodes, and is run again after each rename or drop. A selection moves
 * the table's cursor and then emits folderChanged. FTreeAttached and FInTreeChange keep rebuilding
 * and nested selections from being taken for the user's choice. CreateControls must run before the
 * methods that touch the tree.
 */
#include "mail/ui/mail_folder_tree.h"

#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "mail/core/doc_mail.h"
#include "platform/ui/user_interface.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <set>

using namespace zv::mail;

namespace {

const char *const kFolderMime = TMailFolderTree::FolderMimeType;
const char *const kDroppedMessagesMime = TMailFolderTree::MessagesMimeType;
constexpr int kIdRole = Qt::UserRole;
constexpr int kSubtreeRole = Qt::UserRole + 1;
// The text the tree itself last gave the item; renamed() compares with it to tell an edit by the
// user from other item changes.
constexpr int kShownTextRole = Qt::UserRole + 2;

// Tree items sorted by the folder order.
class FolderItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        return TMailFolderTree::FoldersTreeCompare(data(0, kIdRole).toInt(), text(0),
                                                   other.data(0, kIdRole).toInt(), other.text(0)) < 0;
    }
};

} // namespace

TMailFolderTree::TMailFolderTree(TDocDM &dm, TDocMail &mail, const QAction *countUnread)
    : FDM(dm), FMail(mail), FCountUnread(countUnread)
{}

// Without the action, or with it unchecked, names are shown without counts.
bool TMailFolderTree::countUnread() const { return FCountUnread && FCountUnread->isChecked(); }

void TMailFolderTree::CreateControls()
{
    FPanel = new QWidget;
    FPanel->setObjectName(QStringLiteral("FoldersPanel"));
    auto *fl = new QVBoxLayout(FPanel);
    fl->setContentsMargins(0, 0, 0, 0);
    FTree = new QTreeWidget(FPanel);
    FTree->setObjectName(QStringLiteral("FoldersTree"));
    FTree->setHeaderHidden(true);
    FTree->setIndentation(23);
    // Names scroll rather than being cut short.
    FTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    FTree->setSortingEnabled(true);
    FTree->sortByColumn(0, Qt::AscendingOrder);
    FTree->viewport()->setAcceptDrops(true);
    // Mouse and drag events go to the viewport and key presses to the tree itself, so the filter
    // is needed on both.
    FTree->viewport()->installEventFilter(this);
    FTree->installEventFilter(this);
    fl->addWidget(FTree);
    // However narrow the window, the standard folders' names show whole
    // under "Foldery lokalne" (the longest: "Wysłane wiadomości (999)").
    FPanel->setMinimumWidth(
        FTree->fontMetrics().horizontalAdvance(QStringLiteral("Wysłane wiadomości (999)")) +
        2 * FTree->indentation() + 2 * FTree->frameWidth() + 12);
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this] { foldersTreeChange(); });
    // A click on the already selected item opens the editor, but only on items flagged editable,
    // which RebuildFolderTree does for user folders.
    FTree->setEditTriggers(QAbstractItemView::SelectedClicked);
    connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) { renamed(item); });
}

void TMailFolderTree::renamed(QTreeWidgetItem *item)
{
    // An in-place rename (only user folders are editable).
    const int folder = item->data(0, kIdRole).toInt();
    QString name = item->text(0).trimmed();
    // itemChanged also comes for fonts, data and other changes made by code; an unchanged text
    // means there is no rename.
    if (name == item->data(0, kShownTextRole).toString())
        return;
    // The counts shown after the name are not part of it.
    name.remove(QRegularExpression(QStringLiteral("\\s*\\(\\d+(/\\d+)?\\)$")));
    name = name.left(100);
    TZvTable &f = FDM.MailFolders;
    // A standard folder, an empty or unchanged name or a missing row saves nothing; the rebuild
    // puts the proper text back.
    if (folder < kFirstUserFolder || name.isEmpty() || !f.Locate(QStringLiteral("folder_id"), folder) ||
        f.FieldByName(QStringLiteral("folder_name")).AsString() == name) {
        // The rebuild deletes all items, including the one whose change is being reported, so it
        // waits until control is back in the event loop.
        QTimer::singleShot(0, this, &TMailFolderTree::RebuildFolderTree);
        return;
    }
    f.Edit();
    f.FieldByName(QStringLiteral("folder_name")).SetAsString(name);
    f.Post();
    QTimer::singleShot(0, this, &TMailFolderTree::RebuildFolderTree);
}

// Gives the order of two folders: ids up to 7 by number, then the folder whose text starts with
// "Spam", then the rest by name with case counting. Ids 3 and 7, "Spam" with id 12 and "Archiwum"
// with id 9 come out as 3, 7, Spam, Archiwum. The texts are the shown ones, so a count after
// "Spam" does no harm.
int TMailFolderTree::FoldersTreeCompare(int idA, const QString &textA, int idB, const QString &textB)
{
    if (textA.startsWith(QLatin1String("Spam")))
        return idB <= 7 ? 1 : -1;
    if (textB.startsWith(QLatin1String("Spam")))
        return idA <= 7 ? -1 : 1;
    if (idA <= 7 && idB <= 7)
        return idB > idA ? -1 : 1;
    if (idA <= 7)
        return -1;
    if (idB <= 7)
        return 1;
    const int c = textA.compare(textB, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Adds the unread messages of a folder and of all folders below it, following FChildren, which
// must have been filled by RebuildFolderTree. A folder with 2 unread and a child with 3 gives 5.
int TMailFolderTree::SubtreeUnreadCount(int folderId)
{
    std::set<int> seen;
    std::function<int(int)> sum = [&](int f) {
        // A folder already visited counts as 0, so parents that form a loop in the table cannot
        // cause endless recursion.
        if (!seen.insert(f).second)
            return 0;
        int n = FMail.GetUnreadCount(f);
        const auto it = FChildren.find(f);
        if (it != FChildren.end())
            for (int c : it->second)
                n += sum(c);
        return n;
    };
    return sum(folderId);
}

QTreeWidgetItem *TMailFolderTree::FolderNode(int folderId) const
{
    const auto it = FNodes.find(folderId);
    return it == FNodes.end() ? nullptr : it->second;
}

void TMailFolderTree::RebuildFolderTree()
{
    TZvTable &f = FDM.MailFolders;
    if (!f.Active())
        return;
    // The folder the table stands on is remembered, because the scan below moves the cursor to the
    // end.
    const int current = f.IsEmpty() ? 0 : f.FieldByName(QStringLiteral("folder_id")).AsInteger();
    struct Row
    {
        int id, parent, picture;
        QString name;
    };
    std::vector<Row> rows;
    FChildren.clear();
    f.DisableControls();
    for (f.First(); !f.Eof(); f.Next()) {
        Row r{f.FieldByName(QStringLiteral("folder_id")).AsInteger(),
              f.FieldByName(QStringLiteral("parent_folder")).AsInteger(),
              f.FieldByName(QStringLiteral("picture_id")).IsNull()
                  ? -1
                  : f.FieldByName(QStringLiteral("picture_id")).AsInteger(),
              f.FieldByName(QStringLiteral("folder_name")).AsString()};
        rows.push_back(r);
        // The two container folders are not entered as children, so sums never run through them.
        if (r.id != kLocalFolders && r.id != kRootFolder)
            FChildren[r.parent].push_back(r.id);
    }
    // The texts need the parent map, so they are computed in a second pass.
    std::map<int, QString> texts;
    for (const Row &r : rows) {
        QString text = r.name;
        if (countUnread()) {
            // The local folders show the total of the whole mailbox instead of a sum over their
            // children.
            const int total = r.id == kLocalFolders ? FMail.TotalUnreadCount() : SubtreeUnreadCount(r.id);
            const int own = FMail.GetUnreadCount(r.id);
            if (total > 0)
                text = r.id == kLocalFolders || own == total
                           ? QStringLiteral("%1 (%2)").arg(r.name).arg(total)
                           : QStringLiteral("%1 (%2/%3)").arg(r.name).arg(own).arg(total);
        }
        texts[r.id] = text;
    }
    // The cursor goes back to the former folder, or to the inbox if there was none, before the
    // controls follow the table again.
    f.Locate(QStringLiteral("folder_id"), current ? current : kInbox);
    f.EnableControls();

    // While the items are replaced, selection changes must not move the table or reach listeners.
    // The former value is restored at the end, so a tree that was not attached stays so.
    const bool attached = FTreeAttached;
    FTreeAttached = false;
    const QSignalBlocker block(FTree);
    FTree->clear();
    // The map is emptied with the tree, as clear() has deleted the items it points to.
    FNodes.clear();
    for (const Row &r : rows) {
        if (r.id == kRootFolder)
            continue;
        auto *item = new FolderItem;
        item->setData(0, kIdRole, r.id);
        if (r.id >= kFirstUserFolder)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setText(0, texts[r.id]);
        item->setData(0, kShownTextRole, texts[r.id]);
        const int total = r.id == kLocalFolders ? FMail.TotalUnreadCount() : SubtreeUnreadCount(r.id);
        item->setData(0, kSubtreeRole, total);
        QFont font = FTree->font();
        // Bold goes by the whole subtree, so a closed parent still shows that something below is
        // unread, even with the counts switched off.
        font.setBold(total > 0);
        item->setFont(0, font);
        FNodes[r.id] = item;
    }
    // Linking needs a second loop, since a child's row may come before its parent's.
    for (const Row &r : rows) {
        QTreeWidgetItem *item = FolderNode(r.id);
        if (!item)
            continue;
        QTreeWidgetItem *parent = r.id == kLocalFolders ? nullptr : FolderNode(r.parent);
        // Parents that do not reach the local folders hang under them.
        if (!parent && r.id != kLocalFolders)
            parent = FolderNode(kLocalFolders);
        if (parent && parent != item)
            parent->addChild(item);
        else
            FTree->addTopLevelItem(item);
    }
    FTree->sortItems(0, Qt::AscendingOrder);
    if (QTreeWidgetItem *root = FolderNode(kLocalFolders))
        root->setExpanded(true);
    if (FDM.Settings && FDM.Settings->ExpandFoldersTree)
        FTree->expandAll();
    // The signals are still blocked here, so selecting the former folder again is not reported as
    // a change.
    if (QTreeWidgetItem *item = FolderNode(current ? current : kInbox))
        FTree->setCurrentItem(item);
    FTreeAttached = attached;
}

int TMailFolderTree::CurrentFolderId() const
{
    if (QTreeWidgetItem *item = FTree->currentItem())
        return item->data(0, kIdRole).toInt();
    // With nothing selected the mail module's current folder counts, and the inbox if that is 0.
    return FMail.CurrentMailFolder ? FMail.CurrentMailFolder : kInbox;
}

void TMailFolderTree::SelectFolder(int folderId)
{
    if (!FDM.MailFolders.Active() || !FDM.MailFolders.Locate(QStringLiteral("folder_id"), folderId))
        return;
    // A folder the table knows but the tree does not yet show makes the tree rebuild itself first.
    if (!FolderNode(folderId))
        RebuildFolderTree();
    QTreeWidgetItem *item = FolderNode(folderId);
    if (!item)
        return;
    // Qt sends no change signal for the item that is already current, as after the rebuild above,
    // so the handler is called directly.
    if (FTree->currentItem() == item)
        foldersTreeChange();
    else
        FTree->setCurrentItem(item);
    FTree->viewport()->update();
    emit currentMessageChanged();
}

void TMailFolderTree::foldersTreeChange()
{
    if (!FTreeAttached || FInTreeChange)
        return;
    QTreeWidgetItem *item = FTree->currentItem();
    if (!item)
        return;
    // A listener of folderChanged may select a folder in turn; the flag stops that from entering
    // here again.
    FInTreeChange = true;
    const int folder = item->data(0, kIdRole).toInt();
    // The table moves first, so listeners already find it on the new folder.
    FDM.MailFolders.Locate(QStringLiteral("folder_id"), folder);
    emit folderChanged(folder);
    FInTreeChange = false;
}

// Climbs from `folder` through the parent_folder values and tells whether `ancestor` is met. A
// folder is not its own ancestor, which is why CanDropFolder compares the two ids itself. The
// climb ends with false at the local folders, at a missing parent, or on meeting a folder twice.
bool TMailFolderTree::IsFolderAncestor(int ancestor, int folder)
{
    std::set<int> seen;
    while (folder != kLocalFolders) {
        if (!seen.insert(folder).second)
            return false;
        const QVariant parent =
            FDM.MailFolders.Lookup(QStringLiteral("folder_id"), {folder}, QStringLiteral("parent_folder"));
        if (!parent.isValid() || parent.isNull())
            return false;
        if (parent.toInt() == ancestor)
            return true;
        folder = parent.toInt();
    }
    return false;
}

bool TMailFolderTree::CanDropFolder(int folderId, int target)
{
    // A user folder must not land in itself or in its own subtree, which would cut that branch off
    // from the tree. Standard folders may only go directly under the local folders.
    if (folderId >= kFirstUserFolder)
        return target != folderId && !IsFolderAncestor(folderId, target);
    return target == kLocalFolders;
}

bool TMailFolderTree::CanDropMessages(int target)
{
    // Messages cannot be dropped on the container, on the outbox, or on the folder they are
    // already in.
    return target != kLocalFolders && target != kOutbox && target != CurrentFolderId();
}

void TMailFolderTree::DropFolder(int folderId, int target)
{
    if (!CanDropFolder(folderId, target))
        return;
    TZvTable &f = FDM.MailFolders;
    if (!f.Locate(QStringLiteral("folder_id"), folderId))
        return;
    const QString name = f.FieldByName(QStringLiteral("folder_name")).AsString();
    if (zv::ui::question(QStringLiteral("Czy chcesz przenieść folder %1?").arg(name),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    f.Edit();
    // The old parent is written to delete_folder before the next step overwrites parent_folder.
    f.FieldByName(QStringLiteral("delete_folder"))
        .SetValue(f.FieldByName(QStringLiteral("parent_folder")).Value());
    f.FieldByName(QStringLiteral("parent_folder")).SetAsInteger(target);
    f.Post();
    RebuildFolderTree();
}

void TMailFolderTree::DropMessages(int target)
{
    if (!CanDropMessages(target))
        return;
    FMail.MoveSelectedMessages(target);
    // Moving messages changes the unread counts, so names and bold fonts are made anew.
    RebuildFolderTree();
    emit currentMessageChanged();
}

bool TMailFolderTree::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FTree && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Delete is swallowed here, so the key has no effect in the tree.
        if (key->key() == Qt::Key_Delete)
            return true;
        if (key->key() == Qt::Key_F2) {
            emit folderInfoRequested();
            return true;
        }
    }
    if (watched == FTree->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *m = static_cast<QMouseEvent *>(event);
            // A press only arms the drag and still goes on to the tree, so selecting and renaming
            // by click keep working.
            if (m->button() == Qt::LeftButton)
                FDragStart = m->position().toPoint(), FDragArmed = true;
            break;
        }
        case QEvent::MouseMove: {
            auto *m = static_cast<QMouseEvent *>(event);
            if (FDragArmed && (m->position().toPoint() - FDragStart).manhattanLength() >=
                                  QApplication::startDragDistance()) {
                // exec() below runs its own event loop until the drop, so the drag is disarmed
                // first and cannot start twice.
                FDragArmed = false;
                // The item under the point of the press is dragged, not the one the pointer has
                // reached since.
                if (QTreeWidgetItem *item = FTree->itemAt(FDragStart)) {
                    auto *drag = new QDrag(FTree);
                    auto *mime = new QMimeData;
                    mime->setData(QLatin1String(kFolderMime),
                                  QByteArray::number(item->data(0, kIdRole).toInt()));
                    drag->setMimeData(mime);
                    drag->exec(Qt::MoveAction);
                }
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            FDragArmed = false;
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *d = static_cast<QDragMoveEvent *>(event);
            QTreeWidgetItem *item = FTree->itemAt(d->position().toPoint());
            bool ok = false;
            if (item && d->mimeData()->hasFormat(QLatin1String(kFolderMime)))
                ok = CanDropFolder(d->mimeData()->data(QLatin1String(kFolderMime)).toInt(),
                                   item->data(0, kIdRole).toInt());
            else if (item && d->mimeData()->hasFormat(QLatin1String(kDroppedMessagesMime)))
                ok = CanDropMessages(item->data(0, kIdRole).toInt());
            // Entering is accepted for both known formats even over a forbidden folder, because a
            // refused enter event would bring no further move events. The moves then show for each
            // folder whether a drop is allowed.
            if (event->type() == QEvent::DragEnter &&
                (d->mimeData()->hasFormat(QLatin1String(kFolderMime)) ||
                 d->mimeData()->hasFormat(QLatin1String(kDroppedMessagesMime))))
                d->acceptProposedAction();
            else if (ok)
                d->acceptProposedAction();
            else
                d->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto *d = static_cast<QDropEvent *>(event);
            QTreeWidgetItem *item = FTree->itemAt(d->position().toPoint());
            if (!item)
                return true;
            // DropFolder and DropMessages check the target again themselves, so a forbidden one
            // changes nothing.
            const int target = item->data(0, kIdRole).toInt();
            if (d->mimeData()->hasFormat(QLatin1String(kFolderMime)))
                DropFolder(d->mimeData()->data(QLatin1String(kFolderMime)).toInt(), target);
            else if (d->mimeData()->hasFormat(QLatin1String(kDroppedMessagesMime)))
                DropMessages(target);
            d->acceptProposedAction();
            return true;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
