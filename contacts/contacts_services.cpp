#include "contacts/contacts_services.h"

#include "contacts/doc_address_book.h"
#include "datastore/doc_dm.h"
#include "datastore/doc_dm_services.h"

void TContactsDocServices::DataModuleCreated(TDocDM &dm) { DocAddressBook(dm); }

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

void InstallContactsServices()
{
    static TContactsDocServices services;
    InstalledDocDMServices().Contacts = &services;
}
