/*
 * Checks printouts from end to end. A test inserts rows, an Open call on the data module reads
 * them back, a layout's Build combines them with the options into a TReport, and the report goes
 * to a PDF whose text is searched for what must and must not appear. Placement on the paper is
 * checked with the word boxes that pdftotext reports, in points. The picture and repeated-text
 * tests stand outside the fixtures and use no database rows.
 */
#include "printing/address_layouts.h"
#include "printing/envelope_layout.h"
#include "printing/list_layouts.h"
#include "printing/tests/print_test_identity.h"

#include <QRegularExpression>

using namespace zv::test;
using zv::print::TReport;
using zv::print::TReportBand;

namespace {

// GoogleTest builds a new fixture object for each test, so options set in one test don't reach the
// next one.
class PrintLayouts : public PrintIdentity
{
protected:
    // The report written to a PDF and read back.
    QString print(TReport &report, const QString &name = QStringLiteral("out"))
    {
        // A test that prints two reports passes another name for the second, so that the two don't
        // share one file.
        const QString file = pdfPath(name);
        // ASSERT_TRUE can't be used here, as it returns without a value and this method returns a
        // string. A failed write is therefore recorded and the reading still goes on.
        EXPECT_TRUE(report.WritePdf(file));
        return pdfText(file, true);
    }
    // Starts with the struct's defaults: header on but its text empty, one column, counting on,
    // the parts built from 0xFF, the work address on and no Selected filter. Tests state only what
    // they change.
    TPrintOptions options;
};

// Words in this order somewhere in the text.
::testing::AssertionResult inOrder(const QString &text, const QStringList &words)
{
    // The search position only moves forward, so the order of the list matters, while other text
    // may stand between two words.
    qsizetype at = 0;
    for (const QString &word : words) {
        const qsizetype found = text.indexOf(word, at);
        if (found < 0)
            return ::testing::AssertionFailure()
                   << "\"" << word.toStdString() << "\" missing after position " << at << " in:\n"
                   << text.toStdString();
        // Continues behind the word just found, so a word listed twice must occur twice. The
        // detailed address test relies on this for "Piotr Bąk", once as a connection and once as
        // an entry of its own.
        at = found + word.size();
    }
    return ::testing::AssertionSuccess();
}

// The range is 1 to 10 March, both days included. It is given to the query only; options.Begin and
// options.End stay unset.
TEST_F(PrintLayouts, AppointmentsOfTheRangeInDateOrderWithPolishLettersAndPlainDescriptions)
{
    const QString insert =
        QStringLiteral("INSERT INTO appointments (appointm_date, place, subject, description) "
                       "VALUES (?, ?, ?, ?)");
    // The later appointment is inserted first, so a printout in insertion order would fail the
    // order check below. Its description carries markup that must come out as plain text.
    sql(insert, {QStringLiteral("2026-03-10 09:00:00.000"), QStringLiteral("Łódź"),
                 QStringLiteral("Zażółć gęślą"), QStringLiteral("<p>Przynieść <b>źdźbło</b></p>")});
    // Late on the first day, with an empty place and no description: it must still print, and
    // before the one of 10 March.
    sql(insert,
        {QStringLiteral("2026-03-01 23:30:00.000"), QString(), QStringLiteral("Pierwsze"), QString()});
    // Midnight after the last day is the first moment outside the range, and 23:59 on 28 February,
    // inserted next, is the last minute before it.
    sql(insert,
        {QStringLiteral("2026-03-11 00:00:00.000"), QString(), QStringLiteral("Poza zakresem"), QString()});
    sql(insert,
        {QStringLiteral("2026-02-28 23:59:00.000"), QString(), QStringLiteral("Przed zakresem"), QString()});
    options.HeaderText = QStringLiteral("Spotkania marca");
    auto report =
        TCalendarLayout::Build(options, dm->OpenAppointments(QDate(2026, 3, 1), QDate(2026, 3, 10)));
    const QString text = print(*report);
    EXPECT_TRUE(inOrder(text, {QStringLiteral("Spotkania marca"), QStringLiteral("Data"),
                               QStringLiteral("Czas trwania"), QStringLiteral("Miejsce"),
                               QStringLiteral("Temat"), QStringLiteral("Pierwsze"), QStringLiteral("Łódź"),
                               QStringLiteral("Zażółć gęślą"), QStringLiteral("Przynieść źdźbło")}));
    // Both subjects outside the range contain this word, so one check covers the two of them.
    EXPECT_FALSE(text.contains(QStringLiteral("zakresem")));
    EXPECT_FALSE(text.contains(QStringLiteral("<b>")));
}

// The range is 1 to 7 March. An open task prints if it has no dates or overlaps the range; a
// completed one prints only if it was completed on the first day.
TEST_F(PrintLayouts, TasksOpenWithoutBeginAlwaysAndCompletedOnlyOnTheFirstDay)
{
    const QString insert =
        QStringLiteral("INSERT INTO tasks (subject, begin_date, end_date, completed_on, priority) "
                       "VALUES (?, ?, ?, ?, 1)");
    const QVariant none;
    sql(insert, {QStringLiteral("Bez początku"), none, none, none});
    // Begins before the range and ends on its second day, so neither date has to match the first
    // day for the task to count.
    sql(insert, {QStringLiteral("Zachodzi"), QStringLiteral("2026-02-20 08:00:00.000"),
                 QStringLiteral("2026-03-02 08:00:00.000"), none});
    sql(insert, {QStringLiteral("Po zakresie"), QStringLiteral("2026-04-01 08:00:00.000"),
                 QStringLiteral("2026-04-02 08:00:00.000"), none});
    sql(insert,
        {QStringLiteral("Zrobione pierwszego"), none, none, QStringLiteral("2026-03-01 12:00:00.000")});
    // Completed on 2 March, which is inside the range but not its first day, so it must be left
    // out.
    sql(insert, {QStringLiteral("Zrobione drugiego"), none, none, QStringLiteral("2026-03-02 12:00:00.000")});
    auto report = TTasksLayout::Build(options, dm->OpenTasks(QDate(2026, 3, 1), QDate(2026, 3, 7)));
    const QString text = print(*report);
    // With a single word this is a plain search, but a failure shows the whole text that was read
    // back.
    EXPECT_TRUE(inOrder(text, {QStringLiteral("Wykonane")}));
    EXPECT_TRUE(text.contains(QStringLiteral("Bez początku")));
    EXPECT_TRUE(text.contains(QStringLiteral("Zachodzi")));
    EXPECT_TRUE(text.contains(QStringLiteral("Zrobione pierwszego")));
    // No other inserted task has this date, so finding it means that the completion date itself
    // was printed.
    EXPECT_TRUE(text.contains(QStringLiteral("2026-03-01"))); // its completion date
    EXPECT_FALSE(text.contains(QStringLiteral("Po zakresie")));
    EXPECT_FALSE(text.contains(QStringLiteral("Zrobione drugiego")));
}

// The order is by month and day, not by year: 15 January 1975, 28 February 2001, 29 February 1984,
// 1 March 1990. Sorting by full date would put 2001 last.
TEST_F(PrintLayouts, AnniversariesInCalendarOrderAlsoWithoutAKind)
{
    sql(QStringLiteral(
        "INSERT INTO annivers_types (annivers_type_id, annivers_type) VALUES (50, 'Zaręczyny próbne')"));
    sql(QStringLiteral(
        "INSERT INTO address_book (address_id, display_name, search_name) VALUES (5, 'Ewa Łęcka', 'Łęcka')"));
    const QString insert =
        QStringLiteral("INSERT INTO anniversaries (address_id, annivers_type_id, annivers_date, "
                       "count_annivers) VALUES (?, ?, ?, 0)");
    // The four rows go in exactly opposite to the expected order. The leap day has to stay between
    // 28 February and 1 March.
    sql(insert, {5, 50, QStringLiteral("1990-03-01")});
    sql(insert, {5, 50, QStringLiteral("1984-02-29")});
    sql(insert, {5, 50, QStringLiteral("2001-02-28")});
    // A kind that was deleted: still printed, without its name.
    sql(insert, {5, 99, QStringLiteral("1975-01-15")});
    auto report = TAnniversLayout::Build(options, dm->OpenAnniversaries());
    const QString text = print(*report);
    EXPECT_TRUE(inOrder(text, {QStringLiteral("Data"), QStringLiteral("Która"), QStringLiteral("Rocznica"),
                               QStringLiteral("Osoba"), QStringLiteral("1975"), QStringLiteral("2001"),
                               QStringLiteral("1984"), QStringLiteral("1990")}));
    // One name for each of the four rows. A query that dropped the row of kind 99, which has no
    // entry in annivers_types, would give three.
    EXPECT_EQ(text.count(QStringLiteral("Ewa Łęcka")), 4);
}

// The end date covers its whole day: 23:59 on 7 March is in, 00:00 on 8 March is out.
TEST_F(PrintLayouts, NotesOfTheLastDayUntilMidnight)
{
    const QString insert = QStringLiteral("INSERT INTO notes (note_date, subject, note) VALUES (?, ?, ?)");
    sql(insert, {QStringLiteral("2026-03-07 23:59:00.000"), QStringLiteral("Ostatni dzień"),
                 QStringLiteral("tekst")});
    sql(insert,
        {QStringLiteral("2026-03-08 00:00:00.000"), QStringLiteral("Następny dzień"), QStringLiteral("x")});
    auto report = TNotesLayout::Build(options, dm->OpenNotes(QDate(2026, 3, 1), QDate(2026, 3, 7)));
    const QString text = print(*report);
    EXPECT_TRUE(inOrder(
        text, {QStringLiteral("2026-03-07"), QStringLiteral("Ostatni dzień"), QStringLiteral("tekst")}));
    EXPECT_FALSE(text.contains(QStringLiteral("Następny")));
}

// A note longer than a page continues on the next ones, and a word wider
// than the page wraps: nothing is cut.
TEST_F(PrintLayouts, LongTextsContinueOnTheNextPageAndNothingIsCut)
{
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines << QStringLiteral("wiersz %1").arg(i);
    // 240 letters without a space, so there is no word boundary to wrap at and the line has to be
    // broken inside the word.
    const QString longWord = QString(QStringLiteral("ŻÓŁW")).repeated(60);
    sql(QStringLiteral(
            "INSERT INTO notes (note_date, subject, note) VALUES ('2026-03-02 10:00:00.000', 'Długa', ?)"),
        {lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + longWord});
    auto report = TNotesLayout::Build(options, dm->OpenNotes(QDate(2026, 3, 1), QDate(2026, 3, 7)));
    const QString file = pdfPath(QStringLiteral("long"));
    ASSERT_TRUE(report->WritePdf(file));
    const QStringList pages = pdfPageTexts(file);
    // At least two pages are needed for the test to mean anything, since it is about text going on
    // across a page break.
    EXPECT_GE(pages.size(), 2);
    const QString text = pages.join(QLatin1Char('\n'));
    QStringList numbers;
    for (const QString &line : lines)
        numbers << line;
    EXPECT_TRUE(inOrder(text, numbers));
    QString joined = text;
    // The long word comes back in pieces, one for each printed line. Removing all white space
    // joins them again, and a letter lost at a break would make the search fail.
    joined.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(joined.contains(longWord));
}

// Entries come sorted by title, so Bank precedes Poczta although it was inserted second.
TEST_F(PrintLayouts, SafeEntriesSortedWithThePasswordTextGivenAndOnlyMarkedOnes)
{
    const QString insert =
        QStringLiteral("INSERT INTO safe (password_id, title, location, id, password, notes) "
                       "VALUES (?, ?, ?, ?, ?, ?)");
    sql(insert, {1, QStringLiteral("Poczta"), QStringLiteral("serwer"), QStringLiteral("jan"),
                 QStringLiteral("S1"), QStringLiteral("uwagi")});
    sql(insert, {2, QStringLiteral("Bank"), QStringLiteral("www"), QStringLiteral("j.k"),
                 QStringLiteral("S2"), QString()});
    // The text is set but the header is switched off, so PrintHeader alone must keep it from the
    // page.
    options.PrintHeader = false;
    options.HeaderText = QStringLiteral("Nie drukować");
    // The layout prints what this function returns for a password. The added prefix shows that the
    // function was really used: S2 has to appear as "jawne-S2".
    auto clear = TSafeLayout::Build(options, dm->OpenSafe(),
                                    [](const QString &s) { return QLatin1String("jawne-") + s; });
    const QString text = print(*clear);
    EXPECT_TRUE(inOrder(text, {QStringLiteral("Bank"), QStringLiteral("Lokacja :"), QStringLiteral("www"),
                               QStringLiteral("Id :"), QStringLiteral("j.k"), QStringLiteral("Hasło :"),
                               QStringLiteral("jawne-S2"), QStringLiteral("Poczta"),
                               QStringLiteral("jawne-S1"), QStringLiteral("uwagi")}));
    EXPECT_FALSE(text.contains(QStringLiteral("Nie drukować")));

    // Accepts only the entry with id 1, which is Poczta, so Bank must be missing from the second
    // printout.
    options.Selected = [](qint32 id) { return id == 1; };
    auto marked =
        TSafeLayout::Build(options, dm->OpenSafe(), [](const QString &) { return QStringLiteral("****"); });
    const QString markedText = print(*marked, QStringLiteral("marked"));
    EXPECT_TRUE(markedText.contains(QStringLiteral("Poczta")));
    EXPECT_FALSE(markedText.contains(QStringLiteral("Bank")));
    // The function given for this report ignores its argument and returns asterisks, so the stored
    // password must not show up anywhere.
    EXPECT_FALSE(markedText.contains(QStringLiteral("S1")));
}

// Adds three persons to the database: one with nearly all fields filled, one with only names, and
// one with names and a home number. Together they cover full and empty parts of an address.
class AddressLayouts : public PrintLayouts
{
protected:
    void SetUp() override
    {
        PrintLayouts::SetUp();
        // A fatal failure in the base's SetUp only returns from that method, so without this check
        // the inserts would run on a fixture that isn't ready.
        if (HasFatalFailure())
            return;
        const QString person = QStringLiteral(
            "INSERT INTO address_book (address_id, search_name, display_name, job_title, firm, home_street, "
            "home_post_code, home_city, home_country, work_street, work_city, default_phone_id) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        sql(person, {1, QStringLiteral("Adamski"), QStringLiteral("Jan Adamski"), QStringLiteral("kierownik"),
                     QStringLiteral("Żuraw S.A."), QStringLiteral("Polna 1"), QStringLiteral("00-950"),
                     QStringLiteral("Warszawa"), QStringLiteral("Polska"), QStringLiteral("Biurowa 5"),
                     QStringLiteral("Kraków"), 10});
        // The lower-case search name tests sorting and headings: with case ignored, "adamczyk"
        // comes before "Adamski", while a plain comparison of character codes would put the
        // capital A first.
        sql(person, {2, QStringLiteral("adamczyk"), QStringLiteral("Ola Adamczyk"), QString(), QString(),
                     QString(), QString(), QString(), QString(), QString(), QString(), QVariant()});
        sql(person, {3, QStringLiteral("Bąk"), QStringLiteral("Piotr Bąk"), QString(), QString(), QString(),
                     QString(), QString(), QString(), QString(), QString(), 12});
        const QString contact = QStringLiteral(
            "INSERT INTO contacts (contact_id, address_id, kind, contact_type_id, number, description) "
            "VALUES (?, ?, ?, 1, ?, ?)");
        // The kind chooses the heading in the detailed layout: P prints under "Kontakty prywatne",
        // W under "Kontakty do pracy" and H under "Kontakty do domu".
        sql(contact, {10, 1, QStringLiteral("P"), QStringLiteral("600 100 200"), QStringLiteral("komórka")});
        sql(contact, {11, 1, QStringLiteral("W"), QStringLiteral("22 111 22 33"), QString()});
        sql(contact, {12, 3, QStringLiteral("H"), QStringLiteral("12 345 67 89"), QString()});
        sql(QStringLiteral("INSERT INTO additions (address_id, addition_name, addition_entry) "
                           "VALUES (1, 'Hobby', 'żeglarstwo')"));
        sql(QStringLiteral("INSERT INTO connections (address1_id, address2_id) VALUES (1, 3)"));
    }
};

// The number "2." after the heading "-A-" shows that counting runs on across the letters: Ola is
// the first person and Jan the second.
TEST_F(AddressLayouts, DetailedLayoutWithHeadingsPartsContactsAndFooter)
{
    options.HeaderText = QStringLiteral("Książka adresowa");
    auto report = TAddressLayout::Build(options, dm->OpenAddressBook({}));
    const QString text = print(*report);
    // Search names A, a and B: three headings, on the raw first character.
    EXPECT_TRUE(inOrder(text, {QStringLiteral("Książka adresowa"),
                               QStringLiteral("-a-"),
                               QStringLiteral("Ola Adamczyk"),
                               QStringLiteral("-A-"),
                               QStringLiteral("2."),
                               QStringLiteral("Jan Adamski"),
                               QStringLiteral("Dom"),
                               QStringLiteral("Polna 1"),
                               QStringLiteral("00-950 Warszawa"),
                               QStringLiteral("Polska"),
                               QStringLiteral("Praca"),
                               QStringLiteral("kierownik"),
                               QStringLiteral("Żuraw S.A."),
                               QStringLiteral("Biurowa 5"),
                               QStringLiteral("Kontakty prywatne"),
                               QStringLiteral("600 100 200 (komórka)"),
                               QStringLiteral("Kontakty do pracy"),
                               QStringLiteral("22 111 22 33"),
                               QStringLiteral("Koneksje"),
                               QStringLiteral("Piotr Bąk"),
                               QStringLiteral("Notatki"),
                               QStringLiteral("[Hobby]"),
                               QStringLiteral("żeglarstwo"),
                               QStringLiteral("-B-"),
                               QStringLiteral("Piotr Bąk"),
                               QStringLiteral("Kontakty do domu"),
                               QStringLiteral("12 345 67 89"),
                               QStringLiteral("str. 1")}));
    // This contact has an empty description, so no parenthesis may follow its number.
    EXPECT_FALSE(text.contains(QStringLiteral("22 111 22 33 (")));
}

TEST_F(AddressLayouts, DialogChoicesReachTheDetailedLayout)
{
    options.Parts = TAddressPrintOptions{apoHomeAddress};
    options.WorkAddress = true; // "Adres do pracy" alone: label and work address, no job
    options.Count = false;
    options.LetterNewPage = true;
    // Leaves out Ola and with her the heading "-a-". The letters A and B remain, which gives the
    // two pages expected below.
    options.Selected = [](qint32 id) { return id != 2; };
    auto report = TAddressLayout::Build(options, dm->OpenAddressBook({}));
    const QString file = pdfPath(QStringLiteral("choices"));
    ASSERT_TRUE(report->WritePdf(file));
    const QStringList pages = pdfPageTexts(file);
    ASSERT_EQ(pages.size(), 2); // each later letter on a new page, the first not
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Jan Adamski")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Biurowa 5")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("kierownik")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("600 100 200")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("1.")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Adamczyk")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Piotr Bąk")));
}

// The chosen columns must reach the report, and each person's default phone is the number listed;
// Ola has none but is printed all the same.
TEST_F(AddressLayouts, PhoneListInColumnsAndAnEmptyBook)
{
    options.HeaderText = QStringLiteral("Telefony");
    options.Columns = 2;
    auto report = TPhoneListLayout::Build(options, dm->OpenAddressBook({{}, {}, false}));
    EXPECT_EQ(report->Columns, 2);
    const QString text = print(*report);
    EXPECT_TRUE(inOrder(text, {QStringLiteral("Telefony"), QStringLiteral("imię, nazwisko"),
                               QStringLiteral("telefon"), QStringLiteral("Ola Adamczyk"),
                               QStringLiteral("Jan Adamski"), QStringLiteral("600 100 200"),
                               QStringLiteral("Piotr Bąk"), QStringLiteral("12 345 67 89")}));

    // Only the letter's persons; an empty list still has its title, the
    // detailed form then prints no page at all.
    auto letterB = TPhoneListLayout::Build(options, dm->OpenAddressBook({{}, QStringLiteral("b"), false}));
    const QString bText = print(*letterB, QStringLiteral("b"));
    EXPECT_TRUE(bText.contains(QStringLiteral("Piotr Bąk")));
    EXPECT_FALSE(bText.contains(QStringLiteral("Adams")));
    sql(QStringLiteral("DELETE FROM address_book"));
    auto empty = TPhoneListLayout::Build(options, dm->OpenAddressBook({}));
    // TReport makes a page without bands only when PageWhenEmpty is set; otherwise the page list
    // stays empty, as for the detailed layout two lines on.
    EXPECT_EQ(empty->PageCount(), 1);
    EXPECT_TRUE(print(*empty, QStringLiteral("empty")).contains(QStringLiteral("imię, nazwisko")));
    EXPECT_EQ(TAddressLayout::Build(options, dm->OpenAddressBook({}))->PageCount(), 0);
}

// Checks the query alone, without a report: group 7 holds only person 3.
TEST_F(AddressLayouts, GroupMembersOnly)
{
    sql(QStringLiteral("INSERT INTO groups (group_id, group_name) VALUES (7, 'Rodzina')"));
    sql(QStringLiteral("INSERT INTO group_addresses (group_id, address_id) VALUES (7, 3)"));
    TAddressQuery query;
    query.GroupId = 7;
    const std::vector<TAddressRow> rows = dm->OpenAddressBook(query);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].DisplayName, QStringLiteral("Piotr Bąk"));
}

// The addressee stands from the middle of the envelope down, right of the
// middle, on a small and a large envelope alike.
TEST_F(AddressLayouts, EnvelopeAddresseeFromTheMiddleDownOnTwoSizes)
{
    for (QPageSize::PageSizeId size : {QPageSize::Envelope9, QPageSize::Envelope14}) {
        TEnvelopeLayout layout;
        layout.PaperSize = size;
        layout.ReturnAddress = {QStringLiteral("Jan Nadawca"), QStringLiteral("ul. Źródlana 3")};
        layout.Selected = [](qint32 id) { return id == 1; };
        auto report = layout.Build(dm->OpenAddressBook({{}, {}, false}));
        ASSERT_EQ(report->PageCount(), 1);
        // The size is part of the name, so the second envelope doesn't overwrite the first.
        const QString file = pdfPath(QStringLiteral("env%1").arg(int(size)));
        ASSERT_TRUE(report->WritePdf(file));
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
        p.waitForFinished(60000);
        const QString html = QString::fromUtf8(p.readAllStandardOutput());
        const QRegularExpression pageRe(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
        const QRegularExpressionMatch page = pageRe.match(html);
        ASSERT_TRUE(page.hasMatch()) << html.toStdString();
        // Positions are compared as fractions of the page, so the same limits serve both sizes.
        const double width = page.captured(1).toDouble(), height = page.captured(2).toDouble();
        EXPECT_GT(width, height); // landscape
        auto word = [&](const QString &w) {
            // Matches a whole word and captures its left and top edge. The word goes into the
            // pattern unescaped, so it must not contain characters special to regular expressions.
            const QRegularExpression re(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>") + w +
                                        QStringLiteral("<"));
            return re.match(html);
        };
        const QRegularExpressionMatch name = word(QStringLiteral("Adamski"));
        ASSERT_TRUE(name.hasMatch()) << html.toStdString();
        // Measured from the top of the page. On a page 300 points high the name would have to
        // start between 135 and 180.
        const double y = name.captured(2).toDouble() / height;
        EXPECT_GT(y, 0.45) << int(size);
        EXPECT_LT(y, 0.6) << int(size);
        EXPECT_GT(name.captured(1).toDouble() / width, 0.4);
        const QRegularExpressionMatch street = word(QStringLiteral("Polna"));
        ASSERT_TRUE(street.hasMatch());
        EXPECT_GT(street.captured(2).toDouble(), name.captured(2).toDouble());
        const QRegularExpressionMatch sender = word(QStringLiteral("Nadawca"));
        ASSERT_TRUE(sender.hasMatch());
        EXPECT_LT(sender.captured(2).toDouble() / height, 0.2);
    }
}

// No Selected filter is set, so the three persons of the fixture give three envelopes. An address
// that grew its band instead of being clipped would run on to further pages.
TEST_F(AddressLayouts, EnvelopeReturnAddressIsCutAtTheBottom)
{
    TEnvelopeLayout layout;
    for (int i = 0; i < 200; ++i)
        layout.ReturnAddress << QStringLiteral("linia %1").arg(i);
    auto report = layout.Build(dm->OpenAddressBook({{}, {}, false}));
    EXPECT_EQ(report->PageCount(), 3); // one envelope a person, never more pages
    const QString first = pdfPageTexts([&] {
        const QString f = pdfPath(QStringLiteral("cut"));
        report->WritePdf(f);
        return f;
    }())[0];
    EXPECT_TRUE(first.contains(QStringLiteral("linia 0")));
    EXPECT_FALSE(first.contains(QStringLiteral("linia 199")));
}

// The picture is four times as wide as high, so the width is the limit: with a body 720 pixels
// wide it would be 180 high. The items are read straight from the laid-out page, without a PDF.
TEST(PictureLayout, OnePictureScaledIntoThePage)
{
    QImage picture(4000, 1000, QImage::Format_RGB32);
    picture.fill(Qt::red);
    auto report = TPictureLayout::Build(picture);
    ASSERT_EQ(report->PageCount(), 1);
    const auto &items = report->Pages()[0].Items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NEAR(items[0].rect.width(), report->BodyWidth(), 0.5);
    EXPECT_NEAR(items[0].rect.height(), report->BodyWidth() / 4, 0.5);
}

// The boxes of a word wherever a PDF file shows it, in points.
std::vector<QRectF> wordBoxes(const QString &file, const QString &word)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression box(QStringLiteral(
        R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re"));
    std::vector<QRectF> boxes;
    // Only equal words count, not parts of longer ones. The boxes keep the order of the file,
    // which the comparison of bands below depends on, but not their page number.
    for (const QRegularExpressionMatch &m : box.globalMatch(html))
        if (m.captured(5) == word)
            boxes.push_back(QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                   QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
    return boxes;
}

// A text printed again is drawn from the glyphs kept at its first printing;
// it must land exactly where printing it anew would put it.
TEST(ReportPdf, RepeatedTextsLandWhereTheFirstOneDid)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("repeated.pdf"));
    TReport report;
    const QFont font = zv::print::ReportFont(QStringLiteral("Arial"), 10);
    const QFont bold = zv::print::ReportFont(QStringLiteral("Arial"), 10, true);
    // Four rounds take a text through both ways of drawing. The first time it goes through
    // drawText and only its hash is kept; the second time its glyphs are shaped and stored, and
    // from then on reused.
    for (int i = 0; i < 4; ++i) {
        TReportBand band = report.NewBand();
        // The fractions keep the origin off whole pixels. With the margin of 37.8 the text starts
        // at 48.1, which fixedPixel cuts to 3078/64 = 48.09375.
        band.AddText(10.3, 0.7, 300, font, QStringLiteral("Zażółć gęślą"));
        band.AddText(200, 0.7, 300, bold, QStringLiteral("Zażółć"), 0, Qt::AlignRight);
        // Replaces the height AddText arrived at, so the distance between bands doesn't depend on
        // the font. Four bands take 165.2 pixels and stay on one page, as the comparison requires.
        band.Height = 41.3;
        report.AddBand(std::move(band));
    }
    ASSERT_TRUE(report.WritePdf(file));
    // Each band's word boxes (in reading order) against the band before:
    // the same places one band lower.
    const qreal step = 41.3 * 72 / 96;
    auto check = [&](const QString &word, size_t perBand) {
        const std::vector<QRectF> boxes = wordBoxes(file, word);
        // A failure here leaves only the lambda, so the other word is still checked.
        ASSERT_EQ(boxes.size(), 4 * perBand) << word.toStdString();
        for (size_t i = perBand; i < boxes.size(); ++i) {
            // The same word one band higher. With two per band, box 2 is compared with box 0 and
            // box 3 with box 1, so regular and bold are never mixed.
            const QRectF &above = boxes[i - perBand];
            EXPECT_NEAR(boxes[i].left(), above.left(), 1e-3) << word.toStdString() << i;
            EXPECT_NEAR(boxes[i].right(), above.right(), 1e-3) << word.toStdString() << i;
            // Cutting to 1/64 pixel can change the distance by up to about 0.012 points, so the
            // vertical tolerance is wider than the horizontal one.
            EXPECT_NEAR(boxes[i].top() - above.top(), step, 0.02) << word.toStdString() << i;
        }
    };
    check(QStringLiteral("gęślą"), 1);
    // Twice in a band: as the first word of the regular text and alone in bold at the right.
    check(QStringLiteral("Zażółć"), 2);
}

} // namespace
