#include "platform/ui/widgets/splash_form.h"

#include "testsupport/qt_wait.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A main window that counts its paints.
class CountingWindow : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// A long operation's steps paint the splash and the window behind it a frame
// at a time, not once a step; the last step still reaches the screen.
TEST(SplashForm, ManyQuickStepsPaintAFewFramesAndEndOnTheLastStep)
{
    CountingWindow window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(&window));
    TSplashForm splash;
    splash.SetMainWindow(&window);
    splash.show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(&splash));
    constexpr int kSteps = 300;
    splash.ShowProgress(QStringLiteral("Kompaktowanie bazy danych"), kSteps, 0);
    window.paints = 0;
    for (int i = 0; i < kSteps; ++i) {
        // As the operations report their position: the same text each time.
        if (i % 2)
            splash.StepProgress();
        else
            splash.ShowProgress(QStringLiteral("Kompaktowanie bazy danych"), kSteps, i + 1);
        QCoreApplication::processEvents();
    }
    EXPECT_LT(window.paints, kSteps / 10);
    ASSERT_TRUE(splash.findChild<QProgressBar *>());
    EXPECT_EQ(splash.findChild<QProgressBar *>()->value(), kSteps);
    // A new stage is shown at once.
    window.paints = 0;
    splash.ShowProgress(QStringLiteral("Otwieranie bazy danych..."), 10, 0);
    EXPECT_EQ(window.paints, 1);
}

} // namespace
