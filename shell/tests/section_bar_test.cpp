#include "shell/section_bar.h"
#include "testsupport/qt_wait.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// In a window as low as 800x600 each of the ten section buttons keeps the
// height its picture and caption need, none covering the next; in a tall
// one they are the large buttons.
TEST(SectionBar, EveryButtonShowsItsCaptionWholeInALowWindow)
{
    for (const int height : {480, 800}) {
        SCOPED_TRACE(height);
        TZvSectionBar bar;
        for (const char *name : {"Podsumowanie", "Poczta", "Kalendarz", "Zadania", "Rocznice", "Adresy",
                                 "Grupy", "Notatki", "Sejf", "SMS"})
            bar.AddButton(QLatin1String(name), QLatin1String(name), QIcon(), {});
        bar.resize(110, height);
        bar.show();
        ASSERT_TRUE(zv::test::waitForWindowExposed(&bar));
        int bottom = 0;
        for (int i = 0; i < bar.ButtonCount(); ++i) {
            const QToolButton *b = bar.Button(i);
            EXPECT_GE(b->height(), b->sizeHint().height()) << b->text().toStdString();
            EXPECT_GE(b->y(), bottom) << b->text().toStdString();
            bottom = b->geometry().bottom() + 1;
        }
        EXPECT_LE(bottom, height);
        EXPECT_EQ(bar.Button(0)->toolButtonStyle(),
                  height >= 800 ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    }
}

} // namespace
