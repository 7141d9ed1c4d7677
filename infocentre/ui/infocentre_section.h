#pragma once

class TZvSectionHost;

// The information centre's one entry into the program: the summary page
// and the clock synchronisation the main window's timer starts, and its
// pages of the settings dialog.
void InstallInfoCentreSection(TZvSectionHost &host);
