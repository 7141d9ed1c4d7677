/*
 * Checks contact imports and exports from the outside: input goes into a file, a TImpExpDM object
 * processes it, and the results are read back from the tables with plain SQL. The importer's
 * Report gives the counts and refusals, while the row helpers show what was really stored.
 * Importers share the fixture's FDocSession, but the checks open sessions of their own. The row
 * counts expected here need an address book that is empty when a test starts.
 */
#include "datastore/tests/identity_fixture.h"
#include "exchange/imp_exp_dm.h"
#include "services/formats/text_file_reader.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// The importers in the test bodies are built on FDocSession. As locals they are destroyed before
// the fixture, so the session outlives them.
class ContactImports : public zv::test::IdentityTest
{
protected:
    // The base set-up runs first; makeIdentity then prepares folder, which the helpers below use
    // both for input files and as the database directory.
    void SetUp() override
    {
        zv::test::IdentityTest::SetUp();
        zv::test::makeIdentity(folder, QString());
    }

    // Bytes are written exactly as given, so a test controls its line ends and encoding. The file
    // is closed when f goes out of scope, before the caller can pass the path to an import. EXPECT
    // is used because ASSERT needs a function returning void.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(folder).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Opens a new session and database on each call, so a check sees the tables and not the
    // importer's own state. Each map is keyed by column name, which is why computed columns in the
    // queries carry an alias such as "AS n".
    QList<QVariantMap> rows(const QString &sql)
    {
        TZvSession s;
        TZvDatabase d(&s, QStringLiteral("Read"));
        d.SetDirectory(folder);
        TZvQuery q(&d, sql);
        q.Open();
        QList<QVariantMap> out;
        for (q.First(); !q.Eof(); q.Next()) {
            QVariantMap m;
            for (int i = 0; i < q.FieldCount(); ++i)
                m.insert(q.Fields(i).FieldName(), q.Fields(i).Value());
            out << m;
        }
        return out;
    }

    // "kind type number" of a person's contacts, in id order, with "*" after
    // the default phone and e-mail.
    QStringList contactsOf(const QString &displayName)
    {
        // A mobile number that is the default comes out as "P 1 600100200*". If a default id is
        // NULL, its comparison is NULL and not true, so no star appears on its account. People who
        // share a display name end up in one list. The name is pasted into the SQL text, so it
        // must not contain an apostrophe.
        QStringList out;
        for (const QVariantMap &r :
             rows(QStringLiteral(
                      "SELECT c.kind, c.contact_type_id, c.number, "
                      "(c.contact_id = a.default_phone_id OR c.contact_id = a.default_e_mail_id) AS d "
                      "FROM contacts c JOIN address_book a ON a.address_id = c.address_id "
                      "WHERE a.display_name = '%1' ORDER BY c.contact_id")
                      .arg(displayName)))
            out << QStringLiteral("%1 %2 %3%4")
                       .arg(r.value("kind").toString(), r.value("contact_type_id").toString(),
                            r.value("number").toString(),
                            r.value("d").toBool() ? QStringLiteral("*") : QString());
        return out;
    }

    QString field(const QString &displayName, const char *name)
    {
        const auto r = rows(QStringLiteral("SELECT %1 FROM address_book WHERE display_name = '%2'")
                                .arg(QLatin1String(name), displayName));
        return r.isEmpty() ? QStringLiteral("<none>") : r.first().value(QLatin1String(name)).toString();
    }

    // An aggregate without GROUP BY gives one row even for an empty table, so first() has
    // something to return.
    int count(const char *table)
    {
        return rows(QStringLiteral("SELECT count(*) AS n FROM %1").arg(QLatin1String(table)))
            .first()
            .value("n")
            .toInt();
    }

    // A trigger that refuses people of that last name: a store that fails mid-import.
    void refuseLastName(const QString &name)
    {
        // The trigger is stored in the attached file, not in this session, so it still acts when
        // the importer inserts through another one. ABORT undoes just the statement that hit it,
        // which leaves the rows stored earlier in place. Installing it has to come before the
        // import under test.
        TZvSession s;
        TZvDatabase d(&s, QStringLiteral("Trigger"));
        d.SetDirectory(folder);
        TZvTable book(&d, QStringLiteral("address_book"));
        book.Open(); // attaches the tables' file
        d.Execute(QStringLiteral(
                      "CREATE TRIGGER tbl.refuse BEFORE INSERT ON address_book WHEN NEW.last_name = '%1' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                      .arg(name));
    }

    TZvSession FDocSession;
};

TEST_F(ContactImports, ContactListLinesBecomePeopleOnceAndANumberInTheLastFieldHasNoEmail)
{
    // In Jan's line the eighth field holds the messenger number and the ninth the e-mail. In
    // Anna's line the eighth is empty and the ninth holds 7654321, which must become a messenger
    // number and not an e-mail. The third line has too few fields and accounts for the one
    // skipped.
    const QString file =
        write(QStringLiteral("gg.txt"),
              QStringLiteral("Jan;Nowak;Janek;Jan Nowak;600100200;Praca;;1234567;jan@example.pl;\r\n"
                             "Anna;Kos;;;501;Dom;;;7654321;\r\n"
                             "za;krótka;linia;\r\n")
                  .toUtf8());
    {
        // The block ends the first importer before the file is read again, so the second one can
        // recognise people only by what is stored.
        TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
        ASSERT_TRUE(dm.ImportGaduGaduFile(file));
        EXPECT_EQ(dm.Report.Added, 2);
        EXPECT_EQ(dm.Report.Skipped, 1);
    }
    // This type's id is looked up in contact_types instead of being written into the test.
    // value(0) gives an empty map when there is no such row, and the ASSERT below then stops the
    // test with a clear failure.
    const QString gg =
        rows(QStringLiteral("SELECT contact_type_id FROM contact_types WHERE contact_type='Gadu-Gadu'"))
            .value(0)
            .value("contact_type_id")
            .toString();
    ASSERT_FALSE(gg.isEmpty());
    // The phone and the e-mail both carry a star because the address book keeps a separate default
    // for each; the messenger number is neither.
    EXPECT_THAT(contactsOf(QStringLiteral("Jan Nowak")),
                ::testing::ElementsAre(QStringLiteral("P 1 600100200*"),
                                       QStringLiteral("P 3 jan@example.pl*"),
                                       QStringLiteral("P %1 1234567").arg(gg)));
    EXPECT_EQ(field(QStringLiteral("Jan Nowak"), "nickname"), QStringLiteral("Janek"));
    // No display name: one is built from the names.
    EXPECT_THAT(contactsOf(QStringLiteral("Anna Kos")),
                ::testing::ElementsAre(QStringLiteral("P 1 501*"), QStringLiteral("P %1 7654321").arg(gg)));

    // Both people are known by now, so the second pass adds nobody and the table stays at two
    // rows.
    TImpExpDM again(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    ASSERT_TRUE(again.ImportGaduGaduFile(file));
    EXPECT_EQ(again.Report.Added, 0);
    EXPECT_EQ(count("address_book"), 2);
}

TEST_F(ContactImports, AFailureMidImportNamesTheLineAndKeepsTheRowsBeforeIt)
{
    refuseLastName(QStringLiteral("Zepsuty"));
    // The refused person stands in the middle, so the test can tell rows kept before the failure
    // from rows never reached after it.
    const QString file = write(QStringLiteral("gg.txt"), "Jan;Nowak;;;1;;;;;\n"
                                                         "Ewa;Zepsuty;;;2;;;;;\n"
                                                         "Ola;Lis;;;3;;;;;\n");
    TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    EXPECT_FALSE(dm.ImportGaduGaduFile(file));
    EXPECT_EQ(dm.Report.Added, 1);
    // The step names the line in Polish ("wiersz") and counts from 1, so the second line is
    // "wiersz 2".
    EXPECT_THAT(dm.Report.FailedStep.toStdString(), ::testing::StartsWith("wiersz 2"));
    // One person and one contact are left, both from the first line: the refused person leaves no
    // stray number, and the third line is not imported.
    EXPECT_EQ(count("address_book"), 1);
    EXPECT_EQ(count("contacts"), 1);
}

TEST_F(ContactImports, LdifKeepsValuesAfterTheSeparatorFirmAndTitleAndSkipsKnownPeople)
{
    // The values of "o" and "description" contain a colon and a space themselves, so a value has
    // to run from the first separator to the end of the line. The second entry has an e-mail but
    // no name.
    const QString file = write(QStringLiteral("book.ldif"), "dn: cn=Jan Nowak,mail=jan@example.pl\n"
                                                            "objectclass: top\n"
                                                            "objectclass: person\n"
                                                            "cn: Jan Nowak\n"
                                                            "givenName: Jan\n"
                                                            "sn: Nowak\n"
                                                            "mail: jan@example.pl\n"
                                                            "o: Firma: Nowak i syn\n"
                                                            "title: Kierownik\n"
                                                            "mobile: 600 100 200\n"
                                                            "description: uwaga: ważne\n"
                                                            "\n"
                                                            "dn: mail=bez@example.pl\n"
                                                            "objectclass: person\n"
                                                            "mail: bez@example.pl\n"
                                                            "\n");
    {
        TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
        ASSERT_TRUE(dm.ImportLdifFile(file));
        EXPECT_EQ(dm.Report.Added, 2);
    }
    // Cutting at the last separator would leave only "Nowak i syn".
    EXPECT_EQ(field(QStringLiteral("Jan Nowak"), "firm"), QStringLiteral("Firma: Nowak i syn"));
    EXPECT_EQ(field(QStringLiteral("Jan Nowak"), "job_title"), QStringLiteral("Kierownik"));
    // Contacts are listed by id, and the phone comes first although the file gives the e-mail
    // earlier: stored order does not follow file order. The spaces inside the number are kept.
    EXPECT_THAT(
        contactsOf(QStringLiteral("Jan Nowak")),
        ::testing::ElementsAre(QStringLiteral("P 1 600 100 200*"), QStringLiteral("P 3 jan@example.pl*")));

    // The known person is skipped; the nameless entry always comes in.
    TImpExpDM again(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    ASSERT_TRUE(again.ImportLdifFile(file));
    EXPECT_EQ(again.Report.Added, 1);
    EXPECT_EQ(again.Report.Skipped, 1);
    // Two people from the first pass plus the nameless entry from the second make three.
    EXPECT_EQ(count("address_book"), 3);
}

// The file's kind shows only in its last entry and still decides the fields
// of the first.
TEST_F(ContactImports, LdifKindFromTheLastEntryAppliesToEveryEntry)
{
    // Only "xbatFavourite" in the second entry gives the kind away, so the whole file has to be
    // looked through before the first entry is turned into a person. There is no blank line at the
    // end, so the last entry is closed by the end of the file. The byte escapes are the UTF-8 form
    // of "ó".
    const QString file = write(QStringLiteral("bat.ldif"), "dn: cn=Jan Nowak\n"
                                                           "cn: Jan Nowak\n"
                                                           "uid: janek\n"
                                                           "homeLocation: Krak\xC3\xB3w\n"
                                                           "\n"
                                                           "dn: cn=Anna Lis\n"
                                                           "cn: Anna Lis\n"
                                                           "xbatFavourite: 1\n");
    TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    ASSERT_TRUE(dm.ImportLdifFile(file));
    EXPECT_EQ(dm.Report.Added, 2);
    // Both values come from the entry without the marker: "homeLocation" gives the home city and
    // "uid" the nickname.
    EXPECT_EQ(field(QStringLiteral("Jan Nowak"), "home_city"), QStringLiteral("Kraków"));
    EXPECT_EQ(field(QStringLiteral("Jan Nowak"), "nickname"), QStringLiteral("janek"));
}

TEST_F(ContactImports, VCardTypeParametersGiveKindsAndDefaultsAndEveryCardIsNew)
{
    // The first card mixes ways of writing types: upper and lower case, a comma list, and TYPE
    // given twice for one number. The second uses the 4.0 style with a quoted list and PREF=1. The
    // third repeats the first card's name and nothing more.
    const QString file =
        write(QStringLiteral("cards.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:nowak;jan;;;\r\nFN:jan nowak\r\n"
              "ORG:Firma\r\nTITLE:Szef\r\n"
              "TEL;TYPE=home,voice:111\r\nTEL;type=CELL:222\r\nTEL;TYPE=cell,pref:333\r\n"
              "TEL;TYPE=WORK;TYPE=FAX:444\r\nTEL;TYPE=pager:555\r\n"
              "EMAIL;TYPE=INTERNET:jan@example.pl\r\n"
              "ADR;TYPE=work:;;Biurowa 1;Kraków;;30-001;Polska\r\n"
              "ADR;type=HOME,postal:;;Domowa 2;Łódź;;90-001;Polska\r\n"
              "BDAY:1980-06-24\r\nURL:http://example.pl\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ewa Fax\r\nTEL;TYPE=\"fax,work\";PREF=1:777\r\n"
              "BDAY:nie-data\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:jan nowak\r\nEND:VCARD\r\n");
    {
        TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
        ASSERT_TRUE(dm.ImportVCardFile(file));
        EXPECT_EQ(dm.Report.Added, 3);
    }
    // The first and third cards give the same name and both are stored, so cards are not matched
    // against known people. The lower-case "jan nowak" is stored as "Jan Nowak".
    EXPECT_EQ(rows(QStringLiteral("SELECT * FROM address_book WHERE display_name='Jan Nowak'")).size(), 2);
    // The list covers both people of this name, so it is cut to the first seven contacts, which
    // are the first card's. "pref" gives the star to 333 although 222 is an earlier mobile number.
    // WORK and FAX from two separate TYPE parameters combine into "W 6".
    EXPECT_THAT(contactsOf(QStringLiteral("Jan Nowak")).mid(0, 7),
                ::testing::ElementsAre(QStringLiteral("H 5 111"), QStringLiteral("P 1 222"),
                                       QStringLiteral("P 1 333*"), QStringLiteral("W 6 444"),
                                       QStringLiteral("P 2 555"), QStringLiteral("P 3 jan@example.pl*"),
                                       QStringLiteral("P 4 http://example.pl")));
    EXPECT_EQ(field(QStringLiteral("Jan Nowak"), "first_name"), QStringLiteral("Jan"));
    // The home address is the second ADR of the card and the work address the first, so the type
    // decides where the parts go, not the order.
    EXPECT_EQ(field(QStringLiteral("Jan Nowak"), "home_city"), QStringLiteral("Łódź"));
    EXPECT_EQ(field(QStringLiteral("Jan Nowak"), "work_street"), QStringLiteral("Biurowa 1"));
    EXPECT_EQ(field(QStringLiteral("Jan Nowak"), "job_title"), QStringLiteral("Szef"));
    // The comma inside the quotes separates two types, giving work and fax together, and PREF=1
    // makes the number the default just as "pref" does in the older style.
    EXPECT_THAT(contactsOf(QStringLiteral("Ewa Fax")), ::testing::ElementsAre(QStringLiteral("W 6 777*")));
    // Only the readable birthday made an anniversary.
    const auto birthdays = rows(QStringLiteral("SELECT annivers_date, annivers_type_id FROM anniversaries"));
    // The second card's date cannot be read, yet its person was added above: a bad birthday costs
    // only the anniversary, not the card.
    ASSERT_EQ(birthdays.size(), 1);
    EXPECT_EQ(birthdays.first().value("annivers_date").toDate(), QDate(1980, 6, 24));
    EXPECT_EQ(birthdays.first().value("annivers_type_id").toInt(), 3);
}

// Export, import and export again: the same card, with its note and the
// type of every number.
TEST_F(ContactImports, AnExportedCardComesBackWithItsNoteAndNumberTypes)
{
    // Each phone line has a different combination of types, including one with none, so that a
    // type lost on the way out or back changes the second export.
    const QString in =
        write(QStringLiteral("in.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lis;Ewa;;;\r\nFN:Ewa Lis\r\n"
                                        "TEL;TYPE=CELL:600\r\nTEL;TYPE=HOME:601\r\nTEL;TYPE=WORK,FAX:602\r\n"
                                        "TEL;TYPE=PAGER:603\r\nTEL:604\r\nTEL;TYPE=WORK,CELL:605\r\n"
                                        "EMAIL;TYPE=INTERNET:ewa@example.pl\r\nURL:http://ewa.example.pl\r\n"
                                        "ADR;TYPE=HOME:;;Kwiatowa 5;Gdynia;;81-389;Polska\r\n"
                                        "NOTE:Poznana w Sopocie\\nlubi żeglować\r\nEND:VCARD\r\n");
    // Exports the person with the highest address_id, which is the one added last. After the
    // second import that is the new copy, so the same call then exports the copy and not the
    // original. The lambda returns a value, so it can use EXPECT but not ASSERT.
    const auto exportOf = [&](const QString &name) {
        TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
        const qint64 id = rows(QStringLiteral("SELECT max(address_id) AS id FROM address_book"))
                              .first()
                              .value("id")
                              .toLongLong();
        const QString out = QDir(folder).filePath(name);
        EXPECT_TRUE(dm.ExportVCard(id, out));
        QFile f(out);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    };
    // A failing ASSERT leaves only this lambda; the test body goes on after it.
    const auto import = [&](const QString &file) {
        TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
        ASSERT_TRUE(dm.ImportVCardFile(file));
        EXPECT_EQ(dm.Report.Added, 1);
    };
    import(in);
    // The contacts and the note are checked before the second import, since the copy has the same
    // display name and would double both lists. The number without a type becomes "P 5": it shares
    // type 5 with the home number 601 and differs only in the kind letter.
    EXPECT_THAT(contactsOf(QStringLiteral("Ewa Lis")),
                ::testing::ElementsAre(
                    QStringLiteral("P 1 600*"), QStringLiteral("H 5 601"), QStringLiteral("W 6 602"),
                    QStringLiteral("P 2 603"), QStringLiteral("P 5 604"), QStringLiteral("W 1 605"),
                    QStringLiteral("P 3 ewa@example.pl*"), QStringLiteral("P 4 http://ewa.example.pl")));
    const auto notes = rows(QStringLiteral("SELECT addition_name, addition_entry FROM additions"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.first().value("addition_name").toString(), QStringLiteral("Uwagi"));
    // The file holds a backslash followed by "n", which has to arrive as a real line break.
    EXPECT_EQ(notes.first().value("addition_entry").toString(),
              QStringLiteral("Poznana w Sopocie\nlubi żeglować"));

    const QString first = exportOf(QStringLiteral("first.vcf"));
    // The export writes bare type names, as in "TEL;CELL:600", while the input used "TYPE=".
    // Importing it again therefore tests the reader on the bare form as well. For the note only
    // the start is checked here.
    for (const char *line : {"TEL;CELL:600", "TEL;HOME;VOICE:601", "TEL;WORK;FAX:602", "TEL;PAGER:603",
                             "TEL;VOICE:604", "TEL;WORK;CELL:605", "URL:http://ewa.example.pl", "NOTE;"})
        EXPECT_TRUE(first.contains(QLatin1String(line))) << line << "\n" << first.toStdString();
    import(QDir(folder).filePath(QStringLiteral("first.vcf")));
    // Comparing the whole text covers every exported field at once. It also requires that the card
    // contain nothing that differs between the two people, such as their address_id.
    EXPECT_EQ(exportOf(QStringLiteral("second.vcf")), first);
}

// A note of one line just under the field limit comes in whole, as does a
// short one of non-ASCII text beside it.
TEST_F(ContactImports, ANoteJustUnderTheFieldLimitIsStoredWhole)
{
    // With "NOTE:" in front, the property is 1019 bytes below the limit.
    const qsizetype size = kMaxImportFieldBytes - 1024;
    const QString in = write(QStringLiteral("long.vcf"),
                             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lis;Ewa;;;\r\nNOTE:" + QByteArray(size, 'n') +
                                 "\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Nowak;Jan;;;\r\n"
                                 "NOTE:Zażółć gęślą jaźń 😀\r\nEND:VCARD\r\n");
    TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    ASSERT_TRUE(dm.ImportVCardFile(in));
    EXPECT_EQ(dm.Report.Added, 2);
    EXPECT_TRUE(dm.Report.Refused.isEmpty());
    // The long note is measured inside the database instead of being fetched. Its letters are
    // ASCII, so length(), which counts characters, equals the number of bytes written. typeof()
    // shows that it was stored as text and not as a blob. Sorting by length puts the long note
    // first.
    const auto notes =
        rows(QStringLiteral("SELECT length(addition_entry) AS n, typeof(addition_entry) AS t, "
                            "substr(addition_entry, 1, 30) AS s FROM additions ORDER BY n DESC"));
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].value("n").toLongLong(), size);
    EXPECT_EQ(notes[0].value("t").toString(), QStringLiteral("text"));
    // The short note has fewer than 30 characters, so substr() returns all of it. The emoji takes
    // four bytes in UTF-8 and two QChars, so handling the text in single units would spoil it.
    EXPECT_EQ(notes[1].value("s").toString(), QStringLiteral("Zażółć gęślą jaźń 😀"));
}

// A note just under the field limit comes in whole, decoded, from a
// quoted-printable card of many lines and from a Base64 LDIF comment.
TEST_F(ContactImports, AnEncodedNoteJustUnderTheFieldLimitIsStoredWhole)
{
    // One repeat takes 44 bytes in the quoted-printable card. In the LDIF file it is 28 bytes of
    // UTF-8, about 37.3 in Base64 and under 39 with the folding. Allowing 48 for each repeat keeps
    // both fields below the limit.
    const qsizetype count = (kMaxImportFieldBytes - 1024) / 48;
    // Each line encodes a line break as =0D=0A and then ends in a bare "=", a soft break that
    // joins it to the next line. Only the encoded breaks may show up in the note.
    const QString card =
        write(QStringLiteral("qp.vcf"),
              "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lis;Ewa;;;\r\n"
              "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" +
                  QByteArray("=C5=81=C3=B3d=C5=BA, pok=C3=B3j 12.=0D=0A=\r\n").repeated(count) +
                  "koniec\r\nEND:VCARD\r\n");
    const QByteArray text = QByteArray("Zażółć gęślą jaźń. ").repeated(int(count));
    const QByteArray base64 = text.toBase64();
    // The double colon marks a Base64 value. "comment:: " is 10 characters, so 66 more fill the
    // first line to 76; each later line is a space and up to 75 characters. The reader has to drop
    // that space before decoding, or the parts do not join up.
    QByteArray folded = "comment:: " + base64.left(66) + "\r\n";
    for (qsizetype at = 66; at < base64.size(); at += 75)
        folded += " " + base64.mid(at, 75) + "\r\n";
    const QString ldif = write(QStringLiteral("b64.ldif"),
                               "dn: cn=Adam Wrona\r\ncn: Adam Wrona\r\nsn: Wrona\r\n" + folded + "\r\n");
    TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    ASSERT_TRUE(dm.ImportVCardFile(card));
    EXPECT_TRUE(dm.Report.Refused.isEmpty());
    ASSERT_TRUE(dm.ImportLdifFile(ldif));
    // One and not two, although the same object has just imported the card: Report counts the
    // latest import. That is why the card's refusals are checked before the LDIF import starts.
    EXPECT_EQ(dm.Report.Added, 1);
    EXPECT_TRUE(dm.Report.Refused.isEmpty());
    // The ids follow the order of the imports, so the card's note comes first.
    const auto notes = rows(QStringLiteral("SELECT addition_entry AS t FROM additions ORDER BY addition_id"));
    ASSERT_EQ(notes.size(), 2);
    // The encoded CR LF pair is stored as a single "\n". Comparing inside EXPECT_TRUE keeps a
    // failure from printing two texts of many megabytes.
    EXPECT_TRUE(notes[0].value("t").toString() ==
                QStringLiteral("Łódź, pokój 12.\n").repeated(int(count)) + QStringLiteral("koniec"));
    EXPECT_TRUE(notes[1].value("t").toString() == QString::fromUtf8(text));
}

// A property whose name alone is longer than the field limit is the one
// refused and named: the e-mail before it and the phone after it come in.
TEST_F(ContactImports, AHugePropertyNameIsRefusedAndTheEMailBeforeItKept)
{
    // The repeated word has five letters, so the division gives a name about 1 MiB over the limit;
    // rounding down loses at most four bytes. The value is the single letter "x", so the length
    // lies in the name alone.
    const QByteArray name = "X-" + QByteArray("NAZWA").repeated((kMaxImportFieldBytes + (1 << 20)) / 5);
    const QString in =
        write(QStringLiteral("name.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nowak;Jan;;;\r\nFN:Jan Nowak\r\n"
                                          "EMAIL;TYPE=INTERNET:jan@example.pl\r\n" +
                                              name + ":x\r\nTEL;TYPE=CELL:600\r\nEND:VCARD\r\n");
    TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    ASSERT_TRUE(dm.ImportVCardFile(in));
    EXPECT_EQ(dm.Report.Added, 1);
    // The message counts cards from 1 and shows only the first 40 characters of the name, so a
    // huge name does not make a huge report.
    EXPECT_EQ(dm.Report.Refused, QStringList{QStringLiteral("karta 1: pominięto pole %1, dłuższe niż 16 MB.")
                                                 .arg(QString::fromLatin1(name.left(40)))});
    // Reading has to find the end of the oversized property and carry on, or the phone after it
    // would be missing.
    EXPECT_EQ(contactsOf(QStringLiteral("Jan Nowak")),
              (QStringList{QStringLiteral("P 1 600*"), QStringLiteral("P 3 jan@example.pl*")}));
}

TEST_F(ContactImports, AnUnreadableVCardFileFailsAndSaysWhy)
{
    TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    // The file is never written. The import reports this by returning false with the reason in
    // FailedStep, not by raising an error.
    EXPECT_FALSE(dm.ImportVCardFile(QDir(folder).filePath(QStringLiteral("brak.vcf"))));
    EXPECT_FALSE(dm.Report.FailedStep.isEmpty());
}

TEST_F(ContactImports, ExportedCardAndCalendarAreReadByOtherParsers)
{
    // The check uses the same absolute path that is started below, so a python3 installed
    // elsewhere does not count.
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "python3 is not installed";
    const QString cards = write(QStringLiteral("in.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Żółć;Łucja;;;\r\n"
                                                          "FN:Łucja Żółć\r\nTEL;TYPE=CELL:600\r\n"
                                                          "EMAIL:lucja@example.pl\r\nEND:VCARD\r\n");
    {
        TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
        ASSERT_TRUE(dm.ImportVCardFile(cards));
    }
    // The card's person is the only one in the book, so the first row is the one to export.
    const qint64 id =
        rows(QStringLiteral("SELECT address_id FROM address_book")).first().value("address_id").toLongLong();
    {
        TZvSession s;
        TZvDatabase d(&s, QStringLiteral("Fill"));
        d.SetDirectory(folder);
        d.Open();
        // The subject contains a comma and a semicolon, both of which iCalendar text has to
        // escape, and the description contains a real line break. The appointment starts at 10:00
        // local time and lasts an hour and a half.
        d.Execute(
            QStringLiteral("INSERT INTO appointments (subject, description, place, appointm_date, duration, "
                           "last_modify) VALUES ('Spotkanie, ważne; pilne', 'linia 1\r\nlinia 2', 'Sala', "
                           "'2026-07-01T10:00:00', '01:30:00', '2026-06-01T08:00:00')"));
    }
    const QString vcf = QDir(folder).filePath(QStringLiteral("out.vcf"));
    const QString ics = QDir(folder).filePath(QStringLiteral("out.ics"));
    TImpExpDM dm(FDocSession, folder, folder + QStringLiteral("/Attachments"));
    ASSERT_TRUE(dm.ExportVCard(id, vcf));
    ASSERT_TRUE(dm.ExportICalendarFile(ics, 2));
    // Runs one of the test scripts on a file and returns the JSON object it prints. The exit code
    // and the output are read only after the process has ended, with up to 60 seconds allowed.
    // Output that is not JSON gives an empty object, so the comparisons below fail instead of
    // crashing.
    const auto python = [](const char *script, const QString &path) {
        QProcess p;
        p.start(
            QStringLiteral("/usr/bin/python3"),
            {zv::test::sourceDir() + QStringLiteral("/services/formats/tests/data/") + QLatin1String(script),
             path});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    };
    const QJsonObject card = python("vcard_summary.py", vcf);
    EXPECT_EQ(card.value(QStringLiteral("fn")).toString(), QStringLiteral("Łucja Żółć"));
    EXPECT_EQ(card.value(QStringLiteral("email")).toArray(),
              (QJsonArray{QStringLiteral("lucja@example.pl")}));
    const QJsonObject cal = python("ics_summary.py", ics);
    // If the parser finds no event, at(0) gives an undefined value and toObject() an empty object,
    // so the expectations fail and the test still runs to its end.
    const QJsonObject event = cal.value(QStringLiteral("events")).toArray().at(0).toObject();
    EXPECT_EQ(event.value(QStringLiteral("summary")).toString(), QStringLiteral("Spotkanie, ważne; pilne"));
    EXPECT_EQ(event.value(QStringLiteral("location")).toString(), QStringLiteral("Sala"));
    // 10:00 in Warsaw's summer time is 08:00 UTC.
    EXPECT_EQ(event.value(QStringLiteral("dtstart")).toString(), QStringLiteral("2026-07-01T08:00:00+00:00"));
    // The end is worked out from the duration: 10:00 plus 1:30 is 11:30 in Warsaw, or 09:30 UTC.
    EXPECT_EQ(event.value(QStringLiteral("dtend")).toString(), QStringLiteral("2026-07-01T09:30:00+00:00"));

    // Another section writes an empty file and fails.
    EXPECT_FALSE(dm.ExportICalendarFile(ics, 5));
    // The same path held the event just parsed, so a size of 0 shows that the failed export also
    // removed the earlier content.
    EXPECT_EQ(QFileInfo(ics).size(), 0);
}

} // namespace
