#pragma once

#include <functional>

class QObject;
class QWidget;
class TOptionsHost;
struct TOptionsEnvironment;

// The settings dialog opened by the main window on a tree node: hot keys off
// while it is open, the settings saved and applied after OK, the identity
// moved when its folder was changed. True when closed with OK; false at once
// when the dialog is open already (it then shows the node).
bool ShowOptions(TOptionsHost &form, QWidget *owner, int node);

// The settings dialog's question to the desktop (TOptionsEnvironment's
// ReadDesktopState): is the program the mail client, and does it open each
// of the extensions; asked in the background.
void ReadDesktopStateInBackground(TOptionsEnvironment &env, QObject *context, std::function<void()> done);
