/*
 * Describes, for each program section, what can be searched there and supplies the Polish words
 * for the search conditions. A static table of rows names the fields, tables and filters; on the
 * first request it is turned into TFindDef objects, which are then kept and handed out by section.
 * The caption functions stand apart from that table and return fixed lists chosen by section or
 * condition type.
 */
#include "shell/find_defs.h"

#include "datastore/search_queries.h"

#include <map>
#include <memory>

namespace {

// Given to date items whose row has no mask of its own.
const char *const kDateMask = "9999/99/99;1;_";

// Rows are filled by position, so a new member belongs at the end; anywhere else it would shift
// the values of existing rows. The defaults let a row stop early, while one that needs a later
// member must spell out those before it, as "nickname" does with two empty texts before its length
// 15.
struct ItemRow
{
    TFindConditionType kind;
    const char *caption;
    const char *field;
    const char *table = "";
    const char *filter = "";
    int maxLength = 0;
    bool isNumber = false;
    const char *mask = nullptr;
};

// One section's searchable items, with the field that identifies a found record.
struct DefRow
{
    TZarvoSection section;
    const char *resultField;
    const char *table; // the items' table unless they name one
    std::vector<ItemRow> items;
};

// Short names that keep the address rows below readable; both point to the constants of the search
// queries.
const char *const kContacts = kSearchAddressContacts;
const char *const kAdditions = kSearchAddressAdditions;

const std::vector<DefRow> &definitionRows()
{
    // Items may share a field and differ only in the filter: "Telefon" and "E-mail" both read
    // "number" from the contacts table, while "Numer kontaktu" has no filter and so covers
    // contacts of either kind. The status item has an empty field name, so code that builds a
    // query from it can't treat it like a text field. The captions hold Polish letters and are
    // read as UTF-8.
    static const std::vector<DefRow> rows = {
        {sectMail,
         "mail_msg_id",
         "mail_messages",
         {{fctText, "Temat", "subject"},
          {fctText, "Nadawca", "from", "mail_messages m"},
          {fctText, "Treść wiadomości", "body"},
          {fctDate, "Data wysłania", "sent_date"},
          {fctDate, "Data odebrania", "received_date"},
          {fctStatus, "Status", ""},
          {fctText, "Adresat", "recipients"},
          {fctText, "Adresat DW", "cc_list"},
          {fctText, "Adresat UDW", "bcc_list"},
          {fctText, "Nazwa załącznika", "file_name", "message_parts"},
          {fctSize, "Rozmiar", "size"},
          {fctDate, "Data utworzenia", "created_on"}}},
        {sectCalendar,
         "appointm_id",
         "appointments",
         {{fctText, "Temat", "subject"},
          {fctText, "Opis", "description"},
          {fctDate, "Data spotkania", "appointm_date"},
          {fctText, "Miejsce", "place"},
          {fctDate, "Data utworzenia", "created_on"},
          {fctText, "Uczestnicy", "display_name", kSearchInviteeTables, kSearchInviteeJoin}}},
        {sectTasks,
         "task_id",
         "tasks",
         {{fctText, "Temat", "subject"},
          {fctText, "Opis", "description"},
          {fctDate, "Początek zadania", "begin_date"},
          {fctDate, "Termin", "end_date"},
          {fctDate, "Data utworzenia", "created_on"},
          {fctText, "Grupa robocza", "display_name", kSearchWorkgroupTables, kSearchWorkgroupJoin}}},
        {sectAnnivers,
         "annivers_id",
         "anniversaries a LEFT OUTER JOIN annivers_types t ON (a.annivers_type_id=t.annivers_type_id)",
         {{fctDate, "Data rocznicy", "annivers_date"},
          {fctText, "Notatka", "description"},
          {fctDate, "Data utworzenia", "created_on"}}},
        {sectAddress,
         "address_id",
         kSearchAddressTable,
         {{fctText, "Nazwa wyszukiwana", "search_name"},
          {fctText, "Nazwa wyswietlana", "display_name"},
          {fctText, "Przydomek", "nickname", "", "", 15},
          {fctText, "Imię", "first_name", "", "", 15},
          {fctText, "Nazwisko", "last_name", "", "", 25},
          {fctText, "Stanowisko", "job_title"},
          {fctText, "Firma", "firm"},
          {fctText, "Departament", "department"},
          {fctText, "Telefon", "number", kContacts, kSearchPhoneContacts, 0, true},
          {fctText, "E-mail", "number", kContacts, kSearchEMailContacts},
          {fctText, "Numer kontaktu", "number", kContacts, "", 0, true},
          {fctText, "Opis kontaktu", "description", kContacts},
          {fctText, "NIP", "nip", "", "", 0, false, "999–999–99–99;1;."},
          {fctText, "PESEL", "pesel", "", "", 0, false, "99999999999;0;·"},
          {fctText, "Konto", "bank_account", "", "", 50},
          {fctText, "Zawód", "profession", "", "", 50},
          {fctText, "Język", "language", "", "", 50},
          {fctText, "Temat notatki", "addition_name", kAdditions},
          {fctText, "Notatka", "addition_entry", kAdditions},
          {fctDate, "Data utworzenia", "created_on"}}},
        {sectGroups,
         "group_id",
         kSearchGroupsTable,
         {{fctText, "Nazwa grupy", "group_name"}, {fctDate, "Data utworzenia", "created_on"}}},
        {sectNotes,
         "note_id",
         "notes",
         {{fctText, "Temat", "subject", "", "", 100},
          {fctText, "Treść notatki", "note"},
          {fctDate, "Data utworzenia", "note_date"}}},
        {sectSafe,
         "password_id",
         "safe",
         {{fctText, "Tytuł", "title"},
          {fctText, "Lokacja", "location"},
          {fctText, "ID", "id"},
          {fctText, "Notatki", "notes"},
          {fctDate, "Data utworzenia", "created_on"}}},
        {sectSMS,
         "sms_id",
         "sms",
         {{fctText, "Numer", "number"},
          {fctText, "Odbiorca", "recipient"},
          {fctText, "Treść", "message"},
          {fctDate, "Data utworzenia", "created_on"}}},
    };
    return rows;
}

std::unique_ptr<TFindDef> makeDefinition(const DefRow &row)
{
    auto def = std::make_unique<TFindDef>();
    def->ResultField = QLatin1String(row.resultField);
    // Items are added in the order of the rows, so moving a row changes the order in the
    // definition.
    for (const ItemRow &r : row.items) {
        TFindDefItem item;
        item.ConditionType = r.kind;
        item.Criterion = QString::fromUtf8(r.caption);
        item.FieldNames = QString::fromUtf8(r.field);
        // Tests the first character, as an unset table is an empty text and not a null pointer. In
        // the mail section "file_name" thus gets message_parts, while "subject" falls back to
        // mail_messages.
        item.TableName = QString::fromUtf8(*r.table ? r.table : row.table);
        item.Filter = QString::fromUtf8(r.filter);
        item.MaxLength = r.maxLength;
        item.IsNumber = r.isNumber;
        // A row's own mask wins, then the date mask for date items, and otherwise the mask is
        // empty: "nip" keeps its own, "created_on" gets kDateMask and "subject" gets none.
        item.Mask = QString::fromUtf8(r.mask ? r.mask : (r.kind == fctDate ? kDateMask : ""));
        def->FindDefs().Add(item);
    }
    return def;
}

} // namespace

const TFindDef *SectionFindDef(TZarvoSection Section)
{
    // Built once, on the first call, and kept until the program ends. The map owns the
    // definitions, so the returned pointer stays valid between calls and must not be deleted by
    // the caller.
    static const auto definitions = [] {
        std::map<TZarvoSection, std::unique_ptr<TFindDef>> map;
        for (const DefRow &row : definitionRows())
            map[row.section] = makeDefinition(row);
        return map;
    }();
    // A section without a row gives a null pointer, which callers have to check for.
    const auto it = definitions.find(Section);
    return it == definitions.end() ? nullptr : it->second.get();
}

QString FindSectionCaption(TZarvoSection Section)
{
    // The position in this list is the section's numeric value, so it must follow the order of
    // TZarvoSection. Place 0 is only a filler: value 1 gives "Poczta" and value 9 gives "SMS".
    static const char *const captions[] = {"",       "Poczta", "Kalendarz", "Zadania", "Rocznice",
                                           "Adresy", "Grupy",  "Notatki",   "Sejf",    "SMS"};
    const int index = int(Section);
    // Values outside the list, 0 and negative ones included, give an empty caption instead of
    // reading past the array.
    return index > 0 && index < int(std::size(captions)) ? QString::fromUtf8(captions[index]) : QString();
}

QStringList FindConditionCaptions(TFindConditionType Kind)
{
    // Text conditions leave the switch and get the list at the end, as would a value that has no
    // case here. Only words are returned, without codes, so a caller that goes by position depends
    // on the order within each list.
    switch (Kind) {
    case fctDate:
        return {QStringLiteral("wczoraj"), QStringLiteral("dzisiaj"),      QStringLiteral("jutro"),
                QStringLiteral("w dniu"),  QStringLiteral("następuje po"), QStringLiteral("poprzedza ")};
    case fctSize:
        return {QStringLiteral("mniejszy niż"), QStringLiteral("większy niż"), QStringLiteral("równy")};
    case fctStatus:
        return {QStringLiteral("jest równy"), QStringLiteral("jest różny")};
    case fctText:
        break;
    }
    return {QStringLiteral("zawiera"), QStringLiteral("nie zawiera"), QStringLiteral("zaczyna się"),
            QStringLiteral("kończy się")};
}

QStringList FindStatusCaptions()
{
    // The order matters here as well to a caller that takes the chosen position as the status.
    return {QStringLiteral("nowy"), QStringLiteral("przeczytano"), QStringLiteral("odpowiedziano"),
            QStringLiteral("przekazano"), QStringLiteral("oflagowano")};
}

QStringList FindSizeChoices()
{
    // Runs from the smallest to the largest. These are texts with a K or M suffix, not numbers, so
    // a choice has to be converted before it is compared with a size.
    return {QStringLiteral("10K"),  QStringLiteral("20K"),  QStringLiteral("50K"), QStringLiteral("100K"),
            QStringLiteral("200K"), QStringLiteral("500K"), QStringLiteral("1M"),  QStringLiteral("2M"),
            QStringLiteral("5M"),   QStringLiteral("10M"),  QStringLiteral("20M"), QStringLiteral("50M"),
            QStringLiteral("100M")};
}
