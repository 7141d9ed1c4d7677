#pragma once

// The task and appointment editor as the views call it: the dialog on top of
// the data module's TCalendarEntry.

#include "foundation/zv_types.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class QWidget;
class TCalendarEntryDlg;
class TDocDM;
class TZvDataSet;

// Runs the task or appointment editor: a new entry prefilled from the arguments, or (isNew
// false) the current row of dm.Tasks / dm.Appointm. True when the user confirmed and the entry
// was stored. A failed save shows the engine's error and keeps the dialog open.
bool ExecuteCalendarEntry(TDocDM &dm, TCalEntryType type, bool isNew, const QString &subject,
                          const QDateTime &start, const QTime &duration, const QString &description,
                          QWidget *owner);
// A new task (the persons as its assignees) or appointment (as its invitees)
// starting today, with one member row per address id; true when it was stored.
bool ExecuteCalendarEntryFor(TDocDM &dm, TCalEntryType type, const QList<int> &addressIds, QWidget *owner);
// Deletes the current row of dm.Tasks / dm.Appointm, asking first when `confirm` and asking the
// scope for a series member. True when something was deleted.
// Opens a lookup list a window reads names from; a failure is logged, the window
// then shows ids.
void OpenForLookup(TZvDataSet &ds);

bool DeleteCalendarEntry(TDocDM &dm, TCalEntryType type, bool confirm, QWidget *owner);

// The editor's dialog built and filled as ExecuteCalendarEntry shows it,
// with OK wired to storing the entry, but not shown. `stored` (when given)
// turns true once an OK stored the entry.
std::unique_ptr<TCalendarEntryDlg> PrepareCalendarEntryDialog(TDocDM &dm, TCalEntryType type, bool isNew,
                                                              const QString &subject, const QDateTime &start,
                                                              const QTime &duration,
                                                              const QString &description, QWidget *owner,
                                                              std::shared_ptr<bool> stored = nullptr);
