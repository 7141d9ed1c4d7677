/*
 * Keeps one address book object per data module and, through the handlers its constructor
 * installs, lets the person list drive what is shown about a person. A move in the list refreshes
 * the view, rereads the six detail queries and, if the mail table is open, filters it anew. During
 * an open edit, the post and delete handlers of the contact lists keep the default phone and
 * e-mail ids of the edited row in step. The section hooks set the list's statement before it opens
 * and the selection keys afterwards. The handlers hold a bare pointer to the object, so they may
 * run only while it lives.
 */
#include "contacts/doc_address_book.h"

#include "contacts/address_book_rows.h"
#include "contacts/address_texts.h"
#include "contacts/logging.h"
#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "platform/ui/user_interface.h"

#include <QScopeGuard>

#include <map>
#include <utility>

using namespace zv::contacts;

namespace {

// The address list: persons in Polish order, optionally only those whose
// search name begins with a letter. The engine's LIKE folds ASCII letters
// only, so the initial is matched with the Polish case folding instead.
QStringList selAddressSql(bool filtered)
{
    QStringList sql{QStringLiteral("SELECT * FROM ADDRESS_BOOK")};
    // The parameter exists only in the filtered text, so callers set SEARCH_NAME only when they
    // asked for the filter.
    if (filtered)
        sql << QStringLiteral("WHERE zv_starts_ci(SEARCH_NAME, :SEARCH_NAME)");
    // The id settles the order of persons with equal search names, which would otherwise be free
    // to change between two openings.
    sql << QStringLiteral("ORDER BY SEARCH_NAME COLLATE PL, ADDRESS_ID");
    return sql;
}

// Holding the books by pointer keeps a book in place while the map changes, as its handlers have
// captured its address.
std::map<TDocDM *, std::unique_ptr<TDocAddressBook>> &books()
{
    static std::map<TDocDM *, std::unique_ptr<TDocAddressBook>> b;
    return b;
}

} // namespace

// The first call for a module also installs the dataset handlers. The reference stays good until
// ForgetDocAddressBook is called for that module.
TDocAddressBook &DocAddressBook(TDocDM &dm)
{
    auto &b = books();
    auto it = b.find(&dm);
    if (it == b.end())
        it = b.emplace(&dm, std::make_unique<TDocAddressBook>(dm)).first;
    return *it->second;
}

// Never makes a book, so asking has no effect on the module's handlers.
TDocAddressBook *FindDocAddressBook(TDocDM &dm)
{
    auto it = books().find(&dm);
    return it == books().end() ? nullptr : it->second.get();
}

// Destroys the book, so references and pointers to it end here; a module without one is fine. The
// key is the module's address, so an entry left behind would be found again by a later module
// created at the same address.
void ForgetDocAddressBook(TDocDM &dm) { books().erase(&dm); }

TDocAddressBook::TDocAddressBook(TDocDM &dm) : FDM(dm)
{
    FTypeByName.Name = QStringLiteral("ContactTypeByName");
    FTypeByName.SetDatabase(&dm.DocDB);
    // The setting holds the type's name while a contact row stores its id, hence this lookup,
    // which contactNewRecord runs.
    FTypeByName.SetSQL(
        QStringLiteral("SELECT contact_type_id FROM contact_types WHERE contact_type = :NAME COLLATE PL"));
    installHandlers();
}

TDocAddressBook::~TDocAddressBook() { FTypeByName.Close(); }

TKeyList &TDocAddressBook::AddressKeys() const { return FDM.SelectionKeys(TDocDM::selAddress); }
TKeyList &TDocAddressBook::GroupKeys() const { return FDM.SelectionKeys(TDocDM::selGroups); }

// ---------------------------------------------------------------- handlers

void TDocAddressBook::installHandlers()
{
    TDocDM &dm = FDM;
    // The list is read on demand like a table; it is never edited.
    dm.SelAddress.RequestLive = true;
    dm.SelAddress.ReadOnly = true;
    dm.SelAddress.SetSQL(selAddressSql(false));

    // Fills six fields, home_city to work_country, by joining the place and the field's ending.
    // With the defaults switched off the new row stays as it is.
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
    // Changes the displayed text only: "Polna 1" with office "p. 12" shows as "Polna 1 p. 12".
    // CalcFields reads the stored street and therefore joins the office itself.
    dm.SelAddress.DeclareField(QStringLiteral("work_street")).OnGetText = [](TZvField &f, QString &text,
                                                                             bool) {
        text = f.AsString() + QLatin1Char(' ') +
               f.DataSet().FieldByName(QStringLiteral("office_location")).AsString();
    };
    dm.SelAddress.AfterScroll = [this](TZvDataSet &) { selAddressAfterScroll(); };
    // The list's scroll handler reads the person's lists (reopenDetails):
    // following the list as their master too would read each of them twice
    // a move, first for the person left.
    for (TZvQuery *q : detailQueries())
        q->SetDataSource(nullptr);
    dm.SelAddress.AfterRefresh = [this](TZvDataSet &) {
        if (AddressView && !AddressView->Creating())
            AddressView->RefreshView();
    };
    // Refreshing the document closes and opens the list with its scroll
    // event detached: it comes back on the person shown before, and the
    // card, the details and the view follow it. Every other opening places
    // the list itself.
    dm.SelAddress.BeforeClose = [this](TZvDataSet &list) {
        // 0 stands for no person to come back to.
        FReopenAddressId = list.IsEmpty() ? 0 : intOf(list, kAddressId);
    };
    dm.SelAddress.AfterOpen = [this](TZvDataSet &list) {
        // Taken and cleared in one step, so that an id serves one opening at most, even if the
        // next test ends the handler.
        const int id = std::exchange(FReopenAddressId, 0);
        // An attached scroll handler is the sign of an ordinary opening.
        if (list.AfterScroll || list.IsEmpty() || list.ControlsDisabled())
            return;
        // The person may have left the list in the meantime, by deletion or by the filter; the
        // first row takes over then.
        if (!id || !gotoId(list, kAddressId, id))
            list.First();
        // Called by hand because the detached scroll event does not report the move just made.
        selAddressAfterScroll();
    };

    const std::pair<TZvQuery *, const char *> lists[] = {
        {&dm.PrivContacts, "P"}, {&dm.HomeContacts, "H"}, {&dm.WorkContacts, "W"}};
    for (const auto &[q, kind] : lists) {
        // Plain copies, since C++ before C++20 does not let a lambda capture structured bindings;
        // captured by value because they end with each turn of the loop.
        TZvQuery *query = q;
        const char *k = kind;
        q->OnNewRecord = [this, query, k](TZvDataSet &) { contactNewRecord(*query, k); };
        q->AfterPost = [this](TZvDataSet &) { CheckDefaultContact(); };
        q->AfterDelete = [this](TZvDataSet &) { CheckDefaultContact(); };
        // Works as a pair with AfterDelete: this one clears a default that names the contact, then
        // CheckDefaultContact fills the empty default from the contacts that remain.
        q->BeforeDelete = [this](TZvDataSet &ds) { ContactsBeforeDelete(ds); };
    }
    dm.Additions.OnNewRecord = [this](TZvDataSet &ds) {
        ds.FieldByName(kAddressId).SetValue(FDM.AddressBook.FieldByName(kAddressId).Value());
    };
    dm.ContactTypes.OnNewRecord = [](TZvDataSet &ds) {
        ds.FieldByName(QStringLiteral("stationary")).SetAsBoolean(false);
    };
    // The exception stops the post and the row stays pending, so a person can still be chosen and
    // the row posted again.
    dm.Connections.BeforePost = [](TZvDataSet &ds) {
        if (ds.FieldByName(QStringLiteral("address2_id")).IsNull())
            throw EZarvoError(QStringLiteral("Osoba w koneksji nie została wybrana."));
    };
    // A null on either side passes, so the field can be cleared; a missing second person is caught
    // at the post instead.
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
        // Without a current group the members are read for group 0, so those of the group shown
        // before do not stay on display.
        members.ParamByName(QStringLiteral("GROUP_ID"))
            .SetAsInteger(g.Active() && !g.IsEmpty() ? intOf(g, QStringLiteral("group_id")) : 0);
        members.Open();
    };
    dm.Groups.AfterRefresh = [this](TZvDataSet &) {
        if (GroupsView && !GroupsView->Creating())
            GroupsView->RefreshView();
    };
}

// The address id comes from the master, so the row gets one only while the query is bound to an
// open, non-empty dataset. The type is optional: with no default set, or a name that matches no
// type, it stays null.
void TDocAddressBook::contactNewRecord(TZvQuery &q, const char *kind)
{
    TZvDataSet *master = q.DataSource() ? q.DataSource()->DataSet() : nullptr;
    if (master && master->Active() && !master->IsEmpty())
        q.FieldByName(kAddressId).SetValue(master->FieldByName(kAddressId).Value());
    q.FieldByName(QStringLiteral("kind")).SetAsString(QLatin1String(kind));
    const TZvSettings &s = *FDM.Settings;
    if (!s.UseDefaultVal || s.DefaultContact.isEmpty())
        return;
    // Closed first so that the lookup runs again with the present setting.
    FTypeByName.Close();
    FTypeByName.ParamByName(QStringLiteral("NAME")).SetAsString(s.DefaultContact);
    FTypeByName.Open();
    if (!FTypeByName.IsEmpty())
        q.FieldByName(QStringLiteral("contact_type_id"))
            .SetAsInteger(FTypeByName.FieldByName(QStringLiteral("contact_type_id")).AsInteger());
    FTypeByName.Close();
}

// Fills an empty default with the first matching contact and clears it when none is left; a
// default already set is kept while the list has rows. Adding a first e-mail thus makes it the
// default, and adding a second changes nothing.
void TDocAddressBook::CheckDefaultContact()
{
    TZvTable &book = FDM.AddressBook;
    // The defaults go into the row being edited, so without an open edit there is nothing to write
    // to.
    if (FDeleting || !editing(book))
        return;
    const int addressId = intOf(book, kAddressId);
    const std::pair<TZvQuery *, const QString *> checks[] = {{&FDM.Phones, &kDefaultPhone},
                                                             {&FDM.EMails, &kDefaultEMail}};
    for (const auto &[q, field] : checks) {
        const bool wasOpen = q->Active();
        // Read again even when open, because the contacts have just changed.
        q->Close();
        q->ParamByName(QStringLiteral("ADDRESS_ID")).SetAsInteger(addressId);
        q->Open();
        TZvField &def = book.FieldByName(*field);
        if (q->IsEmpty()) {
            if (!def.IsNull())
                def.Clear();
        } else if (def.IsNull()) {
            // The query's own order decides which contact becomes the default.
            q->First();
            def.SetAsInteger(q->FieldByName(kContactId).AsInteger());
        }
        if (!wasOpen)
            q->Close();
    }
}

// Saves the book row without the default before the contact goes, so that the stored row no longer
// names it. Both fields are tried because the contact's type is not looked at.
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
        // The hook is off while the row is posted and reopened, and comes back only if it was on
        // before.
        const bool hooked = FBeforeScrollKey != 0;
        setBeforeScrollHook(false);
        def.Clear();
        FDM.AddressSection.SaveBookmarks();
        book.Post();
        // The edit must be open again: the caller is still in it, and CheckDefaultContact needs it
        // once the contact is deleted.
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
    // A closed or empty list rereads the details for id 0, which replaces the rows of the person
    // shown before.
    reopenDetails(list.Active() && !list.IsEmpty() ? intOf(list, kAddressId) : 0);
    // The mail is read on a move only when it is already open, which spares the query while nobody
    // has asked for it.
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
        // "_" is common in addresses: taken as a wildcard it would list other people's mail.
        QString literal = address;
        // The backslash goes first; later it would double the ones put before % and _. The quote
        // is doubled because the text stands inside an SQL string.
        literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('%'), QStringLiteral("\\%"))
            .replace(QLatin1Char('_'), QStringLiteral("\\_"))
            .replace(QLatin1Char('\''), QStringLiteral("''"));
        const QString pattern = QStringLiteral("UPPER('%") + literal + QStringLiteral("%') ESCAPE '\\'");
        // Both texts are put in at one pass, so a digit after the pattern's leading % is not taken
        // for a place marker.
        for (const char *column : {"from", "recipients", "cc_list", "bcc_list"})
            terms << QStringLiteral("UPPER(%1) LIKE %2").arg(QLatin1String(column), pattern);
    }
    if (!wasOpen)
        mails.Close();
    // A person without an address gets an empty mail list instead of everybody's mail.
    return terms.isEmpty() ? QStringLiteral("FALSE") : terms.join(QStringLiteral(" OR "));
}

// The filter is in place before the table opens or refreshes, so the read already sees the right
// person.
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

// installHandlers detaches these same queries from the list and reopenDetails rereads them, so a
// query added here needs an ADDRESS_ID parameter.
std::array<TZvQuery *, 6> TDocAddressBook::detailQueries() const
{
    return {&FDM.PrivContacts, &FDM.HomeContacts, &FDM.WorkContacts,
            &FDM.Additions,    &FDM.AddressTasks, &FDM.AddressAppointm};
}

void TDocAddressBook::reopenDetails(int addressId)
{
    for (TZvQuery *q : detailQueries()) {
        q->Close();
        q->ParamByName(kAddressId).SetAsInteger(addressId);
        q->Open();
    }
}

// Finds the dataset by name, then chooses by identity; a name the module does not know is ignored.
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
        // The blank between street and office is put in even when both are empty, so such an
        // address begins with a blank.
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
        // Depends on the selection keys, so the groups must be refreshed after the keys change
        // before the marks agree.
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
    // A filtered section starts on letter A; FilterAddressList changes the letter later.
    if (filtered)
        list.ParamByName(QStringLiteral("SEARCH_NAME")).SetAsString(QStringLiteral("A"));
}

// Drops the selection of the earlier opening and selects the current person alone.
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
    // Going from one letter to another changes only the parameter; the statement is replaced just
    // when filtering starts or ends. The lines are joined with a line feed to compare them with
    // the query's text.
    if (list.SQL() != sql.join(QLatin1Char('\n')))
        list.SetSQL(sql);
    if (filtered)
        list.ParamByName(QStringLiteral("SEARCH_NAME")).SetAsString(letter);
    list.Open();
}

// A person passes when its id is found among the result ids, and each test moves the cursor of
// Results. With Results closed nobody passes.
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
