#include "calendar/ui/alarm_checker.h"
#include "calendar/ui/repeat_action_dlg.h"
#include "platform/db/dataset.h"
#include "platform/db/sql_statement.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/widgets/password_dialog.h"
#include "platform/ui/widgets/tool_bar_pictures.h"
#include "platform/ui/widgets/window_title_fit.h"
#include "services/sections/section_view.h"
#include "shell/main_actions.h"
#include "shell/main_form.h"
#include "shell/section_switcher.h"
#include "shell/tests/main_window_fixture.h"
#include "shell/tests/text_fit.h"
#include "shell/tray_agent.h"
#include "testsupport/log_capture.h"
#include "testsupport/qt_wait.h"
#include "testsupport/scripted_ui.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidgetAction>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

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
    // `inspect` sees each modal window before it is cancelled.
    explicit ModalCanceller(std::function<void(QWidget &)> inspect = {})
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [inspect] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                popup->close();
                return;
            }
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (inspect)
                inspect(*modal);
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

// How many handlers an action's trigger reaches beyond the menus, menu bars,
// tool buttons and groups that show it (each of those listens to every
// action it holds).
struct ReceiverCount : QObject
{
    static int ownHandlers(const QAction *action)
    {
        int count = (action->*(&ReceiverCount::receivers))(SIGNAL(triggered(bool))) +
                    (action->*(&ReceiverCount::receivers))(SIGNAL(toggled(bool)));
        for (QObject *shown : action->associatedObjects())
            if (qobject_cast<QMenu *>(shown) || qobject_cast<QMenuBar *>(shown) ||
                qobject_cast<QToolButton *>(shown))
                --count;
        if (QActionGroup *group = action->actionGroup()) {
            --count;
            count += (group->*(&ReceiverCount::receivers))(SIGNAL(triggered(QAction *)));
        }
        return count;
    }
};

// The items of a menu and its submenus.
void collectItems(QMenu *menu, QList<QAction *> &into)
{
    for (QAction *a : menu->actions()) {
        if (a->menu())
            collectItems(a->menu(), into);
        else if (!a->isSeparator())
            into << a;
    }
}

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
        // The program's pictures and title fitting, as start-up installs them.
        zv::ui::UseProgramIconTheme(zv::test::programDir());
        zv::ui::KeepWindowTitlesWhole(*QCoreApplication::instance());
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

    // Shows the section and makes the window the active one, as a user
    // pressing keys in it has it.
    void showActive(int section)
    {
        ASSERT_TRUE(form->ShowSection(section)) << section;
        form->activateWindow();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(zv::test::waitForWindowActive(form.get()));
        ASSERT_TRUE(
            zv::test::waitFor([this] { return QGuiApplication::focusWindow() == form->windowHandle(); }));
    }
    void closeNewWindows(const QSet<QWidget *> &before)
    {
        for (QWidget *w : visibleWindowSet())
            if (!before.contains(w) && w != form.get()) {
                w->close();
                if (w->isVisible())
                    w->hide();
            }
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
        // A text field's own clear button ("_q_" names are Qt's) and
        // pictures work inside it.
        const QList<QObject *> shownOn = action->associatedObjects();
        const bool inTextField = std::any_of(shownOn.begin(), shownOn.end(), [](QObject *o) {
            return qobject_cast<QLineEdit *>(o) != nullptr;
        });
        if (!action->isCheckable() && !inTextField && !name.startsWith(QLatin1String("_q_")) &&
            ReceiverCount::ownHandlers(action) <= 0)
            idle << where + QLatin1Char('/') + name;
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
        if (inspectWindow)
            for (QWidget *w : visibleWindowSet())
                if (!before.contains(w) && w != form.get())
                    inspectWindow(*w);
        closeNewWindows(before);
    }

    // One row of each kind that makes a list or window show its texts: two
    // notes and people, a group with both, a safe entry, a message asking
    // for a read receipt, and a reminder of each kind due now.
    void addRowsThatFillTheWindows()
    {
        TZvDatabase &db = dm->DocDB;
        db.Execute(QStringLiteral("INSERT INTO groups (group_name) VALUES ('Rodzina')"));
        const qint64 group = db.LastIdentity();
        struct Person
        {
            QString name, firm, phone, mail;
        };
        const Person people[] = {
            {QStringLiteral("Aleksandra Wiśniewska-Kowalczyk"),
             QStringLiteral("Przedsiębiorstwo Handlowo-Usługowe „Wiśniewscy”"),
             QStringLiteral("+48 22 628 10 00"), QStringLiteral("aleksandra.wisniewska@example.pl")},
            {QStringLiteral("Bartłomiej Zieliński"), QString(), QString(), QStringLiteral("a@example.pl")}};
        for (const Person &p : people) {
            db.Execute(QStringLiteral(
                           "INSERT INTO notes (note, note_date) VALUES (?, datetime('now', 'localtime'))"),
                       {p.name});
            db.Execute(
                QStringLiteral("INSERT INTO address_book (display_name, search_name, firm) VALUES (?, ?, ?)"),
                {p.name, p.name, p.firm});
            const qint64 person = db.LastIdentity();
            db.Execute(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) "
                                      "VALUES (?, 'P', 3, ?)"),
                       {person, p.mail});
            db.Execute(QStringLiteral("UPDATE address_book SET default_e_mail_id = ? WHERE address_id = ?"),
                       {db.LastIdentity(), person});
            if (!p.phone.isEmpty()) {
                db.Execute(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) "
                                          "VALUES (?, 'P', 5, ?)"),
                           {person, p.phone});
                db.Execute(
                    QStringLiteral("UPDATE address_book SET default_phone_id = ? WHERE address_id = ?"),
                    {db.LastIdentity(), person});
            }
            db.Execute(QStringLiteral("INSERT INTO group_addresses (group_id, address_id) VALUES (?, ?)"),
                       {group, person});
        }
        if (!dm->Safe.Active())
            dm->Safe.Open();
        dm->Safe.Insert();
        dm->Safe.FieldByName(QStringLiteral("title")).SetAsString(QStringLiteral("Bank internetowy"));
        dm->Safe.FieldByName(QStringLiteral("id")).SetAsString(QStringLiteral("jan.kowalski"));
        dm->Safe.FieldByName(QStringLiteral("location"))
            .SetAsString(QStringLiteral("https://bank.example.pl"));
        dm->Safe.Post();
        db.Execute(
            QStringLiteral("INSERT INTO mail_messages (folder_id, state, \"from\", recipients, subject, "
                           "headers, receipt_recipient, body, body_format, sent_date, received_date) "
                           "VALUES (3, 'R', ?, ?, ?, ?, ?, ?, 'P', ?, ?)"),
            {QStringLiteral("Anna <anna@example.pl>"), QStringLiteral("jan@example.pl"),
             QStringLiteral("Potwierdź, proszę"), QStringLiteral("From: anna@example.pl\r\n"),
             QStringLiteral("anna@example.pl"), QStringLiteral("Treść"),
             zv::db::dateTimeToText(QDateTime::currentDateTime()),
             zv::db::dateTimeToText(QDateTime::currentDateTime())});
        // With an attachment, so the message window shows its list.
        const qint64 message = db.LastIdentity();
        db.Execute(QStringLiteral("UPDATE mail_messages SET attachments = 1 WHERE mail_msg_id = ?"),
                   {message});
        db.Execute(QStringLiteral("INSERT INTO message_parts (mail_msg_id, kind, file_name, file_size) "
                                  "VALUES (?, 'A', ?, 48213)"),
                   {message, QStringLiteral("Sprawozdanie finansowe 2026.pdf")});
        ASSERT_TRUE(QDir().mkpath(dm->AttachmentsFolder()));
        QFile part(dm->AttachmentsFolder() + QString::number(db.LastIdentity()) + QStringLiteral(".dat"));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("%PDF-1.4\n");
        dm->Settings->SendReadReceipt = 1;
        const QString due = zv::db::dateTimeToText(QDateTime::currentDateTime().addSecs(-60));
        db.Execute(
            QStringLiteral("INSERT INTO appointments (subject, place, appointm_date, duration, alarm_on, "
                           "alarm, alarm_date, alarm_action) VALUES (?, ?, ?, '01:00:00', 1, 'D', ?, 'W')"),
            {QStringLiteral("Spotkanie z doradcą podatkowym w sprawie zeznania rocznego"),
             QStringLiteral("Biuro"), due, due});
        db.Execute(QStringLiteral("INSERT INTO tasks (subject, state, priority, end_date, alarm_on, alarm, "
                                  "alarm_date, alarm_action) VALUES (?, 0, 1, ?, 1, 'D', ?, 'W')"),
                   {QStringLiteral("Wysłać zeznanie roczne do urzędu skarbowego"), due, due});
        db.InvalidateDataSets();
        // No reminder run during the walk: its windows are checked after it.
        dm->Settings->CheckAlarm = false;
    }
    static QWidget *shownWindow(const QString &name)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() &&
                (w->objectName() == name || QLatin1String(w->metaObject()->className()) == name))
                return w;
        return nullptr;
    }

    zv::test::ScriptedUi ui;
    KeptUrls urls;
    QStringList missing, idle, skippedNames;
    // Sees each window an action left open before it is closed.
    std::function<void(QWidget &)> inspectWindow;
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
        QWidget *view = form->Sections().SectionView(TZarvoSection(s));
        ASSERT_NE(view, nullptr) << s;
        QList<QPointer<QAction>> actions;
        for (QAction *a : view->findChildren<QAction *>())
            actions << a;
        for (const QPointer<QAction> &a : std::as_const(actions)) {
            // Showing the section again keeps the walk in its view.
            if (form->Sections().Current() != s) {
                ASSERT_TRUE(form->ShowSection(s)) << s;
            }
            if (a)
                walk(a, QString::number(s));
        }
    }
    EXPECT_GT(triggered, 0);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
    // An enabled command that reaches no handler does nothing at all.
    EXPECT_TRUE(idle.isEmpty()) << "enabled without a handler:\n"
                                << idle.join(QLatin1Char('\n')).toStdString();
    for (const QString &name : std::as_const(skippedNames))
        std::cout << "skipped " << name.toStdString() << ": " << skipped().at(name) << '\n';
}

// Every window the actions open (each modal one as it shows, before it is
// cancelled) and every section's view at its default size: every caption
// fits its widget, and every tool-bar button has its picture.
TEST_F(ActionWalk, EveryTextFitsAndEveryToolButtonHasAPicture)
{
    ASSERT_NO_FATAL_FAILURE(addRowsThatFillTheWindows());
    QStringList clipped;
    QSet<QString> seen, windows;
    const auto inspect = [&](QWidget &w) {
        windows.insert(QString::fromLatin1(w.metaObject()->className()));
        for (const QString &line : zv::test::clippedTexts(w))
            if (!seen.contains(line)) {
                seen.insert(line);
                clipped << line;
            }
    };
    inspectWindow = inspect;
    ModalCanceller cancel(inspect);
    for (int s = sectSummary; s <= sectSMS; ++s) {
        ASSERT_TRUE(form->ShowSection(s)) << s;
        QCoreApplication::processEvents();
        inspect(*form);
    }
    for (int s = sectSummary; s <= sectSMS; ++s) {
        ASSERT_TRUE(form->ShowSection(s)) << s;
        QList<QPointer<QAction>> actions;
        for (QAction *a : form->Sections().SectionView(TZarvoSection(s))->findChildren<QAction *>())
            actions << a;
        for (const QPointer<QAction> &a : std::as_const(actions)) {
            if (form->Sections().Current() != s) {
                ASSERT_TRUE(form->ShowSection(s)) << s;
            }
            if (a)
                walk(a, QString::number(s));
        }
    }
    for (QAction *a : form->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)) {
        walk(a, QStringLiteral("main"));
        form->ShowSection(sectSummary);
    }
    // The message window, on the Inbox's message with its attachment.
    {
        ASSERT_TRUE(form->ShowSection(sectMail));
        QAction *open =
            form->Sections().SectionView(sectMail)->findChild<QAction *>(QStringLiteral("OpenMsg"));
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(zv::test::waitFor([&] {
            form->UpdateActionStates();
            return open->isEnabled();
        }));
        open->trigger();
        QWidget *viewer = nullptr;
        ASSERT_TRUE(
            zv::test::waitFor([&] { return (viewer = shownWindow(QStringLiteral("TMsgViewForm"))); }));
        ASSERT_TRUE(zv::test::waitForWindowExposed(viewer));
        auto *attachments = viewer->findChild<QAbstractItemView *>(QStringLiteral("AttachmentsList"));
        ASSERT_NE(attachments, nullptr);
        ASSERT_TRUE(zv::test::waitFor(
            [&] { return attachments->isVisible() && attachments->model()->rowCount() == 1; }));
        inspect(*viewer);
        viewer->close();
    }
    // Windows no command of a fresh identity opens.
    const auto inspectShown = [&](QWidget &w) {
        w.show();
        ASSERT_TRUE(zv::test::waitForWindowExposed(&w));
        inspect(w);
    };
    {
        TPasswordForm password(form.get());
        password.setWindowTitle(TPasswordDialog::DefaultDialogCaption());
        inspectShown(password);
    }
    for (const bool appointment : {false, true})
        for (const bool remove : {false, true}) {
            TRepeatActionDlg question(form.get());
            question.IsAppointment = appointment;
            question.IsDelete = remove;
            inspectShown(question);
        }
    // The reminders of the rows due now, one window after the other (checked
    // only now, so that no run starts during the walk).
    dm->Settings->CheckAlarm = true;
    if (TAlarmDM *run = TAlarmDM::Instance())
        run->Abort();
    for (const char *name : {"AppointmAlarmDlg", "TasksAlarmDlg"}) {
        QWidget *reminder = nullptr;
        // A check waits while the document is busy (a transaction).
        ASSERT_TRUE(zv::test::waitFor([&] {
            reminder = shownWindow(QLatin1String(name));
            if (!reminder && !TAlarmDM::Instance())
                form->TimersHost().StartAlarms();
            return reminder != nullptr;
        })) << name
            << (TAlarmDM::Instance() ? " (a run is under way)" : "");
        inspect(*reminder);
        reminder->close();
    }
    // A message waiting in the Outbox, sent to a server that never answers:
    // the dispatcher shows its task until stopped.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    dm->DocDB.Execute(
        QStringLiteral("INSERT INTO accounts (account_name, from_address, host_out, port_out, "
                       "timeout_out, host_in, port_in) VALUES (?, ?, '127.0.0.1', ?, 60, '', 0)"),
        {QStringLiteral("Konto domowe Jana"), QStringLiteral("jan@example.pl"), silent.serverPort()});
    dm->DocDB.Execute(
        QStringLiteral("INSERT INTO mail_messages (folder_id, state, account_id, \"from\", "
                       "recipients, subject, body, body_format) VALUES (5, 'Q', ?, ?, ?, ?, ?, 'P')"),
        {dm->DocDB.LastIdentity(), QStringLiteral("jan@example.pl"), QStringLiteral("anna@example.pl"),
         QStringLiteral("Zaproszenie"), QStringLiteral("Treść")});
    dm->DocDB.InvalidateDataSets();
    dm->Settings->SendRecvStatus = true;
    QAction *send = form->findChild<QAction *>(QStringLiteral("SendAllMsg"));
    ASSERT_NE(send, nullptr);
    form->UpdateActionStates();
    send->trigger();
    QTreeWidget *tasks = nullptr;
    ASSERT_TRUE(zv::test::waitFor(
        [&] {
            QWidget *dispatcher = shownWindow(QStringLiteral("TSendRecvDlg"));
            tasks = dispatcher ? dispatcher->findChild<QTreeWidget *>(QStringLiteral("TaskList")) : nullptr;
            return tasks && tasks->topLevelItemCount() > 0 && !tasks->topLevelItem(0)->text(2).isEmpty();
        },
        20000));
    inspect(*tasks->window());
    tasks->window()->findChild<QPushButton *>(QStringLiteral("StopBtn"))->click();
    ASSERT_TRUE(zv::test::waitFor([&] { return !form->MailTransferBusy(); }, 30000));
    // The message window was among them, with its attachment list.
    EXPECT_TRUE(windows.contains(QStringLiteral("TMsgViewForm")));
    EXPECT_TRUE(clipped.isEmpty()) << clipped.size() << " cut texts:\n"
                                   << clipped.join(QLatin1Char('\n')).toStdString();
}

// Every key a menu shows beside an enabled item runs that item, in every
// section: a key two actions claim at once runs neither.
TEST_F(ActionWalk, EveryShortcutShownInAMenuRunsItsItem)
{
    ModalCanceller cancel;
    QStringList dead;
    int pressed = 0;
    for (int s = sectSummary; s <= sectSMS; ++s) {
        ASSERT_NO_FATAL_FAILURE(showActive(s));
        QList<QPointer<QAction>> items;
        for (QAction *top : form->menuBar()->actions())
            if (top->menu() && top->isVisible()) {
                QList<QAction *> found;
                collectItems(top->menu(), found);
                for (QAction *a : found)
                    items << a;
            }
        for (const QPointer<QAction> &a : std::as_const(items)) {
            // A dialog the last key opened may have taken the focus window.
            ASSERT_NO_FATAL_FAILURE(showActive(s));
            // F1 belongs to the help windows' own test.
            if (!a || a->shortcut().isEmpty() || !a->isEnabled() || !a->isVisible() ||
                skipped().count(a->objectName()) || a->shortcut() == QKeySequence(Qt::Key_F1))
                continue;
            const QSet<QWidget *> before = visibleWindowSet();
            const QKeySequence key = a->shortcut();
            // Items sharing a key: the one that comes first takes it.
            std::vector<std::unique_ptr<QSignalSpy>> spies;
            for (const QPointer<QAction> &other : std::as_const(items))
                if (other && other->shortcut() == key)
                    spies.push_back(std::make_unique<QSignalSpy>(other.data(), &QAction::triggered));
            // Keys pressed in the list, not in a text field that takes
            // them itself (Ctrl+A, Ctrl+U).
            const auto takesText = [](QWidget *w) {
                return qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) ||
                       qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w);
            };
            QWidget *target = QApplication::focusWidget();
            if (!target || takesText(target)) {
                QWidget *list = nullptr;
                for (QAbstractItemView *view :
                     form->Sections().SectionView(TZarvoSection(s))->findChildren<QAbstractItemView *>())
                    if (view->isVisible() && !list)
                        list = view;
                for (QWidget *w : form->findChildren<QWidget *>())
                    if (!list && w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && !takesText(w))
                        list = w;
                if (list)
                    list->setFocus();
                QCoreApplication::processEvents();
            }
            target = QApplication::focusWidget();
            if (!target || target->window() != form.get())
                target = form.get();
            // A key the focused widget uses itself is that widget's.
            QKeyEvent own(QEvent::ShortcutOverride, key[0].key(), key[0].keyboardModifiers());
            own.ignore();
            QCoreApplication::sendEvent(target, &own);
            if (own.isAccepted())
                continue;
            QTest::keySequence(target, key);
            QCoreApplication::processEvents();
            ++pressed;
            if (std::all_of(spies.begin(), spies.end(), [](const auto &spy) { return spy->isEmpty(); })) {
                // The other live commands with that key, which take it away.
                QStringList rivals;
                for (QAction *other : form->findChildren<QAction *>())
                    if (other != a && other->shortcut() == key && other->isEnabled())
                        for (QObject *shownOn : other->associatedObjects())
                            if (auto *w = qobject_cast<QWidget *>(shownOn); w && w->isVisible()) {
                                rivals << other->objectName() + QLatin1Char('@') + w->objectName();
                                break;
                            }
                dead << QStringLiteral("%1/%2 (%3): %4 %5")
                            .arg(s)
                            .arg(a ? a->objectName() : QString(), a ? a->text() : QString(),
                                 key.toString(QKeySequence::PortableText), rivals.join(QLatin1Char(' ')));
            }
            closeNewWindows(before);
        }
    }
    EXPECT_GT(pressed, 0);
    EXPECT_TRUE(dead.isEmpty()) << "keys that ran nothing:\n" << dead.join(QLatin1Char('\n')).toStdString();
}

// The first/previous/next/last actions follow the current row of the view in
// front, however it moved: with one row there is nowhere to go.
TEST_F(ActionWalk, NavigationFollowsTheCurrentRow)
{
    for (const char *name : {"a", "b", "c"}) {
        dm->DocDB.Execute(
            QStringLiteral("INSERT INTO notes (note, note_date) VALUES (?, datetime('now', 'localtime'))"),
            {QLatin1String(name)});
        dm->DocDB.Execute(QStringLiteral("INSERT INTO address_book (display_name) VALUES (?)"),
                          {QStringLiteral("Osoba ") + QLatin1String(name)});
    }
    const auto states = [this] {
        return QString::fromLatin1("%1%2%3%4")
            .arg(int(FormPart(*form, QStringLiteral("DataSetFirst"))->isEnabled()))
            .arg(int(FormPart(*form, QStringLiteral("DataSetPrior"))->isEnabled()))
            .arg(int(FormPart(*form, QStringLiteral("DataSetNext"))->isEnabled()))
            .arg(int(FormPart(*form, QStringLiteral("DataSetLast"))->isEnabled()));
    };
    for (int s : {int(sectAddress), int(sectNotes)}) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(form->ShowSection(s));
        auto *view = dynamic_cast<TSectionView *>(form->Sections().SectionView(TZarvoSection(s)));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->MainDataSource(), nullptr);
        TZvDataSet *ds = view->MainDataSource()->DataSet();
        ASSERT_NE(ds, nullptr);
        ds->Refresh();
        ZV_TRY_COMPARE(ds->RecordCount(), 3);
        ds->First();
        ZV_TRY_COMPARE(states(), QStringLiteral("0011"));
        FormPart(*form, QStringLiteral("DataSetNext"))->trigger();
        EXPECT_EQ(ds->RecNo(), 2);
        ZV_TRY_COMPARE(states(), QStringLiteral("1111"));
        ds->Last(); // as a click on the last row
        ZV_TRY_COMPARE(states(), QStringLiteral("1100"));
        FormPart(*form, QStringLiteral("DataSetFirst"))->trigger();
        EXPECT_EQ(ds->RecNo(), 1);
        ZV_TRY_COMPARE(states(), QStringLiteral("0011"));
    }
    dm->DocDB.Execute(QStringLiteral("DELETE FROM notes WHERE note <> 'a'"));
    TZvDataSet *notes =
        dynamic_cast<TSectionView *>(form->Sections().SectionView(sectNotes))->MainDataSource()->DataSet();
    notes->Refresh();
    ZV_TRY_COMPARE(states(), QStringLiteral("0000"));
}

} // namespace
