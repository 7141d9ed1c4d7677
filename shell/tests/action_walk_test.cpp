#include "platform/ui/url_policy.h"
#include "shell/main_actions.h"
#include "shell/main_form.h"
#include "shell/tests/main_window_fixture.h"
#include "shell/tray_agent.h"
#include "testsupport/log_capture.h"
#include "testsupport/scripted_ui.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidgetAction>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace {

// Actions the walk leaves alone, and why.
const std::map<QString, const char *> &skipped()
{
    static const std::map<QString, const char *> list = {
        {QStringLiteral("CloseApp"), "ends the program"},
        {QStringLiteral("AgentLogout"), "logs out of the identity the walk runs on"},
        {QStringLiteral("IdentityItem"), "logs in to the identity again"},
        {QStringLiteral("RepairIdentity"), "logs out, repairs and logs in again"},
        {QStringLiteral("AgentSyncTime"), "asks a time server on the internet"},
        {QStringLiteral("CheckUpdate"), "asks the update server on the internet"},
    };
    return list;
}

// Addresses the program would hand to the desktop, kept here.
class KeptUrls : public zv::ui::UrlPolicy
{
public:
    KeptUrls() : FPrevious(zv::ui::setUrlPolicy(this)) {}
    ~KeptUrls() override { zv::ui::setUrlPolicy(FPrevious); }
    void OpenURL(const QString &) override {}
    void NewMessageTo(const QString &) override {}

private:
    zv::ui::UrlPolicy *FPrevious;
};

// Cancels every modal window and closes every popup menu as soon as it
// shows, for as long as it lives.
class ModalCanceller
{
public:
    ModalCanceller()
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                popup->close();
                return;
            }
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            // done() rather than reject(): a wizard's reject asks first.
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->done(QDialog::Rejected);
            else
                modal->close();
        });
        FTimer.start();
    }

private:
    QTimer FTimer;
};

QSet<QWidget *> visibleWindowSet()
{
    QSet<QWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            out.insert(w);
    return out;
}

// Every action of the main window, its tray menu and each section's view,
// triggered in a running window over a real identity with every dialog
// cancelled: none asks for a service no section offers.
class ActionWalk : public ShownMainWindow
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShownMainWindow::SetUp());
        // A printer, so that printing reaches the sections' printouts.
        if (TMainActions *actions = TMainActions::Of(*form))
            actions->Printers = [] { return QStringList{QStringLiteral("PDF")}; };
    }
    void TearDown() override
    {
        for (QWidget *w : visibleWindowSet())
            if (w != form.get())
                w->hide();
        form->ShowSection(sectSummary);
        ShownMainWindow::TearDown();
    }

    // Triggers `action` unless it is skipped or disabled; windows it left
    // open are closed again. Records what the log said of missing services.
    void walk(QAction *action, const QString &where)
    {
        const QString name = action->objectName();
        if (name.isEmpty() || action->menu() || qobject_cast<QWidgetAction *>(action) ||
            action->isSeparator())
            return;
        if (const auto skip = skipped().find(name); skip != skipped().end()) {
            skippedNames << name;
            return;
        }
        if (!action->isEnabled())
            return;
        const QSet<QWidget *> before = visibleWindowSet();
        {
            zv::test::LogCapture log;
            action->trigger();
            QCoreApplication::processEvents();
            for (const QString &m : log.Messages())
                if (m.contains(QStringLiteral("not available")) ||
                    m.contains(QStringLiteral("no section offers")))
                    missing << where + QLatin1Char('/') + name + QStringLiteral(": ") + m;
        }
        ++triggered;
        for (QWidget *w : visibleWindowSet())
            if (!before.contains(w) && w != form.get()) {
                w->close();
                if (w->isVisible())
                    w->hide();
            }
    }

    zv::test::ScriptedUi ui;
    KeptUrls urls;
    QStringList missing, skippedNames;
    int triggered = 0;
};

TEST_F(ActionWalk, EveryActionReachesAnOwner)
{
    ModalCanceller cancel;
    ASSERT_TRUE(form->ShowSection(sectSummary));
    QList<QAction *> mainActions = form->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    if (TTrayAgent *tray = form->TrayAgent())
        mainActions += tray->findChildren<QAction *>();
    for (QAction *a : mainActions) {
        walk(a, QStringLiteral("main"));
        form->ShowSection(sectSummary);
    }
    for (int s = sectSummary; s <= sectSMS; ++s) {
        ASSERT_TRUE(form->ShowSection(s)) << s;
        QWidget *view = form->SectionView(TZarvoSection(s));
        ASSERT_NE(view, nullptr) << s;
        QList<QPointer<QAction>> actions;
        for (QAction *a : view->findChildren<QAction *>())
            actions << a;
        for (const QPointer<QAction> &a : std::as_const(actions)) {
            // Showing the section again keeps the walk in its view.
            if (form->CurrentSection() != s) {
                ASSERT_TRUE(form->ShowSection(s)) << s;
            }
            if (a)
                walk(a, QString::number(s));
        }
    }
    EXPECT_GT(triggered, 0);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
    for (const QString &name : std::as_const(skippedNames))
        std::cout << "skipped " << name.toStdString() << ": " << skipped().at(name) << '\n';
}

} // namespace
