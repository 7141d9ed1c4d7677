#include "contacts/ui/contacts_section.h"

#include "contacts/ui/address_dialogs.h"
#include "services/sections/business_card_viewer.h"
#include "services/sections/section_host.h"

void InstallContactsSection(TZvSectionHost &host)
{
    BusinessCardViewer() = [&host](const QString &fileName) { ShowBusinessCard(host, fileName); };
}
