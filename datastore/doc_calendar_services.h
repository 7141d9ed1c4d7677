#pragma once

// Calendar operations of the document data module, provided by the calendar
// subsystem; until it installs an implementation (InstalledDocDMServices),
// the calls do nothing.

#include <QString>

class QWidget;
class TDocDM;
class TZvDataSet;

class TDocCalendarServices
{
public:
    virtual ~TDocCalendarServices() = default;

    // Sets up the calendar datasets' own events (new-row defaults, the
    // tasks' time stamps, display texts); called once by every data module
    // at the end of its construction, while its datasets are closed.
    virtual void AttachDataSets(TDocDM & /*dm*/) {}
    // Gives the built-in calendar categories their default colours.
    virtual void SetDefaultCategoryColors(TDocDM & /*dm*/) {}
    // OnCalcFields of the calendar datasets (`DayTasks`, `SelTasks`,
    // `DayAnnivers`, `SelAnnivers`, `AddressAnnivers`, `AddressTasks`), by
    // dataset name.
    virtual void CalcFields(TDocDM & /*dm*/, const QString & /*dataSetName*/) {}
    // The anniversary editor on `annivers` (the anniversaries section's rows,
    // or the address book's AddressAnnivers with the person fixed): a new row
    // or the current one; true when the user confirmed and the row was
    // stored. Without the calendar's windows nothing is edited.
    virtual bool EditAnniversary(TDocDM & /*dm*/, TZvDataSet & /*annivers*/, bool /*isNew*/,
                                 bool /*personFixed*/, QWidget * /*owner*/)
    {
        return false;
    }
    // Ends a reminder run under way: its windows close and its own connection
    // to the identity goes. Called before the identity closes and before a
    // compaction, repair, restore or password change.
    virtual void EndReminders(TDocDM & /*dm*/) {}
};
