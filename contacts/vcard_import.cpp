/*
 * Turns vCards into address book rows. The file import cuts the lines into card blocks, parses
 * each and stores it through the single-card import, all in one transaction. A card's person is
 * posted first, because the contact and note rows need its address_id, and is then edited again to
 * record which contacts are the defaults. Everything goes through the shared dm.AddressBook
 * dataset, so a failure has to tidy up that dataset as well as the database.
 */
#include "contacts/vcard_import.h"

#include "datastore/doc_dm.h"
#include "foundation/dataset_helpers.h"
#include "platform/db/database.h"
#include "services/formats/vcard.h"

#include <QScopeGuard>

namespace {

// Trims before cutting, so leading blanks don't use up the size: "  Anna Maria" at size 4 gives
// "Anna".
QString text(const QString &value, int size) { return value.trimmed().left(size); }

// The prefix picks the set of columns: "home_" with "street" gives home_street. The book must
// already be in insert or edit state.
void setAddress(TZvTable &book, const QString &prefix, const TIdCardAddressItem &a)
{
    book.FieldByName(prefix + QStringLiteral("street")).SetAsString(text(a.StreetAddress, 50));
    book.FieldByName(prefix + QStringLiteral("post_code")).SetAsString(text(a.PostalCode, 15));
    book.FieldByName(prefix + QStringLiteral("city")).SetAsString(text(a.Locality, 25));
    book.FieldByName(prefix + QStringLiteral("province")).SetAsString(text(a.Region, 25));
    book.FieldByName(prefix + QStringLiteral("country")).SetAsString(text(a.Nation, 25));
}

// The card blocks of a file's lines.
QList<QStringList> cardBlocks(const QStringList &lines)
{
    QList<QStringList> blocks;
    QStringList current;
    bool inside = false;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        // A BEGIN starts afresh and drops the lines of a block still open. A block joins the
        // result at its END line, so one that is cut off is left out, as are lines between cards.
        if (trimmed.compare(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive) == 0) {
            inside = true;
            current.clear();
        }
        if (inside)
            current << line;
        if (inside && trimmed.compare(QLatin1String("END:VCARD"), Qt::CaseInsensitive) == 0) {
            blocks << current;
            inside = false;
        }
    }
    return blocks;
}

} // namespace

int ImportVCard(TDocDM &dm, TIdVCard &card)
{
    TZvTable &book = dm.AddressBook;
    if (!book.Active())
        book.Open();
    const TIdVCardName &n = card.FullName;
    book.Append();
    // Writes to the row being appended, cut to the size given for its column. The value(0) calls
    // below yield an empty text when a card has no such name.
    auto set = [&book](const char *field, const QString &value, int size) {
        book.FieldByName(QLatin1String(field)).SetAsString(text(value, size));
    };
    set("nickname", n.NickNames.value(0), 15);
    set("prefix", n.Prefix, 20);
    set("first_name", n.FirstName, 15);
    set("second_name", n.OtherNames.value(0), 15);
    set("last_name", n.SurName, 25);
    set("suffix", n.Suffix, 10);
    set("firm", card.BusinessInfo().Organization, 100);
    set("department", card.BusinessInfo().Divisions.join(QLatin1Char(' ')), 100);
    set("job_title", card.BusinessInfo().Title, 100);
    // The row has room for one home and one work address, so a later one of the same sort
    // overwrites the earlier. An address not marked as work counts as home.
    for (int i = 0; i < card.Addresses().Count(); ++i) {
        const TIdCardAddressItem &a = card.Addresses().GetItem(i);
        if (vcardHas(a.AddressAttributes, tatWork))
            setAddress(book, QStringLiteral("work_"), a);
        else
            setAddress(book, QStringLiteral("home_"), a);
    }
    // Built from the name fields of the book row, so it must follow the set calls above. If it
    // comes out empty, the display name is used to search by as well.
    QString search = BuildSearchName(book);
    QString display = n.FormattedName.trimmed().isEmpty() ? BuildDisplayName(book) : n.FormattedName;
    if (search.isEmpty())
        search = display;
    set("search_name", search, 100);
    set("display_name", display, 100);
    book.Post();
    // Read after Post, with the book still on the new row; the contact and note rows below refer
    // to it.
    const int addressId = book.FieldByName(QStringLiteral("address_id")).AsInteger();

    TZvTable contacts(&dm.DocDB, QStringLiteral("contacts"));
    contacts.Open();
    int defaultPhone = 0, defaultEMail = 0;
    // Returns the new contact's id, or 0 without adding a row when the number is blank. The code
    // below takes 0 to mean that there is no default yet.
    auto add = [&](const QString &kind, int type, const QString &number) {
        if (number.trimmed().isEmpty())
            return 0;
        contacts.Append();
        contacts.FieldByName(QStringLiteral("address_id")).SetAsInteger(addressId);
        contacts.FieldByName(QStringLiteral("kind")).SetAsString(kind);
        contacts.FieldByName(QStringLiteral("contact_type_id")).SetAsInteger(type);
        contacts.FieldByName(QStringLiteral("number")).SetAsString(text(number, 100));
        contacts.Post();
        return contacts.FieldByName(QStringLiteral("contact_id")).AsInteger();
    };
    for (int i = 0; i < card.Telephones().Count(); ++i) {
        const TIdCardPhoneNumber &t = card.Telephones().GetItem(i);
        // The first match wins: a number marked both home and work is "H", one marked neither is
        // "P". The type below works the same way, so a mobile number also marked as fax is type 1.
        const QString kind = vcardHas(t.PhoneAttributes, tpaHome)   ? QStringLiteral("H")
                             : vcardHas(t.PhoneAttributes, tpaWork) ? QStringLiteral("W")
                                                                    : QStringLiteral("P");
        const int type = vcardHas(t.PhoneAttributes, tpaCellular) ? 1
                         : vcardHas(t.PhoneAttributes, tpaPager)  ? 2
                         : vcardHas(t.PhoneAttributes, tpaFax)    ? 6
                                                                  : 5;
        const int id = add(kind, type, t.Number);
        // The first number that isn't a fax and did get a row. With a fax, a blank number and a
        // mobile in that order, the mobile becomes the default.
        if (type != 6 && !defaultPhone)
            defaultPhone = id;
    }
    for (int i = 0; i < card.EMailAddresses().Count(); ++i) {
        const int id = add(QStringLiteral("P"), 3, card.EMailAddresses().GetItem(i).Address);
        if (!defaultEMail)
            defaultEMail = id;
    }
    for (const QString &url : card.URLs)
        add(QStringLiteral("P"), 4, url);
    // The comments go into a single note, one below the other; unlike the other texts it isn't
    // cut.
    if (const QString note = card.Comments.join(QLatin1Char('\n')); !note.trimmed().isEmpty()) {
        TZvTable additions(&dm.DocDB, QStringLiteral("additions"));
        additions.Open();
        additions.Append();
        additions.FieldByName(QStringLiteral("address_id")).SetAsInteger(addressId);
        additions.FieldByName(QStringLiteral("addition_name")).SetAsString(QStringLiteral("Uwagi"));
        additions.FieldByName(QStringLiteral("addition_entry")).SetAsString(note);
        additions.Post();
    }
    // The contact ids exist only now, hence the second edit. A default of 0 leaves its column
    // untouched, and with neither there is no edit at all.
    if (defaultPhone || defaultEMail) {
        book.Edit();
        if (defaultPhone)
            book.FieldByName(QStringLiteral("default_phone_id")).SetAsInteger(defaultPhone);
        if (defaultEMail)
            book.FieldByName(QStringLiteral("default_e_mail_id")).SetAsInteger(defaultEMail);
        book.Post();
    }
    return addressId;
}

int ImportVCardFile(TDocDM &dm, const QString &fileName)
{
    // The file is read before the transaction starts, so a file that can't be read leaves nothing
    // to roll back.
    const QList<QStringList> blocks = cardBlocks(ReadVCardFileLines(fileName));
    dm.DocDB.StartTransaction();
    // Runs on every way out before dismiss, exceptions included. A half-filled row is cancelled
    // first, then the rows are rolled back, and the refresh takes them out of the open dataset.
    auto rollback = qScopeGuard([&] {
        if (dm.AddressBook.State() == dsEdit || dm.AddressBook.State() == dsInsert)
            dm.AddressBook.Cancel();
        dm.DocDB.Rollback();
        dm.AddressBook.Refresh();
    });
    for (const QStringList &block : blocks) {
        // A new object per block, so that nothing carries over from one card to the next.
        TIdVCard card;
        card.LoadFromLines(block);
        ImportVCard(dm, card);
    }
    dm.DocDB.Commit(true);
    // Comes after Commit, so that a failing Commit is still rolled back.
    rollback.dismiss();
    for (TZvDataSet *ds : std::initializer_list<TZvDataSet *>{&dm.AddressList, &dm.AllContacts})
        if (ds->Active())
            ds->Refresh();
    return int(blocks.size());
}
