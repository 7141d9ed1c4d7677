#pragma once

class QWidget;
class TDocDM;

// Runs the anniversary editor on a new row or (isNew false) the current row
// of dm.Annivers; true when the user confirmed and the row was stored.
bool ExecuteAnniversaryEntry(TDocDM &dm, bool isNew, QWidget *owner);
