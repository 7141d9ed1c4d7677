/*
 * Deletes persons and groups and runs the address book's small writes and look-ups. Each selected
 * person or group is deleted in a transaction of its own, dependent rows first, so one failure
 * leaves the others done and the failed one selected. Several helpers share the data module's
 * single Query: they close it, load their own SQL and set its parameters, so a result has to be
 * copied out before the next helper runs. Adding a mail address works under a savepoint instead
 * and lets its errors reach the caller.
 */
#include "contacts/doc_address_book.h"

#include "contacts/address_book_rows.h"
#include "contacts/address_texts.h"
#include "contacts/logging.h"
#include "datastore/doc_dm.h"
#include "foundation/key_list.h"
#include "foundation/text_utils.h"
#include "platform/db/record_lock.h"
#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"
#include "platform/ui/user_interface.h"

#include <QScopeGuard>

#include <optional>

using namespace zv::contacts;

namespace {

// The rows of one table that belong to a person, open for deletion.
class TPersonRows
{
public:
    // The SQL is set once and must contain an ADDRESS_ID parameter; DeleteFor then only changes
    // its value for each person. RequestLive asks for a result whose rows can be deleted through
    // the query.
    TPersonRows(TZvDatabase &db, const char *name, const QStringList &sql) : FQuery(&db)
    {
        FQuery.Name = QLatin1String(name);
        FQuery.RequestLive = true;
        FQuery.SetSQL(sql);
    }
    // Closing first drops the previous person's rows, so that Open reads those of the new id.
    void DeleteFor(int addressId, bool busyCursor)
    {
        FQuery.Close();
        FQuery.ParamByName(QStringLiteral("ADDRESS_ID")).SetAsInteger(addressId);
        {
            // The cursor lives in this inner block and covers only the opening, not the deletions
            // after it.
            std::optional<zv::ui::BusyCursor> busy;
            if (busyCursor)
                busy.emplace();
            FQuery.Open();
        }
        FQuery.First();
        // Each Delete leaves the query on a remaining row, so the loop asks whether anything is
        // left. Calling Next as well would skip rows.
        while (!FQuery.IsEmpty())
            FQuery.Delete();
        FQuery.Close();
    }

private:
    TZvQuery FQuery;
};

// Empties whatever the dataset currently shows, so it must be open and already limited to one
// person's rows.
void deleteAll(TZvDataSet &ds)
{
    ds.First();
    while (!ds.IsEmpty())
        ds.Delete();
}

} // namespace

// Returns how many persons were deleted; a result below the number selected means that some
// stayed. Persons are taken one at a time: lock the row, clear what points to its contacts, delete
// the dependent rows, then the person, then commit.
int TDocAddressBook::DeleteSelectedAddresses()
{
    TDocDM &dm = FDM;
    TKeyList &keys = AddressKeys();
    if (keys.Count() == 0)
        return 0;
    BindAddressDetails(dm.DataSource(QStringLiteral("dsAddressBook")));
    TPersonRows workgroups(
        dm.DocDB, "AddressWorkgroups",
        {QStringLiteral("SELECT * FROM WORKGROUPS"), QStringLiteral("WHERE ADDRESS_ID=:ADDRESS_ID")});
    TPersonRows invitations(
        dm.DocDB, "AddressInvitations",
        {QStringLiteral("SELECT * FROM INVITATIONS"), QStringLiteral("WHERE ADDRESS_ID=:ADDRESS_ID")});
    // A person can stand on either side of a connection, so both columns are tested: a connection
    // from 7 to 9 goes when either 7 or 9 is deleted.
    TPersonRows connections(dm.DocDB, "AddressConnections",
                            {QStringLiteral("SELECT * FROM CONNECTIONS"),
                             QStringLiteral("WHERE ADDRESS1_ID=:ADDRESS_ID"),
                             QStringLiteral("OR ADDRESS2_ID=:ADDRESS_ID")});
    TPersonRows memberships(
        dm.DocDB, "AddressMemberships",
        {QStringLiteral("SELECT * FROM GROUP_ADDRESSES"), QStringLiteral("WHERE ADDRESS_ID=:ADDRESS_ID")});
    dm.ShowSplash(QStringLiteral("Usuwanie adresów..."), keys.Count());
    int deleted = 0;
    {
        FDeleting = true;
        // Resets the flag even when an exception leaves the loop.
        auto done = qScopeGuard([this] { FDeleting = false; });
        // Runs backwards because RemoveKey shortens the list. With keys 4, 8 and 15, removing 15
        // at index 2 leaves 8 at index 1, where the next turn looks for it.
        for (int i = keys.Count() - 1; i >= 0; --i) {
            const int addressId = keys.GetKey(i);
            // Everything below acts on the current row, so a key whose row cannot be reached is
            // passed over, and it stays selected.
            if (!gotoId(dm.AddressBook, kAddressId, addressId))
                continue;
            // Tells the catch block whether this turn opened the transaction, so that a failed
            // start does not roll back one that was open before.
            bool started = false;
            try {
                dm.DocDB.StartTransaction();
                started = true;
                // Throws when the person is being edited elsewhere, which sends this turn to the
                // catch block before anything has changed.
                zv::db::TZvRecordLock lock(dm.DocDB, dm.AddressBook.TableName, addressId);
                TZvTable &book = dm.AddressBook;
                book.Edit();
                // Both fields refer to contacts deleted further down. They are cleared and posted
                // first so that the person never points to a contact that is gone.
                book.FieldByName(kDefaultPhone).Clear();
                book.FieldByName(kDefaultEMail).Clear();
                book.Post();
                book.Edit();
                workgroups.DeleteFor(addressId, true);
                invitations.DeleteFor(addressId, true);
                // No person id is set here, unlike for the queries around it: this dataset has to
                // follow the AddressBook row already.
                deleteAll(dm.AddressAnnivers);
                connections.DeleteFor(addressId, false);
                memberships.DeleteFor(addressId, true);
                for (TZvQuery *q : {&dm.PrivContacts, &dm.HomeContacts, &dm.WorkContacts, &dm.Additions}) {
                    q->Close();
                    q->ParamByName(kAddressId).SetAsInteger(addressId);
                    q->Open();
                    deleteAll(*q);
                }
                book.Delete();
                if (dm.DocDB.InTransaction())
                    dm.DocDB.Commit(true);
                // Comes after the commit, so a person whose deletion failed keeps its key.
                keys.RemoveKey(addressId);
                ++deleted;
            } catch (...) {
                // The person stays whole and selected; the caller tells the
                // user that not every person could be deleted.
                noteError("deleting a person");
                // Ends the edit opened above before the transaction is undone.
                dm.AddressBook.Cancel();
                if (started && dm.DocDB.InTransaction())
                    dm.DocDB.Rollback();
            }
            dm.SplashStep();
        }
    }
    dm.Doc.FlushAll();
    dm.CloseSplash();
    if (AddressView)
        AddressView->SetEditOpen(false);
    reopenSelAddress();
    rebindToList();
    if (!dm.AddressBook.IsEmpty()) {
        const int current = intOf(dm.AddressBook, kAddressId);
        // Once every selected person is gone, the current row becomes the new selection. If some
        // keys are left they stay as the selection and none is added.
        if (gotoId(dm.SelAddress, kAddressId, current) && keys.Count() == 0)
            keys.AddKey(current);
    }
    return deleted;
}

// ---------------------------------------------------------------- statements

void TDocAddressBook::runStatement(const QStringList &sql, const QList<std::pair<QString, int>> &params)
{
    // Uses the shared query, so a result another helper left open in it is lost. Parameters are
    // integers only, and the statement must return no rows.
    TZvQuery &q = FDM.Query;
    q.Close();
    q.SetSQL(sql);
    for (const auto &[name, value] : params)
        q.ParamByName(name).SetAsInteger(value);
    q.ExecSQL();
}

void TDocAddressBook::DeleteConnection(int connectId)
{
    runStatement({QStringLiteral("DELETE FROM CONNECTIONS"), QStringLiteral("WHERE CONNECT_ID=:CONNECT_ID")},
                 {{QStringLiteral("CONNECT_ID"), connectId}});
}

// The person's own id is left out, so keeping a name unchanged is no clash. When both names are
// given, one row must match both; when both are empty, any other person counts as found.
bool TDocAddressBook::AddressNameExists(int addressId, const QString &searchName, const QString &displayName)
{
    TZvQuery &q = FDM.Query;
    q.Close();
    QStringList sql{QStringLiteral("SELECT ADDRESS_ID FROM ADDRESS_BOOK"),
                    QStringLiteral("WHERE ADDRESS_ID<>:ADDRESS_ID")};
    if (!searchName.isEmpty())
        sql << QStringLiteral("AND SEARCH_NAME=:SEARCH_NAME");
    if (!displayName.isEmpty())
        sql << QStringLiteral("AND DISPLAY_NAME=:DISPLAY_NAME");
    q.SetSQL(sql);
    q.ParamByName(QStringLiteral("ADDRESS_ID")).SetAsInteger(addressId);
    // Each parameter exists only if its clause was added, so the conditions here must match those
    // above.
    if (!searchName.isEmpty())
        q.ParamByName(QStringLiteral("SEARCH_NAME")).SetAsString(searchName);
    if (!displayName.isEmpty())
        q.ParamByName(QStringLiteral("DISPLAY_NAME")).SetAsString(displayName);
    q.Open();
    const bool found = !q.IsEmpty();
    q.Close();
    return found;
}

int TDocAddressBook::ContactIdWithNumber(const QString &number)
{
    zv::db::Statement st = FDM.DocDB.Prepare(
        QStringLiteral("SELECT contact_id FROM contacts WHERE lower(number) = lower(?) LIMIT 1"));
    st.Bind(1, number);
    // With several matches any one of them may be returned, since the statement has no ORDER BY.
    return st.Step() ? static_cast<int>(st.ColumnInt64(0)) : 0;
}

int TDocAddressBook::AddressIdByDisplayName(const QString &name)
{
    // Without this check an empty name would match a person whose display name is empty.
    if (name.isEmpty())
        return 0;
    zv::db::Statement st = FDM.DocDB.Prepare(
        QStringLiteral("SELECT address_id FROM address_book WHERE lower(display_name) = lower(?) LIMIT 1"));
    st.Bind(1, name);
    return st.Step() ? static_cast<int>(st.ColumnInt64(0)) : 0;
}

void TDocAddressBook::AddEMailToAddressBook(const QString &address, const QString &displayName)
{
    TDocDM &dm = FDM;
    if (address.trimmed().isEmpty())
        return;
    // Lookups by statement: the datasets' views may predate rows that other
    // datasets of the module wrote.
    if (firstId({QStringLiteral("SELECT contact_id FROM contacts"),
                 QStringLiteral("WHERE number=:VALUE COLLATE PL")},
                address) != 0)
        return;
    const TMailAddresseeName n = NameOfMailAddressee(address, displayName);
    TZvTable &people = dm.AddressList;
    // Undoes the writes below unless Release is reached. It is declared before the guard, so on
    // failure the guard runs first and the datasets drop their edits before the rows are rolled
    // back.
    zv::db::TZvSavepoint work(dm.DocDB);
    TZvTable &contacts = dm.AllContacts;
    // A failure leaves neither dataset half-way in an insert or edit.
    auto cancel = qScopeGuard([&] {
        people.Cancel();
        contacts.Cancel();
    });
    int personId = firstId({QStringLiteral("SELECT address_id FROM address_book"),
                            QStringLiteral("WHERE search_name=:VALUE COLLATE PL ORDER BY address_id")},
                           n.search_name);
    if (personId == 0)
        personId = firstId({QStringLiteral("SELECT address_id FROM address_book"),
                            QStringLiteral("WHERE display_name=:VALUE COLLATE PL ORDER BY address_id")},
                           n.display_name);
    // An id that gotoId cannot reach in this dataset counts as not found, and a new person is
    // appended.
    const bool found = personId != 0 && gotoId(people, kAddressId, personId);
    if (!found) {
        people.Append();
        people.FieldByName(QStringLiteral("first_name")).SetAsString(CapitalizeWords(n.first_name));
        people.FieldByName(QStringLiteral("last_name")).SetAsString(CapitalizeWords(n.last_name));
        people.FieldByName(kSearchName).SetAsString(CapitalizeWords(n.search_name));
        people.FieldByName(kDisplayName).SetAsString(CapitalizeWords(n.display_name));
        people.Post();
    }
    // Either way the dataset stands on the right person here: the one found or the one just
    // posted.
    const int addressId = intOf(people, kAddressId);
    contacts.Append();
    contacts.FieldByName(kAddressId).SetAsInteger(addressId);
    contacts.FieldByName(QStringLiteral("kind")).SetAsString(QStringLiteral("P"));
    contacts.FieldByName(QStringLiteral("contact_type_id")).SetAsInteger(kTypeEMail);
    contacts.FieldByName(QStringLiteral("number")).SetAsString(address);
    contacts.Post();
    const int contactId = intOf(contacts, kContactId);
    // A default e-mail that is already set is kept; the new address is then only one more contact.
    if (people.FieldByName(kDefaultEMail).IsNull()) {
        // Someone editing the person elsewhere keeps it: the error reaches
        // the caller and nothing of this call stays.
        std::optional<zv::db::TZvRecordLock> lock;
        // Only a person who was there before this call can be under edit elsewhere.
        if (found)
            lock.emplace(dm.DocDB, people.TableName, addressId);
        people.Edit();
        people.FieldByName(kDefaultEMail).SetAsInteger(contactId);
        people.Post();
    }
    work.Release();
    // Dismissed last, so that a failing Release still cancels both datasets.
    cancel.dismiss();
}

// The statement must name its parameter VALUE and select the id first; 0 means no row.
int TDocAddressBook::firstId(const QStringList &sql, const QString &value)
{
    TZvQuery &q = FDM.Query;
    q.Close();
    q.SetSQL(sql);
    q.ParamByName(QStringLiteral("VALUE")).SetAsString(value);
    q.Open();
    const int id = q.IsEmpty() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return id;
}

// Does not look for an existing membership; IsAddressInGroup answers that beforehand.
void TDocAddressBook::AddAddressToGroup(int addressId, int groupId)
{
    zv::ui::BusyCursor busy;
    runStatement(
        {QStringLiteral("INSERT INTO GROUP_ADDRESSES (GROUP_ID,ADDRESS_ID) VALUES (:GROUP_ID,:ADDRESS_ID)")},
        {{QStringLiteral("GROUP_ID"), groupId}, {QStringLiteral("ADDRESS_ID"), addressId}});
}

void TDocAddressBook::RemoveAddressFromGroup(int addressId, int groupId)
{
    runStatement({QStringLiteral("DELETE FROM GROUP_ADDRESSES"),
                  QStringLiteral("WHERE ADDRESS_ID=:ADDRESS_ID"), QStringLiteral("AND GROUP_ID=:GROUP_ID")},
                 {{QStringLiteral("ADDRESS_ID"), addressId}, {QStringLiteral("GROUP_ID"), groupId}});
}

// Opens no transaction; DeleteCurrentGroup calls it inside its own, so that members and group go
// together.
void TDocAddressBook::DeleteGroupMembers(int groupId)
{
    runStatement({QStringLiteral("DELETE FROM GROUP_ADDRESSES"), QStringLiteral("WHERE GROUP_ID=:GROUP_ID")},
                 {{QStringLiteral("GROUP_ID"), groupId}});
}

bool TDocAddressBook::IsAddressInGroup(int addressId, int groupId)
{
    TZvQuery &q = FDM.Query;
    q.Close();
    q.SetSQL(QStringList{QStringLiteral("SELECT GROUP_ADDRESS_ID FROM GROUP_ADDRESSES"),
                         QStringLiteral("WHERE ADDRESS_ID=:ADDRESS_ID"),
                         QStringLiteral("AND GROUP_ID=:GROUP_ID")});
    q.ParamByName(QStringLiteral("ADDRESS_ID")).SetAsInteger(addressId);
    q.ParamByName(QStringLiteral("GROUP_ID")).SetAsInteger(groupId);
    q.Open();
    const bool found = !q.IsEmpty();
    q.Close();
    return found;
}

// Acts on the row Groups stands on, so the caller positions it first. Errors do not leave this
// method: they are noted, rolled back and reported as false.
bool TDocAddressBook::DeleteCurrentGroup()
{
    TDocDM &dm = FDM;
    bool started = false;
    try {
        dm.DocDB.StartTransaction();
        started = true;
        DeleteGroupMembers(intOf(dm.Groups, QStringLiteral("group_id")));
        dm.Groups.Delete();
        dm.DocDB.Commit(true);
        return true;
    } catch (...) {
        noteError("deleting a group");
        if (started && dm.DocDB.InTransaction())
            dm.DocDB.Rollback();
        return false;
    }
}

int TDocAddressBook::DeleteSelectedGroups()
{
    TKeyList &keys = GroupKeys();
    int deleted = 0;
    for (int i = keys.Count() - 1; i >= 0; --i) {
        const int groupId = keys.GetKey(i);
        // The order matters: DeleteCurrentGroup runs only after gotoId succeeded, or it would
        // delete whichever group happened to be current.
        if (gotoId(FDM.Groups, QStringLiteral("group_id"), groupId) && DeleteCurrentGroup()) {
            keys.RemoveKey(groupId);
            ++deleted;
        }
    }
    FDM.Groups.Refresh();
    return deleted;
}
