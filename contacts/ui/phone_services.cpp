/*
 * Binds two named services to the phone windows; each call looks up the data module afresh and
 * does nothing without one.
 */
#include "contacts/ui/phone_services.h"

#include "contacts/ui/dial_form.h"
#include "contacts/ui/sync_wizard_dlg.h"
#include "datastore/doc_dm.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <QWidget>

void RegisterPhoneServices(TZvSectionHost &host)
{
    host.RegisterService(zv::service::OpenDialer, [&host](const QStringList &arguments) {
        if (TDocDM *dm = DocDM())
            OpenDialer(*dm, host, arguments.value(0), arguments.value(1));
    });
    host.RegisterService(zv::service::SyncWizard, [&host](const QStringList &) {
        TDocDM *dm = DocDM();
        if (!dm)
            return;
        QWidget *main = host.MainWindow();
        {
            // The inner block destroys the wizard, whose destructor waits for its phone job,
            // before the tables are reloaded.
            TSyncWizardDlg wizard(*dm, main && main->isVisible() ? main : nullptr);
            wizard.exec();
        }
        // The wizard writes people and numbers straight into the tables.
        dm->Doc.RefreshAll();
    });
}
