#include "infocentre/ui/infocentre_section.h"

#include "datastore/doc_dm.h"
#include "infocentre/time_sync.h"
#include "infocentre/ui/infocentre_options_pages.h"
#include "infocentre/ui/summary_form.h"
#include "services/html/html_viewer.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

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
    host.RegisterOptionsPages(NewsChannelOptionsPages());
    host.RegisterOptionsPages(WeatherOptionsPages());
}
