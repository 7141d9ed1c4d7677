/*
 * Opens Qt's own file dialog on a directory with one 68-byte file and compares the size and date
 * it lists with Polish formatting. The default locale is switched before the dialog is made and
 * put back when the test ends.
 */
#include "platform/ui/widgets/file_dialog_locale.h"
#include "testsupport/qt_wait.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Qt's file dialog lists sizes and dates in the program's locale, not in the
// system's ("68 bytes", "17 Dec 2026 08:15:20" under C.UTF-8).
TEST(FileDialogLocale, SizesAndDatesAreInTheDefaultLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    // The guard also runs when an ASSERT leaves the test early, so later tests keep their locale.
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    zv::ui::KeepFileDialogsInDefaultLocale(*qApp);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("notatka.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(68, 'x'));
    file.close();

    QFileDialog dialog(nullptr, QStringLiteral("Otwórz"), dir.path());
    // A native dialog would have no Qt tree view to look into.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    QModelIndex row;
    // The file model reads the directory in the background, so the row turns up after a while.
    ZV_TRY_VERIFY((row = view->model()->index(0, 0, view->rootIndex())).isValid());
    ASSERT_EQ(row.data().toString(), QStringLiteral("notatka.txt"));
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    // Column 1 holds the size and column 3 the modification date.
    EXPECT_EQ(row.siblingAtColumn(1).data().toString(), polish.formattedDataSize(68));
    const QString date = row.siblingAtColumn(3).data().toString();
    EXPECT_EQ(date, polish.toString(QFileInfo(file).lastModified(), QLocale::ShortFormat));
    EXPECT_FALSE(date.contains(QLocale::c().monthName(QDate::currentDate().month(), QLocale::ShortFormat)))
        << date.toStdString();
    // The columns hold their texts whole ("791…KiB" was cut).
    for (const int column : {0, 1, 3}) {
        const int text = view->fontMetrics().horizontalAdvance(row.siblingAtColumn(column).data().toString());
        // The name column also has to fit the file's icon.
        ZV_TRY_VERIFY(view->columnWidth(column) > text + (column == 0 ? view->iconSize().width() : 0));
    }
}

} // namespace
