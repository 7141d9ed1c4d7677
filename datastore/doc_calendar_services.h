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

    // Gives the built-in calendar categories their default colours.
    virtual void SetDefaultCategoryColors(TDocDM & /*dm*/) {}
    // OnCalcFields of the calendar datasets (`DayTasks`, `SelTasks`,
    // `DayAnnivers`, `SelAnnivers`, `AddressAnnivers`, `AddressTasks`), by
    // dataset name.
    virtual void CalcFields(TDocDM & /*dm*/, const QString & /*dataSetName*/) {}
};
