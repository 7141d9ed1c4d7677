/*
 * Runs CSV import and export of address, calendar, task and note data against identity folders
 * created on disk for the tests. The import tests parse CSV text into CsvData, link target labels
 * to column names and then start the import, in that order, because the links name columns of the
 * parsed text. The result is read back from the tables through a separate session. The export
 * tests work the other way round: they write a file and load it again with TZvCsvData, so quoting
 * is checked by a round trip and not by comparing raw text.
 */
#include "datastore/tests/identity_fixture.h"
#include "exchange/imp_exp_dm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Gives the tests a fresh unprotected identity in the inherited folder, a reader for its tables
// and a helper for the column map.
class CsvTransfer : public zv::test::IdentityTest
{
protected:
    // The base SetUp has to come first. The identity gets an empty password, so FDocSession and
    // the sessions opened in the helpers need no AddPassword call.
    void SetUp() override
    {
        zv::test::IdentityTest::SetUp();
        zv::test::makeIdentity(folder, QString());
    }

    // Reads a table through a session of its own, so the result shows what reached the folder and
    // not what the module under test holds in memory. Each row becomes a map keyed by field name,
    // and the maps stay usable after the table is closed. An empty filter means every row.
    QList<QVariantMap> rows(const char *table, const QStringList &fields, const QString &filter = {})
    {
        TZvSession s;
        TZvDatabase d(&s, QStringLiteral("Read"));
        d.SetDirectory(folder);
        TZvTable t(&d, QLatin1String(table));
        if (!filter.isEmpty()) {
            t.SetFilter(filter);
            t.SetFiltered(true);
        }
        t.Open();
        QList<QVariantMap> out;
        for (t.First(); !t.Eof(); t.Next()) {
            QVariantMap m;
            for (const QString &f : fields)
                m.insert(f, t.FieldByName(f).Value());
            out << m;
        }
        return out;
    }

    // Ties one import target, found by its display label, to a CSV column. ASSERT_NE returns from
    // this helper alone, so a missing label is reported as a failure while the calling test runs
    // on without that link.
    void link(TImpExpDM &dm, const QString &label, const QString &column)
    {
        TFieldLinkItem *item = dm.AddressBookLinks.Find(label);
        ASSERT_NE(item, nullptr) << label.toStdString();
        item->Linked = true;
        item->SrcFieldName = column;
    }

    // Handed to the import and export module as the session of the open identity. No password is
    // ever added to it here.
    TZvSession FDocSession;
};

TEST_F(CsvTransfer, TheAddressMapHasItsFortyFourTargets)
{
    TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    // The count together with the first and last label also fixes the order of the list, so a
    // target added at either end shows up here.
    EXPECT_EQ(dm.AddressBookLinks.Links.size(), 44);
    EXPECT_EQ(dm.AddressBookLinks.Links.first().DisplayLabel, QStringLiteral("Nazwa wyświetlana"));
    EXPECT_EQ(dm.AddressBookLinks.Links.last().DisplayLabel, QStringLiteral("Urodziny"));
    EXPECT_EQ(dm.TasksLinks.Links.size(), 5);
    EXPECT_EQ(dm.AppointmLinks.Links.size(), 4);
}

TEST_F(CsvTransfer, ImportFillsPeopleContactsNotesAndBirthdays)
{
    // "Ulica " has six characters, and 44 more make 50, so the value fills its column exactly and
    // must arrive whole.
    const QString longStreet =
        QStringLiteral("Ulica ") + QString(44, QLatin1Char('x')); // 50, the column's size
    const QString longNote = QString(100, QLatin1Char('n'));
    TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    dm.CsvData = std::make_unique<TZvCsvData>();
    // Three data rows under thirteen columns: a full person, a firm with just a display name and
    // the date 00-0-0, and a row of bare commas. The comma inside "Firma, S.A." is quoted and must
    // not start a new column.
    dm.CsvData->Parse(
        QStringLiteral("Imię,Nazwisko,Wyświetlana,Ulica,E1,E2,E3,E4,E5,Kom,Urodziny,Notatki,NIP\r\n"
                       "Jan,Nowak,,\"%1\",a@x,b@x,c@x,d@x,e@x,600,1980-06-24,\"%2\",1234563218\r\n"
                       ",,\"Firma, S.A.\",,,,,,,,00-0-0,,\r\n"
                       ",,,,,,,,,,,,\r\n")
            .arg(longStreet, longNote));
    link(dm, QStringLiteral("Imię"), QStringLiteral("Imię"));
    link(dm, QStringLiteral("Nazwisko"), QStringLiteral("Nazwisko"));
    link(dm, QStringLiteral("Nazwa wyświetlana"), QStringLiteral("Wyświetlana"));
    link(dm, QStringLiteral("Adres domowy - ulica"), QStringLiteral("Ulica"));
    link(dm, QStringLiteral("Adres e-mail"), QStringLiteral("E1"));
    // The first address has a label without a number and is linked above. Here i = 2 links "Adres
    // e-mail 2" to column E2, and so on up to 5.
    for (int i = 2; i <= 5; ++i)
        link(dm, QStringLiteral("Adres e-mail %1").arg(i), QStringLiteral("E%1").arg(i));
    link(dm, QStringLiteral("Telefon komórkowy"), QStringLiteral("Kom"));
    link(dm, QStringLiteral("Urodziny"), QStringLiteral("Urodziny"));
    link(dm, QStringLiteral("Notatki"), QStringLiteral("Notatki"));
    link(dm, QStringLiteral("NIP"), QStringLiteral("NIP"));
    ASSERT_TRUE(dm.ImportCsvAddresses());

    const auto people = rows("address_book", {QStringLiteral("address_id"), QStringLiteral("search_name"),
                                              QStringLiteral("display_name"), QStringLiteral("home_street"),
                                              QStringLiteral("default_e_mail_id"),
                                              QStringLiteral("default_phone_id"), QStringLiteral("nip")});
    // The row of bare commas counts too: it also becomes an address book entry, which makes three.
    ASSERT_EQ(people.size(), 3);
    const QVariantMap jan = people.at(0);
    EXPECT_EQ(jan.value(QStringLiteral("home_street")).toString(), longStreet);
    EXPECT_EQ(jan.value(QStringLiteral("nip")).toString(), QStringLiteral("1234563218"));
    EXPECT_FALSE(jan.value(QStringLiteral("search_name")).toString().isEmpty());
    // Limited to Jan's own id. Five e-mail addresses and one mobile number make the six contacts
    // expected below.
    const auto contacts =
        rows("contacts",
             {QStringLiteral("contact_id"), QStringLiteral("contact_type_id"), QStringLiteral("number"),
              QStringLiteral("kind")},
             QStringLiteral("address_id = %1").arg(jan.value(QStringLiteral("address_id")).toInt()));
    ASSERT_EQ(contacts.size(), 6);
    QStringList emails;
    for (const QVariantMap &c : contacts) {
        // Type 3 is what the imported e-mail contacts carry. The list comparison after the loop
        // checks their order as well, E1 first.
        if (c.value(QStringLiteral("contact_type_id")).toInt() == 3)
            emails << c.value(QStringLiteral("number")).toString();
        // The person's default e-mail must be the id generated for the first address, a@x, and not
        // for a later one. The phone check below works the same way.
        if (c.value(QStringLiteral("number")).toString() == QLatin1String("a@x")) {
            EXPECT_EQ(c.value(QStringLiteral("contact_id")), jan.value(QStringLiteral("default_e_mail_id")));
        }
        if (c.value(QStringLiteral("number")).toString() == QLatin1String("600")) {
            EXPECT_EQ(c.value(QStringLiteral("contact_id")), jan.value(QStringLiteral("default_phone_id")));
        }
    }
    EXPECT_EQ(emails, (QStringList{QStringLiteral("a@x"), QStringLiteral("b@x"), QStringLiteral("c@x"),
                                   QStringLiteral("d@x"), QStringLiteral("e@x")}));
    // One note for three people: the two rows with an empty Notatki value must not add blank
    // entries.
    const auto notes = rows("additions", {QStringLiteral("addition_name"), QStringLiteral("addition_entry")});
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).value(QStringLiteral("addition_entry")).toString(), longNote); // not cut at 80
    const auto birthdays =
        rows("anniversaries", {QStringLiteral("annivers_date"), QStringLiteral("annivers_type_id")});
    ASSERT_EQ(birthdays.size(), 1); // "00-0-0" and an empty value add none
    EXPECT_EQ(birthdays.at(0).value(QStringLiteral("annivers_type_id")).toInt(), 3);
    // a row with a display name only takes it as search name
    EXPECT_EQ(people.at(1).value(QStringLiteral("search_name")).toString(), QStringLiteral("Firma, S.A."));
}

TEST_F(CsvTransfer, ExportWritesEverySectionWithoutCuttingValues)
{
    // The comma and the quotation marks force the writer to quote the field and escape the marks,
    // and 150 letters before them would reveal any cut.
    const QString description = QString(150, QLatin1Char('d')) + QStringLiteral(", z \"cudzysłowem\"");
    {
        // The inner scope closes the tables and their session before the export opens the same
        // folder.
        TZvSession s;
        TZvDatabase d(&s, QStringLiteral("Fill"));
        d.SetDirectory(folder);
        TZvTable a(&d, QStringLiteral("appointments"));
        a.Open();
        a.Append();
        a.FieldByName(QStringLiteral("appointm_date"))
            .SetAsDateTime(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        a.FieldByName(QStringLiteral("place")).SetAsString(QString(40, QLatin1Char('p')));
        a.FieldByName(QStringLiteral("description")).SetAsString(description);
        a.Post();
        // The contact is posted before the person, because the person's default_phone_id needs the
        // id the contact receives.
        TZvTable c(&d, QStringLiteral("contacts"));
        c.Open();
        c.Append();
        c.FieldByName(QStringLiteral("number")).SetAsString(QStringLiteral("600"));
        c.Post();
        const qint64 phone = c.FieldByName(QStringLiteral("contact_id")).AsLargeInt();
        TZvTable p(&d, QStringLiteral("address_book"));
        p.Open();
        p.Append();
        p.FieldByName(QStringLiteral("search_name")).SetAsString(QStringLiteral("Nowak Jan"));
        p.FieldByName(QStringLiteral("first_name")).SetAsString(QStringLiteral("Jan"));
        p.FieldByName(QStringLiteral("default_phone_id")).SetValue(phone);
        p.Post();
    }
    TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    QTemporaryDir out;

    const QString appointments = out.filePath(QStringLiteral("spotkania.csv"));
    // Section 2 exports the appointments. Section 5, used further down, exports the address book.
    ASSERT_TRUE(dm.ExportCsvFile(appointments, 2));
    TZvCsvData a;
    ASSERT_TRUE(a.LoadFromFile(appointments));
    EXPECT_EQ(a.Columns, (QStringList{QStringLiteral("data"), QStringLiteral("czas_trwania"),
                                      QStringLiteral("miejsce"), QStringLiteral("opis")}));
    ASSERT_EQ(a.RecordCount(), 1);
    // The appointment starts at 9:00, yet the exported value holds the date alone.
    EXPECT_EQ(a.Value(0, QStringLiteral("data")), QStringLiteral("2026-05-04"));
    EXPECT_EQ(a.Value(0, QStringLiteral("miejsce")), QString(40, QLatin1Char('p')));
    EXPECT_EQ(a.Value(0, QStringLiteral("opis")), description);

    const QString addresses = out.filePath(QStringLiteral("adresy.csv"));
    ASSERT_TRUE(dm.ExportCsvFile(addresses, 5));
    TZvCsvData p;
    ASSERT_TRUE(p.LoadFromFile(addresses));
    EXPECT_EQ(p.Columns.size(), 22);
    EXPECT_EQ(p.Value(0, QStringLiteral("imie")), QStringLiteral("Jan"));
    // The table stores just a contact id in default_phone_id, so the export has to follow it to
    // the number 600.
    EXPECT_EQ(p.Value(0, QStringLiteral("telefon")), QStringLiteral("600"));
    // No default e-mail was set for this person, so the column is expected to be empty.
    EXPECT_EQ(p.Value(0, QStringLiteral("e_mail")), QString());

    // For these section numbers the export must return false and must not leave an empty file
    // behind.
    for (int section : {0, 8, 9}) {
        const QString none = out.filePath(QStringLiteral("none%1.csv").arg(section));
        EXPECT_FALSE(dm.ExportCsvFile(none, section));
        EXPECT_FALSE(QFile::exists(none));
    }
}

} // namespace

namespace {

// An export reads the open identity with the passwords its session holds and
// asks nobody.
TEST(CsvTransferProtected, ExportOfAProtectedOpenIdentityUsesItsSessionPasswords)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Chroniona"));
    zv::test::makeIdentity(folder, QStringLiteral("klucz"));
    // A plain pointer is kept because ownership moves into setUserInterface on the next line, and
    // the records are still needed at the end. It stays valid until the guard below puts the
    // previous interface back.
    auto *ui = new zv::ui::ScriptedUserInterface;
    auto previous = zv::ui::setUserInterface(std::unique_ptr<zv::ui::UserInterface>(ui));
    // Runs when the test leaves its scope, also after a failed ASSERT, so later tests do not
    // inherit the scripted interface.
    const auto restore = qScopeGuard([&] { zv::ui::setUserInterface(std::move(previous)); });
    const QString file = dir.filePath(QStringLiteral("notatki.csv"));
    {
        // Without the password in its session the export has to fail, not ask for it.
        TZvSession locked;
        TImpExpDM dm(locked, folder, folder + QStringLiteral("/Attachments"));
        EXPECT_FALSE(dm.ExportCsvFile(file, 7));
    }
    TZvSession open;
    // The password goes into the session before the module is built on it; the module is given no
    // other source for it.
    open.AddPassword(QStringLiteral("klucz"));
    TImpExpDM dm(open, folder, folder + QStringLiteral("/Attachments"));
    EXPECT_TRUE(dm.ExportCsvFile(file, 7));
    TZvCsvData csv;
    ASSERT_TRUE(csv.LoadFromFile(file));
    EXPECT_EQ(csv.Columns, (QStringList{QStringLiteral("data"), QStringLiteral("notka")}));
    // Covers both exports above, the refused one and the successful one: neither may have shown a
    // prompt.
    for (const auto &r : ui->records())
        EXPECT_NE(r.kind, zv::ui::ScriptedUserInterface::Kind::Prompt);
}

} // namespace

namespace {

// Adds nothing to the fixture; it just gives the section test a suite name of its own.
class CsvSections : public CsvTransfer
{
};

TEST_F(CsvSections, TasksThroughTheirMapAndNoOtherSections)
{
    TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    dm.CsvData = std::make_unique<TZvCsvData>();
    dm.CsvData->Parse(QStringLiteral("Opis,Priorytet\r\n\"Zadanie, pierwsze\",3\r\n"));
    // Labels are the targets' display names and go through UTF-8, while the column names are plain
    // Latin-1 header texts.
    for (const auto &[label, column] : {std::pair{"opis", "Opis"}, std::pair{"priorytet", "Priorytet"}}) {
        TFieldLinkItem *item = dm.TasksLinks.Find(QString::fromUtf8(label));
        ASSERT_NE(item, nullptr);
        item->Linked = true;
        item->SrcFieldName = QLatin1String(column);
    }
    // Section 3 is the tasks, and it reads the links from TasksLinks and not from
    // AddressBookLinks.
    ASSERT_TRUE(dm.ImportCsvSection(3));
    const auto tasks = rows("tasks", {QStringLiteral("description"), QStringLiteral("priority")});
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.at(0).value(QStringLiteral("description")).toString(),
              QStringLiteral("Zadanie, pierwsze"));
    EXPECT_EQ(tasks.at(0).value(QStringLiteral("priority")).toInt(), 3);
    // These sections must refuse the import even though parsed data is still waiting in CsvData.
    for (int section : {1, 4, 6, 7, 8})
        EXPECT_FALSE(dm.ImportCsvSection(section)) << section;
}

} // namespace
