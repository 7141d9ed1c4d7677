/*
 * Tests the backup dialog against a small identity folder with known file sizes. The fixture
 * writes the files, and each test builds its own dialog on them, then drives it through its
 * controls. Where a dialog runs modally, the steps are registered with whenModal before exec or
 * the click that opens it, because that call does not return until the dialog closes.
 */
#include "datastore/ui/create_backup_dialog.h"

#include "foundation/text_utils.h"
#include "testsupport/modal_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "datastore/tests/test_helpers.h"

#include <gtest/gtest.h>

using zv::test::whenModal;

namespace {

// Both signs are required: bold alone or red alone does not count as a warning.
bool shownAsWarning(const QLabel *label)
{
    return label->font().bold() && label->palette().color(QPalette::WindowText) == QColor(Qt::red);
}

// The database files add up to 3000 + 134 = 3134 bytes and the attachments to 2000 + 48 = 2048.
// The file in the "old" subfolder is large, so counting it by mistake would show at once.
class CreateBackupDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a folder.
        ASSERT_TRUE(dir.isValid());
        identity = dir.filePath(QStringLiteral("Jan/"));
        zv::test::writeFile(identity + QStringLiteral("tables.db"), QByteArray(3000, 'x'));
        zv::test::writeFile(identity + QStringLiteral("zarvo_db.dat"), QByteArray(134, 'x'));
        zv::test::writeFile(identity + QStringLiteral("Attachments/1.dat"), QByteArray(2000, 'x'));
        zv::test::writeFile(identity + QStringLiteral("Attachments/2.dat"), QByteArray(48, 'x'));
        zv::test::writeFile(identity + QStringLiteral("Attachments/old/3.dat"), QByteArray(99999, 'x'));
    }

    QTemporaryDir dir;
    QString identity;
};

TEST_F(CreateBackupDialog, ShowsTheSizesAgainstTheFreeSpace)
{
    TCreateBackupDlg dlg(identity);
    EXPECT_EQ(dlg.DatabaseSize(), 3134);
    EXPECT_EQ(dlg.AttachmentsSize(), 2048);

    // Without a name nothing can be written: OK is off and no space is free.
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    EXPECT_EQ(dlg.FreeSpace->text(), QStringLiteral("0 MB"));
    EXPECT_TRUE(shownAsWarning(dlg.FreeSpace));
    EXPECT_TRUE(shownAsWarning(dlg.FreeSpaceLabel));
    EXPECT_EQ(dlg.TotalSize->text(), FormatByteSize(3134 + 2048));

    // The folder "kopie" does not exist yet; the free space is still expected to be that of the
    // volume holding the temporary folder.
    const QString target = dir.filePath(QStringLiteral("kopie/Jan(2026-12-14).zip"));
    dlg.FileName->setText(target);
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    const qint64 free = QStorageInfo(dir.path()).bytesAvailable();
    // Other programs may write to the volume between the two readings, so they may differ by up to
    // 64 MB.
    EXPECT_NEAR(double(dlg.FreeBytes()), double(free), 64.0 * 1024 * 1024);
    EXPECT_FALSE(shownAsWarning(dlg.FreeSpace));

    // Switching the attachments off takes 2048 from the total of 5182 and leaves 3134.
    zv::test::clickIndicator(dlg.Attachments);
    EXPECT_EQ(dlg.TotalToWrite(), 3134);
    EXPECT_EQ(dlg.TotalSize->text(), FormatByteSize(3134));

    // Emptied by keystrokes, as a user would do it, to see that typing updates the dialog just as
    // setText does.
    QTest::keyClick(dlg.FileName, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(dlg.FileName, Qt::Key_Delete);
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    EXPECT_EQ(dlg.FreeSpace->text(), QStringLiteral("0 MB"));
}

// A drive letter, a network share and a relative path have no known free space here, yet OK stays
// enabled: a name is enough for that.
TEST_F(CreateBackupDialog, NamesThatAreNoPlaceOnThisSystemShowNoFreeSpace)
{
    TCreateBackupDlg dlg(identity);
    for (const QString &name :
         {QStringLiteral("c:\\kopie\\jan.zip"), QStringLiteral("\\\\serwer\\kopie\\jan.zip"),
          QStringLiteral("kopie/jan.zip")}) {
        dlg.FileName->setText(name);
        EXPECT_EQ(dlg.FreeSpace->text(), QStringLiteral("0 MB")) << name.toStdString();
        EXPECT_EQ(dlg.FreeBytes(), 0);
        EXPECT_TRUE(dlg.OKBtn->isEnabled());
    }
}

// The extensions bak and zip are kept in whatever case they were typed; others are replaced, and a
// missing one is added. Just the part after the last dot of the file name counts, so
// "jan.kopia.tar" becomes "jan.kopia.zip" and the dot in the folder "k.d" is left alone.
TEST_F(CreateBackupDialog, OKFixesTheExtension)
{
    const struct
    {
        QString typed;
        QString accepted;
    } cases[] = {
        {QStringLiteral("/k/jan.Bak"), QStringLiteral("/k/jan.Bak")},
        {QStringLiteral("/k/jan.ZIP"), QStringLiteral("/k/jan.ZIP")},
        {QStringLiteral("/k/jan.7z"), QStringLiteral("/k/jan.zip")},
        {QStringLiteral("/k/jan"), QStringLiteral("/k/jan.zip")},
        {QStringLiteral("/k.d/jan"), QStringLiteral("/k.d/jan.zip")},
        {QStringLiteral("/k/jan.kopia.tar"), QStringLiteral("/k/jan.kopia.zip")},
    };
    for (const auto &c : cases) {
        TCreateBackupDlg dlg(identity);
        dlg.FileName->setText(c.typed);
        whenModal<TCreateBackupDlg>(
            [](TCreateBackupDlg &shown) { QTest::mouseClick(shown.OKBtn, Qt::LeftButton); });
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
        EXPECT_EQ(dlg.FileName->text(), c.accepted);
        EXPECT_TRUE(dlg.Compression->isChecked());
    }
}

TEST_F(CreateBackupDialog, BrowsingCreatesTheFolderAndTakesTheChosenName)
{
    TCreateBackupDlg dlg(identity);
    const QString folder = dir.filePath(QStringLiteral("nowe/kopie"));
    dlg.FileName->setText(folder + QStringLiteral("/Jan.zip"));
    // The test reaches into the browser's widgets, which works with Qt's own dialog but not with a
    // native one.
    dlg.BrowseDlg->setOption(QFileDialog::DontUseNativeDialog);
    whenModal<QFileDialog>([folder](QFileDialog &browser) {
        EXPECT_EQ(browser.windowTitle(), QStringLiteral("Utwórz kopię zapasową"));
        EXPECT_EQ(browser.selectedNameFilter(), QStringLiteral("Pliki kopii zapasowej (*.zip)"));
        // The browser already stands in the folder typed before, though nothing in the test
        // created it.
        EXPECT_EQ(QDir(browser.directory()).absolutePath(), QDir(folder).absolutePath());
        browser.selectFile(folder + QStringLiteral("/inna.7z"));
        static_cast<QDialog &>(browser).accept(); // QFileDialog hides it
    });
    QTest::mouseClick(dlg.BrowseBtn, Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // A name chosen in the browser gets the same extension rule as a typed one: "inna.7z" comes
    // back as "inna.zip".
    EXPECT_EQ(dlg.FileName->text(), folder + QStringLiteral("/inna.zip"));
}

} // namespace
