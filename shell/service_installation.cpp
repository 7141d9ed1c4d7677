#include "shell/service_installation.h"

#include "calendar/calendar_services.h"
#include "calendar/ui/notes_form.h"
#include "contacts/contacts_services.h"
#include "datastore/doc_dm.h"
#include "datastore/ui/upgrade_identity_dialog.h"
#include "infocentre/time_sync.h"
#include "mail/core/identity_upgrade_services.h"
#include "mail/core/mail_store_services.h"
#include "mail/ui/anti_spam_wizard_dialog.h"
#include "shell/mail_binding.h"
#include "shell/mail_section_view.h"
#include "shell/main_timers.h"
#include "shell/message_windows.h"
#include "shell/section_services.h"
#include "shell/section_view.h"
#include "sms/sms_services.h"

#include <QVBoxLayout>

#include <functional>

namespace zv::shell {

namespace {

// A section's form in the main window's frame: the frame asks the form to
// finish its edits and the navigator acts on the form's main data source.
class TFormSectionView : public QWidget, public TSectionView
{
public:
    TFormSectionView(QWidget *parent, TZvDataSource *source) : QWidget(parent), FSource(source)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    template <typename Form> Form *SetForm(Form *form)
    {
        layout()->addWidget(form);
        setFocusProxy(form);
        return form;
    }
    std::function<bool()> Commit;
    bool CommitPendingEdits() override { return !Commit || Commit(); }
    TZvDataSource *MainDataSource() override { return FSource; }

private:
    TZvDataSource *FSource;
};

} // namespace

void InstallServices()
{
    InstallIdentityUpgradeServices();
    InstallUpgradeIdentityDialog();
    InstallCalendarServices();
    InstallContactsServices();
    InstallSmsServices();
    InstallMailStoreServices();
    InstallMailDialogs();
    InstallSectionServices();
    InstallMessageWindows();
    InstallMailBinding();
    SetTimeSyncStarter(StartTimeSyncThread);
    InstallSectionViews();
}

void InstallSectionViews()
{
    // One entry per section whose view exists; the others show their plain page.
    RegisterSectionView(sectNotes, [](QWidget *parent) -> QWidget * {
        TDocDM &dm = *DocDM();
        auto *view = new TFormSectionView(parent, dm.DataSource(QStringLiteral("SelNotes")));
        auto *form = view->SetForm(new TNotesForm(dm, view));
        view->Commit = [form] { return form->CommitPendingEdits(); };
        return view;
    });
    RegisterSectionView(sectMail,
                        [](QWidget *parent) -> QWidget * { return new TMailSectionView(*DocDM(), parent); });
}

} // namespace zv::shell
