#pragma once

class TZvSectionHost;

// The contacts folder's one entry into the program: the data module's
// address-book services, the view of the Adresy section and the address
// book's windows.
void InstallContactsSection(TZvSectionHost &host);
