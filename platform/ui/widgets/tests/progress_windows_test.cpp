/*
 * Checks the progress dialogs and the splash form, first directly and then through
 * QtUserInterface::beginProgress. Its last argument decides which window appears: false uses the
 * splash that already exists, true brings up a TProgressDlg for as long as the returned progress
 * object lives. Cancelling is cooperative: the button or Escape sets a flag, and the caller's loop
 * has to read it and stop. Tests reach inner widgets by object name, and find the windows
 * themselves through their shared Instance().
 */
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/progress_dialogs.h"
#include "platform/ui/widgets/qt_user_interface.h"
#include "platform/ui/widgets/splash_form.h"
#include "widget_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using zv::test::child;

namespace {

// A program folder whose Images hold the files given.
class ProgramFolder
{
public:
    explicit ProgramFolder(const QList<std::pair<QString, QByteArray>> &images)
    {
        QDir(FDir.path()).mkdir(QStringLiteral("Images"));
        for (const auto &[name, bytes] : images) {
            QFile f(FDir.filePath(QStringLiteral("Images/") + name));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        zv::ui::SetProgramFolderForImages(FDir.path());
    }
    // The images folder is a process-wide setting. This body runs before FDir removes the
    // directory, so the setting does not outlive the folder it names.
    ~ProgramFolder() { zv::ui::SetProgramFolderForImages(QString()); }

private:
    QTemporaryDir FDir;
};

} // namespace

TEST(ProgressDialog, AnimatesFromItsFileAndWorksWithoutIt)
{
    {
        ProgramFolder program({{QStringLiteral("progress.dat"), zv::test::tinyGif()}});
        TProgressDlg dlg;
        ASSERT_NE(dlg.Animation(), nullptr);
        dlg.show();
        EXPECT_EQ(dlg.Animation()->state(), QMovie::Running);
        dlg.hide();
        // Hiding is enough to stop the movie; the dialog need not be destroyed.
        EXPECT_EQ(dlg.Animation()->state(), QMovie::NotRunning);
    }
    // Here the file exists but is no picture. The dialog then has no animation, yet keeps its
    // title, text and button.
    ProgramFolder empty({{QStringLiteral("progress.dat"), QByteArray("not a picture")}});
    TProgressDlg dlg;
    EXPECT_EQ(dlg.Animation(), nullptr);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Zarvo Tessarium"));
    EXPECT_EQ(child<QLabel>(&dlg, "Label")->text(), QStringLiteral("Operacja w toku..."));
    EXPECT_EQ(child<QPushButton>(&dlg, "CancelBtn")->text(), QStringLiteral("Anuluj"));
}

TEST(ProgressDialog, AnulujEndsTheCallersLoopAfterTheCurrentItem)
{
    TProgressDlg dlg;
    auto *bar = child<QProgressBar>(&dlg, "ProgressBar");
    bar->setMaximum(10);
    dlg.show();
    int done = 0;
    for (int item = 0; item < 10; ++item) {
        ++done; // the work of one item
        if (item == 2)
            QTest::mouseClick(child<QPushButton>(&dlg, "CancelBtn"), Qt::LeftButton);
        // The flag is read before Step(), so the item during which the user cancelled counts as
        // done but does not move the bar: items 0, 1 and 2 run, Step() is called twice, giving
        // done 3 and value 2.
        if (dlg.Cancelled())
            break;
        QCoreApplication::processEvents();
        dlg.Step();
    }
    EXPECT_EQ(done, 3);
    EXPECT_EQ(bar->value(), 2);
    EXPECT_TRUE(dlg.isVisible()) << "the caller closes it";
}

TEST(ProgressDialog, EscapeAsksToStopWithoutClosingAndStopAnimationSetsTheFlag)
{
    TProgressDlg dlg;
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.Cancelled());
    EXPECT_TRUE(dlg.isVisible());
    // The argument becomes the new flag, so false withdraws the request that Escape made.
    dlg.StopAnimation(false);
    EXPECT_FALSE(dlg.Cancelled());
}

TEST(ProgressDialog, DestroyingADialogClearsItsSharedReference)
{
    {
        TProgressDlg dlg;
        TSearchProgressDlg search;
        EXPECT_EQ(TProgressDlg::Instance(), &dlg);
        EXPECT_EQ(TSearchProgressDlg::Instance(), &search);
        EXPECT_EQ(child<QLabel>(&search, "Label")->text(), QStringLiteral("Trwa wyszukiwanie danych..."));
    }
    // Each destructor must reset its own shared pointer, or later callers would reach a dead
    // dialog.
    EXPECT_EQ(TProgressDlg::Instance(), nullptr);
    EXPECT_EQ(TSearchProgressDlg::Instance(), nullptr);
}

TEST(SplashForm, StepsUpToTheMaximumAndNoFurther)
{
    ProgramFolder program({}); // no picture: the splash shows without it
    TSplashForm splash;
    auto *bar = child<QProgressBar>(&splash, "ProgressBar");
    EXPECT_EQ(child<QLabel>(&splash, "Status")->text(), QStringLiteral("Inicjalizacja"));
    splash.show();
    // The bar starts at 1 of 3, so two steps fill it and the third has no effect.
    splash.ShowProgress(QStringLiteral("Otwieranie bazy danych..."), 3, 1);
    EXPECT_EQ(child<QLabel>(&splash, "Status")->text(), QStringLiteral("Otwieranie bazy danych..."));
    splash.StepProgress();
    splash.StepProgress();
    EXPECT_EQ(bar->value(), 3);
    splash.StepProgress();
    EXPECT_EQ(bar->value(), 3);
    // SetStatus may move the bar backwards, here from 3 to 2, and leaves the maximum alone.
    splash.SetStatus(QStringLiteral("Weryfikacja"), 2);
    EXPECT_EQ(bar->value(), 2);
    EXPECT_EQ(bar->maximum(), 3);
}

TEST(QtUserInterfaceProgress, LongOperationsShowTheKeptSplashAndHideItAfterwards)
{
    TSplashForm splash;
    zv::ui::QtUserInterface ui;
    {
        auto progress = ui.beginProgress(QStringLiteral("Kompaktowanie"), QStringLiteral("Zarvo Tessarium"),
                                         0, 200, false);
        EXPECT_TRUE(splash.isVisible());
        progress->setPosition(100);
        // Positions are scaled to the bar, not copied: 100 in the range 0 to 200 is one half and
        // shows as 500.
        EXPECT_EQ(child<QProgressBar>(&splash, "ProgressBar")->value(), 500);
        progress->setText(QStringLiteral("Weryfikacja"));
        EXPECT_EQ(child<QLabel>(&splash, "Status")->text(), QStringLiteral("Weryfikacja"));
        EXPECT_FALSE(progress->cancelled());
    }
    EXPECT_FALSE(splash.isVisible());
    // Ending the progress hides the splash but does not destroy it, so the next long operation can
    // use it again.
    EXPECT_EQ(TSplashForm::Instance(), &splash);
}

TEST(QtUserInterfaceProgress, CancellableLoopsShowTheProgressDialogAndSeeAnuluj)
{
    zv::ui::QtUserInterface ui;
    {
        auto progress = ui.beginProgress(QString(), QStringLiteral("Kopia zapasowa"), 0, 10, true);
        TProgressDlg *dlg = TProgressDlg::Instance();
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Kopia zapasowa"));
        // An empty text passed to beginProgress leaves the dialog's default label in place.
        EXPECT_EQ(child<QLabel>(dlg, "Label")->text(), QStringLiteral("Operacja w toku..."));
        EXPECT_FALSE(progress->cancelled());
        QTest::mouseClick(child<QPushButton>(dlg, "CancelBtn"), Qt::LeftButton);
        EXPECT_TRUE(progress->cancelled());
    }
    EXPECT_EQ(TProgressDlg::Instance(), nullptr);
}
