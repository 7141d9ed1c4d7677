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

    // A data module was made (its datasets exist, nothing is open), and one
    // is going (its datasets are closed): the handlers of the address
    // datasets are set up and dropped here.
    virtual void DataModuleCreated(TDocDM & /*dm*/) {}
    virtual void DataModuleDestroyed(TDocDM & /*dm*/) {}

    virtual void AddressSectionBeforeOpen(TDocDM & /*dm*/) {}
    // Clears the address selection and adds the current address's id.
    virtual void AddressSectionAfterOpen(TDocDM & /*dm*/) {}
    // Clears the group selection and adds the current group's id.
    virtual void GroupsSectionAfterOpen(TDocDM & /*dm*/) {}
    // OnCalcFields of the address datasets (`AddressList`, `AddressBook`,
    // `SelAddress`, the contact lists, `Phones`, `CellPhones`, `EMails`,
    // `Groups`), by dataset name.
    virtual void CalcFields(TDocDM & /*dm*/, const QString & /*dataSetName*/) {}
};
