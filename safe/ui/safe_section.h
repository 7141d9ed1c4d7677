#pragma once

class TZvSectionHost;

// The safe folder's one entry into the program: the Sejf section's view and
// the auto-type of the global hot keys.
void InstallSafeSection(TZvSectionHost &host);
