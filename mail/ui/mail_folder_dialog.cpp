/*
 * Shows the mail folders as a tree and lets the user pick one, for a new folder's parent, as the
 * target of a move or copy, or freely. The constructor fits the texts to the mode, fillTree builds
 * the tree from the folder rows, and updateOk decides after each change of name or selection
 * whether OK may be pressed. The caller can preset the folder with SelectFolder and reads the
 * answer from FolderId, which is 0 when nothing is current.
 */
#include "mail/ui/mail_folder_dialog.h"

#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"
#include "mail/core/folder_queries.h"
#include "mail/ui/mail_folder_tree.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/skin_images.h"

#include <map>
#include <set>

using namespace zv::mail;

namespace {

// A tree item that sorts by the same folder order as the main folder tree, so both show the
// folders alike. The folder id must be in the user role of column 0 before sorting.
class Item : public QTreeWidgetItem
{
public:
    bool operator<(const QTreeWidgetItem &other) const override
    {
        return TMailFolderTree::FoldersTreeCompare(data(0, Qt::UserRole).toInt(), text(0),
                                                   other.data(0, Qt::UserRole).toInt(), other.text(0)) < 0;
    }
};

} // namespace

TMailFolderDlg::TMailFolderDlg(TDocDM &dm, int mode, int shownFolder, QWidget *parent)
    : QDialog(parent), FDM(dm), FMode(mode), FShownFolder(shownFolder)
{
    setupUi(this);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Pomoc, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(0); });
    connect(FolderName, &QLineEdit::textChanged, this, &TMailFolderDlg::updateOk);
    // The connections are made before the tree is filled, so selection changes from then on reach
    // updateOk.
    connect(FoldersTree, &QTreeWidget::currentItemChanged, this, &TMailFolderDlg::updateOk);

    // The name field is there only for a new folder; in the other modes just the tree and its
    // heading remain.
    if (mode != NewFolder) {
        EditLabel->hide();
        FolderName->hide();
        TreeLabel->setText(
            mode == MoveMessages   ? QStringLiteral("Przenieś zaznaczone wiadomości do folderu :")
            : mode == CopyMessages ? QStringLiteral("Kopiuj zaznaczone wiadomości do folderu :")
                                   : QStringLiteral("Wybierz folder :"));
    } else {
        FolderName->setFocus();
    }
    fillTree();
    // Sets the state of OK for the start, as no signal need have come by now.
    updateOk();
}

void TMailFolderDlg::fillTree()
{
    FoldersTree->clear();
    // The items are all created first and linked in a second loop, because a row can come before
    // the row of its parent.
    std::map<int, QTreeWidgetItem *> nodes;
    std::map<int, int> parents;
    FPictures.clear();
    for (const TMailFolderRow &row : ReadMailFolderRows(FDM.DocDB)) {
        const int id = row.Id;
        if (id == kRootFolder)
            continue;
        auto *item = new Item;
        item->setData(0, Qt::UserRole, id);
        item->setText(0, row.Name);
        nodes[id] = item;
        parents[id] = row.Parent;
        // The picture must be stored before the image index is asked for, since
        // FoldersTreeGetImageIndex reads it from this map.
        if (row.Picture)
            FPictures[id] = *row.Picture;
        const int index = FoldersTreeGetImageIndex(id);
        const QPixmap picture =
            index < 0 ? QPixmap() : zv::ui::skinImage(QStringLiteral("MailFolders"), index);
        if (!picture.isNull()) {
            // The selected folder keeps its own picture.
            QIcon icon(picture);
            icon.addPixmap(picture, QIcon::Selected);
            item->setIcon(0, icon);
        }
    }
    for (auto &[id, item] : nodes) {
        // The local folders are the top of the tree whatever parent their row names. A folder
        // whose parent is unknown or is itself goes under them.
        const auto parent = id == kLocalFolders ? nodes.end() : nodes.find(parents[id]);
        if (parent != nodes.end() && parent->second != item)
            parent->second->addChild(item);
        else if (id == kLocalFolders)
            FoldersTree->addTopLevelItem(item);
        else if (nodes.count(kLocalFolders))
            nodes[kLocalFolders]->addChild(item);
    }
    FoldersTree->sortItems(0, Qt::AscendingOrder);
    FoldersTree->expandAll();
}

void TMailFolderDlg::SelectFolder(int folderId)
{
    QTreeWidgetItem *found = nullptr;
    for (QTreeWidgetItemIterator it(FoldersTree); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == folderId)
            found = *it;
        else if (!found && (*it)->data(0, Qt::UserRole).toInt() == kLocalFolders && folderId == kLocalFolders)
            found = *it;
    }
    // An unknown folder falls back to the local folders; if even these are missing, nothing is
    // selected.
    if (!found)
        for (QTreeWidgetItemIterator it(FoldersTree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() == kLocalFolders)
                found = *it;
    FoldersTree->setCurrentItem(found);
    FoldersTree->viewport()->update();
}

int TMailFolderDlg::FoldersTreeGetImageIndex(int folderId) const
{
    // The spam folder is tested first, so its picture wins over one stored in its own row.
    if (folderId == DocMail(FDM).SpamFolderId)
        return 9;
    const auto it = FPictures.find(folderId);
    return it == FPictures.end() ? -1 : it->second;
}

int TMailFolderDlg::FolderId() const
{
    return FoldersTree->currentItem() ? FoldersTree->currentItem()->data(0, Qt::UserRole).toInt() : 0;
}

void TMailFolderDlg::updateOk()
{
    switch (FMode) {
    case NewFolder:
        // Only the name is required; with no parent selected FolderId gives 0.
        OKBtn->setEnabled(!FolderName->text().isEmpty());
        break;
    case MoveMessages:
    case CopyMessages: {
        const int f = FolderId();
        // Messages can go neither to the two container folders nor to the folder they are shown
        // in. With folder 12 shown, selecting 12 keeps OK disabled. FolderId's 0 for "none" is
        // refused too.
        OKBtn->setEnabled(f != 0 && f != kRootFolder && f != kLocalFolders && f != FShownFolder);
        break;
    }
    default:
        OKBtn->setEnabled(true);
        break;
    }
}
