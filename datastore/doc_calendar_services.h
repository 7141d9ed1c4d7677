#pragma once

#include <QString>

// Calendar operations of the document data module, provided by the calendar
// subsystem; the data module calls them once an implementation is installed.

class TDocDM;

class TDocCalendarServices
{
public:
    virtual ~TDocCalendarServices() = default;

    // Gives the built-in calendar categories their default colours.
    virtual void SetDefaultCategoryColors(TDocDM &dm) = 0;
    // OnCalcFields of the calendar datasets (`DayTasks`, `SelTasks`,
    // `DayAnnivers`, `SelAnnivers`, `AddressAnnivers`, `AddressTasks`), by
    // dataset name.
    virtual void CalcFields(TDocDM &dm, const QString &dataSetName) = 0;
};
