/*
 * Tests the folder tree dialog in its four modes: the labels, when OK can be pressed, the pictures
 * and the order of folders. The fixture adds folders by SQL and finds their tree items by the
 * folder id kept in the item's data. Folders have to be added before the dialog is built, as each
 * test here does, for the dialog to list them. The picture test replaces the skin's pictures with
 * colours that carry the index.
 */
#include "mail/core/doc_mail.h"
#include "mail/ui/mail_folder_dialog.h"
#include "mail/ui/tests/mail_ui_identity.h"
#include "platform/ui/widgets/skin_images.h"

#include <QImage>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace {

using namespace zv::mail;

class MailFolderDlgTest : public zv::test::MailUiIdentityTest
{
protected:
    // Inserts a folder, under the local folders unless told otherwise, and returns its id. An
    // empty QVariant as the picture is stored as NULL, meaning a folder without one.
    int addFolder(const QString &name, const QVariant &picture, int parent = kLocalFolders)
    {
        dm->DocDB.Execute(
            QStringLiteral("INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) "
                           "VALUES ('L', ?, ?, ?)"),
            {name, parent, picture});
        return int(dm->DocDB.LastIdentity());
    }
    // Walks the whole tree, nested folders included, and returns nullptr when the id isn't there;
    // a caller asserts on that before using the item.
    static QTreeWidgetItem *node(TMailFolderDlg &dlg, int folderId)
    {
        for (QTreeWidgetItemIterator it(dlg.FoldersTree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() == folderId)
                return *it;
        return nullptr;
    }
};

TEST_F(MailFolderDlgTest, EachModeLabelsTheTreeAndGuardsOk)
{
    // OK is judged with the local folders selected. A new folder may go there but has no name yet,
    // moved or copied messages can't go there, and a plain choice is fine at once.
    const struct
    {
        int mode;
        const char *label;
        bool nameShown, okAtOnce;
    } cases[] = {
        {TMailFolderDlg::NewFolder, "Folder, w którym ma być umieszczony nowy folder :", true, false},
        {TMailFolderDlg::MoveMessages, "Przenieś zaznaczone wiadomości do folderu :", false, false},
        {TMailFolderDlg::CopyMessages, "Kopiuj zaznaczone wiadomości do folderu :", false, false},
        {TMailFolderDlg::ChooseFolder, "Wybierz folder :", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        TMailFolderDlg dlg(*dm, c.mode, kInbox);
        dlg.SelectFolder(kLocalFolders);
        EXPECT_EQ(dlg.TreeLabel->text(), QString::fromUtf8(c.label));
        // The dialog is never shown, so isVisible() would be false for everything; isVisibleTo()
        // tells what would be seen if it were.
        EXPECT_EQ(dlg.FolderName->isVisibleTo(&dlg), c.nameShown);
        EXPECT_EQ(dlg.EditLabel->isVisibleTo(&dlg), c.nameShown);
        EXPECT_EQ(dlg.OKBtn->isEnabled(), c.okAtOnce);
    }
    // The copy target follows the same rule as the move target.
    TMailFolderDlg copy(*dm, TMailFolderDlg::CopyMessages, kInbox);
    // The Inbox is refused because the messages come from it, and the local folders because they
    // hold no messages; the Trash is a real target.
    for (const auto &[target, ok] :
         {std::pair{kInbox, false}, std::pair{kLocalFolders, false}, std::pair{kTrash, true}}) {
        copy.SelectFolder(target);
        EXPECT_EQ(copy.OKBtn->isEnabled(), ok) << target;
    }
}

TEST_F(MailFolderDlgTest, FoldersShowTheirPicturesAndTheSpamFolderPictureNine)
{
    // Each picture is filled with a colour that tells its number.
    zv::ui::setSkinImageSource([](const QString &list, int index) {
        QPixmap p(16, 16);
        p.fill(list == QLatin1String("MailFolders") ? QColor(0, index, 0) : QColor(Qt::white));
        return p;
    });
    // The guard empties the picture source even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { zv::ui::setSkinImageSource({}); });
    const int spam = addFolder(QStringLiteral("Spam"), 6);
    const int plain = addFolder(QStringLiteral("Faktury"), 11);
    const int bare = addFolder(QStringLiteral("Bez obrazka"), QVariant());
    // The folder is stored with picture 6, but being the spam folder it has to show 9. The id must
    // be set before the dialog is built.
    DocMail(*dm).SpamFolderId = spam;
    TMailFolderDlg dlg(*dm, TMailFolderDlg::ChooseFolder);
    const struct
    {
        int folder, picture;
    } cases[] = {{spam, 9}, {plain, 11}, {bare, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(dlg.FoldersTreeGetImageIndex(c.folder), c.picture);
        QTreeWidgetItem *item = node(dlg, c.folder);
        ASSERT_NE(item, nullptr);
        const QIcon icon = item->icon(0);
        EXPECT_EQ(icon.isNull(), c.picture < 0);
        if (!icon.isNull()) {
            EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8).green(), c.picture);
        }
    }
}

TEST_F(MailFolderDlgTest, SiblingsSortStandardThenSpamThenByCharacterCode)
{
    // The lower-case name is added first, so order by id would put it ahead. By character code "A"
    // (65) comes before "a" (97), which is the order expected.
    const int lower = addFolder(QStringLiteral("alpha"), 6);
    const int upper = addFolder(QStringLiteral("Alpha"), 6);
    const int spam = addFolder(QStringLiteral("Spam"), 6);
    const int child = addFolder(QStringLiteral("Zzz"), 6, upper);
    TMailFolderDlg dlg(*dm, TMailFolderDlg::NewFolder);
    QTreeWidgetItem *local = node(dlg, kLocalFolders);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(dlg.FoldersTree->topLevelItemCount(), 1);
    std::vector<int> order;
    for (int i = 0; i < local->childCount(); ++i)
        order.push_back(local->child(i)->data(0, Qt::UserRole).toInt());
    // The three folders added here sit at the end, and end() - 3 below is valid only with at least
    // three entries.
    ASSERT_GE(order.size(), 3u);
    // Standard folders in id order, then "Spam", then "Alpha" before "alpha".
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end() - 3));
    EXPECT_EQ(std::vector<int>(order.end() - 3, order.end()), (std::vector<int>{spam, upper, lower}));
    // The nested folder hangs under its own parent and so isn't among the siblings counted above.
    EXPECT_EQ(node(dlg, child)->parent(), node(dlg, upper));
}

} // namespace
