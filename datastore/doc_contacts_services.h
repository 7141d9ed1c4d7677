#pragma once

// Address-book operations of the document data module, provided by the
// contacts subsystem; until it installs an implementation
// (InstalledDocDMServices), the calls do nothing.

#include <QString>

class TDocDM;

class TDocContactsServices
{
public:
    virtual ~TDocContactsServices() = default;

    virtual void AddressSectionBeforeOpen(TDocDM & /*dm*/) {}
    // Clears the address selection and adds the current address's id.
    virtual void AddressSectionAfterOpen(TDocDM & /*dm*/) {}
    // Clears the group selection and adds the current group's id.
    virtual void GroupsSectionAfterOpen(TDocDM & /*dm*/) {}
    // OnCalcFields of the address datasets (`AddressList`, `AddressBook`,
    // `SelAddress`, the contact lists, `Phones`, `CellPhones`, `EMails`,
    // `Groups`, `SMS`), by dataset name.
    virtual void CalcFields(TDocDM & /*dm*/, const QString & /*dataSetName*/) {}
};
