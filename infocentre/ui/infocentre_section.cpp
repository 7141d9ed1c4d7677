#include "infocentre/ui/infocentre_section.h"

#include "datastore/doc_dm.h"
#include "infocentre/time_sync.h"
#include "infocentre/ui/channel_edit_dlg.h"
#include "infocentre/ui/summary_form.h"
#include "services/html/html_viewer.h"
#include "services/sections/channel_editor.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <QLineEdit>

void InstallInfoCentreSection(TZvSectionHost &host)
{
    host.RegisterTimeSync(StartTimeSyncThread);
    host.RegisterSectionView(sectSummary, [&host](QWidget *parent) -> QWidget * {
        return new TSummaryForm(host, *DocDM(), parent);
    });
    // The main window's print action on the summary prints the page shown.
    host.RegisterService(zv::service::PrintSummary, [&host](const QStringList &) {
        if (auto *form = qobject_cast<TSummaryForm *>(host.SectionView(sectSummary))) {
            form->CompletePage();
            form->Body->Print();
        }
    });
    ChannelEditor() = [](QWidget *owner, QString &name, QString &url) {
        TInfoCenterEditDlg editor(owner);
        editor.InfoCenterName->setText(name);
        editor.InfoCenterURL->setText(url);
        if (editor.exec() != QDialog::Accepted)
            return false;
        name = editor.InfoCenterName->text();
        url = editor.InfoCenterURL->text();
        return true;
    };
}
