#include "calendar/ui/calendar_section.h"

#include "calendar/calendar_services.h"
#include "calendar/ui/alarm_checker.h"
#include "calendar/ui/annivers_entry.h"
#include "calendar/ui/annivers_form.h"
#include "calendar/ui/calendar_entry_dialog.h"
#include "calendar/ui/calendar_form.h"
#include "calendar/ui/notes_form.h"
#include "calendar/ui/safe_form.h"
#include "calendar/ui/tasks_form.h"
#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "platform/ui/widgets/boolean_store.h"
#include "services/sections/form_section_view.h"
#include "services/sections/section_host.h"

#include <QAction>
#include <QPointer>
#include <QTimer>

void InstallCalendarSection(TZvSectionHost &host)
{
    InstallCalendarServices();
    host.RegisterAlarmCheck([&host] { StartAlarmRun(*DocDM(), host); });
    CalendarServices().AnniversaryEditor = [](TDocDM &dm, TZvDataSet &annivers, bool isNew, bool personFixed,
                                              QWidget *owner) {
        return ExecuteAnniversaryEntry(dm, annivers, isNew, personFixed, owner);
    };
    host.RegisterSectionView(sectAnnivers, [&host](QWidget *parent) -> QWidget * {
        return new TAnniversSectionView(*DocDM(), host, parent);
    });
    host.RegisterSectionView(sectCalendar, [&host](QWidget *parent) -> QWidget * {
        return new TCalendarSectionView(*DocDM(), host, parent);
    });
    host.RegisterSectionView(sectTasks, [&host](QWidget *parent) -> QWidget * {
        return new TTasksSectionView(*DocDM(), host, parent);
    });
    host.RegisterSectionView(sectNotes, [](QWidget *parent) -> QWidget * {
        TDocDM &dm = *DocDM();
        auto *view = new TFormSectionView(parent, dm.DataSource(QStringLiteral("SelNotes")));
        auto *form = view->SetForm(new TNotesForm(dm, view));
        view->Commit = [form] { return form->CommitPendingEdits(); };
        view->Goto = [form](qint64 id) { return form->GotoNote(qint32(id)); };
        return view;
    });
    // One safe view at a time; the hot keys reach it while it exists.
    static QPointer<TSafeForm> safeForm;
    host.RegisterSectionView(sectSafe, [&host](QWidget *parent) -> QWidget * {
        TDocDM &dm = *DocDM();
        auto *view = new TFormSectionView(parent, dm.DataSource(QStringLiteral("Safe")));
        TSafeForm *form = view->SetForm(new TSafeForm(dm, view));
        form->CheckClipboardMonitor = [&host] { return host.CheckClipboardMonitor(); };
        form->ForceForeground = [&host] { host.ForceForeground(); };
        form->QuestionStore = std::make_unique<zv::ui::BooleanStoreOf<TZvAppStorage>>(host.AppStorage());
        // The change closes and reopens the identity, this view with it: it
        // runs once the action that asked for it has returned.
        form->ChangePassword = [&host] {
            if (QAction *change = host.MainAction(QStringLiteral("Password")))
                QTimer::singleShot(0, change, &QAction::trigger);
        };
        view->Refresh = [form] {
            form->LoadCategories();
            form->UpdateStatus();
        };
        view->ChangeSkin = [form] { form->LoadSkinImages(); };
        view->Menus = {form->EditMenu, form->SafeMenu};
        view->Goto = [form](qint64 id) { return form->GotoEntry(qint32(id)); };
        safeForm = form;
        return view;
    });
    // The groups view's task or appointment for every member of a group:
    // {"task"|"appointment", address ids...}.
    host.RegisterService(QStringLiteral("NewCalendarEntryFor"), [&host](const QStringList &arguments) {
        TDocDM *dm = DocDM();
        if (!dm || arguments.isEmpty())
            return;
        QList<int> ids;
        for (qsizetype i = 1; i < arguments.size(); ++i)
            if (const int id = arguments[i].toInt(); id > 0)
                ids << id;
        const TCalEntryType type = arguments[0] == QLatin1String("appointment") ? etAppointm : etTask;
        if (ExecuteCalendarEntryFor(*dm, type, ids, host.MainWindow()))
            dm->Doc.FlushAll();
    });
    host.RegisterAutoType([](const QString &title, quintptr window, quintptr focus, bool useSelected,
                             bool typeUserId, bool typePassword) {
        if (safeForm)
            safeForm->AutoType(title, window, focus, useSelected, typeUserId, typePassword);
    });
}
