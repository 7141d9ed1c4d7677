/*
 * Drives the print dialogs, the preview and the registered services by way of their widgets, and
 * checks the outcome in the text of the PDF written. The fixture replaces the two global hooks for
 * printer names and file choice, so printing lands in a known file that printed() reads back. Rows
 * are inserted with sql() before a report is built, since the dialogs read them from the test
 * document. For modal dialogs opened inside a service, whenModal() is given its callback before
 * the request, because the request does not return until the dialog closes.
 */
#include "foundation/settings.h"
#include "foundation/stored_password_cipher.h"
#include "platform/ui/widgets/spin_char.h"
#include "printing/list_layouts.h"
#include "printing/tests/print_test_identity.h"
#include "printing/ui/print_dlg.h"
#include "printing/ui/print_envelope_dlg.h"
#include "printing/ui/print_output.h"
#include "printing/ui/print_preview_dlg.h"
#include "printing/ui/printing_section.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/section_host_stub.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

using namespace zv::test;
using zv::print::TReport;

namespace {

// Printing goes to a PDF file in the test's folder, as on a machine
// without a printer.
class PrintDialogTest : public PrintIdentity
{
protected:
    void SetUp() override
    {
        // The base comes first: the hook below builds its path with the base's helper, and the
        // tests need its document.
        PrintIdentity::SetUp();
        settings.SetDefaults();
        // The hooks are global and outlive this test, so the former ones are kept for TearDown().
        savedPrinters = zv::print::PrinterNames;
        savedChooser = zv::print::ChoosePdfFile;
        // An empty list of printers is what sends PrintReport() down its PDF branch.
        zv::print::PrinterNames = [] { return QStringList(); };
        zv::print::ChoosePdfFile = [this](QWidget *) { return pdfPath(QStringLiteral("printed")); };
    }
    void TearDown() override
    {
        // The chooser set in SetUp() captures this fixture; left in place, it would point to a
        // destroyed object in the next test.
        zv::print::PrinterNames = savedPrinters;
        zv::print::ChoosePdfFile = savedChooser;
        PrintIdentity::TearDown();
    }
    // Holds just the session and folder. Tests that need a password or more add it to the returned
    // copy.
    TPrintSource source()
    {
        TPrintSource s;
        s.Session = &doc->Session;
        s.Folder = folder;
        return s;
    }
    template <typename T> T *child(QWidget &w, const char *name)
    {
        T *found = w.findChild<T *>(QLatin1String(name));
        // An EXPECT is used because GoogleTest's ASSERT macros work only in functions returning
        // void. The name is logged so that a widget renamed in a form is easy to trace.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Each run writes to the same path, so this is the text of the latest printout only.
    QString printed() { return pdfText(pdfPath(QStringLiteral("printed"))); }

    TZvSettings settings;
    std::function<QStringList()> savedPrinters;
    std::function<QString(QWidget *)> savedChooser;
};

TEST_F(PrintDialogTest, FreshIdentityDefaultsAndTheWorkAddressCheckedEachTime)
{
    {
        // The inner block destroys the first dialog before the second opens, so what the second
        // shows can only have come through the settings.
        TPrintDlg dlg(pcAddressBook, settings, source());
        for (const char *name :
             {"cbPrivContacts", "cbHomeAddress", "cbHomeContacts", "cbWork", "cbWorkContacts", "cbAnnivers",
              "cbConnections", "cbAdditions", "cbWorkAddress"})
            EXPECT_TRUE(child<QCheckBox>(dlg, name)->isChecked()) << name;
        EXPECT_EQ(child<QComboBox>(dlg, "HeaderFontName")->currentText(),
                  QStringLiteral("Times New Roman CE"));
        EXPECT_EQ(child<QSpinBox>(dlg, "HeaderFontSize")->value(), 20);
        EXPECT_TRUE(child<QToolButton>(dlg, "HeaderBold")->isChecked());
        EXPECT_TRUE(child<QToolButton>(dlg, "HeaderItalic")->isChecked());
        EXPECT_EQ(child<QComboBox>(dlg, "BodyFontName")->currentText(), QStringLiteral("Arial CE"));
        EXPECT_EQ(child<QSpinBox>(dlg, "BodyFontSize")->value(), 8);
        EXPECT_FALSE(child<QToolButton>(dlg, "BodyBold")->isChecked());
        EXPECT_TRUE(child<QToolButton>(dlg, "AlignCenter")->isChecked());
        EXPECT_EQ(child<QSpinBox>(dlg, "CopiesSpin")->maximum(), 5);
        EXPECT_EQ(child<QSpinBox>(dlg, "ColumnsSpin")->maximum(), 3);
        // Both boxes are cleared, but just one is remembered: anniversaries stay off in the next
        // dialog, whereas the work address comes back checked.
        child<QCheckBox>(dlg, "cbWorkAddress")->setChecked(false);
        child<QCheckBox>(dlg, "cbAnnivers")->setChecked(false);
        dlg.accept();
    }
    EXPECT_FALSE(settings.AddressPrintOptions.Contains(apoAnnivers));
    TPrintDlg again(pcAddressBook, settings, source());
    EXPECT_TRUE(child<QCheckBox>(again, "cbWorkAddress")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(again, "cbAnnivers")->isChecked());
}

TEST_F(PrintDialogTest, PartsStoredOnlyFromTheAddressBookNotFromGroups)
{
    TPrintDlg groups(pcGroups, settings, source());
    // The change is accepted in the groups dialog, yet the stored address book option must still
    // be there afterwards. This keeps a group printout from altering the address book's choices.
    child<QCheckBox>(groups, "cbConnections")->setChecked(false);
    EXPECT_FALSE(child<QRadioButton>(groups, "rbLetter")->isEnabled());
    EXPECT_TRUE(child<QRadioButton>(groups, "rbAll")->isChecked());
    groups.accept();
    EXPECT_TRUE(settings.AddressPrintOptions.Contains(apoConnections));
}

TEST_F(PrintDialogTest, PhoneListDisablesTheNinePartsAndTheLetterOnlyWithItsChoice)
{
    TPrintDlg dlg(pcAddressBook, settings, source());
    auto *spin = child<TSpinChar>(dlg, "LetterSpin");
    EXPECT_FALSE(spin->isEnabled());
    child<QRadioButton>(dlg, "rbLetter")->setChecked(true);
    EXPECT_TRUE(spin->isEnabled());
    EXPECT_EQ(spin->GetLetter(), QLatin1Char('A'));
    // Index 1 is the phone list, which has no use for the parts; going back to index 0 must enable
    // them again.
    child<QComboBox>(dlg, "PrintType")->setCurrentIndex(1);
    for (const char *name : {"cbPrivContacts", "cbHomeAddress", "cbWork", "cbWorkAddress", "cbAdditions"})
        EXPECT_FALSE(child<QCheckBox>(dlg, name)->isEnabled()) << name;
    child<QComboBox>(dlg, "PrintType")->setCurrentIndex(0);
    EXPECT_TRUE(child<QCheckBox>(dlg, "cbWorkAddress")->isEnabled());
}

// Copies, columns, header text, alignment and fonts reach the printout.
TEST_F(PrintDialogTest, ChoicesReachThePrintedPhoneList)
{
    sql(QStringLiteral(
        "INSERT INTO address_book (address_id, search_name, display_name) VALUES (1, 'Żak', 'Jan Żak')"));
    TPrintDlg dlg(pcAddressBook, settings, source());
    child<QComboBox>(dlg, "PrintType")->setCurrentIndex(1);
    child<QLineEdit>(dlg, "HeaderText")->setText(QStringLiteral("Moje telefony"));
    // Two copies of a one-page list make two PDF pages. The text checks below look at the second
    // one, which proves that the copy is complete, with header, row and column title.
    child<QSpinBox>(dlg, "CopiesSpin")->setValue(2);
    child<QSpinBox>(dlg, "ColumnsSpin")->setValue(3);
    child<QToolButton>(dlg, "AlignRight")->setChecked(true);
    child<QSpinBox>(dlg, "BodyFontSize")->setValue(11);
    const TPrintOptions o = dlg.Options();
    EXPECT_EQ(o.Columns, 3);
    EXPECT_EQ(o.HeaderAlign, Qt::AlignRight);
    // 11 * 96 / 72 is 14.67, which rounds to 15.
    EXPECT_EQ(o.BodyFont.pixelSize(), 15); // 11 points at 96 per inch
    EXPECT_TRUE(o.HeaderFont.bold());
    // The report is built once to inspect its columns, then RunReport(false) goes the whole way to
    // the file.
    std::unique_ptr<TReport> report = dlg.BuildReport();
    EXPECT_EQ(report->Columns, 3);
    dlg.RunReport(false);
    const QStringList pages = pdfPageTexts(pdfPath(QStringLiteral("printed")));
    ASSERT_EQ(pages.size(), 2); // two copies of one page
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Moje telefony")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Jan Żak")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("imię, nazwisko")));
}

TEST_F(PrintDialogTest, HeaderUncheckedLeavesTheTitleOut)
{
    // The note is stamped with today's date so that it falls within the dialog's default range.
    sql(QStringLiteral("INSERT INTO notes (note_date, subject, note) VALUES (?, 'Notatka', 'treść')"),
        {QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(" 10:00:00.000")});
    TPrintDlg dlg(pcNotes, settings, source());
    EXPECT_EQ(child<QDateEdit>(dlg, "EndDate")->date(), QDate::currentDate());
    // Both ends count, so six days back makes a range of seven days.
    EXPECT_EQ(child<QDateEdit>(dlg, "BeginDate")->date(), QDate::currentDate().addDays(-6));
    child<QLineEdit>(dlg, "HeaderText")->setText(QStringLiteral("Tytuł"));
    // The title is typed in before the box is cleared, so its absence from the printout is due to
    // the box and not to an empty title.
    child<QCheckBox>(dlg, "cbHeader")->setChecked(false);
    dlg.RunReport(false);
    const QString text = printed();
    EXPECT_TRUE(text.contains(QStringLiteral("treść")));
    EXPECT_FALSE(text.contains(QStringLiteral("Tytuł")));
}

class SafePrinting : public PrintDialogTest
{
protected:
    void SetUp() override
    {
        PrintDialogTest::SetUp();
        // The password is stored encrypted, so finding it in plain text on the page also shows
        // that the printout decrypted it.
        sql(QStringLiteral("INSERT INTO safe (title, password) VALUES ('Bank', ?)"),
            {EncryptStoredText(QStringLiteral("tajne-hasło"))});
    }
    // Each call opens a new dialog, so the question about passwords is put again every time. The
    // argument is the password the user has to repeat.
    QString print(const QString &safePassword)
    {
        TPrintSource s = source();
        s.SafePassword = safePassword;
        TPrintDlg dlg(pcSafe, settings, s);
        dlg.RunReport(false);
        return printed();
    }
    ScriptedUi ui;
};

TEST_F(SafePrinting, PasswordsPrintOnlyAfterTheSafePasswordIsGivenAgain)
{
    // Refusing is enough to get asterisks; no text is queued, as no password should be asked for.
    ui->pushAnswer(zv::ui::Button::No);
    QString text = print(QStringLiteral("klucz"));
    EXPECT_TRUE(text.contains(QStringLiteral("********")));
    EXPECT_FALSE(text.contains(QStringLiteral("tajne")));

    // Answers are queued in the order they are needed: first the consent, then the typed password.
    // A wrong one must give the warning and still keep the secret off the page.
    ui->pushAnswer(zv::ui::Button::Yes);
    ui->pushText(QStringLiteral("zły"));
    text = print(QStringLiteral("klucz"));
    EXPECT_FALSE(text.contains(QStringLiteral("tajne")));
    EXPECT_TRUE(ui->messages().contains(
        QStringLiteral("Nieprawidłowe hasło. Hasła zostaną wydrukowane jako gwiazdki.")));

    // The same two steps with the matching password are the one case here in which the secret may
    // appear.
    ui->pushAnswer(zv::ui::Button::Yes);
    ui->pushText(QStringLiteral("klucz"));
    text = print(QStringLiteral("klucz"));
    EXPECT_TRUE(text.contains(QStringLiteral("tajne-hasło")));
}

TEST_F(PrintDialogTest, PreviewPagesAndZooms)
{
    TPrintOptions options;
    std::vector<TNoteRow> rows;
    // Forty notes of three lines each are enough to fill several pages.
    for (int i = 0; i < 40; ++i)
        rows.push_back({QDateTime(QDate(2026, 3, 1), QTime(10, 0)), QStringLiteral("Notatka %1").arg(i),
                        QStringLiteral("tekst\ntekst\ntekst")});
    auto report = TNotesLayout::Build(options, rows);
    const int pages = report->PageCount();
    // At least three pages are needed for the steps below: with two, page 2 would also be the
    // last, and moving next would not be told apart from jumping to the end.
    ASSERT_GE(pages, 3);
    const QString last = QStringLiteral("%1 / %1").arg(pages);
    TPrintPreviewDlg preview(*report);
    // The dialog has to be shown, because a child of a hidden window is never visible and the
    // progress bar check would pass for nothing.
    preview.show();
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("Podgląd wydruku"));
    auto *status = child<QLabel>(preview, "PageStatus");
    EXPECT_EQ(status->text(), QStringLiteral("1 / %1").arg(pages));
    // The pages are laid out before the preview opens: no idle progress bar.
    EXPECT_FALSE(child<QWidget>(preview, "RenderProgress")->isVisible());
    child<QAction>(preview, "NextPageBtn")->trigger();
    EXPECT_EQ(status->text(), QStringLiteral("2 / %1").arg(pages));
    child<QAction>(preview, "LastPageBtn")->trigger();
    // Next on the last page must stay there, which exercises the clamping in SetPage().
    child<QAction>(preview, "NextPageBtn")->trigger();
    EXPECT_EQ(status->text(), last);
    child<QAction>(preview, "FirstPageBtn")->trigger();
    EXPECT_EQ(preview.CurrentPage(), 1);
    auto *zoom = child<QSpinBox>(preview, "ZoomSpin");
    EXPECT_EQ(zoom->value(), 100);
    auto *page = child<QWidget>(preview, "PageView");
    const int width100 = page->width();
    zoom->setValue(25);
    EXPECT_EQ(zoom->value(), 25);
    // The tolerance covers rounding: for a width of 794, the integer division gives 198, while a
    // quarter of it, 198.5, rounds to 199.
    EXPECT_NEAR(page->width(), width100 / 4, 2);
    // Going over the top first moves the value to 300, so that the following 24 has to be raised
    // to 25 and does not merely leave an old 25 unchanged.
    zoom->setValue(301);
    EXPECT_EQ(zoom->value(), 300);
    zoom->setValue(24);
    EXPECT_EQ(zoom->value(), 25);
    child<QAction>(preview, "WholePageBtn")->trigger();
    EXPECT_LE(page->height(), child<QWidget>(preview, "PageScroll")->height());
}

TEST_F(PrintDialogTest, EnvelopeDialogDefaultsAndAFilledEnvelope)
{
    sql(QStringLiteral("INSERT INTO address_book (address_id, search_name, display_name, home_street) "
                       "VALUES (1, 'Nowak', 'Anna Nowak', 'Leśna 2')"));
    // The empty third field means no selection predicate. Anna Nowak is printed all the same,
    // which shows that the dialog does not start with "selected" chosen.
    TPrintEnvelopeDlg dlg(
        {&doc->Session, folder, {}, {QStringLiteral("Jan Kowalski"), QStringLiteral("Polna 1")}});
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Drukuj koperty"));
    EXPECT_EQ(child<QComboBox>(dlg, "PaperSize")->currentText(), QStringLiteral("Koperta #10"));
    // Only the size in brackets is compared, so the check does not depend on the family name.
    EXPECT_TRUE(child<QLabel>(dlg, "ReceiverFontLabel")->text().endsWith(QStringLiteral(" (10)")));
    EXPECT_TRUE(child<QLabel>(dlg, "ReturnFontLabel")->text().endsWith(QStringLiteral(" (8)")));
    dlg.RunEnvelopes(false);
    const QString text = printed();
    EXPECT_TRUE(text.contains(QStringLiteral("Jan Kowalski")));
    EXPECT_TRUE(text.contains(QStringLiteral("Anna Nowak")));
    EXPECT_TRUE(text.contains(QStringLiteral("Leśna 2")));
}

// The dialog stays open after a preview; OK then prints once more, with the
// passwords question answered once for both.
TEST_F(PrintDialogTest, PreviewThenOkPrintsAgain)
{
    sql(QStringLiteral("INSERT INTO safe (title, password) VALUES ('Konto', ?)"),
        {EncryptStoredText(QStringLiteral("tajne-hasło"))});
    ScriptedUi ui;
    // One consent is queued for two runs, the preview and the printout; the list of questions at
    // the end confirms that the second run did not ask again.
    ui->pushAnswer(zv::ui::Button::Yes);
    TPrintDlg dlg(pcSafe, settings, source());
    int previews = 0;
    // Replaces the modal preview, which would otherwise wait for a user, and counts the pages it
    // is given.
    dlg.ShowPreview = [&](TReport &report, QWidget *) { previews += report.PageCount(); };
    dlg.show();
    child<QPushButton>(dlg, "PreviewBtn")->click();
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(dlg.isVisible());
    child<QPushButton>(dlg, "OKBtn")->click();
    EXPECT_FALSE(dlg.isVisible());
    // The OK button only closes the dialog. This call does what printSection() does after
    // acceptance.
    dlg.RunReport(false);
    EXPECT_TRUE(printed().contains(QStringLiteral("Konto")));
    EXPECT_TRUE(printed().contains(QStringLiteral("tajne-hasło")));
    QStringList questions;
    for (const auto &r : ui->records())
        if (r.kind == zv::ui::ScriptedUserInterface::Kind::Question)
            questions << r.text;
    // Comparing the whole list checks both the wording and that there was exactly one question.
    EXPECT_EQ(questions, QStringList{QStringLiteral("Czy wydrukować hasła zapisane w sejfie?")});
}

// A person's photograph is previewed alone on its page.
TEST_F(PrintDialogTest, PictureServicePreviewsThePersonsPhotograph)
{
    QImage photo(40, 60, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before being encoded.
    photo.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    sql(QStringLiteral("INSERT INTO address_book (address_id, display_name, picture) VALUES (4, 'Ala', ?)"),
        {png});
    SectionHostStub host;
    InstallPrinting(host);
    QString status;
    // The status text is copied out while the preview is open, as the dialog no longer exists
    // after the request. If no preview came up, it would stay empty and fail the comparison.
    whenModal<TPrintPreviewDlg>([&](TPrintPreviewDlg &preview) {
        status = preview.findChild<QLabel *>(QStringLiteral("PageStatus"))->text();
        preview.close();
    });
    // The id travels as text and matches address_id 4 above.
    host.RequestService(QStringLiteral("PrintPicture"), {QStringLiteral("4")});
    EXPECT_EQ(status, QStringLiteral("1 / 1"));
}

// The calendar's day and work-week views print themselves: the dialog only
// takes header and copies and hands them to the calendar's "PrintDays".
TEST_F(PrintDialogTest, DayAndWorkWeekViewsAreHandedToTheCalendarsOwnPrintout)
{
    // printSection() does nothing without settings, and the last check of each case reads the same
    // object.
    doc->Settings = &settings;
    // The range is 42 days, six whole weeks from Monday to Sunday, and crosses the end of the
    // year.
    const QDate first(2026, 11, 30), last(2027, 1, 10), today = QDate::currentDate();
    const struct
    {
        const char *Layout; // nullptr: no calendar view
        bool Days;
        QDate Begin, End;
    } cases[] = {
        {"day", true, first, first},
        {"workweek", true, first, last},
        {"week", false, first, last},
        {"month", false, first, last},
        {nullptr, false, QDate(today.year(), today.month(), 1),
         QDate(today.year(), today.month(), today.daysInMonth())},
    };
    // "day" narrows the range to its first date and "workweek" keeps all of it, both with the
    // dates locked. "week" and "month" leave the dates open to change. With no view the range
    // falls back to the current month.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Layout ? c.Layout : "no view");
        // A new host for each case starts with an empty list of requests, so the comparison below
        // sees this case alone.
        SectionHostStub host;
        QWidget view;
        view.setProperty("zvDaysLayout", QString::fromLatin1(c.Layout));
        view.setProperty("zvMonthFirstDate", first);
        view.setProperty("zvMonthLastDate", last);
        // The view counts only once it is registered with the host; in the last case its dates are
        // set but must have no effect.
        if (c.Layout)
            host.sectionViews[sectCalendar] = &view;
        InstallPrinting(host);
        bool shown = false;
        // The checks run while the dialog is open inside RequestService(), and the click on OK at
        // the end lets that call go on.
        whenModal<TPrintDlg>([&](TPrintDlg &dlg) {
            shown = true;
            EXPECT_EQ(child<QDateEdit>(dlg, "BeginDate")->date(), c.Begin);
            EXPECT_EQ(child<QDateEdit>(dlg, "EndDate")->date(), c.End);
            EXPECT_EQ(child<QDateEdit>(dlg, "BeginDate")->isEnabled(), !c.Days);
            EXPECT_EQ(child<QDateEdit>(dlg, "EndDate")->isEnabled(), !c.Days);
            EXPECT_EQ(child<QPushButton>(dlg, "PreviewBtn")->isEnabled(), !c.Days);
            for (const char *name : {"ColumnsSpin", "cbCount", "cbLetterPage", "cbLines"})
                EXPECT_EQ(child<QWidget>(dlg, name)->isVisible(), !c.Days) << name;
            EXPECT_TRUE(child<QSpinBox>(dlg, "CopiesSpin")->isVisible());
            child<QLineEdit>(dlg, "HeaderText")->setText(QStringLiteral("Plan zajęć"));
            child<QSpinBox>(dlg, "CopiesSpin")->setValue(3);
            child<QPushButton>(dlg, "OKBtn")->click();
        });
        host.RequestService(QStringLiteral("PrintCalendar"), {});
        // Without this, a dialog that never opened would skip the checks in the callback
        // unnoticed.
        EXPECT_TRUE(shown);
        // The stub records a request as its name, a space and its arguments, hence the trailing
        // space here. Only the day views add a second request, with the header and the number of
        // copies.
        QStringList expected{QStringLiteral("PrintCalendar ")};
        if (c.Days)
            expected << QStringLiteral("PrintDays Plan zajęć 3");
        EXPECT_EQ(host.requests, expected);
        EXPECT_EQ(settings.HeaderText, QStringLiteral("Plan zajęć"));
    }
}

// Needs no fixture, since registering the services does not touch a document.
TEST(PrintingSection, RegistersThePrintServicesTheMainWindowRequests)
{
    SectionHostStub host;
    InstallPrinting(host);
    for (const char *name :
         {"PrintCalendar", "PrintTasks", "PrintAnniversaries", "PrintAddressBook", "PrintGroupMembers",
          "PrintNotes", "PrintSafe", "PrintEnvelopes", "PrintPicture"})
        EXPECT_TRUE(host.services.contains(QLatin1String(name))) << name;
}

} // namespace
