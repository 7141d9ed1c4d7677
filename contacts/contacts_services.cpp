/*
 * Passes the data module's calls on to the address book that belongs to that module, found anew
 * from the module on each call, so the service object itself holds no state.
 * InstallContactsServices has to run before a data module is created for that module to use it.
 */
#include "contacts/contacts_services.h"

#include "contacts/doc_address_book.h"
#include "datastore/doc_dm.h"
#include "datastore/doc_dm_services.h"

// The returned book is not used; the call is made so that the module has one from the start.
void TContactsDocServices::DataModuleCreated(TDocDM &dm) { DocAddressBook(dm); }

// Only drops the module's book. Later row calculations find none and do nothing.
void TContactsDocServices::DataModuleDestroyed(TDocDM &dm) { ForgetDocAddressBook(dm); }

void TContactsDocServices::AddressSectionBeforeOpen(TDocDM &dm)
{
    DocAddressBook(dm).AddressSectionBeforeOpen();
}

void TContactsDocServices::AddressSectionAfterOpen(TDocDM &dm)
{
    DocAddressBook(dm).AddressSectionAfterOpen();
}

void TContactsDocServices::GroupsSectionAfterOpen(TDocDM &dm) { DocAddressBook(dm).GroupsSectionAfterOpen(); }

void TContactsDocServices::CalcFields(TDocDM &dm, const QString &dataSetName)
{
    // Rows are computed while the data module is built and torn down too:
    // only an address book that exists computes them.
    if (TDocAddressBook *book = FindDocAddressBook(dm))
        book->CalcFields(dataSetName);
}

bool TContactsDocServices::BeginNewAddress(TDocDM &dm) { return DocAddressBook(dm).BeginNewAddress(); }

bool TContactsDocServices::BeginEditAddress(TDocDM &dm) { return DocAddressBook(dm).BeginEditAddress(); }

bool TContactsDocServices::PostAddress(TDocDM &dm) { return DocAddressBook(dm).PostAddress(); }

void TContactsDocServices::CancelAddress(TDocDM &dm) { DocAddressBook(dm).CancelAddress(); }

void TContactsDocServices::AddAddressToGroup(TDocDM &dm, int addressId, int groupId)
{
    DocAddressBook(dm).AddAddressToGroup(addressId, groupId);
}

int TContactsDocServices::ContactIdWithNumber(TDocDM &dm, const QString &number)
{
    return DocAddressBook(dm).ContactIdWithNumber(number);
}

int TContactsDocServices::AddressIdByDisplayName(TDocDM &dm, const QString &name)
{
    return DocAddressBook(dm).AddressIdByDisplayName(name);
}

void TContactsDocServices::AddEMailToAddressBook(TDocDM &dm, const QString &address,
                                                 const QString &displayName)
{
    DocAddressBook(dm).AddEMailToAddressBook(address, displayName);
}

void InstallContactsServices()
{
    // Static because only its address is stored: the object must outlive the call. A second call
    // installs the same object again.
    static TContactsDocServices services;
    InstalledDocDMServices().Contacts = &services;
}
