#include "infocentre/ui/infocentre_section.h"

#include "datastore/doc_dm.h"
#include "infocentre/ui/summary_form.h"
#include "services/sections/section_host.h"

void InstallInfoCentreSection(TZvSectionHost &host)
{
    host.RegisterSectionView(sectSummary, [&host](QWidget *parent) -> QWidget * {
        return new TSummaryForm(host, *DocDM(), parent);
    });
}
