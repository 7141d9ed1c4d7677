#pragma once

// Calendar operations of the document data module, provided by the calendar
// subsystem; until it installs an implementation (InstalledDocDMServices),
// the calls do nothing.

#include <QString>

class TDocDM;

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
};
