#pragma once

#include "contacts/address_views.h"
#include "platform/db/query.h"
#include "platform/db/record_lock.h"

#include <QString>

#include <array>
#include <memory>

class TDocDM;
class TKeyList;

// The address-book and group work of the document data module: the handlers
// of its address datasets, the address edit (one person inside a
// transaction, its row locked against other sessions), deleting persons
// with every row that refers to them, filing mail addressees, and the group
// statements. One per data module (DocAddressBook), on the main thread.
class TDocAddressBook
{
public:
    explicit TDocAddressBook(TDocDM &dm);
    ~TDocAddressBook();
    TDocAddressBook(const TDocAddressBook &) = delete;
    TDocAddressBook &operator=(const TDocAddressBook &) = delete;

    TDocDM &DM() const { return FDM; }
    TAddressViewCallbacks *AddressView = nullptr;
    TGroupsViewCallbacks *GroupsView = nullptr;

    TKeyList &AddressKeys() const;
    TKeyList &GroupKeys() const;

    // ---- the address edit ----
    void BindAddressDetails(TZvDataSource *master);
    [[nodiscard]] bool BeginEditAddress();
    [[nodiscard]] bool BeginNewAddress();
    [[nodiscard]] bool PostAddress();
    void CancelAddress();
    bool EditOpen() const { return FEditOpen; }
    // The error that made the last Begin/Post fail (empty after success).
    const QString &LastError() const { return FLastError; }
    int LastErrorCode() const { return FLastErrorCode; }
    // BeginEditAddress for a caller that reports failure to the user: the
    // view refreshes and EZarvoError "Rekord jest zablokowany." is raised.
    void BeginEditAddressOrRaise();

    // ---- persons ----
    int DeleteSelectedAddresses();
    void DeleteConnection(int connectId);
    bool AddressNameExists(int addressId, const QString &searchName, const QString &displayName);
    // In any case, 0 when none: the first contact entry with that number,
    // the first person with that display name (none for an empty name).
    int ContactIdWithNumber(const QString &number);
    int AddressIdByDisplayName(const QString &name);
    // Files a mail address under a person, making the person when needed.
    void AddEMailToAddressBook(const QString &address, const QString &displayName);

    // ---- groups ----
    void AddAddressToGroup(int addressId, int groupId);
    void RemoveAddressFromGroup(int addressId, int groupId);
    void DeleteGroupMembers(int groupId);
    bool IsAddressInGroup(int addressId, int groupId);
    [[nodiscard]] bool DeleteCurrentGroup();
    int DeleteSelectedGroups();

    // ---- the list ----
    // Reopens `SelAddress` on the persons whose search name begins with the
    // letter (any case, Polish letters included); an empty letter lists all.
    void FilterAddressList(const QString &letter);
    // The current person's mail: messages from or to any of its e-mail
    // addresses, newest first (opened, or refreshed for the person).
    void OpenAddressMail();
    // Shows only the persons of the search results (`Results`) or all again.
    void SetSearchResultsFilter(bool on);

    // ---- section hooks and calculated fields ----
    void AddressSectionBeforeOpen();
    void AddressSectionAfterOpen();
    void GroupsSectionAfterOpen();
    void CalcFields(const QString &dataSetName);

    // The handlers that keep the default phone and e-mail.
    void CheckDefaultContact();
    void ContactsBeforeDelete(TZvDataSet &contacts);

private:
    void installHandlers();
    void setBeforeScrollHook(bool on);
    void rebindToList();
    void reopenSelAddress();
    void locateSelAddress(int addressId);
    // The person's six detail lists, read again on each move of the list.
    std::array<TZvQuery *, 6> detailQueries() const;
    void reopenDetails(int addressId);
    void contactNewRecord(TZvQuery &q, const char *kind);
    void selAddressAfterScroll();
    QString addressMailFilter();
    bool deletePerson(int addressId);
    // The first column of the first row of a query with one text value.
    int firstId(const QStringList &sql, const QString &value);
    void runStatement(const QStringList &sql, const QList<std::pair<QString, int>> &params);
    void noteError(const char *what);
    void clearError();

    TDocDM &FDM;
    bool FEditOpen = false;
    bool FDeleting = false;
    int FBeforeScrollKey = 0;
    // The person in front when the list closed, to come back to on reopening.
    int FReopenAddressId = 0;
    QString FLastError;
    int FLastErrorCode = 0;
    std::unique_ptr<zv::db::TZvRecordLock> FEditLock;
    TZvQuery FTypeByName;
};

// The address book of a data module (made on first use; the contacts
// services drop it when the data module goes).
TDocAddressBook &DocAddressBook(TDocDM &dm);
// The one of a data module when it exists.
TDocAddressBook *FindDocAddressBook(TDocDM &dm);
void ForgetDocAddressBook(TDocDM &dm);
