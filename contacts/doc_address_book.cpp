#include "contacts/doc_address_book.h"

#include "contacts/address_texts.h"
#include "contacts/logging.h"
#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/zv_types.h"
#include "platform/db/engine_error.h"
#include "platform/db/savepoint.h"
#include "platform/ui/user_interface.h"

#include <QScopeGuard>

#include <map>

namespace {

// Positions of the section selection lists among the data module's nine.
constexpr size_t kAddressKeys = 4;
constexpr size_t kGroupKeys = 5;

constexpr int kTypeMobile = 1;
constexpr int kTypeEMail = 3;

const QString kAddressId = QStringLiteral("address_id");
const QString kSearchName = QStringLiteral("search_name");
const QString kDisplayName = QStringLiteral("display_name");
const QString kDefaultPhone = QStringLiteral("default_phone_id");
const QString kDefaultEMail = QStringLiteral("default_e_mail_id");
const QString kContactId = QStringLiteral("contact_id");

// The address list: persons in Polish order, optionally only those whose
// search name begins with a letter. The engine's LIKE folds ASCII letters
// only, so the initial is matched with the Polish case folding instead.
QStringList selAddressSql(bool filtered)
{
    QStringList sql{QStringLiteral("SELECT * FROM ADDRESS_BOOK")};
    if (filtered)
        sql << QStringLiteral("WHERE zv_starts_ci(SEARCH_NAME, :SEARCH_NAME)");
    sql << QStringLiteral("ORDER BY SEARCH_NAME COLLATE PL, ADDRESS_ID");
    return sql;
}

// Goes to a row by its id. A dataset's view is built when it opens, so a row
// that another dataset of the module wrote since is found after a refresh.
bool gotoId(TZvDataSet &ds, const QString &keyField, int id)
{
    if (!ds.Active())
        return false;
    if (ds.Locate(keyField, id))
        return true;
    ds.Refresh();
    return ds.Locate(keyField, id);
}

bool editing(const TZvDataSet &ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

int intOf(const TZvDataSet &ds, const QString &field)
{
    const TZvField &f = ds.FieldByName(field);
    return f.IsNull() ? 0 : f.AsInteger();
}

std::map<TDocDM *, std::unique_ptr<TDocAddressBook>> &books()
{
    static std::map<TDocDM *, std::unique_ptr<TDocAddressBook>> b;
    return b;
}

} // namespace

TDocAddressBook &DocAddressBook(TDocDM &dm)
{
    auto &b = books();
    auto it = b.find(&dm);
    if (it == b.end())
        it = b.emplace(&dm, std::make_unique<TDocAddressBook>(dm)).first;
    return *it->second;
}

TDocAddressBook *FindDocAddressBook(TDocDM &dm)
{
    auto it = books().find(&dm);
    return it == books().end() ? nullptr : it->second.get();
}

void ForgetDocAddressBook(TDocDM &dm) { books().erase(&dm); }

TDocAddressBook::TDocAddressBook(TDocDM &dm) : FDM(dm)
{
    FTypeByName.Name = QStringLiteral("ContactTypeByName");
    FTypeByName.SetDatabase(&dm.DocDB);
    FTypeByName.SetSQL(
        QStringLiteral("SELECT contact_type_id FROM contact_types WHERE contact_type = :NAME COLLATE PL"));
    installHandlers();
}

TDocAddressBook::~TDocAddressBook() { FTypeByName.Close(); }

TKeyList &TDocAddressBook::AddressKeys() const { return FDM.KeyLists[kAddressKeys]; }
TKeyList &TDocAddressBook::GroupKeys() const { return FDM.KeyLists[kGroupKeys]; }

// ---------------------------------------------------------------- handlers

void TDocAddressBook::installHandlers()
{
    TDocDM &dm = FDM;
    // The list is read on demand like a table; it is never edited.
    dm.SelAddress.RequestLive = true;
    dm.SelAddress.ReadOnly = true;
    dm.SelAddress.SetSQL(selAddressSql(false));

    dm.AddressBook.OnNewRecord = [this](TZvDataSet &ds) {
        const TZvSettings &s = *FDM.Settings;
        if (!s.UseDefaultVal)
            return;
        for (const char *place : {"home", "work"}) {
            const QString p = QLatin1String(place);
            ds.FieldByName(p + QStringLiteral("_city")).SetAsString(s.DefaultCity);
            ds.FieldByName(p + QStringLiteral("_province")).SetAsString(s.DefaultProvince);
            ds.FieldByName(p + QStringLiteral("_country")).SetAsString(s.DefaultCountry);
        }
    };
    dm.SelAddress.DeclareField(QStringLiteral("work_street")).OnGetText = [](TZvField &f, QString &text,
                                                                             bool) {
        text = f.AsString() + QLatin1Char(' ') +
               f.DataSet().FieldByName(QStringLiteral("office_location")).AsString();
    };
    dm.SelAddress.AfterScroll = [this](TZvDataSet &) { selAddressAfterScroll(); };
    dm.SelAddress.AfterRefresh = [this](TZvDataSet &) {
        if (AddressView && !AddressView->Creating())
            AddressView->RefreshView();
    };

    const std::pair<TZvQuery *, const char *> lists[] = {
        {&dm.PrivContacts, "P"}, {&dm.HomeContacts, "H"}, {&dm.WorkContacts, "W"}};
    for (const auto &[q, kind] : lists) {
        TZvQuery *query = q;
        const char *k = kind;
        q->OnNewRecord = [this, query, k](TZvDataSet &) { contactNewRecord(*query, k); };
        q->AfterPost = [this](TZvDataSet &) { CheckDefaultContact(); };
        q->AfterDelete = [this](TZvDataSet &) { CheckDefaultContact(); };
        q->BeforeDelete = [this](TZvDataSet &ds) { ContactsBeforeDelete(ds); };
    }
    dm.Additions.OnNewRecord = [this](TZvDataSet &ds) {
        ds.FieldByName(kAddressId).SetValue(FDM.AddressBook.FieldByName(kAddressId).Value());
    };
    dm.ContactTypes.OnNewRecord = [](TZvDataSet &ds) {
        ds.FieldByName(QStringLiteral("stationary")).SetAsBoolean(false);
    };
    dm.Connections.BeforePost = [](TZvDataSet &ds) {
        if (ds.FieldByName(QStringLiteral("address2_id")).IsNull())
            throw EZarvoError(QStringLiteral("Osoba w koneksji nie została wybrana."));
    };
    dm.Connections.DeclareField(QStringLiteral("address2_id")).OnValidate = [](TZvField &f) {
        const TZvField &first = f.DataSet().FieldByName(QStringLiteral("address1_id"));
        if (!f.IsNull() && !first.IsNull() && f.AsInteger() == first.AsInteger())
            throw EZarvoError(QStringLiteral("Osoba nie może być w koneksji sama ze sobą."));
    };
    dm.Groups.AfterScroll = [this](TZvDataSet &g) {
        if (GroupsView && !GroupsView->Creating())
            GroupsView->RefreshView();
        TZvQuery &members = FDM.GroupAddresses;
        members.Close();
        if (!members.Prepared())
            members.Prepare();
        members.ParamByName(QStringLiteral("GROUP_ID"))
            .SetAsInteger(g.Active() && !g.IsEmpty() ? intOf(g, QStringLiteral("group_id")) : 0);
        members.Open();
    };
    dm.Groups.AfterRefresh = [this](TZvDataSet &) {
        if (GroupsView && !GroupsView->Creating())
            GroupsView->RefreshView();
    };
}

void TDocAddressBook::contactNewRecord(TZvQuery &q, const char *kind)
{
    TZvDataSet *master = q.DataSource() ? q.DataSource()->DataSet() : nullptr;
    if (master && master->Active() && !master->IsEmpty())
        q.FieldByName(kAddressId).SetValue(master->FieldByName(kAddressId).Value());
    q.FieldByName(QStringLiteral("kind")).SetAsString(QLatin1String(kind));
    const TZvSettings &s = *FDM.Settings;
    if (!s.UseDefaultVal || s.DefaultContact.isEmpty())
        return;
    FTypeByName.Close();
    FTypeByName.ParamByName(QStringLiteral("NAME")).SetAsString(s.DefaultContact);
    FTypeByName.Open();
    if (!FTypeByName.IsEmpty())
        q.FieldByName(QStringLiteral("contact_type_id"))
            .SetAsInteger(FTypeByName.FieldByName(QStringLiteral("contact_type_id")).AsInteger());
    FTypeByName.Close();
}

void TDocAddressBook::CheckDefaultContact()
{
    TZvTable &book = FDM.AddressBook;
    if (FDeleting || !editing(book))
        return;
    const int addressId = intOf(book, kAddressId);
    const std::pair<TZvQuery *, const QString *> checks[] = {{&FDM.Phones, &kDefaultPhone},
                                                             {&FDM.EMails, &kDefaultEMail}};
    for (const auto &[q, field] : checks) {
        const bool wasOpen = q->Active();
        q->Close();
        q->ParamByName(QStringLiteral("ADDRESS_ID")).SetAsInteger(addressId);
        q->Open();
        TZvField &def = book.FieldByName(*field);
        if (q->IsEmpty()) {
            if (!def.IsNull())
                def.Clear();
        } else if (def.IsNull()) {
            q->First();
            def.SetAsInteger(q->FieldByName(kContactId).AsInteger());
        }
        if (!wasOpen)
            q->Close();
    }
}

void TDocAddressBook::ContactsBeforeDelete(TZvDataSet &contacts)
{
    TZvTable &book = FDM.AddressBook;
    if (FDeleting || !editing(book) || contacts.IsEmpty())
        return;
    const int contactId = intOf(contacts, kContactId);
    for (const QString *field : {&kDefaultPhone, &kDefaultEMail}) {
        TZvField &def = book.FieldByName(*field);
        if (def.IsNull() || def.AsInteger() != contactId)
            continue;
        const bool hooked = FBeforeScrollKey != 0;
        setBeforeScrollHook(false);
        def.Clear();
        FDM.AddressSection.SaveBookmarks();
        book.Post();
        book.Edit();
        FDM.AddressSection.RestoreBookmarks();
        setBeforeScrollHook(hooked);
    }
}

void TDocAddressBook::selAddressAfterScroll()
{
    if (AddressView && !AddressView->Creating())
        AddressView->RefreshView();
    TZvQuery &list = FDM.SelAddress;
    reopenDetails(list.Active() && !list.IsEmpty() ? intOf(list, kAddressId) : 0);
    if (FDM.AddressMail.Active()) {
        OpenAddressMail();
        FDM.AddressMail.First();
    }
}

QString TDocAddressBook::addressMailFilter()
{
    TZvQuery &mails = FDM.EMails;
    TZvQuery &list = FDM.SelAddress;
    const bool wasOpen = mails.Active();
    mails.Close();
    mails.ParamByName(QStringLiteral("ADDRESS_ID"))
        .SetAsInteger(list.Active() && !list.IsEmpty() ? intOf(list, kAddressId) : 0);
    mails.Open();
    QStringList terms;
    for (mails.First(); !mails.Eof(); mails.Next()) {
        const QString address = mails.FieldByName(QStringLiteral("NUMBER")).AsString().trimmed();
        if (address.isEmpty())
            continue;
        const QString pattern = QStringLiteral("UPPER('%") +
                                QString(address).replace(QLatin1Char('\''), QStringLiteral("''")) +
                                QStringLiteral("%')");
        for (const char *column : {"from", "recipients", "cc_list", "bcc_list"})
            terms << QStringLiteral("UPPER(%1) LIKE %2").arg(QLatin1String(column), pattern);
    }
    if (!wasOpen)
        mails.Close();
    return terms.isEmpty() ? QStringLiteral("FALSE") : terms.join(QStringLiteral(" OR "));
}

void TDocAddressBook::OpenAddressMail()
{
    zv::ui::BusyCursor busy;
    TZvTable &mail = FDM.AddressMail;
    mail.SetFilter(addressMailFilter());
    mail.SetFiltered(true);
    if (mail.Active()) {
        mail.Refresh();
    } else {
        mail.SetIndexName(QStringLiteral("ReceivedDateDescIndex"));
        mail.Open();
    }
    for (TZvTable *parts : {&FDM.Attachments, &FDM.RelatedParts})
        if (!parts->Active())
            parts->Open();
}

void TDocAddressBook::reopenDetails(int addressId)
{
    for (TZvQuery *q : {&FDM.PrivContacts, &FDM.HomeContacts, &FDM.WorkContacts, &FDM.Additions,
                        &FDM.AddressTasks, &FDM.AddressAppointm}) {
        q->Close();
        q->ParamByName(kAddressId).SetAsInteger(addressId);
        q->Open();
    }
}

void TDocAddressBook::CalcFields(const QString &name)
{
    TZvDataSet *ds = FDM.DataSetByName(name);
    if (!ds)
        return;
    auto text = [ds](const char *f) { return ds->FieldByName(QLatin1String(f)).AsString(); };
    if (ds == &FDM.AddressBook || ds == &FDM.SelAddress || ds == &FDM.AddressList) {
        ds->FieldByName(QStringLiteral("home_address"))
            .SetAsString(PostalAddressText(text("home_street"), text("home_post_code"), text("home_city"),
                                           text("home_province"), text("home_country")));
        ds->FieldByName(QStringLiteral("work_address"))
            .SetAsString(PostalAddressText(text("work_street") + QLatin1Char(' ') + text("office_location"),
                                           text("work_post_code"), text("work_city"), text("work_province"),
                                           text("work_country")));
    } else if (ds == &FDM.PrivContacts || ds == &FDM.HomeContacts || ds == &FDM.WorkContacts) {
        ds->FieldByName(QStringLiteral("contact_calc"))
            .SetAsString(ContactListText(text("number"), text("description")));
    } else if (ds == &FDM.Phones || ds == &FDM.CellPhones || ds == &FDM.EMails) {
        ds->FieldByName(QStringLiteral("CONTACT_CALC"))
            .SetAsString(ContactKindText(text("NUMBER"), text("KIND")));
    } else if (ds == &FDM.Groups) {
        ds->FieldByName(QStringLiteral("checked"))
            .SetAsBoolean(GroupKeys().ContainsKey(ds->FieldByName(QStringLiteral("group_id")).AsInteger()));
    }
}

// ---------------------------------------------------------------- section hooks

void TDocAddressBook::AddressSectionBeforeOpen()
{
    TZvQuery &list = FDM.SelAddress;
    list.Close();
    if (list.Prepared())
        list.UnPrepare();
    const bool filtered = FDM.Settings->FilterAddress;
    list.SetSQL(selAddressSql(filtered));
    if (filtered)
        list.ParamByName(QStringLiteral("SEARCH_NAME")).SetAsString(QStringLiteral("A"));
}

void TDocAddressBook::AddressSectionAfterOpen()
{
    AddressKeys().Clear();
    TZvQuery &list = FDM.SelAddress;
    if (list.Active() && !list.IsEmpty())
        AddressKeys().AddKey(intOf(list, kAddressId));
}

void TDocAddressBook::GroupsSectionAfterOpen()
{
    GroupKeys().Clear();
    TZvTable &groups = FDM.Groups;
    if (groups.Active() && !groups.IsEmpty())
        GroupKeys().AddKey(intOf(groups, QStringLiteral("group_id")));
}

// ---------------------------------------------------------------- the list

void TDocAddressBook::FilterAddressList(const QString &letter)
{
    TZvQuery &list = FDM.SelAddress;
    const bool filtered = !letter.isEmpty();
    list.Close();
    const QStringList sql = selAddressSql(filtered);
    if (list.SQL() != sql.join(QLatin1Char('\n')))
        list.SetSQL(sql);
    if (filtered)
        list.ParamByName(QStringLiteral("SEARCH_NAME")).SetAsString(letter);
    list.Open();
}

void TDocAddressBook::SetSearchResultsFilter(bool on)
{
    TZvQuery &list = FDM.SelAddress;
    if (on)
        list.OnFilterRecord = [this](TZvDataSet &ds, bool &accept) {
            accept = FDM.Results.Active() &&
                     FDM.Results.Locate(QStringLiteral("result_id"), ds.FieldByName(kAddressId).Value(),
                                        loCaseInsensitive);
        };
    else
        list.OnFilterRecord = nullptr;
    list.SetFiltered(on);
}

void TDocAddressBook::reopenSelAddress()
{
    FDM.SelAddress.Close();
    FDM.SelAddress.Open();
}

void TDocAddressBook::locateSelAddress(int addressId) { gotoId(FDM.SelAddress, kAddressId, addressId); }

// ---------------------------------------------------------------- the address edit

void TDocAddressBook::BindAddressDetails(TZvDataSource *master)
{
    for (TZvQuery *q : {&FDM.PrivContacts, &FDM.HomeContacts, &FDM.WorkContacts, &FDM.Additions})
        q->SetDataSource(master);
    FDM.AddressAnnivers.SetMasterSource(master);
    FDM.Connections.SetMasterSource(master);
}

void TDocAddressBook::rebindToList() { BindAddressDetails(FDM.DataSource(QStringLiteral("dsSelAddress"))); }

void TDocAddressBook::setBeforeScrollHook(bool on)
{
    if (on && FBeforeScrollKey == 0)
        FBeforeScrollKey = FDM.SelAddress.BeforeScroll.Add([this](TZvDataSet &) {
            if (AddressView)
                AddressView->EndAddressEdit();
        });
    else if (!on && FBeforeScrollKey != 0) {
        FDM.SelAddress.BeforeScroll.Remove(FBeforeScrollKey);
        FBeforeScrollKey = 0;
    }
}

void TDocAddressBook::noteError(const char *what)
{
    try {
        throw;
    } catch (const zv::Error &e) {
        FLastError = e.text();
        FLastErrorCode = e.code();
    } catch (...) {
        FLastError = zv::currentExceptionText();
        FLastErrorCode = 0;
    }
    qCWarning(zvLogContacts) << what << "failed:" << FLastError;
}

void TDocAddressBook::clearError()
{
    FLastError.clear();
    FLastErrorCode = 0;
}

bool TDocAddressBook::BeginEditAddress()
{
    clearError();
    TDocDM &dm = FDM;
    TZvTable &book = dm.AddressBook;
    dm.AddressSection.SaveBookmarks();
    auto restore = qScopeGuard([&] {
        dm.AddressSection.RestoreBookmarks();
        if (FEditOpen)
            setBeforeScrollHook(true);
    });
    const int addressId =
        dm.SelAddress.Active() && !dm.SelAddress.IsEmpty() ? intOf(dm.SelAddress, kAddressId) : 0;
    gotoId(book, kAddressId, addressId);
    BindAddressDetails(dm.DataSource(QStringLiteral("dsAddressBook")));
    bool started = false;
    try {
        if (book.IsEmpty() || intOf(book, kAddressId) != addressId)
            throw EZvEngineError(ZV_ERR_NOCURRENTREC,
                                 QStringLiteral("The person %1 no longer exists").arg(addressId));
        dm.DocDB.StartTransaction();
        started = true;
        FEditLock = std::make_unique<zv::db::TZvRecordLock>(dm.DocDB, book.TableName, addressId);
        book.Edit();
        FEditOpen = true;
        return true;
    } catch (...) {
        noteError("opening an address edit");
        FEditLock.reset();
        book.Cancel();
        if (started)
            dm.DocDB.Rollback();
        book.Refresh();
        reopenSelAddress();
        if (!book.IsEmpty())
            locateSelAddress(intOf(book, kAddressId));
        rebindToList();
        return false;
    }
}

void TDocAddressBook::BeginEditAddressOrRaise()
{
    zv::ui::BusyCursor busy;
    if (BeginEditAddress()) {
        if (AddressView)
            AddressView->SetEditOpen(true);
        return;
    }
    if (AddressView)
        AddressView->RefreshView();
    throw EZarvoError(RecordLockedText());
}

bool TDocAddressBook::BeginNewAddress()
{
    clearError();
    TDocDM &dm = FDM;
    TZvTable &book = dm.AddressBook;
    if (dm.SelAddress.Active() && !dm.SelAddress.IsEmpty())
        gotoId(book, kAddressId, intOf(dm.SelAddress, kAddressId));
    BindAddressDetails(dm.DataSource(QStringLiteral("dsAddressBook")));
    bool ok = false;
    bool started = false;
    try {
        dm.DocDB.StartTransaction();
        started = true;
        book.Append();
        book.Post();
        const int addressId = intOf(book, kAddressId);
        FEditLock = std::make_unique<zv::db::TZvRecordLock>(dm.DocDB, book.TableName, addressId);
        for (TZvQuery *q : {&dm.PrivContacts, &dm.HomeContacts, &dm.WorkContacts, &dm.Additions}) {
            q->Close();
            q->ParamByName(kAddressId).SetAsInteger(addressId);
            q->Open();
        }
        book.Edit();
        FEditOpen = true;
        ok = true;
    } catch (...) {
        noteError("opening a new address");
        FEditLock.reset();
        book.Cancel();
        if (started)
            dm.DocDB.Rollback();
        reopenSelAddress();
        rebindToList();
    }
    if (!book.IsEmpty())
        locateSelAddress(intOf(book, kAddressId));
    return ok;
}

bool TDocAddressBook::PostAddress()
{
    zv::ui::BusyCursor busy;
    TDocDM &dm = FDM;
    TZvTable &book = dm.AddressBook;
    clearError();
    if (editing(dm.Connections))
        dm.Connections.Post();
    setBeforeScrollHook(false);
    try {
        book.Post();
        dm.DocDB.Commit(true);
        dm.Doc.FlushAll();
    } catch (...) {
        // The edit stays open so that the user can correct it or cancel; the
        // reason is shown, not lost.
        noteError("saving an address edit");
        if (!book.IsEmpty() && !editing(book))
            book.Edit();
        if (FEditOpen)
            setBeforeScrollHook(true);
        zv::ui::messageBox(FLastError, zv::ui::Icon::Error);
        return false;
    }
    FEditLock.reset();
    FEditOpen = false;
    dm.AddressSection.SaveBookmarks();
    if (AddressView && AddressView->LetterFilterOn()) {
        const QString name = book.IsEmpty() ? QString() : book.FieldByName(kSearchName).AsString();
        AddressView->ApplyLetterFilter(name.isEmpty() ? QStringLiteral("#") : name.left(1));
    } else {
        reopenSelAddress();
    }
    rebindToList();
    dm.AddressSection.RestoreBookmarks();
    AddressKeys().Clear();
    if (!book.IsEmpty()) {
        const int addressId = intOf(book, kAddressId);
        if (gotoId(dm.SelAddress, kAddressId, addressId))
            AddressKeys().AddKey(addressId);
    }
    return true;
}

void TDocAddressBook::CancelAddress()
{
    TDocDM &dm = FDM;
    if (editing(dm.Connections))
        dm.Connections.Cancel();
    setBeforeScrollHook(false);
    dm.AddressBook.Cancel();
    dm.DocDB.Rollback();
    FEditLock.reset();
    FEditOpen = false;
    clearError();
    dm.AddressSection.SaveBookmarks();
    reopenSelAddress();
    rebindToList();
    dm.AddressSection.RestoreBookmarks();
}

// ---------------------------------------------------------------- deleting persons

namespace {

// The rows of one table that belong to a person, open for deletion.
class TPersonRows
{
public:
    TPersonRows(TZvDatabase &db, const char *name, const QStringList &sql) : FQuery(&db)
    {
        FQuery.Name = QLatin1String(name);
        FQuery.RequestLive = true;
        FQuery.SetSQL(sql);
    }
    void DeleteFor(int addressId, bool busyCursor)
    {
        FQuery.Close();
        FQuery.ParamByName(QStringLiteral("ADDRESS_ID")).SetAsInteger(addressId);
        {
            std::optional<zv::ui::BusyCursor> busy;
            if (busyCursor)
                busy.emplace();
            FQuery.Open();
        }
        FQuery.First();
        while (!FQuery.IsEmpty())
            FQuery.Delete();
        FQuery.Close();
    }

private:
    TZvQuery FQuery;
};

void deleteAll(TZvDataSet &ds)
{
    ds.First();
    while (!ds.IsEmpty())
        ds.Delete();
}

} // namespace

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
        auto done = qScopeGuard([this] { FDeleting = false; });
        for (int i = keys.Count() - 1; i >= 0; --i) {
            const int addressId = keys.GetKey(i);
            if (!gotoId(dm.AddressBook, kAddressId, addressId))
                continue;
            bool started = false;
            try {
                dm.DocDB.StartTransaction();
                started = true;
                zv::db::TZvRecordLock lock(dm.DocDB, dm.AddressBook.TableName, addressId);
                TZvTable &book = dm.AddressBook;
                book.Edit();
                book.FieldByName(kDefaultPhone).Clear();
                book.FieldByName(kDefaultEMail).Clear();
                book.Post();
                book.Edit();
                workgroups.DeleteFor(addressId, true);
                invitations.DeleteFor(addressId, true);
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
                keys.RemoveKey(addressId);
                ++deleted;
            } catch (...) {
                // The person stays whole and selected; the caller tells the
                // user that not every person could be deleted.
                noteError("deleting a person");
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
        if (gotoId(dm.SelAddress, kAddressId, current) && keys.Count() == 0)
            keys.AddKey(current);
    }
    return deleted;
}

// ---------------------------------------------------------------- statements

void TDocAddressBook::runStatement(const QStringList &sql, const QList<std::pair<QString, int>> &params)
{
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
    if (!searchName.isEmpty())
        q.ParamByName(QStringLiteral("SEARCH_NAME")).SetAsString(searchName);
    if (!displayName.isEmpty())
        q.ParamByName(QStringLiteral("DISPLAY_NAME")).SetAsString(displayName);
    q.Open();
    const bool found = !q.IsEmpty();
    q.Close();
    return found;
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
    const bool found = personId != 0 && gotoId(people, kAddressId, personId);
    if (!found) {
        people.Append();
        people.FieldByName(QStringLiteral("first_name")).SetAsString(CapitalizeWords(n.first_name));
        people.FieldByName(QStringLiteral("last_name")).SetAsString(CapitalizeWords(n.last_name));
        people.FieldByName(kSearchName).SetAsString(CapitalizeWords(n.search_name));
        people.FieldByName(kDisplayName).SetAsString(CapitalizeWords(n.display_name));
        people.Post();
    }
    const int addressId = intOf(people, kAddressId);
    contacts.Append();
    contacts.FieldByName(kAddressId).SetAsInteger(addressId);
    contacts.FieldByName(QStringLiteral("kind")).SetAsString(QStringLiteral("P"));
    contacts.FieldByName(QStringLiteral("contact_type_id")).SetAsInteger(kTypeEMail);
    contacts.FieldByName(QStringLiteral("number")).SetAsString(address);
    contacts.Post();
    const int contactId = intOf(contacts, kContactId);
    if (people.FieldByName(kDefaultEMail).IsNull()) {
        // Someone editing the person elsewhere keeps it: the error reaches
        // the caller and nothing of this call stays.
        std::optional<zv::db::TZvRecordLock> lock;
        if (found)
            lock.emplace(dm.DocDB, people.TableName, addressId);
        people.Edit();
        people.FieldByName(kDefaultEMail).SetAsInteger(contactId);
        people.Post();
    }
    work.Release();
    cancel.dismiss();
}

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
        if (gotoId(FDM.Groups, QStringLiteral("group_id"), groupId) && DeleteCurrentGroup()) {
            keys.RemoveKey(groupId);
            ++deleted;
        }
    }
    FDM.Groups.Refresh();
    return deleted;
}
