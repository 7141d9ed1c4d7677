/*
 * Gives the host a factory that builds the Sejf view and a handler that passes a hot key's
 * auto-type to it. The factory ties the form's callbacks to the host, and the view's refresh,
 * skin, menu and goto hooks to the form. Both share one static pointer, which the factory sets and
 * the handler reads. The lambdas hold the host by reference, so it must outlive the views.
 */
#include "safe/ui/safe_section.h"

#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "platform/ui/widgets/boolean_store.h"
#include "safe/ui/safe_form.h"
#include "services/sections/form_section_view.h"
#include "services/sections/section_host.h"

#include <QAction>
#include <QPointer>
#include <QTimer>

void InstallSafeSection(TZvSectionHost &host)
{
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
            // The action is also the timer's context object, so a queued change is dropped if the
            // action is destroyed first.
            if (QAction *change = host.MainAction(QStringLiteral("Password")))
                QTimer::singleShot(0, change, &QAction::trigger);
        };
        view->Refresh = [form] {
            form->LoadCategories();
            form->UpdateStatus();
        };
        view->ChangeSkin = [form] { form->LoadSkinImages(); };
        view->Menus = {form->EditMenu, form->SafeMenu};
        view->ToolbarActions = {{QStringLiteral("Action1"), form->NewPassword},
                                {QStringLiteral("Del"), form->DelPassword}};
        view->Goto = [form](qint64 id) { return form->GotoEntry(qint32(id)); };
        safeForm = form;
        return view;
    });
    host.RegisterAutoType([](const QString &title, quintptr window, quintptr focus, bool useSelected,
                             bool typeUserId, bool typePassword) {
        // The guarded pointer turns null with the form, so a hot key pressed after the view closed
        // does nothing.
        if (safeForm)
            safeForm->AutoType(title, window, focus, useSelected, typeUserId, typePassword);
    });
}
