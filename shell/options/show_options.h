#pragma once

class QWidget;
class TOptionsHost;

// The settings dialog opened by the main window on a tree node: hot keys off
// while it is open, the settings saved and applied after OK, the identity
// moved when its folder was changed. True when closed with OK; false at once
// when the dialog is open already (it then shows the node).
bool ShowOptions(TOptionsHost &form, QWidget *owner, int node);
