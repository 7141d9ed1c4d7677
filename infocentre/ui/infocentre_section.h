#pragma once

class TZvSectionHost;

// The information centre's one entry into the program: the summary page.
void InstallInfoCentreSection(TZvSectionHost &host);
