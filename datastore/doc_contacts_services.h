#pragma once

#include <QString>

// Address-book operations of the document data module, provided by the
// contacts subsystem; the data module calls them once installed.

class TDocDM;

class TDocContactsServices
{
public:
    virtual ~TDocContactsServices() = default;

    virtual void AddressSectionBeforeOpen(TDocDM &dm) = 0;
    // Clears the address selection and adds the current address's id.
    virtual void AddressSectionAfterOpen(TDocDM &dm) = 0;
    // Clears the group selection and adds the current group's id.
    virtual void GroupsSectionAfterOpen(TDocDM &dm) = 0;
    // OnCalcFields of the address datasets (`AddressList`, `AddressBook`,
    // `SelAddress`, the contact lists, `Phones`, `CellPhones`, `EMails`,
    // `Groups`, `SMS`), by dataset name.
    virtual void CalcFields(TDocDM &dm, const QString &dataSetName) = 0;
};
