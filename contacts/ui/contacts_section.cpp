#include "contacts/ui/contacts_section.h"

#include "services/sections/section_host.h"

void InstallContactsSection(TZvSectionHost &) {}
