#include "shell/help_window.h"

#include "calendar/ui/repeat_action_dlg.h"
#include "contacts/ui/address_wizard_dlg.h"
#include "datastore/ui/change_password_dialog.h"
#include "exchange/imp_exp_dm.h"
#include "exchange/ui/import_wizard_dlg.h"
#include "platform/ui/widgets/help.h"
#include "printing/report.h"
#include "printing/ui/print_preview_dlg.h"
#include "services/html/html_viewer.h"
#include "shell/categories_dialog.h"
#include "shell/main_actions.h"
#include "shell/options/options_dlg.h"
#include "shell/options/show_options.h"
#include "shell/section_switcher.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"
#include "testsupport/scripted_ui.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace zv::shell;

namespace {

// The window the program's help opens in, shown, under `owner`.
THelpWindow *shownHelp(QWidget &owner)
{
    auto *help = owner.findChild<THelpWindow *>(QStringLiteral("HelpWindow"), Qt::FindDirectChildrenOnly);
    return help && help->isVisible() ? help : nullptr;
}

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
    // The windows' own topics, then the settings dialog's pages.
    const QList<int> topics = {
        0,  1,  7,  9,  10, 15, 17, 18,  20,  21,  31,  32,  35,  38,  44,  48,  49,  53,  56,  57,  60, 65,
        82, 87, 88, 89, 97, 98, 99, 101, 102, 103, 104, 114, 122, 123, 150, 67,  68,  69,  70,  71,  72, 73,
        74, 75, 76, 77, 78, 79, 80, 81,  91,  116, 117, 119, 120, 124, 125, 126, 127, 128, 134, 135, 145};
    for (int topic : topics) {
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
    FormPart(*form, QStringLiteral("Help"))->trigger();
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
    ZV_TRY_COMPARE(window->Viewer()->documentTitle(), QStringLiteral("Poczta"));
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

// The contents open again after the help window was closed.
TEST_F(HelpTest, TheContentsOpenAgainAfterTheHelpWindowWasClosed)
{
    form->show();
    FormPart(*form, QStringLiteral("Help"))->trigger();
    THelpWindow *window = helpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    FormPart(*form, QStringLiteral("Help"))->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Viewer()->documentTitle(), QStringLiteral("Spis treści"));
    // Whole on the screen.
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->geometry()))
        << window->geometry().height();
}

namespace {

class HelpKeyTest : public MainWindowOverIdentity
{
protected:
    HelpKeyTest() { asProgram = true; }
    zv::test::ScriptedUi ui;
};

} // namespace

// F1 in the main window opens the page of the section in front (the main
// window's contents item and a section's own help item both had F1, and the
// key did nothing).
TEST_F(HelpKeyTest, F1OpensThePageOfTheSectionInFront)
{
    openIdentity();
    form->show();
    ASSERT_TRUE(zv::test::waitForWindowActive(form.get()));
    for (const auto &[section, title] : {std::pair{sectNotes, QStringLiteral("Notatki")},
                                         std::pair{sectCalendar, QStringLiteral("Kalendarz")}}) {
        ASSERT_TRUE(form->ShowSection(section));
        QWidget *view = form->Sections().SectionView(section);
        ASSERT_NE(view, nullptr);
        QWidget *focus = nullptr;
        for (QWidget *w : view->findChildren<QWidget *>())
            if (!focus && w->isVisible() && (w->focusPolicy() & Qt::TabFocus))
                focus = w;
        ASSERT_NE(focus, nullptr);
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_F1);
        THelpWindow *help = shownHelp(*form);
        ASSERT_NE(help, nullptr) << title.toStdString();
        EXPECT_EQ(help->Viewer()->documentTitle(), title);
        help->close();
    }
    // Outside the view (the section bar, the tool bar): the same page.
    QTest::keyClick(form.get(), Qt::Key_F1);
    ASSERT_NE(shownHelp(*form), nullptr);
    EXPECT_EQ(shownHelp(*form)->Viewer()->documentTitle(), QStringLiteral("Kalendarz"));
    EXPECT_TRUE(ui->messages().isEmpty());
}

// Help asked from a modal dialog, by its button or by F1, opens in front of
// that dialog, as its window, rather than behind it under the main window.
TEST_F(HelpKeyTest, HelpFromADialogBelongsToTheDialog)
{
    form->show();
    QDialog dialog(form.get());
    auto *button = new QPushButton(QStringLiteral("Pomoc"), &dialog);
    button->setObjectName(QStringLiteral("HelpBtn"));
    QObject::connect(button, &QPushButton::clicked, button, [] { zv::ui::ShowHelpTopic(49); });
    dialog.open();
    ASSERT_TRUE(zv::test::waitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_F1);
    THelpWindow *help = shownHelp(dialog);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->Viewer()->documentTitle(), QStringLiteral("Zmiana hasła"));
    EXPECT_EQ(help->windowHandle()->transientParent(), dialog.windowHandle());
    EXPECT_EQ(shownHelp(*form), nullptr);
    help->close();
    button->click();
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(ui->messages().isEmpty());
}

// Esc closes the help window as it closes a dialog.
TEST_F(HelpTest, EscClosesTheHelpWindow)
{
    form->show();
    FormPart(*form, QStringLiteral("Help"))->trigger();
    THelpWindow *window = helpWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    QTest::keyClick(window->Viewer(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// Each window's "Pomoc" (or F1 where it has none) opens the page about that
// window: the address wizard shares its topic number with the mail
// accounts, and the preview and the import wizard had no topic at all.
TEST_F(HelpKeyTest, WindowsOpenThePageAboutThem)
{
    openIdentity();
    form->show();
    zv::print::TReport report;
    TImpExpDM impExp(*dm);
    struct Case
    {
        const char *Name;
        std::function<QDialog *()> Make;
        bool ByButton;
        QString Title;
    };
    const Case cases[] = {
        {"address wizard", [&] { return new TAddressWizardDlg(*dm, form.get()); }, true,
         QStringLiteral("Adresy")},
        {"print preview", [&] { return new TPrintPreviewDlg(report, form.get()); }, false,
         QStringLiteral("Drukowanie")},
        {"import wizard", [&] { return new TImportWizardDlg(impExp, {}, form.get()); }, false,
         QStringLiteral("Import i eksport")},
        {"category", [&] { return new TCategoryEditDlg(nullptr, form.get()); }, true,
         QStringLiteral("Bramka SMS i kategorie")},
        {"series question",
         [&] {
             auto *d = new TRepeatActionDlg(form.get());
             d->IsAppointment = true;
             return d;
         },
         true, QStringLiteral("Kalendarz")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<QDialog> dialog(c.Make());
        dialog->open();
        ASSERT_TRUE(zv::test::waitForWindowActive(dialog.get()));
        if (c.ByButton) {
            auto *button = dialog->findChild<QPushButton *>(QStringLiteral("HelpBtn"));
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isEnabled());
            button->click();
        } else {
            QWidget *focus = dialog->focusWidget() ? dialog->focusWidget() : dialog.get();
            QTest::keyClick(focus, Qt::Key_F1);
        }
        THelpWindow *help = shownHelp(*dialog);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->Viewer()->documentTitle(), c.Title);
        dialog->close();
    }
    EXPECT_TRUE(ui->messages().isEmpty());
}

// The names a page sets in bold are what its window shows: the settings'
// page named pages the tree does not have, the password's a field it lacks.
TEST_F(HelpKeyTest, PagesNameWhatTheirWindowsShow)
{
    openIdentity();
    const auto check = [](int topic, QWidget &window) {
        QFile page(HelpPageFile(topic));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QStringList shown;
        for (const QLabel *l : window.findChildren<QLabel *>())
            shown << l->text().remove(u'&');
        for (const QAbstractButton *b : window.findChildren<QAbstractButton *>())
            shown << b->text().remove(u'&');
        for (const QTreeWidget *tree : window.findChildren<QTreeWidget *>())
            for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it)
                shown << (*it)->text(0);
        const QRegularExpression bold(QStringLiteral("<b>([^<]+)</b>"));
        int names = 0;
        for (auto it = bold.globalMatch(html); it.hasNext(); ++names) {
            const QString name = it.next().captured(1);
            EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                    [&](const QString &text) { return text.startsWith(name); }))
                << topic << ": " << name.toStdString();
        }
        EXPECT_GT(names, 0) << topic;
    };
    TChangePswdDlg password(form.get());
    check(49, password);
    bool shown = false;
    zv::test::whenModal<TOptionsDlg>([&](TOptionsDlg &dlg) {
        shown = true;
        check(67, dlg);
        dlg.CancelBtn->click();
    });
    ShowOptions(form->OptionsHost(), nullptr, 0);
    EXPECT_TRUE(shown);
}
