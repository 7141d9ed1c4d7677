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

    // The address edit on `AddressBook` for another section: a new person,
    // or the current one of `SelAddress`, then posted or cancelled; false
    // when the address book refused (it told the user why).
    virtual bool BeginNewAddress(TDocDM & /*dm*/) { return false; }
    virtual bool BeginEditAddress(TDocDM & /*dm*/) { return false; }
    virtual bool PostAddress(TDocDM & /*dm*/) { return false; }
    virtual void CancelAddress(TDocDM & /*dm*/) {}
    virtual void AddAddressToGroup(TDocDM & /*dm*/, int /*addressId*/, int /*groupId*/) {}
    // Look-ups in any case, 0 when none: the first contact entry with that
    // number, the first person with that display name.
    virtual int ContactIdWithNumber(TDocDM & /*dm*/, const QString & /*number*/) { return 0; }
    virtual int AddressIdByDisplayName(TDocDM & /*dm*/, const QString & /*name*/) { return 0; }
    // Files a mail address under a person, making the person when needed.
    virtual void AddEMailToAddressBook(TDocDM & /*dm*/, const QString & /*address*/,
                                       const QString & /*displayName*/)
    {}
};
