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
    bool BeginNewAddress(TDocDM &dm) override;
    bool BeginEditAddress(TDocDM &dm) override;
    bool PostAddress(TDocDM &dm) override;
    void CancelAddress(TDocDM &dm) override;
    void AddAddressToGroup(TDocDM &dm, int addressId, int groupId) override;
    int ContactIdWithNumber(TDocDM &dm, const QString &number) override;
    int AddressIdByDisplayName(TDocDM &dm, const QString &name) override;
    void AddEMailToAddressBook(TDocDM &dm, const QString &address, const QString &displayName) override;
};

// Makes the contacts services the ones every data module made from now on
// takes; the program calls it once at start-up.
void InstallContactsServices();
