#pragma once

class TZvSectionHost;

// The notes folder's one entry into the program: the Notatki section's view.
void InstallNotesSection(TZvSectionHost &host);
