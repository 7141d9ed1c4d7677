// CSV import of address-book rows through the field map, and CSV export of
// one section's rows with Polish column names. Values are never cut.
#include "exchange/imp_exp_dm.h"

#include "exchange/imp_exp_rows.h"
#include "exchange/logging.h"
#include "foundation/dataset_helpers.h"
#include "foundation/zv_types.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/savepoint.h"
#include "platform/ui/user_interface.h"

using namespace zv::impexp;

namespace {

// These names route an item: setUpLinks stamps one on each address item, and importCsvAddressRow
// compares them to choose between the person's own fields and the three kinds of detail rows. They
// are not the table names.
const QString kAddressBookDst = QStringLiteral("AddressBookDst");
const QString kContactsDst = QStringLiteral("ContactsDst");
const QString kAdditionsDst = QStringLiteral("AdditionsDst");
const QString kAnniversDst = QStringLiteral("AnniversDst");

} // namespace

// The tables one CSV address row writes to, open while the import runs.
struct TImpExpDM::TCsvTargets
{
    // The section's table (the address book for section 5) and the detail tables of a person.
    std::unique_ptr<TZvTable> sectionTable, contacts, anniversaries;
    // A person's note, prepared once for the whole file.
    zv::db::Statement addNote;
};

// The map's items in their order; the handlers write for the address the
// current row made.

void TImpExpDM::setUpLinks()
{
    // Appends to the three maps without emptying them, so it is meant to run once per object. An
    // item made by this helper has a target column and no handler: importCsvAddressRow copies its
    // value straight into the person's row.
    auto field = [this](const QString &label, const QString &name) {
        AddressBookLinks.Links << TFieldLinkItem{label, name, kAddressBookDst, false, {}, {}, {}};
    };
    // An item without a target column, whose handler adds a row to contacts. The last argument
    // tells whether the number may become a default: 0 for no, 1 for the phone, 2 for the e-mail.
    // The handler keeps the kind as a plain pointer, so callers have to pass a string literal.
    auto contact = [this](const QString &label, const char *kind, int type, int makesDefault) {
        TFieldLinkItem item{label, {}, kContactsDst, false, {}, {}, {}};
        item.OnImportField = [this, kind, type, makesDefault](TFieldLinkItem &, const QString &value) {
            // The handlers stay in the map for the life of the object, but the tables exist only
            // while ImportCsvSection runs, hence the check of the pointer. An empty value makes no
            // row.
            if (value.isEmpty() || !FCsvTargets)
                return;
            TZvTable &c = *FCsvTargets->contacts;
            c.Append();
            c.FieldByName(QStringLiteral("address_id")).SetValue(FCsvAddressId);
            c.FieldByName(QStringLiteral("kind")).SetAsString(QLatin1String(kind));
            c.FieldByName(QStringLiteral("contact_type_id")).SetAsInteger(type);
            c.FieldByName(QStringLiteral("number")).SetAsString(value);
            c.Post();
            // Read after Post, once the row is stored, because the person's default column has to
            // refer to it.
            const qint64 contactId = c.FieldByName(QStringLiteral("contact_id")).AsLargeInt();
            if (!makesDefault)
                return;
            const QString defaultField =
                makesDefault == 1 ? QStringLiteral("default_phone_id") : QStringLiteral("default_e_mail_id");
            TZvTable &a = *FCsvTargets->sectionTable;
            // The person's row is found again by its id before it is edited, so the handler does
            // not rely on where the table stands. The default is written only while it is null:
            // with "Adres e-mail" empty, "Adres e-mail 2" becomes the default and "Adres e-mail 3"
            // leaves it alone.
            if (a.Locate(QStringLiteral("address_id"), FCsvAddressId) &&
                a.FieldByName(defaultField).IsNull()) {
                a.Edit();
                a.FieldByName(defaultField).SetValue(contactId);
                a.Post();
            }
        };
        AddressBookLinks.Links << item;
    };
    // The label shown in the map is also stored as addition_name, so changing a label here changes
    // the name of the notes imported later.
    auto note = [this](const QString &name) {
        TFieldLinkItem item{name, {}, kAdditionsDst, false, {}, {}, {}};
        // Takes the bytes of the value and not a QString, which is why note items have a handler
        // type of their own.
        item.OnImportUtf8 = [this, name](TFieldLinkItem &, QByteArrayView utf8) {
            if (utf8.isEmpty() || !FCsvTargets)
                return;
            // One statement serves all notes of the file. All three parameters are bound again on
            // each call, so nothing of the previous note is used.
            zv::db::Statement &st = FCsvTargets->addNote;
            st.BindInt64(1, FCsvAddressId);
            st.Bind(2, name, TZvFieldKind::Memo);
            // read where the CSV data holds it: a huge note is not copied
            st.Bind(3, QByteArray::fromRawData(utf8.data(), utf8.size()), TZvFieldKind::Memo);
            // Has to run while the CSV data still holds the bytes bound above, since the
            // QByteArray only points at them.
            st.Execute();
        };
        AddressBookLinks.Links << item;
    };
    // The order of these calls is the order of the items in the map. For contacts it also decides
    // the default, as the first address that is not empty takes it.
    field(QStringLiteral("Nazwa wyświetlana"), QStringLiteral("display_name"));
    field(QStringLiteral("Przydomek"), QStringLiteral("nickname"));
    field(QStringLiteral("Tytuł"), QStringLiteral("prefix"));
    field(QStringLiteral("Imię"), QStringLiteral("first_name"));
    field(QStringLiteral("Drugie imię"), QStringLiteral("second_name"));
    field(QStringLiteral("Nazwisko"), QStringLiteral("last_name"));
    field(QStringLiteral("Sufiks"), QStringLiteral("suffix"));
    field(QStringLiteral("Firma"), QStringLiteral("firm"));
    field(QStringLiteral("Dział"), QStringLiteral("department"));
    field(QStringLiteral("Stanowisko"), QStringLiteral("job_title"));
    field(QStringLiteral("Lokalizacja biura"), QStringLiteral("office_location"));
    contact(QStringLiteral("Telefon komórkowy"), "P", 1, 1);
    contact(QStringLiteral("Pager"), "P", 2, 0);
    contact(QStringLiteral("Adres e-mail"), "P", 3, 2);
    // Adds "Adres e-mail 2" to "Adres e-mail 5". All of them may become the default, but only when
    // none before them did.
    for (int i = 2; i <= 5; ++i)
        contact(QStringLiteral("Adres e-mail %1").arg(i), "P", 3, 2);
    contact(QStringLiteral("Strona WWW"), "P", 4, 0);
    contact(QStringLiteral("Strona WWW 2"), "P", 4, 0);
    contact(QStringLiteral("Strona WWW 3"), "P", 4, 0);
    field(QStringLiteral("Adres domowy - ulica"), QStringLiteral("home_street"));
    field(QStringLiteral("Adres domowy - kod pocztowy"), QStringLiteral("home_post_code"));
    field(QStringLiteral("Adres domowy - miejscowość"), QStringLiteral("home_city"));
    field(QStringLiteral("Adres domowy - województwo"), QStringLiteral("home_province"));
    field(QStringLiteral("Adres domowy - kraj"), QStringLiteral("home_country"));
    field(QStringLiteral("Adres służbowy - ulica"), QStringLiteral("work_street"));
    field(QStringLiteral("Adres służbowy - kod pocztowy"), QStringLiteral("work_post_code"));
    field(QStringLiteral("Adres służbowy - miejscowość"), QStringLiteral("work_city"));
    field(QStringLiteral("Adres służbowy - województwo"), QStringLiteral("work_province"));
    field(QStringLiteral("Adres służbowy - kraj"), QStringLiteral("work_country"));
    contact(QStringLiteral("Telefon domowy"), "H", 5, 0);
    contact(QStringLiteral("Faks domowy"), "H", 6, 0);
    contact(QStringLiteral("Telefon służbowy"), "W", 5, 0);
    contact(QStringLiteral("Faks służbowy"), "W", 6, 0);
    field(QStringLiteral("NIP"), QStringLiteral("nip"));
    field(QStringLiteral("PESEL"), QStringLiteral("pesel"));
    field(QStringLiteral("Konto"), QStringLiteral("bank_account"));
    field(QStringLiteral("Zawód"), QStringLiteral("profession"));
    field(QStringLiteral("Języki"), QStringLiteral("language"));
    note(QStringLiteral("Dzieci"));
    note(QStringLiteral("Hobby"));
    note(QStringLiteral("Notatki"));
    TFieldLinkItem birthday{QStringLiteral("Urodziny"), {}, kAnniversDst, false, {}, {}, {}};
    // An empty value and "00-0-0" both mean no birthday and are passed over in silence. Anything
    // else has to be a date in ISO order, year-month-day; spaces around it are allowed.
    birthday.OnImportField = [this](TFieldLinkItem &, const QString &value) {
        if (value.isEmpty() || value == QLatin1String("00-0-0") || !FCsvTargets)
            return;
        const QDate date = QDate::fromString(value.trimmed(), Qt::ISODate);
        // importCsvAddressRow catches this error, logs it with the item's label and goes on, so a
        // bad date costs the birthday and not the person.
        if (!date.isValid())
            throw EZarvoError(QStringLiteral("Niepoprawna data: %1").arg(value));
        TZvTable &a = *FCsvTargets->anniversaries;
        a.Append();
        a.FieldByName(QStringLiteral("created_on")).SetAsDateTime(zv::now());
        a.FieldByName(QStringLiteral("last_modify")).SetAsDateTime(zv::now());
        a.FieldByName(QStringLiteral("address_id")).SetValue(FCsvAddressId);
        // The same type number ContactRows::AddBirthday writes, so birthdays from all imports look
        // alike.
        a.FieldByName(QStringLiteral("annivers_type_id")).SetAsInteger(3);
        a.FieldByName(QStringLiteral("annivers_date")).SetAsDate(date);
        a.FieldByName(QStringLiteral("count_annivers")).SetAsBoolean(true);
        a.Post();
    };
    AddressBookLinks.Links << birthday;

    // Appointments and tasks have plain fields only. Their items carry no handlers, and
    // ImportCsvSection copies the values by column name without looking at the target's name.
    for (const auto &[label, name] :
         {std::pair{"data", "appointm_date"}, std::pair{"czas trwania", "duration"},
          std::pair{"miejsce", "place"}, std::pair{"opis", "description"}})
        AppointmLinks.Links << TFieldLinkItem{
            QString::fromUtf8(label), QLatin1String(name), QStringLiteral("AppointmDst"), false, {}, {}, {}};
    // The labels hold Polish letters and are decoded as UTF-8; the column names are plain ASCII,
    // for which Latin-1 is enough.
    for (const auto &[label, name] :
         {std::pair{"wykonane", "completed_on"}, std::pair{"priorytet", "priority"},
          std::pair{"data początku", "begin_date"}, std::pair{"data końca", "end_date"},
          std::pair{"opis", "description"}})
        TasksLinks.Links << TFieldLinkItem{
            QString::fromUtf8(label), QLatin1String(name), QStringLiteral("TasksDst"), false, {}, {}, {}};
}

// One CSV row: the linked fields of the person, then its contacts, notes and
// birthday (handlers in the map's order within each kind).
void TImpExpDM::importCsvAddressRow(int row)
{
    // The person and its details are treated differently on failure. An error in the person's own
    // row is passed on and ends the import; an error in a contact, note or birthday is logged and
    // only that value is left out.
    TZvTable &a = *FCsvTargets->sectionTable;
    a.Append();
    try {
        for (const TFieldLinkItem &item : std::as_const(AddressBookLinks.Links))
            if (item.Linked && item.DstDataSet == kAddressBookDst && !item.DstFieldName.isEmpty())
                a.FieldByName(item.DstFieldName).SetAsString(CsvData->Value(row, item.SrcFieldName));
        // The names are completed after the linked fields are in, since they are built from them.
        // A name that came from the file is kept. The order matters: the search name falls back to
        // the display name, which therefore has to be complete by then.
        TZvField &search = a.FieldByName(QStringLiteral("search_name"));
        TZvField &display = a.FieldByName(QStringLiteral("display_name"));
        if (search.AsString().isEmpty())
            search.SetAsString(BuildSearchName(a));
        if (display.AsString().isEmpty())
            display.SetAsString(BuildDisplayName(a));
        if (search.AsString().isEmpty())
            search.SetAsString(display.AsString());
        a.Post();
    } catch (...) {
        // Drops the row that was begun, so the table is not left in the middle of an append when
        // the error reaches ImportCsvSection.
        a.Cancel();
        throw;
    }
    // Each detail handler writes under this id, so it is taken right after the post and before the
    // first of them runs.
    FCsvAddressId = a.FieldByName(QStringLiteral("address_id")).AsLargeInt();
    // Goes through the map once for each kind, so contacts are written before notes and notes
    // before the birthday, whatever their places in the map.
    for (const QString &kind : {kContactsDst, kAdditionsDst, kAnniversDst})
        for (TFieldLinkItem &item : AddressBookLinks.Links) {
            // Items that are not linked to a CSV column are passed over, and so is one with no
            // handler, which would have nothing to call.
            if (!item.Linked || item.DstDataSet != kind || (!item.OnImportField && !item.OnImportUtf8))
                continue;
            try {
                // The byte handler comes first when an item has one, so a long note is not turned
                // into a QString on the way.
                if (item.OnImportUtf8)
                    item.OnImportUtf8(item, CsvData->Utf8(row, item.SrcFieldName));
                else
                    item.OnImportField(item, CsvData->Value(row, item.SrcFieldName));
            } catch (const zv::Error &e) {
                qCWarning(zvLogExchange)
                    << "CSV import: the value of" << item.DisplayLabel << "was left out:" << e.text();
            }
        }
}

bool TImpExpDM::ImportCsvAddresses() { return ImportCsvSection(5); }

bool TImpExpDM::ImportCsvSection(int section)
{
    // The sections whose map has targets: appointments, tasks, the address book.
    static const QHash<int, QString> tables{{2, QStringLiteral("appointments")},
                                            {3, QStringLiteral("tasks")},
                                            {5, QStringLiteral("address_book")}};
    // Without loaded CSV data, or for a section that has no map, nothing is opened and the result
    // is false.
    if (!CsvData || !tables.contains(section))
        return false;
    // Has to agree with the table list above: 2 takes the appointments map, 3 the tasks map, and 5
    // is what remains after the check.
    TFieldLinks &links = section == 2 ? AppointmLinks : section == 3 ? TasksLinks : AddressBookLinks;
    zv::ui::BusyCursor busy;
    StepProgress progress(QStringLiteral("Import..."), CsvData->RecordCount());
    try {
        DstDB.Open();
        // Owns the open tables and the prepared statement for the length of this call. For
        // sections 2 and 3 only sectionTable is filled, so the handlers, which use the other
        // members, have to stay with section 5.
        TCsvTargets targets;
        targets.sectionTable = openTable(DstDB, tables.value(section));
        if (section == 5) {
            targets.contacts = openTable(DstDB, QStringLiteral("contacts"));
            targets.anniversaries = openTable(DstDB, QStringLiteral("anniversaries"));
            targets.addNote = DstDB.Prepare(QStringLiteral(
                "INSERT INTO additions (address_id, addition_name, addition_entry) VALUES (?, ?, ?)"));
        }
        // Published only when everything the handlers need is open.
        FCsvTargets = &targets;
        // Runs on each way out, exceptions included. As it is declared after targets it is
        // destroyed before it, so the pointer is cleared while the tables still exist.
        const auto clear = qScopeGuard([this] { FCsvTargets = nullptr; });
        // One transaction for the whole file, but for other writers that wait
        // meanwhile; an error keeps the rows before it.
        zv::db::TZvSavepoint all(DstDB);
        try {
            // The counter is a member so that the catch at the end can still name the row. It
            // starts at 0 and is logged from 1: a failure at index 4 is reported as row 5.
            for (FCsvRow = 0; FCsvRow < CsvData->RecordCount(); ++FCsvRow) {
                // Called before a row is begun, so an early commit finds only whole rows, each
                // person with its details.
                all.LetWaitingWritersIn();
                progress.step();
                if (section == 5) {
                    importCsvAddressRow(FCsvRow);
                    continue;
                }
                // Appointments and tasks need no names and no detail rows, so one append with the
                // linked columns is the whole work.
                TZvTable &t = *targets.sectionTable;
                t.Append();
                try {
                    for (const TFieldLinkItem &item : std::as_const(links.Links))
                        if (item.Linked && !item.DstFieldName.isEmpty())
                            t.FieldByName(item.DstFieldName)
                                .SetAsString(CsvData->Value(FCsvRow, item.SrcFieldName));
                    t.Post();
                } catch (...) {
                    // The unfinished row is dropped before the error goes on to the handler that
                    // keeps the rows before it.
                    t.Cancel();
                    throw;
                }
            }
        } catch (...) {
            // Released before the error is passed on, so the rows already imported stay. The
            // caller therefore gets false although part of the file may be in the database, and
            // running the same file again would add those rows a second time.
            all.Release();
            throw;
        }
        all.Release();
        return true;
    } catch (const zv::Error &e) {
        qCWarning(zvLogExchange) << "CSV import stopped at row" << FCsvRow + 1 << ":" << e.text();
        return false;
    }
}

namespace {

QString text(const TZvDataSet &row, const char *field)
{
    return row.FieldByName(QLatin1String(field)).Text();
}

// Gives the 22 values of one person in the order of kAddressColumns; a value added or moved here
// needs the same change there. Both tables belong to the caller, and the person is read from the
// row where the first one stands.
QStringList addressRow(TZvTable &a, TZvTable &contacts)
{
    // The person's row holds only the id of a default contact, so the number itself is fetched
    // from contacts. An invalid QVariant turns into an empty text, which keeps the later values in
    // their columns.
    auto number = [&](const char *defaultField) {
        return lookup(contacts, QStringLiteral("contact_id"),
                      a.FieldByName(QLatin1String(defaultField)).Value(), QStringLiteral("number"))
            .toString();
    };
    return {text(a, "nickname"),        text(a, "prefix"),           text(a, "first_name"),
            text(a, "second_name"),     text(a, "last_name"),        text(a, "suffix"),
            number("default_phone_id"), number("default_e_mail_id"), text(a, "home_street"),
            text(a, "home_post_code"),  text(a, "home_city"),        text(a, "home_province"),
            text(a, "home_country"),    text(a, "job_title"),        text(a, "firm"),
            text(a, "department"),      text(a, "office_location"),  text(a, "work_street"),
            text(a, "work_post_code"),  text(a, "work_city"),        text(a, "work_province"),
            text(a, "work_country")};
}

// Headings for addressRow, matched by place only. "telefon" and "e_mail" are the seventh and
// eighth, where addressRow puts the two looked-up contacts.
const QStringList kAddressColumns{QStringLiteral("przydomek"),
                                  QStringLiteral("tytul"),
                                  QStringLiteral("imie"),
                                  QStringLiteral("drugie_imie"),
                                  QStringLiteral("nazwisko"),
                                  QStringLiteral("sufiks"),
                                  QStringLiteral("telefon"),
                                  QStringLiteral("e_mail"),
                                  QStringLiteral("dom_ulica_nr"),
                                  QStringLiteral("dom_kod"),
                                  QStringLiteral("dom_miejscowosc"),
                                  QStringLiteral("dom_wojewodztwo"),
                                  QStringLiteral("dom_panstwo"),
                                  QStringLiteral("stanowisko"),
                                  QStringLiteral("firma"),
                                  QStringLiteral("oddzial"),
                                  QStringLiteral("biuro"),
                                  QStringLiteral("praca_ulica_nr"),
                                  QStringLiteral("praca_kod"),
                                  QStringLiteral("praca_miejscowosc"),
                                  QStringLiteral("praca_wojewodztwo"),
                                  QStringLiteral("praca_panstwo")};

} // namespace

bool TImpExpDM::ExportCsvFile(const QString &fileName, int section)
{
    // Section 6 exports one group and needs its id in ExportGroupId beforehand. A bad section or a
    // missing group gives false without a message.
    if (section < 1 || section > 7 || (section == 6 && ExportGroupId <= 0))
        return false;
    zv::ui::BusyCursor busy;
    // All rows are gathered here and written in one go at the end, so an error while reading
    // leaves the target file untouched by this code. The price is that the whole section is held
    // in memory.
    TZvCsvData csv;
    try {
        if (!OpenSource())
            return false;
        // The export reads SrcDB, while the CSV import writes to DstDB.
        TZvDatabase &db = SrcDB;
        // Shared by all the sections: walks a table from its first row to its last and asks the
        // given function for the values of the current one. The function has to give them in the
        // order of csv.Columns.
        auto rowsOf = [&](TZvTable &t, const QString &caption,
                          const std::function<QStringList(TZvTable &)> &row) {
            StepProgress progress(caption, t.RecordCount());
            for (t.First(); !t.Eof(); t.Next()) {
                progress.step();
                const QStringList values = row(t);
                // Only a list with no values is left out. A record whose fields are all empty
                // still gives a list of empty texts and so makes a row.
                if (!values.isEmpty()) // a group member whose person is gone
                    csv.Rows << values;
            }
        };
        // The numbers 2, 3 and 5 mean the same sections as in ImportCsvSection; the others can
        // only be exported.
        switch (section) {
        case 1: {
            auto t = openTable(db, QStringLiteral("mail_messages"));
            t->SetIndexName(QStringLiteral("SentDateDescIndex")); // every message, newest first
            csv.Columns = {QStringLiteral("od"),  QStringLiteral("do"),    QStringLiteral("dw"),
                           QStringLiteral("udw"), QStringLiteral("temat"), QStringLiteral("tresc")};
            rowsOf(*t, QStringLiteral("Eksport wiadomości pocztowych..."), [](TZvTable &r) {
                return QStringList{text(r, "from"),     text(r, "recipients"), text(r, "cc_list"),
                                   text(r, "bcc_list"), text(r, "subject"),    text(r, "body")};
            });
            break;
        }
        case 2: {
            auto t = openTable(db, QStringLiteral("appointments"), QStringLiteral("appointm_date"));
            csv.Columns = {QStringLiteral("data"), QStringLiteral("czas_trwania"), QStringLiteral("miejsce"),
                           QStringLiteral("opis")};
            rowsOf(*t, QStringLiteral("Eksport spotkań..."), [](TZvTable &r) {
                // Written as an ISO date, year-month-day, without a time of day.
                return QStringList{
                    r.FieldByName(QStringLiteral("appointm_date")).AsDate().toString(Qt::ISODate),
                    text(r, "duration"), text(r, "place"), text(r, "description")};
            });
            break;
        }
        case 3: {
            auto t = openTable(db, QStringLiteral("tasks"), QStringLiteral("end_date"));
            csv.Columns = {QStringLiteral("wykonane"), QStringLiteral("priorytet"),
                           QStringLiteral("poczatek_zadania"), QStringLiteral("koniec_zadania"),
                           QStringLiteral("opis")};
            rowsOf(*t, QStringLiteral("Eksport zadań..."), [](TZvTable &r) {
                // The column tells only whether the task is done: a null completed_on gives
                // "False" and any other value "True". The completion date itself is not exported.
                const bool done = !r.FieldByName(QStringLiteral("completed_on")).IsNull();
                return QStringList{done ? QStringLiteral("True") : QStringLiteral("False"),
                                   text(r, "priority"), text(r, "begin_date"), text(r, "end_date"),
                                   text(r, "description")};
            });
            break;
        }
        case 4: {
            auto t = openTable(db, QStringLiteral("anniversaries"), QStringLiteral("annivers_id"));
            // The anniversary row holds ids, so these two tables are opened beside it to turn them
            // into the type's name and the person's display name.
            auto types = openTable(db, QStringLiteral("annivers_types"));
            auto people = openTable(db, QStringLiteral("address_book"));
            csv.Columns = {QStringLiteral("data"), QStringLiteral("rocznica"), QStringLiteral("osoba")};
            rowsOf(*t, QStringLiteral("Eksport rocznic..."), [&](TZvTable &r) {
                return QStringList{
                    r.FieldByName(QStringLiteral("annivers_date")).AsDate().toString(Qt::ISODate),
                    lookup(*types, QStringLiteral("annivers_type_id"),
                           r.FieldByName(QStringLiteral("annivers_type_id")).Value(),
                           QStringLiteral("annivers_type"))
                        .toString(),
                    lookup(*people, QStringLiteral("address_id"),
                           r.FieldByName(QStringLiteral("address_id")).Value(),
                           QStringLiteral("display_name"))
                        .toString()};
            });
            break;
        }
        // Both sections write the same columns through addressRow. Section 5 walks the address
        // book itself and leaves early; section 6 walks the group's members and uses the address
        // book to find each of them.
        case 5:
        case 6: {
            auto people = openTable(db, QStringLiteral("address_book"), QStringLiteral("search_name"));
            auto contacts = openTable(db, QStringLiteral("contacts"));
            csv.Columns = kAddressColumns;
            if (section == 5) {
                rowsOf(*people, QStringLiteral("Eksport adresów..."),
                       [&](TZvTable &r) { return addressRow(r, *contacts); });
                break;
            }
            auto members =
                openTable(db, QStringLiteral("group_addresses"), QStringLiteral("group_address_id"));
            // The id goes into the filter as a number and was checked above to be greater than 0.
            // The filter has to be on before rowsOf starts, or the members of all groups would be
            // walked.
            members->SetFilter(QStringLiteral("group_id = %1").arg(ExportGroupId));
            members->SetFiltered(true);
            rowsOf(*members, QStringLiteral("Eksport grupy..."), [&](TZvTable &m) {
                // Locate moves the people table to the member's person, and addressRow then reads
                // that row. When it finds nobody, the empty list makes rowsOf leave the member
                // out.
                return people->Locate(QStringLiteral("address_id"),
                                      m.FieldByName(QStringLiteral("address_id")).Value())
                           ? addressRow(*people, *contacts)
                           : QStringList();
            });
            break;
        }
        case 7: {
            auto t = openTable(db, QStringLiteral("notes"));
            csv.Columns = {QStringLiteral("data"), QStringLiteral("notka")};
            rowsOf(*t, QStringLiteral("Eksport notatek..."), [](TZvTable &r) {
                return QStringList{text(r, "note_date"), text(r, "note")};
            });
            break;
        }
        }
        // Reached only when all rows were read; an error thrown here goes to the same catch as one
        // from the database.
        csv.SaveToFile(fileName);
        return true;
    } catch (const zv::Error &e) {
        qCWarning(zvLogExchange) << "CSV export of section" << section << "failed:" << e.text();
        // The user sees the same message for each error caught here, whether reading or writing
        // failed; the cause itself goes only to the log.
        zv::ui::messageBox(QStringLiteral("Nie można utworzyć tabeli %1").arg(fileName), zv::ui::Icon::Error);
        return false;
    }
}
