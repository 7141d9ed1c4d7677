#pragma once

class TZvSectionHost;

// Registers the phone's services with the main window: "OpenDialer" {name,
// number} (the dialler window) and "SyncWizard" (the phone-book wizard).
void RegisterPhoneServices(TZvSectionHost &host);
