#pragma once

class TZvSectionHost;

// The mail section's one entry into the program: its view of the Mail
// section, its services (runs, new messages, files other programs hand
// over), the data module's mail services and the hooks of the mail windows
// (composer, viewer, the dialogs of the view's commands, the rule editors'
// account and folder dialogs, the mail timer, the PGP plug-in), and its
// pages of the settings dialog (signatures, the spam filter). The windows'
// hooks are shared by the process; the last host installed is the one they
// reach.
void InstallMailSection(TZvSectionHost &host);
