/*
 * Tests the About box by building it over a throwaway program folder and then reading and clicking
 * its widgets. Each test writes the ini file, and the picture if wanted, before it makes the box,
 * so the box finds them in place. Widgets are looked up by object name, and a lambda that records
 * addresses stands in for the opener, so a click leaves a list to compare.
 */
#include "shell/about_box.h"

#include "foundation/program_ini.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A program folder of the test's own, with or without a home address and
// the About picture.
class AboutBox : public testing::Test
{
protected:
    void SetUp() override
    {
        // The program folder is shared by the whole process, so the old value is kept for TearDown
        // to put back. QTemporaryDir gives its path without a closing slash, hence the added one.
        previous = GetProgramFolder();
        SetProgramFolder(program.path() + QLatin1Char('/'));
    }
    // Runs before the fixture's members are destroyed, so the setting is restored while the
    // temporary folder still exists.
    void TearDown() override { SetProgramFolder(previous); }
    void writeIni(const QByteArray &text)
    {
        QFile f(program.filePath(QStringLiteral("Zarvo.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void writeLogo()
    {
        // QImage::save does not create missing folders, so this must come first.
        QDir(program.path()).mkpath(QStringLiteral("Images"));
        QImage logo(50, 20, QImage::Format_RGB32);
        logo.fill(Qt::blue);
        ASSERT_TRUE(logo.save(program.filePath(QStringLiteral("Images/zarvo_tessarium_about.png"))));
    }
    // Type and object name must both match, or the result is null.
    template <typename T> static T *find(QWidget &box, const char *name)
    {
        return box.findChild<T *>(QLatin1String(name));
    }

    QTemporaryDir program;
    QString previous;
};

} // namespace

TEST_F(AboutBox, ShowsNameVersionPagesAndOpensTheHomePage)
{
    writeIni("[Service]\nHome=https://zarvo.example/\n");
    writeLogo();
    QWidget owner;
    TAboutBox box(&owner);
    QStringList opened;
    box.OpenURL = [&](const QString &url) { opened << url; };
    // Unlike exec(), show() returns at once, which lets the test go on to click.
    box.show();

    EXPECT_EQ(box.windowTitle(), QStringLiteral("Informacja"));
    EXPECT_EQ(find<QLabel>(box, "Version")->text(), QStringLiteral("Zarvo Tessarium ver. 3.20.0"));
    EXPECT_EQ(find<QLabel>(box, "Logo")->pixmap().size(), QSize(50, 20));
    auto *pager = find<QTabWidget>(box, "OfficePager");
    ASSERT_EQ(pager->count(), 2);
    EXPECT_EQ(pager->tabText(0), QStringLiteral("Prawa autorskie"));
    EXPECT_EQ(pager->tabText(1), QStringLiteral("Licencje dodatkowe"));
    auto *license = find<QPlainTextEdit>(box, "License");
    EXPECT_TRUE(license->isReadOnly());
    EXPECT_EQ(license->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(license->toPlainText().contains(QStringLiteral("Tango")));
    EXPECT_TRUE(license->toPlainText().contains(QStringLiteral("Adwaita (GNOME Project)")));
    auto *close = find<QPushButton>(box, "CloseBtn");
    EXPECT_EQ(close->text(), QStringLiteral("Zamknij"));
    EXPECT_TRUE(close->isDefault());

    auto *home = find<QLabel>(box, "HomeAddress");
    EXPECT_EQ(home->text(), QStringLiteral("https://zarvo.example/"));
    EXPECT_EQ(home->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://zarvo.example/")});

    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutBox, WorksWithoutHomeAddressPictureOrOwner)
{
    // The ini file exists but has no Home entry, and no picture is written.
    writeIni("[Service]\nBugCenter=x@y\n");
    TAboutBox box;
    QStringList opened;
    box.OpenURL = [&](const QString &url) { opened << url; };
    box.show();
    EXPECT_TRUE(box.isWindow());
    EXPECT_TRUE(find<QLabel>(box, "Logo")->pixmap().isNull());
    auto *home = find<QLabel>(box, "HomeAddress");
    EXPECT_TRUE(home->text().isEmpty());
    QTest::mouseClick(home, Qt::LeftButton);
    // Even a call with an empty address would add an entry, so this proves the click opened
    // nothing.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(find<QLabel>(box, "Version")->text(), QStringLiteral("Zarvo Tessarium ver. 3.20.0"));
}
