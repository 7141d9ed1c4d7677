#include "mail/ui/mail_folder_dialog.h"

#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"
#include "mail/ui/mail_form.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/help.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>
#include <set>

using namespace zv::mail;

namespace {

class Item : public QTreeWidgetItem
{
public:
    bool operator<(const QTreeWidgetItem &other) const override
    {
        return TMailForm::FoldersTreeCompare(data(0, Qt::UserRole).toInt(), text(0),
                                             other.data(0, Qt::UserRole).toInt(), other.text(0)) < 0;
    }
};

} // namespace

TMailFolderDlg::TMailFolderDlg(TDocDM &dm, int mode, int shownFolder, QWidget *parent)
    : QDialog(parent), FDM(dm), FMode(mode), FShownFolder(shownFolder)
{
    setObjectName(QStringLiteral("MailFolderDlg"));
    setWindowTitle(QStringLiteral("Folder pocztowy"));
    auto *layout = new QVBoxLayout(this);
    EditLabel = new QLabel(QStringLiteral("&Nazwa folderu :"), this);
    EditLabel->setObjectName(QStringLiteral("EditLabel"));
    FolderName = new QLineEdit(this);
    FolderName->setObjectName(QStringLiteral("FolderName"));
    FolderName->setMaxLength(100);
    EditLabel->setBuddy(FolderName);
    TreeLabel = new QLabel(QStringLiteral("Folder, w którym ma być umieszczony nowy folder :"), this);
    TreeLabel->setObjectName(QStringLiteral("TreeLabel"));
    FoldersTree = new QTreeWidget(this);
    FoldersTree->setObjectName(QStringLiteral("FoldersTree"));
    FoldersTree->setHeaderHidden(true);
    FoldersTree->setIndentation(23);
    FoldersTree->setMinimumHeight(217);
    layout->addWidget(EditLabel);
    layout->addWidget(FolderName);
    layout->addWidget(TreeLabel);
    layout->addWidget(FoldersTree, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setEnabled(false);
    AnulujBtn = new QPushButton(QStringLiteral("Anuluj"), this);
    AnulujBtn->setObjectName(QStringLiteral("AnulujBtn"));
    Pomoc = new QPushButton(QStringLiteral("Pomoc"), this);
    Pomoc->setObjectName(QStringLiteral("Pomoc"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(AnulujBtn);
    buttons->addWidget(Pomoc);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Pomoc, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(0); });
    connect(FolderName, &QLineEdit::textChanged, this, &TMailFolderDlg::updateOk);
    connect(FoldersTree, &QTreeWidget::currentItemChanged, this, &TMailFolderDlg::updateOk);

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
    resize(360, 340);
    updateOk();
}

void TMailFolderDlg::fillTree()
{
    FoldersTree->clear();
    std::map<int, QTreeWidgetItem *> nodes;
    std::map<int, int> parents;
    const QString sql = QStringLiteral("SELECT folder_id, parent_folder, folder_name FROM mail_folders");
    FDM.DocDB.PrepareForSql(sql);
    zv::db::Statement st(FDM.DocDB.Handle(), sql);
    while (st.Step()) {
        const int id = int(st.ColumnInt64(0));
        if (id == kRootFolder)
            continue;
        auto *item = new Item;
        item->setData(0, Qt::UserRole, id);
        item->setText(0, st.Column(2, TZvFieldKind::String).toString());
        nodes[id] = item;
        parents[id] = int(st.ColumnInt64(1));
    }
    for (auto &[id, item] : nodes) {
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
    if (!found)
        for (QTreeWidgetItemIterator it(FoldersTree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() == kLocalFolders)
                found = *it;
    FoldersTree->setCurrentItem(found);
    FoldersTree->viewport()->update();
}

int TMailFolderDlg::FolderId() const
{
    return FoldersTree->currentItem() ? FoldersTree->currentItem()->data(0, Qt::UserRole).toInt() : 0;
}

void TMailFolderDlg::updateOk()
{
    switch (FMode) {
    case NewFolder:
        OKBtn->setEnabled(!FolderName->text().isEmpty());
        break;
    case MoveMessages:
    case CopyMessages: {
        const int f = FolderId();
        OKBtn->setEnabled(f != 0 && f != kRootFolder && f != kLocalFolders && f != FShownFolder);
        break;
    }
    default:
        OKBtn->setEnabled(true);
        break;
    }
}
