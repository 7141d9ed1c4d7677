/*
 * Checks the dialog for choosing a skin against a temporary program folder. SetUp() builds the
 * skin folders, then gives the dialog the folder and the names found by ListSkins(). The tests
 * move the selection in the list and watch three results: SelectedSkin(), the preview label, and
 * what the Apply, OK and Cancel buttons do.
 */
#include "platform/ui/widgets/skin_choice_dialog.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A program folder with the skins "Alpha" (no preview), "Broken" (no
// Skin.ini), "Crayon" (a preview) and "Delta" (an unreadable preview).
class SkinChoice : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"Alpha", "Broken", "Crayon", "Delta"})
            ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("Skins/") + QLatin1String(name)));
        // "Broken" is left out on purpose: its folder exists, but without Skin.ini it must not be
        // listed.
        for (const char *name : {"Alpha", "Crayon", "Delta"})
            touch(QStringLiteral("Skins/%1/Skin.ini").arg(QLatin1String(name)), "[Size]\n");
        QImage preview(40, 30, QImage::Format_RGB32);
        preview.fill(Qt::darkGreen);
        ASSERT_TRUE(preview.save(program.filePath(QStringLiteral("Skins/Crayon/preview.png"))));
        touch(QStringLiteral("Skins/Delta/preview.png"), "not a picture");

        dialog.SetProgramFolder(program.path());
        dialog.SetSkins(TSelectSkinDlg::ListSkins(program.path()));
    }
    void touch(const QString &relative, const QByteArray &bytes)
    {
        QFile f(program.filePath(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    template <typename T> T *find(const char *name) { return dialog.findChild<T *>(QLatin1String(name)); }
    // The name must be in the list, since first() needs at least one match.
    void select(const QString &name)
    {
        auto *list = find<QListWidget>("SkinList");
        list->setCurrentItem(list->findItems(name, Qt::MatchExactly).first());
    }

    // Declared before the dialog, so the folder is removed only after the dialog has been
    // destroyed.
    QTemporaryDir program;
    TSelectSkinDlg dialog;
};

} // namespace

TEST_F(SkinChoice, ListsOnlyFoldersWithASkinDescription)
{
    EXPECT_EQ(TSelectSkinDlg::ListSkins(program.path()),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("Crayon"), QStringLiteral("Delta")}));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Motywy"));
    EXPECT_EQ(find<QPushButton>("OKBtn")->text(), QStringLiteral("OK"));
    EXPECT_TRUE(find<QPushButton>("OKBtn")->isDefault());
    EXPECT_EQ(find<QPushButton>("CancelBtn")->text(), QStringLiteral("Anuluj"));
    EXPECT_EQ(find<QPushButton>("ApplyBtn")->text(), QStringLiteral("Zastosuj"));
}

TEST_F(SkinChoice, ShowsTheCurrentSkinAndHidesAPreviewThatCannotBeRead)
{
    dialog.SetCurrentSkin(QStringLiteral("Crayon"));
    dialog.show();
    auto *preview = find<QLabel>("Preview");
    EXPECT_EQ(dialog.SelectedSkin(), QStringLiteral("Crayon"));
    EXPECT_TRUE(preview->isVisible());
    // The picture is shown at its own 40 by 30 pixels, not scaled to the label.
    EXPECT_EQ(preview->pixmap().size(), QSize(40, 30));
    // Alpha has no preview file and Delta has one that is no image. Both must hide the label, or
    // Crayon's picture would stay beside another skin's name.
    for (const char *name : {"Alpha", "Delta"}) {
        select(QLatin1String(name));
        EXPECT_FALSE(preview->isVisible()) << name;
    }
    // Going back to Crayon proves that hiding is not permanent.
    select(QStringLiteral("Crayon"));
    EXPECT_TRUE(preview->isVisible());
}

TEST_F(SkinChoice, UnknownCurrentSkinSelectsNothing)
{
    // "Comic" is not among the listed skins, so no row is selected, not even the first. Apply then
    // has no name to send and emits nothing.
    dialog.SetCurrentSkin(QStringLiteral("Comic"));
    dialog.show();
    EXPECT_TRUE(dialog.SelectedSkin().isEmpty());
    EXPECT_FALSE(find<QLabel>("Preview")->isVisible());
    QSignalSpy applied(&dialog, &TSelectSkinDlg::applyRequested);
    QTest::mouseClick(find<QPushButton>("ApplyBtn"), Qt::LeftButton);
    EXPECT_EQ(applied.count(), 0);
}

TEST_F(SkinChoice, ApplyKeepsTheDialogOpenAndOkClosesWithTheChoice)
{
    dialog.SetCurrentSkin(QStringLiteral("Crayon"));
    dialog.show();
    // The choice is moved away from the current skin, so the name in the signal can only come from
    // the list selection.
    select(QStringLiteral("Alpha"));
    QSignalSpy applied(&dialog, &TSelectSkinDlg::applyRequested);
    QTest::mouseClick(find<QPushButton>("ApplyBtn"), Qt::LeftButton);
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(applied.at(0).at(0).toString(), QStringLiteral("Alpha"));
    EXPECT_TRUE(dialog.isVisible());

    QTest::mouseClick(find<QPushButton>("OKBtn"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.SelectedSkin(), QStringLiteral("Alpha"));

    // OK closed the dialog, so it is shown again before Cancel is tried; the result must change
    // from Accepted to Rejected.
    dialog.show();
    QTest::mouseClick(find<QPushButton>("CancelBtn"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
