#pragma once

#include "datastore/doc_contacts_services.h"

// The contacts library's side of the document data module: the address-book
// handlers and section hooks, through TDocAddressBook.
class TContactsDocServices : public TDocContactsServices
{
public:
    void DataModuleCreated(TDocDM &dm) override;
    void DataModuleDestroyed(TDocDM &dm) override;
    void AddressSectionBeforeOpen(TDocDM &dm) override;
    void AddressSectionAfterOpen(TDocDM &dm) override;
    void GroupsSectionAfterOpen(TDocDM &dm) override;
    void CalcFields(TDocDM &dm, const QString &dataSetName) override;
};

// Makes the contacts services the ones every data module made from now on
// takes; the program calls it once at start-up.
void InstallContactsServices();
