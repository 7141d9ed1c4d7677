#include "shell/help_window.h"

#include "platform/ui/widgets/help.h"
#include "services/html/html_viewer.h"
#include "shell/main_actions.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/scripted_ui.h"

#include <QAction>
#include <QFile>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace zv::shell;

namespace {

class HelpTest : public MainWindowFixture
{
protected:
    THelpWindow *helpWindow() const
    {
        return form->findChild<THelpWindow *>(QStringLiteral("HelpWindow"), Qt::FindDirectChildrenOnly);
    }

    zv::test::ScriptedUi ui;
};

} // namespace

// Every topic a window of the program opens has a page of its own, with a title.
TEST_F(HelpTest, EveryTopicTheWindowsUseHasAPage)
{
    for (int topic : {0, 1, 9, 15, 18, 44, 48, 49, 57, 82, 87, 88, 97, 98, 99, 104, 114, 150}) {
        SCOPED_TRACE(topic);
        const QString file = HelpPageFile(topic);
        ASSERT_FALSE(file.isEmpty());
        QFile page(file);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        EXPECT_TRUE(html.contains(QStringLiteral("<title>"))) << file.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("lang=\"pl\""))) << file.toStdString();
    }
}

TEST_F(HelpTest, ContentsAndATopicOpenInTheProgramsOwnViewer)
{
    form->Help->trigger();
    THelpWindow *window = helpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Viewer()->documentTitle(), QStringLiteral("Spis treści"));
    EXPECT_TRUE(window->Viewer()->toPlainText().contains(QStringLiteral("Poczta")));

    // A window's topic reuses the same help window.
    zv::ui::ShowHelpTopic(44);
    EXPECT_EQ(helpWindow(), window);
    EXPECT_EQ(window->Viewer()->documentTitle(), QStringLiteral("Notatki"));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Notatki")));
    // A link to another page shows it in the same window under its title.
    emit window->Viewer()->anchorClicked(QUrl::fromLocalFile(HelpPageFile(9)));
    QTRY_COMPARE(window->Viewer()->documentTitle(), QStringLiteral("Poczta"));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Poczta")));
    EXPECT_TRUE(ui->records().isEmpty());
}

TEST_F(HelpTest, ATopicWithoutAPageSaysSo)
{
    zv::ui::ShowHelpTopic(7777);
    EXPECT_EQ(helpWindow(), nullptr);
    ASSERT_EQ(ui->messages().size(), 1);
    EXPECT_TRUE(ui->messages().first().startsWith(QStringLiteral("Pomoc dla tego okna nie jest dostępna")))
        << ui->messages().first().toStdString();
}

// The installation leaves the service addresses empty: their items are off
// rather than opening an empty address.
TEST_F(HelpTest, ServiceLinksWithoutAnAddressAreDisabled)
{
    TMainActions *actions = TMainActions::Of(*form);
    ASSERT_NE(actions, nullptr);
    EXPECT_FALSE(actions->FAQ->isEnabled());
    EXPECT_FALSE(actions->ZarvoWebPage->isEnabled());
    actions->FAQ->trigger();
    EXPECT_TRUE(ui->records().isEmpty());
}
