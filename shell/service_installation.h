#pragma once

namespace zv::shell {

// Hands the lower libraries the services that the libraries above them
// provide: the mail library's and the upgrade dialog's parts of the
// version-2 conversion, and the data module's mail, calendar and contacts
// services where those libraries have them. Called once at start-up, before
// the main window (and with it the data module) is made.
void InstallServices();
// Registers the section views the libraries provide (RegisterSectionView).
void InstallSectionViews();

} // namespace zv::shell
