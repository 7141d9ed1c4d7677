/*
 * Drives the import wizard by object name, as a user would, and checks the rows that reach a real
 * identity database created in a temporary folder, plus the message boxes recorded by the scripted
 * UI. Many tests go through runImport, which plugs a hook into the exchange section, triggers its
 * import action and lets the section act on the wizard's choices; others build the dialog or the
 * import data module directly. File, folder and save dialogs are replaced by hooks on the section,
 * which have to be set before the action that asks for them. The last tests turn to the same
 * section's exports and to the state of its actions.
 */
#include "datastore/doc_dm.h"
#include "exchange/imp_exp_dm.h"
#include "exchange/ui/exchange_section.h"
#include "exchange/ui/import_wizard_dlg.h"
#include "foundation/program_ini.h"
#include "platform/db/query.h"
#include "platform/os/user_registry.h"
#include "services/formats/text_file_reader.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/section_host_stub.h"
#include "testsupport/test_env.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest/QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The program's mail store (zv_mail_core), installed as the program does;
// this section reaches it only through the data module's services.
void InstallMailStoreServices();

namespace {

using ::testing::HasSubstr;

// Gives each test its own open identity, section and recorded messages. A test that runs several
// imports therefore sees their rows and messages add up.
class ImportWizard : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, but TearDown still runs, so TearDown
    // must cope with a half-built fixture.
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        InstallMailStoreServices();
        // The identity gets a subfolder of its own, so test files written into the temporary
        // folder stay apart from it. The trailing separator matters: the wizard's identity page
        // does not accept a folder without one.
        folder = dir.path() + QStringLiteral("/Jan/");
        dm = std::make_unique<TDocDM>();
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
        InstallExchangeSection(host);
        // The section is a child of the host window and belongs to it; the fixture keeps a plain
        // pointer that must not be deleted.
        section = host.window.findChild<TExchangeSection *>(QStringLiteral("ExchangeSection"));
        ASSERT_NE(section, nullptr);
    }
    void TearDown() override
    {
        // Closes the database while the host, the scripted UI and the temporary folder still
        // exist. Left to member destruction, the host would go before the data module.
        dm.reset();
        // The other program's registry keys belong to one test.
        QFile::remove(zv::os::registry::filePath());
    }

    // Writes a test file under the temporary folder and returns its full path. The name may
    // contain a subfolder, but that must already exist, because opening a file creates no folders.
    // No text mode is used, so "\r\n" in the bytes reaches the disk unchanged, and the file is
    // closed by the time the caller has the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Runs a query on the identity's database and flattens each record into one string, its cells
    // joined by '|'. Two columns holding Jan and Nowak give "Jan|Nowak", and an empty last cell
    // leaves a trailing bar, as in "3|". Tests that expect several rows in a fixed order need an
    // ORDER BY in the query.
    QStringList rows(const QString &sql)
    {
        TZvQuery q(&dm->DocDB, sql);
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList cells;
            for (int i = 0; i < q.FieldCount(); ++i)
                cells << q.Fields(i).AsString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Filters the recorded UI calls down to message boxes, oldest first. Nothing clears the record
    // between imports, so a second import in the same test adds to the list.
    QStringList messages() const
    {
        QStringList out;
        for (const auto &r : ui->records())
            if (r.kind == zv::ui::ScriptedUserInterface::Kind::Message)
                out << r.text;
        return out;
    }
    // Searches the whole widget tree, so controls on wizard pages that are not in front are found
    // too. EXPECT is used because gtest's ASSERT macros cannot return from a function with a
    // result.
    template <typename T> static T *child(QWidget &w, const char *name)
    {
        T *c = w.findChild<T *>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Selects a kind by its full caption. The exact match matters, since "Outlook" is also the
    // beginning of "Outlook Express". A failed ASSERT leaves this helper but not the calling test.
    static void chooseKind(TImportWizardDlg &w, const QString &caption)
    {
        auto *list = child<QListWidget>(w, "KindList");
        const auto found = list->findItems(caption, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << caption.toStdString();
        list->setCurrentItem(found.first());
    }
    // Checks that the button is enabled before clicking, since a disabled button would swallow the
    // click and the test would fail later with no hint. The failure text names the page the wizard
    // was on.
    static void click(TImportWizardDlg &w, const char *button)
    {
        auto *b = child<QPushButton>(w, button);
        ASSERT_TRUE(b->isEnabled()) << button << " on " << w.CurrentPageName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The import action with the wizard driven by `drive` on screen.
    void runImport(const std::function<void(TImportWizardDlg &)> &drive)
    {
        // The hook stays installed after this call, so it holds its own copy of the callback. The
        // next runImport replaces it.
        section->ExecWizard = [drive](TImportWizardDlg &w) {
            // Shown without an event loop of its own: the clicks are delivered directly, and
            // isVisible checks need the dialog on screen. Layout changes still wait for
            // processEvents.
            w.show();
            drive(w);
            // The last click of the callback has normally closed the dialog and set the result. If
            // the callback stops early on a failed ASSERT, the result is still Rejected.
            return w.result();
        };
        // Triggering is synchronous, so the import has finished and its messages are recorded when
        // this returns.
        section->Import->trigger();
    }

    // `count` message files in a folder of their own, the subject of each
    // "Wiadomość <n>" unless `subjects` names it.
    QString messageFolder(int count, const QStringList &subjects = {})
    {
        // The folder name is fixed, so a second call in one test overwrites files with the same
        // number and leaves the rest in place.
        const QString in = dir.filePath(QStringLiteral("eml"));
        QDir().mkpath(in);
        for (int i = 1; i <= count; ++i) {
            // Files count from 1 and the list from 0; a number past the end of the list gets the
            // default. With three files and the subjects "Dobra" and "Zepsuta", 3.eml is called
            // "Wiadomość 3".
            const QString subject = subjects.value(i - 1, QStringLiteral("Wiadomość %1").arg(i));
            // The subject goes in as raw UTF-8, and the last body line starts with a dot so that a
            // test can see whether the import leaves such lines alone.
            write(QStringLiteral("eml/%1.eml").arg(i),
                  "From: Jan <jan@example.pl>\r\nTo: ewa@example.pl\r\nSubject: " + subject.toUtf8() +
                      "\r\nDate: Tue, 05 Mar 2024 14:07:00 +0100\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n\r\nTreść\r\n.kropka\r\n");
        }
        return in;
    }

    // Declared first so that it is destroyed last: the folder must outlive the members that keep
    // files in it.
    QTemporaryDir dir;
    QString folder;
    zv::test::ScriptedUi ui;
    std::unique_ptr<TDocDM> dm;
    zv::test::SectionHostStub host;
    TExchangeSection *section = nullptr;
};

// Builds the dialog without the section, so nothing is imported; only the list, the buttons and
// the dialog's result are looked at.
TEST_F(ImportWizard, TheKindPageListsTheTenKindsAndLeadsOnlyWithASelection)
{
    TImpExpDM impExp(*dm);
    TImportWizardDlg w(impExp, {});
    w.show();
    auto *list = child<QListWidget>(w, "KindList");
    QStringList captions;
    for (int i = 0; i < list->count(); ++i)
        captions << list->item(i)->text();
    // The order is part of the check, because the rows below are addressed by position: 3 is the
    // address book and 4 is Outlook.
    EXPECT_EQ(captions, (QStringList{"Zarvo Tessarium", "Gadu-Gadu", "Konta pocztowe", "Książka adresowa",
                                     "Outlook", "Outlook Express", "Wiadomości pocztowe (eml, msg)",
                                     "Wizytówka vCard", "Plik tekstowy LDIF", "Plik tekstowy CSV"}));
    // The kinds that need another system's programs are shown but cannot be chosen.
    EXPECT_FALSE(list->item(3)->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(list->item(4)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(list->item(4)->toolTip(), QStringLiteral("Funkcja niedostępna w tym systemie."));
    // Code 0 stands for no selection, so the wizard opens with no kind chosen and no way forward.
    EXPECT_EQ(w.GetImportKind(), 0);
    EXPECT_FALSE(child<QPushButton>(w, "NextBtn")->isEnabled());
    chooseKind(w, QStringLiteral("Plik tekstowy LDIF"));
    // The code is not the row number: this kind stands in row 8, counted from 0, and has code 7.
    EXPECT_EQ(w.GetImportKind(), 7);
    EXPECT_EQ(child<QLabel>(w, "Description")->text(),
              QStringLiteral("Import kontaktów z innych programów (np. Mozilla Thunderbird lub TheBat)."));
    // This kind has no pages of its own, so "Next" on the kind page already accepts the dialog.
    click(w, "NextBtn");
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

// The folder has to hold a database and end with a separator before the page lets the user on.
TEST_F(ImportWizard, TheIdentityPageWantsAFolderWithADatabaseAndATrailingSeparator)
{
    const QString other = dir.path() + QStringLiteral("/Ewa/");
    // The temporary data module is gone at the end of the statement, so the new database is not
    // held open by it when the wizard looks at the folder.
    ASSERT_TRUE(TDocDM().CreateDatabase(other));
    TImpExpDM impExp(*dm);
    // With no other identities passed in, the page's list is empty and the folder field is the way
    // to name a source.
    TImportWizardDlg w(impExp, {});
    w.show();
    chooseKind(w, QStringLiteral("Zarvo Tessarium"));
    click(w, "NextBtn");
    EXPECT_EQ(w.CurrentPageName(), QStringLiteral("IdentityPage"));
    EXPECT_EQ(child<QListWidget>(w, "IdentityList")->count(), 0);
    auto *field = child<QLineEdit>(w, "ZarvoFolder");
    // cleanPath drops the trailing separator, turning ".../Ewa/" into ".../Ewa". It is the same
    // existing folder, yet "Next" stays disabled.
    field->setText(QDir::cleanPath(other));
    EXPECT_FALSE(child<QPushButton>(w, "NextBtn")->isEnabled());
    field->setText(other);
    click(w, "NextBtn");
    EXPECT_EQ(w.CurrentPageName(), QStringLiteral("DataPage"));
    // The data page ends this kind's path, so "Finish" is available at once, and mail messages are
    // ticked without the user doing anything.
    EXPECT_TRUE(child<QPushButton>(w, "FinishBtn")->isEnabled());
    EXPECT_TRUE(w.Checked("cbMailMsg"));
}

// Copied into itself, the open identity would get every row a second time.
TEST_F(ImportWizard, TheOpenIdentitysOwnFolderIsRefusedWithItsReason)
{
    // One note is enough to reveal a copy: had the identity been imported into itself, the final
    // query would return it twice.
    dm->DocDB.Execute(QStringLiteral("INSERT INTO notes (note) VALUES ('jedna')"));
    // The expected text comes from the function that builds the refusal, so the test pins one
    // phrase of it and otherwise follows its wording.
    const QString refusal = TImpExpDM::OwnIdentityFolderText(folder);
    EXPECT_THAT(refusal.toStdString(), HasSubstr("należy do otwartej tożsamości"));
    {
        TImpExpDM impExp(*dm);
        TImportWizardDlg w(impExp, {});
        w.show();
        chooseKind(w, QStringLiteral("Zarvo Tessarium"));
        click(w, "NextBtn");
        child<QLineEdit>(w, "ZarvoFolder")->setText(folder);
        // Unlike a missing separator, the open identity's folder leaves "Next" enabled. The
        // refusal comes as a message after the click, and the page stays in front.
        click(w, "NextBtn");
        EXPECT_EQ(w.CurrentPageName(), QStringLiteral("IdentityPage"));
        EXPECT_EQ(messages(), QStringList{refusal});
        // The same folder written another way, and the copy asked for directly.
        EXPECT_TRUE(impExp.IsOwnIdentityFolder(folder + QStringLiteral("../Jan")));
        // The copy routine refuses by itself as well, without relying on the wizard. It recognises
        // the folder although "./" makes the text differ, and reports it in a second message that
        // repeats the path as it was given.
        const TImpExpDM::TCopyCounts counts = impExp.CopyIdentity(folder + QStringLiteral("./"), {});
        EXPECT_EQ(counts.Notes, 0);
    }
    EXPECT_EQ(messages(),
              (QStringList{refusal, TImpExpDM::OwnIdentityFolderText(folder + QStringLiteral("./"))}));
    EXPECT_EQ(rows(QStringLiteral("SELECT note FROM notes")), QStringList{"jedna"});
}

// The two lines differ in the fourth field, the display name. The first line fills it; the second
// leaves it empty, and the contact gets its first and last name instead, "Ewa Lis".
TEST_F(ImportWizard, AContactListFileComesInThroughItsPageWithASummary)
{
    const QString file = write(QStringLiteral("gg.txt"), "Jan;Nowak;;Jan Nowak;600;;;123;jan@example.pl;\n"
                                                         "Ewa;Lis;;;601;;;;456;\n");
    runImport([&](TImportWizardDlg &w) {
        chooseKind(w, QStringLiteral("Gadu-Gadu"));
        click(w, "NextBtn");
        EXPECT_EQ(w.CurrentPageName(), QStringLiteral("GGPage"));
        // "Finish" waits for a file; setting the field below is enough to enable it.
        EXPECT_FALSE(child<QPushButton>(w, "FinishBtn")->isEnabled());
        child<QLineEdit>(w, "GGFileName")->setText(file);
        click(w, "FinishBtn");
    });
    EXPECT_EQ(rows(QStringLiteral("SELECT display_name FROM address_book ORDER BY address_id")),
              (QStringList{"Jan Nowak", "Ewa Lis"}));
    EXPECT_THAT(messages(), ::testing::ElementsAre(QStringLiteral("Zaimportowano : 2,\npominięto : 0.")));
}

// A failure in the middle of a file stops the import but does not take back the rows that came in
// before it.
TEST_F(ImportWizard, AFailedImportSaysWhichStepAndHowManyCameIn)
{
    // The trigger is created in the schema of the table it guards, as SQLite requires.
    // RAISE(ABORT) undoes the one failing insert and leaves earlier rows alone.
    dm->DocDB.Execute(
        QStringLiteral("CREATE TRIGGER tbl.refuse BEFORE INSERT ON address_book "
                       "WHEN NEW.last_name = 'Zepsuty' BEGIN SELECT RAISE(ABORT, 'odmowa'); END"));
    const QString file =
        write(QStringLiteral("gg.txt"), "Jan;Nowak;;;1;;;;;\nEwa;Zepsuty;;;2;;;;;\nOla;Lis;;;3;;;;;\n");
    // The first line is stored, the second is refused and the third does not come in although it
    // is valid. That gives "wiersz 2", counted from 1, a count of 1 and a single last name in the
    // table.
    runImport([&](TImportWizardDlg &w) {
        chooseKind(w, QStringLiteral("Gadu-Gadu"));
        click(w, "NextBtn");
        child<QLineEdit>(w, "GGFileName")->setText(file);
        click(w, "FinishBtn");
    });
    ASSERT_EQ(messages().size(), 1);
    EXPECT_THAT(messages().first().toStdString(), HasSubstr("W trakcie importu wystąpił błąd."));
    EXPECT_THAT(messages().first().toStdString(), HasSubstr("wiersz 2"));
    EXPECT_THAT(messages().first().toStdString(), HasSubstr("Zaimportowano przed błędem : 1."));
    EXPECT_EQ(rows(QStringLiteral("SELECT last_name FROM address_book")), QStringList{"Nowak"});
}

// These kinds have no file page, so the section asks for the files through its own dialog once the
// wizard has been accepted.
TEST_F(ImportWizard, VCardAndLdifFilesAreAskedForAfterTheWizardCloses)
{
    const QString cards =
        write(QStringLiteral("a.vcf"), "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Nowak;Jan\r\nFN:Jan Nowak\r\n"
                                       "TEL;CELL;PREF:600\r\nEND:VCARD\r\n"
                                       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ewa Lis\r\nEND:VCARD\r\n");
    const QString ldif =
        write(QStringLiteral("b.ldif"), "dn: cn=Ola Kot\ncn: Ola Kot\nsn: Kot\nmail: ola@example.pl\n\n");
    QStringList asked;
    section->OpenFiles = [&](const QString &title, const QString &filter, bool many) {
        // Records title, filter and the multiple-selection flag as one string, the flag as 1 or 0.
        // Cards may be picked several at a time, LDIF one file at a time.
        asked << title + u'|' + filter + u'|' + QString::number(many);
        // One hook serves both imports, so the filter decides which file to hand back.
        return filter.contains(QLatin1String("vcf")) ? QStringList{cards} : QStringList{ldif};
    };
    for (const char *kind : {"Wizytówka vCard", "Plik tekstowy LDIF"})
        runImport([&](TImportWizardDlg &w) {
            chooseKind(w, QString::fromUtf8(kind));
            click(w, "NextBtn");
        });
    EXPECT_EQ(asked, (QStringList{"Import wizytówek|Pliki wizytówek (vCard) (*.vcf)|1",
                                  "Import plików tekstowych|LDIF (*.ldif)|0"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT display_name FROM address_book ORDER BY address_id")),
              (QStringList{"Jan Nowak", "Ewa Lis", "Ola Kot"}));
    // One closing message for each of the two imports.
    EXPECT_EQ(messages().size(), 2);
}

// A field too long to import is left out, the card and the file come in,
// and the closing box names the field.
TEST_F(ImportWizard, AFieldTooLongIsNamedInTheClosingBox)
{
    // The note is one byte over the limit, the smallest size that must be refused. The second card
    // shows that reading goes on correctly after the oversized field.
    const QString cards = write(
        QStringLiteral("big.vcf"),
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jan Nowak\r\nNOTE:" + QByteArray(kMaxImportFieldBytes + 1, 'n') +
            "\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ewa Lis\r\nEND:VCARD\r\n");
    section->OpenFiles = [&](const QString &, const QString &, bool) { return QStringList{cards}; };
    runImport([&](TImportWizardDlg &w) {
        chooseKind(w, QStringLiteral("Wizytówka vCard"));
        click(w, "NextBtn");
    });
    EXPECT_EQ(rows(QStringLiteral("SELECT display_name FROM address_book ORDER BY address_id")),
              (QStringList{"Jan Nowak", "Ewa Lis"}));
    // The skipped count stays 0 because it counts cards, not fields: the first card came in
    // without its note. Cards are numbered from 1.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Zaimportowano : 2,\npominięto : 0.\n\n"
                                                     "karta 1: pominięto pole NOTE, dłuższe niż 16 MB.")});
}

// Follows the path without a preset, where the user pairs columns by hand: file and program first,
// then the map page.
TEST_F(ImportWizard, ACsvFileIsMappedOnTheMapPageAndImported)
{
    const QString csv =
        write(QStringLiteral("c.csv"), "Imię;Nazwisko;E-mail\nJan;Nowak;jan@example.pl\nEwa;Lis;\n");
    runImport([&](TImportWizardDlg &w) {
        chooseKind(w, QStringLiteral("Plik tekstowy CSV"));
        click(w, "NextBtn");
        EXPECT_EQ(w.CurrentPageName(), QStringLiteral("CsvPage"));
        child<QLineEdit>(w, "CsvFileName")->setText(csv);
        EXPECT_FALSE(child<QPushButton>(w, "NextBtn")->isEnabled()); // no program chosen yet
        child<QComboBox>(w, "CsvProgram")->setCurrentText(QStringLiteral("Inny program"));
        // The separator is already right without the test setting it.
        EXPECT_EQ(child<QComboBox>(w, "CsvSeparator")->currentText(), QStringLiteral(";"));
        click(w, "NextBtn");
        ASSERT_EQ(w.CurrentPageName(), QStringLiteral("MapPage"));
        auto *sources = child<QListWidget>(w, "SourceFields");
        auto *targets = child<QListWidget>(w, "TargetFields");
        EXPECT_EQ(sources->count(), 3);
        // Pending layout work has to run first; before that the scroll bar ranges would not
        // reflect the final sizes.
        QCoreApplication::processEvents();
        for (QListWidget *list : {sources, targets}) // every field name shown whole
            EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << list->objectName().toStdString();
        // With nothing mapped there is nothing to import, so "Finish" waits for the first pair.
        EXPECT_FALSE(child<QPushButton>(w, "FinishBtn")->isEnabled());
        // Pairs two of the three columns and leaves the e-mail column alone, which does not hold
        // up the import.
        for (const auto &[from, to] : {std::pair{"Imię", "Imię"}, {"Nazwisko", "Nazwisko"}}) {
            sources->setCurrentItem(sources->findItems(QString::fromUtf8(from), Qt::MatchExactly).value(0));
            targets->setCurrentItem(targets->findItems(QString::fromUtf8(to), Qt::MatchExactly).value(0));
            click(w, "AddBtn");
        }
        EXPECT_EQ(child<QListWidget>(w, "FieldMap")->count(), 2);
        // A mapped column leaves the source list, so 3 minus 2 leaves 1.
        EXPECT_EQ(sources->count(), 1);
        click(w, "FinishBtn");
    });
    EXPECT_EQ(rows(QStringLiteral("SELECT first_name, last_name FROM address_book ORDER BY address_id")),
              (QStringList{"Jan|Nowak", "Ewa|Lis"}));
}

// Each source program's own column titles are mapped as soon as the map page
// opens; columns that map nothing are left to the user.
TEST_F(ImportWizard, TheSourceProgramsPresetMapsItsColumns)
{
    // One source program: its name in the combo box, a file with its column titles and one record,
    // the pairs expected on the map page and the names expected in the database.
    struct Case
    {
        const char *program;
        QByteArray text;
        QStringList map;
        QString names; // first_name|last_name|display_name
    };
    // Several files carry a column with no counterpart, such as "inna", "Other" or "Custom 1"; it
    // must not appear in the expected pairs. Four of the files use commas and two use semicolons.
    const QList<Case> cases{
        {"Zarvo Tessarium",
         "przydomek;imie;nazwisko;e_mail;inna\nJaś;Jan;Nowak;jan@example.pl;x\n",
         {"przydomek -> Przydomek", "imie -> Imię", "nazwisko -> Nazwisko", "e_mail -> Adres e-mail"},
         "Jan|Nowak|"},
        {"Outlook",
         "\"First Name\",\"Last Name\",\"E-mail "
         "Address\",\"Other\"\n\"Ewa\",\"Lis\",\"ewa@example.pl\",\"\"\n",
         {"First Name -> Imię", "Last Name -> Nazwisko", "E-mail Address -> Adres e-mail"},
         "Ewa|Lis|"},
        {"Outlook Express",
         "Imię;Nazwisko;Nazwa;Adres e-mail\nOla;Kot;Ola Kot;ola@example.pl\n",
         {"Imię -> Imię", "Nazwisko -> Nazwisko", "Nazwa -> Nazwa wyświetlana",
          "Adres e-mail -> Adres e-mail"},
         "Ola|Kot|Ola Kot"},
        {"Skype",
         "Skype Name,Full Name,E-mail\nzenek77,Zenon Mak,zenek@example.pl\n",
         {"Full Name -> Nazwa wyświetlana", "Skype Name -> Przydomek", "E-mail -> Adres e-mail"},
         "||Zenon Mak"},
        {"The Bat!",
         "Full Name,First Name,Last Name,E-mail\nIga Wąs,Iga,Wąs,iga@example.pl\n",
         {"Full Name -> Nazwa wyświetlana", "First Name -> Imię", "Last Name -> Nazwisko",
          "E-mail -> Adres e-mail"},
         "Iga|Wąs|Iga Wąs"},
        {"Thunderbird",
         "First Name,Last Name,Display Name,Primary Email,Custom 1\nAdam,Bór,Adam B.,adam@example.pl,\n",
         {"First Name -> Imię", "Last Name -> Nazwisko", "Display Name -> Nazwa wyświetlana",
          "Primary Email -> Adres e-mail"},
         "Adam|Bór|Adam B."},
    };
    // The cases share one database, so contacts pile up from one to the next and the check below
    // has to pick out the newest. The trace names the program when a check fails.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        // The same file name is used for every case; opening it for writing empties it first.
        const QString csv = write(QStringLiteral("preset.csv"), c.text);
        // Lives outside the callback because it is filled while the wizard is open and compared
        // after the import has run.
        QStringList map;
        runImport([&](TImportWizardDlg &w) {
            chooseKind(w, QStringLiteral("Plik tekstowy CSV"));
            click(w, "NextBtn");
            child<QLineEdit>(w, "CsvFileName")->setText(csv);
            // Choosing the program is all the test does here: the separator is not set by hand,
            // even for the files with commas.
            child<QComboBox>(w, "CsvProgram")->setCurrentText(QString::fromUtf8(c.program));
            click(w, "NextBtn");
            ASSERT_EQ(w.CurrentPageName(), QStringLiteral("MapPage"));
            auto *lines = child<QListWidget>(w, "FieldMap");
            // Lets the page settle so that the list's viewport has its real width when the lines
            // are measured below.
            QCoreApplication::processEvents();
            for (int i = 0; i < lines->count(); ++i) {
                map << lines->item(i)->text();
                // Each line whole in its list.
                EXPECT_LE(lines->fontMetrics().horizontalAdvance(map.last()) + 8, lines->viewport()->width())
                    << map.last().toStdString();
            }
            // A target in use must be gone from the target list, so that it cannot be mapped
            // twice. The part after the arrow is the target: "imie -> Imię" gives "Imię".
            auto *targets = child<QListWidget>(w, "TargetFields");
            for (const QString &line : std::as_const(map))
                EXPECT_TRUE(
                    targets->findItems(line.section(QStringLiteral(" -> "), 1), Qt::MatchExactly).isEmpty())
                    << line.toStdString();
            click(w, "FinishBtn");
        });
        // Compared without regard to order, so the presets are free to list their pairs in another
        // order than the file's columns.
        EXPECT_THAT(map, ::testing::UnorderedElementsAreArray(c.map));
        // The highest address id is the contact just imported. The join is needed because the
        // e-mail address is stored in the contacts table, in its number column.
        const QStringList last = rows(QStringLiteral(
            "SELECT a.first_name, a.last_name, a.display_name, c.number FROM address_book a "
            "JOIN contacts c ON c.address_id=a.address_id ORDER BY a.address_id DESC LIMIT 1"));
        ASSERT_EQ(last.size(), 1);
        const QStringList cells = last.first().split(QLatin1Char('|'));
        const QStringList names = c.names.split(QLatin1Char('|'));
        // An empty expected cell means "not checked". "Jan|Nowak|" checks the first two names and
        // "||Zenon Mak" just the display name; the split keeps empty parts, so three cells are
        // there in both.
        for (int i = 0; i < 3; ++i) {
            if (!names.at(i).isEmpty()) {
                EXPECT_EQ(cells.at(i), names.at(i));
            }
        }
        EXPECT_THAT(cells.at(3).toStdString(), HasSubstr("@example.pl"));
    }
}

// Accounts registered on this system are listed and ticked from the start, and just those still
// ticked at the end come in.
TEST_F(ImportWizard, AccountsComeInFromTheAccountsPageAsTicked)
{
    namespace reg = zv::os::registry;
    const QString accounts = QStringLiteral("Software\\Microsoft\\Internet Account Manager\\Accounts\\");
    // Two accounts, each under its own key, with the least the test needs: a name and an incoming
    // server.
    for (const auto &[key, name] : {std::pair{"00000001", "Dom"}, {"00000002", "Praca"}}) {
        reg::writeValue(accounts + QLatin1String(key), QStringLiteral("Account Name"), QLatin1String(name));
        reg::writeValue(accounts + QLatin1String(key), QStringLiteral("POP3 Server"),
                        QStringLiteral("pop.example.pl"));
    }
    runImport([&](TImportWizardDlg &w) {
        chooseKind(w, QStringLiteral("Konta pocztowe"));
        click(w, "NextBtn");
        ASSERT_EQ(w.CurrentPageName(), QStringLiteral("AccountsPage"));
        auto *list = child<QListWidget>(w, "AccountList");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
        // With none ticked there is nothing to import: "Zakończ" waits for one.
        list->item(0)->setCheckState(Qt::Unchecked);
        list->item(1)->setCheckState(Qt::Unchecked);
        EXPECT_FALSE(child<QPushButton>(w, "FinishBtn")->isEnabled());
        // One of two is enough to finish. The database then holds that account alone.
        list->item(0)->setCheckState(Qt::Checked);
        EXPECT_TRUE(child<QPushButton>(w, "FinishBtn")->isEnabled());
        click(w, "FinishBtn");
    });
    EXPECT_EQ(rows(QStringLiteral("SELECT account_name, host_in FROM accounts")),
              QStringList{"Dom|pop.example.pl"});
    // The account left unticked is not counted as skipped.
    EXPECT_THAT(messages(), ::testing::ElementsAre(QStringLiteral("Zaimportowano : 1,\npominięto : 0.")));
}

// No accounts of the other program on this system: they come from the
// registry export copied from the other system.
TEST_F(ImportWizard, WithoutAccountsHereTheyComeFromACopiedRegistryExport)
{
    const QString copied = dir.filePath(QStringLiteral("Kopia"));
    QDir().mkpath(copied);
    // The export is stored under another name than the fixture's, so the folder field cannot
    // depend on a particular file name.
    ASSERT_TRUE(QFile::copy(zv::test::sourceDir() + QStringLiteral("/exchange/tests/data/reg/accounts.reg"),
                            copied + QStringLiteral("/konta.reg")));
    runImport([&](TImportWizardDlg &w) {
        chooseKind(w, QStringLiteral("Konta pocztowe"));
        click(w, "NextBtn");
        ASSERT_EQ(w.CurrentPageName(), QStringLiteral("AccountsPage"));
        auto *list = child<QListWidget>(w, "AccountList");
        EXPECT_EQ(list->count(), 0);
        auto *field = child<QLineEdit>(w, "AccountsFolder");
        // A widget is visible only when its page is in front and its row is not hidden, so this
        // shows that the folder is really being asked for.
        ASSERT_TRUE(field->isVisible());
        field->setText(copied);
        // Naming the folder fills the list at once, with no button in between. The account is
        // ticked already, since "Finish" works without touching it.
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("Dom \"Łąka\""));
        click(w, "FinishBtn");
    });
    // Besides name and server, the port and the user name must survive the trip through the export
    // file.
    EXPECT_EQ(rows(QStringLiteral("SELECT account_name, host_in, port_in, username_in FROM accounts")),
              QStringList{"Dom \"Łąka\"|pop.example.pl|995|jan"});
}

// Sets up an identity in the registry whose store folder points to copied fixture files, and
// imports from it.
TEST_F(ImportWizard, TheOtherProgramsStoreComesInFromTheChosenIdentity)
{
    namespace reg = zv::os::registry;
    const QString store = dir.filePath(QStringLiteral("Poczta"));
    QDir().mkpath(store);
    const QString fixtures = zv::test::sourceDir() + QStringLiteral("/exchange/tests/data/dbx/");
    ASSERT_TRUE(
        QFile::copy(fixtures + QStringLiteral("folders.dbx"), store + QStringLiteral("/folders.dbx")));
    ASSERT_TRUE(QFile::copy(fixtures + QStringLiteral("inbox.dbx"), store + QStringLiteral("/Inbox.dbx")));
    const QString ids = QStringLiteral("Identities\\");
    reg::writeValue(ids + QStringLiteral("{A-1}"), QStringLiteral("User ID"), QStringLiteral("{A-1}"));
    reg::writeValue(ids + QStringLiteral("{A-1}"), QStringLiteral("Username"), QStringLiteral("Główna"));
    // The store's place is kept under the identity's own subkey, not beside its name, so both keys
    // are needed for the wizard to list the identity and find its files.
    reg::writeValue(ids + QStringLiteral("{A-1}\\Software\\Microsoft\\Outlook Express\\5.0"),
                    QStringLiteral("Store Root"), store);
    runImport([&](TImportWizardDlg &w) {
        chooseKind(w, QStringLiteral("Outlook Express"));
        click(w, "NextBtn");
        ASSERT_EQ(w.CurrentPageName(), QStringLiteral("OEPage"));
        auto *list = child<QListWidget>(w, "OEIdentity");
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("Główna"));
        // Clearing the selection disables "Finish", because the import needs to know which
        // identity to read.
        list->setCurrentRow(-1);
        EXPECT_FALSE(child<QPushButton>(w, "FinishBtn")->isEnabled());
        list->setCurrentRow(0);
        click(w, "FinishBtn");
    });
    // The store's inbox is the program's; its dates are UTC shown as local time.
    EXPECT_EQ(rows(QStringLiteral("SELECT folder_id, subject FROM mail_messages ORDER BY mail_msg_id")),
              (QStringList{"3|", "3|x"}));
    // The expected time is computed in the machine's own zone so that the test passes anywhere.
    // 1700000000 is 2023-11-14 22:13:20 UTC, which one hour east must be stored as 23:13:20.
    const QDateTime sent = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc()).toLocalTime();
    EXPECT_EQ(rows(QStringLiteral("SELECT sent_date FROM mail_messages ORDER BY mail_msg_id LIMIT 1")),
              QStringList{sent.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
    ASSERT_EQ(messages().size(), 1);
    EXPECT_THAT(messages().first().toStdString(), HasSubstr("Zaimportowano : 2,"));
}

// This system has no identity of the other program: its store files copied
// from the other system come in from the folder the user names.
TEST_F(ImportWizard, WithoutAnIdentityTheStoreComesInFromACopiedFolder)
{
    const QString store = dir.filePath(QStringLiteral("Kopia poczty"));
    QDir().mkpath(store);
    const QString fixtures = zv::test::sourceDir() + QStringLiteral("/exchange/tests/data/dbx/");
    ASSERT_TRUE(
        QFile::copy(fixtures + QStringLiteral("folders.dbx"), store + QStringLiteral("/folders.dbx")));
    ASSERT_TRUE(QFile::copy(fixtures + QStringLiteral("inbox.dbx"), store + QStringLiteral("/Inbox.dbx")));
    runImport([&](TImportWizardDlg &w) {
        chooseKind(w, QStringLiteral("Outlook Express"));
        click(w, "NextBtn");
        ASSERT_EQ(w.CurrentPageName(), QStringLiteral("OEPage"));
        // The page shows one of two things: the identity list when there are identities, or the
        // folder field when there are none.
        EXPECT_FALSE(child<QListWidget>(w, "OEIdentity")->isVisible());
        auto *field = child<QLineEdit>(w, "OEStoreFolder");
        ASSERT_TRUE(field->isVisible());
        auto *finish = child<QPushButton>(w, "FinishBtn");
        EXPECT_FALSE(finish->isEnabled());
        // The store lies one level below this folder, so the check looks in the named folder
        // itself and does not search its subfolders.
        field->setText(dir.path()); // no store there
        EXPECT_FALSE(finish->isEnabled());
        field->setText(store);
        click(w, "FinishBtn");
    });
    EXPECT_EQ(rows(QStringLiteral("SELECT folder_id, subject FROM mail_messages ORDER BY mail_msg_id")),
              (QStringList{"3|", "3|x"}));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_THAT(messages().first().toStdString(), HasSubstr("Zaimportowano : 2,"));
}

TEST_F(ImportWizard, MessageFilesComeInFromAChosenFolderAsPlainText)
{
    const QString in = messageFolder(2);
    QStringList asked;
    // Keeps the title it was asked with; the comparison below also proves that the folder was
    // asked for once.
    section->ChooseFolder = [&](const QString &title) {
        asked << title;
        return in;
    };
    runImport([&](TImportWizardDlg &w) {
        chooseKind(w, QStringLiteral("Wiadomości pocztowe (eml, msg)"));
        click(w, "NextBtn");
    });
    EXPECT_EQ(asked, QStringList{"Import wiadomości pocztowych (eml, msg)..."});
    // The files come in by number and land in folder 3, the same folder the store's inbox messages
    // go to in the tests above.
    EXPECT_EQ(rows(QStringLiteral("SELECT folder_id, subject FROM mail_messages ORDER BY mail_msg_id")),
              (QStringList{"3|Wiadomość 1", "3|Wiadomość 2"}));
    // The leading dot must be neither removed nor doubled: "..kropka" would not match. With no row
    // at all, value(0) yields an empty string and the check fails instead of crashing.
    EXPECT_THAT(rows(QStringLiteral("SELECT body FROM mail_messages LIMIT 1")).value(0).toStdString(),
                HasSubstr("\r\n.kropka"));
    EXPECT_THAT(messages(), ::testing::ElementsAre(QStringLiteral("Zaimportowano : 2,\npominięto : 0.")));
}

TEST_F(ImportWizard, AMessageImportThatFailsNamesTheFileAndKeepsTheOnesBefore)
{
    // Refuses one subject, so that the failure hits the second of three files.
    dm->DocDB.Execute(
        QStringLiteral("CREATE TRIGGER tbl.refuse BEFORE INSERT ON mail_messages "
                       "WHEN NEW.subject = 'Zepsuta' BEGIN SELECT RAISE(ABORT, 'odmowa'); END"));
    const QString in = messageFolder(3, {QStringLiteral("Dobra"), QStringLiteral("Zepsuta")});
    section->ChooseFolder = [&](const QString &) { return in; };
    runImport([&](TImportWizardDlg &w) {
        chooseKind(w, QStringLiteral("Wiadomości pocztowe (eml, msg)"));
        click(w, "NextBtn");
    });
    ASSERT_EQ(messages().size(), 1);
    const std::string text = messages().first().toStdString();
    EXPECT_THAT(text, HasSubstr("W trakcie importu wiadomości wystąpił błąd."));
    EXPECT_THAT(text, HasSubstr("2.eml"));
    EXPECT_THAT(text, HasSubstr("Zaimportowano przed błędem : 1."));
    // The first message is kept, and the third, though valid, does not come in after the failure.
    EXPECT_EQ(rows(QStringLiteral("SELECT subject FROM mail_messages")), QStringList{"Dobra"});
}

TEST_F(ImportWizard, OneMessageFileComesIntoTheGivenFolderAndABadOneLeavesNothing)
{
    const QString in = messageFolder(1, {QStringLiteral("Pojedyncza")});
    TImpExpDM impExp(*dm);
    // Called without the wizard: the caller names the folder id, and the message must land there
    // and not in folder 3.
    ASSERT_TRUE(impExp.ImportEmlFile(in + QStringLiteral("/1.eml"), 6));
    EXPECT_EQ(impExp.Report.Added, 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT folder_id, state, subject FROM mail_messages")),
              QStringList{"6|R|Pojedyncza"});

    // The report describes the latest call only: Added goes from 1 back to 0, and FailedStep names
    // the file that could not be read. The message imported before stays.
    EXPECT_FALSE(impExp.ImportEmlFile(in + QStringLiteral("/brak.eml"), 6));
    EXPECT_EQ(impExp.Report.Added, 0);
    EXPECT_THAT(impExp.Report.FailedStep.toStdString(), HasSubstr("brak.eml"));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM mail_messages")), QStringList{"1"});
}

TEST_F(ImportWizard, MailThatCameInIsOfferedToTheSpamFilterWhenTheMailSectionIsOpen)
{
    dm->Settings->AntiSpamActive = true;
    const QString in = messageFolder(1);
    section->ChooseFolder = [&](const QString &) { return in; };
    const auto importMail = [&] {
        runImport([&](TImportWizardDlg &w) {
            chooseKind(w, QStringLiteral("Wiadomości pocztowe (eml, msg)"));
            click(w, "NextBtn");
        });
    };
    // The mail section is still closed, so this import leaves the filter's table empty even though
    // the filter is switched on.
    importMail();
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM spam_body")), QStringList{"0"});
    // No set-up dialog in this build of the section: the offer declined
    // leaves the filter's totals row, so it is not made again.
    dm->DocDB.Execute(QStringLiteral("DELETE FROM mail_messages"));
    // Puts the mail section on the folder that imported messages go to. Opening it changes nothing
    // in the filter's table; the import that follows does.
    ASSERT_TRUE(dm->MailSection.Open());
    ASSERT_TRUE(dm->MailFolders.Locate(QStringLiteral("folder_id"), 3));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM spam_body")), QStringList{"0"});
    importMail();
    // The empty word marks the totals row, with 1 in both counters.
    EXPECT_EQ(rows(QStringLiteral("SELECT word, spam, ham FROM spam_body")), QStringList{"|1|1"});
}

// New files continue after the highest number already in the folder, so an export never replaces
// what is there.
TEST_F(ImportWizard, TheFolderExportNumbersOnFromTheHighestFileAndClobbersNothing)
{
    const QString in = messageFolder(2);
    section->ChooseFolder = [&](const QString &) { return in; };
    runImport([&](TImportWizardDlg &w) {
        chooseKind(w, QStringLiteral("Wiadomości pocztowe (eml, msg)"));
        click(w, "NextBtn");
    });
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    // Three files try to mislead the numbering. The first counts, so the two messages become 8 and
    // 9; the second has the number 9 but another extension, and the third is not eight digits
    // long.
    write(QStringLiteral("out/00000007.eml"), "siedem");
    write(QStringLiteral("out/00000009.msg"), "inne rozszerzenie");
    write(QStringLiteral("out/123.eml"), "nie osiem cyfr");
    // The export acts on the section in front and on the folder the mail table stands on, so both
    // are set before the action is triggered.
    host.current = sectMail;
    ASSERT_TRUE(dm->MailSection.Open());
    ASSERT_TRUE(dm->MailFolders.Locate(QStringLiteral("folder_id"), 3));
    // Import and export ask for their folder through the same hook, so it has to be replaced
    // between the two.
    section->ChooseFolder = [&](const QString &) { return out; };
    section->ExportMailToEML->trigger();
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
              (QStringList{"00000007.eml", "00000008.eml", "00000009.eml", "00000009.msg", "123.eml"}));
    // The old files must keep their contents, not just their names.
    for (const auto &[name, first] : {std::pair{"00000007.eml", "siedem"}, {"00000009.msg", "inne"}}) {
        QFile f(QDir(out).filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().startsWith(first)) << name;
    }
    QFile f(QDir(out).filePath(QStringLiteral("00000009.eml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The subject holds non-ASCII letters, so the export must write it as a MIME encoded word,
    // which begins with "=?".
    EXPECT_TRUE(f.readAll().contains("Subject: =?")) << "the second message";
}

TEST_F(ImportWizard, AGroupsCsvExportWritesTheMembersOfTheGroupInFront)
{
    // Group 1 has the third contact and group 2 the first two, so a wrong group or an export of
    // all contacts would show in the record count.
    for (const char *sql :
         {"INSERT INTO address_book (address_id, display_name, first_name, last_name) VALUES "
          "(1, 'Jan Nowak', 'Jan', 'Nowak'), (2, 'Ewa Lis', 'Ewa', 'Lis'), "
          "(3, 'Ola Kot', 'Ola', 'Kot')",
          "INSERT INTO groups (group_id, group_name) VALUES (1, 'Praca'), "
          "(2, 'Znajomi z Łodzi')",
          "INSERT INTO group_addresses (group_id, address_id) VALUES (1, 3), (2, 1), (2, 2)"})
        dm->DocDB.Execute(QLatin1String(sql));
    TZvTable &groups = dm->Groups;
    // The rows were inserted behind the table object's back, so a table that is already open has
    // to be read again before Locate can find them.
    groups.Active() ? groups.Refresh() : groups.Open();
    ASSERT_TRUE(groups.Locate(QStringLiteral("group_id"), 2));
    const QString file = dir.filePath(QStringLiteral("grupy.csv"));
    // Services take their arguments as strings: the file name, then the section as a number, which
    // tells the export what to write.
    host.services.value(QStringLiteral("ExportCsvFile"))({file, QString::number(int(sectGroups))});
    TZvCsvData csv;
    ASSERT_TRUE(csv.LoadFromFile(file));
    ASSERT_EQ(csv.RecordCount(), 2);
    // The file carries the program's own column titles, the same "imie" that the import preset
    // recognises.
    EXPECT_EQ(csv.Value(0, QStringLiteral("imie")), QStringLiteral("Jan"));
    EXPECT_EQ(csv.Value(1, QStringLiteral("imie")), QStringLiteral("Ewa"));
    EXPECT_TRUE(messages().isEmpty());

    // Without a group there is nothing to write, and that is no success.
    dm->DocDB.Execute(QStringLiteral("DELETE FROM groups"));
    // Without this the table would still stand on the deleted group.
    groups.Refresh();
    const QString none = dir.filePath(QStringLiteral("pusta.csv"));
    host.services.value(QStringLiteral("ExportCsvFile"))({none, QString::number(int(sectGroups))});
    // An export with nothing to write must not leave an empty file behind; the user gets the
    // failure message instead. The successful export above showed no message.
    EXPECT_FALSE(QFile::exists(none));
    EXPECT_EQ(messages(), QStringList{"W trakcie eksportu wystąpił błąd."});
}

// Builds the menu by hand and then a second section, because the one made in SetUp was created
// before this menu existed.
TEST_F(ImportWizard, TheOtherSystemsAddressBookExportIsDisabledWithItsReason)
{
    auto *bar = new QMenuBar(&host.window);
    QMenu *file = bar->addMenu(QStringLiteral("&Plik"));
    // The object names are set before the section is created, so that it can find the menu and the
    // action while it is being set up.
    file->setObjectName(QStringLiteral("miFile"));
    QMenu *exports = file->addMenu(QStringLiteral("Eksportuj"));
    exports->setObjectName(QStringLiteral("miExport"));
    auto *wab = new QAction(QStringLiteral("Książka adresowa..."), &host.window);
    wab->setObjectName(QStringLiteral("ExportWAB"));
    exports->addAction(wab);
    new TExchangeSection(host, &host.window);
    EXPECT_FALSE(wab->isEnabled());
    EXPECT_EQ(wab->toolTip(), QStringLiteral("Funkcja niedostępna w tym systemie."));
    // Qt menus do not show the tool tips of their actions unless told to, and without them the
    // reason would stay hidden.
    EXPECT_TRUE(exports->toolTipsVisible());
}

TEST_F(ImportWizard, TheCalendarExportProposesItsNameOnlyInTheCalendar)
{
    QStringList proposed;
    // Returning an empty name stands for a cancelled dialog, so the test sees the proposed name
    // and no file is written.
    section->SaveFile = [&](const QString &, const QString &, const QString &name) {
        proposed << name;
        return QString();
    };
    host.current = sectCalendar;
    section->ExportICalExecute();
    host.current = sectAddress;
    section->ExportICalExecute();
    // The calendar proposes a name; from the address book the dialog opens with an empty one.
    EXPECT_EQ(proposed, (QStringList{"spotkania.ics", ""}));
    // The address book is still in front here, so both the calendar export and the mail export
    // must be disabled.
    section->UpdateActions();
    EXPECT_FALSE(section->ExportICal->isEnabled());
    EXPECT_FALSE(section->ExportMailToEML->isEnabled());
    // The action states follow the section in front only after UpdateActions is called again.
    host.current = sectMail;
    section->UpdateActions();
    EXPECT_TRUE(section->ExportMailToEML->isEnabled());
    EXPECT_TRUE(host.services.contains(QStringLiteral("ExportVCard")));
    EXPECT_TRUE(host.services.contains(QStringLiteral("ExportCsvFile")));
    EXPECT_TRUE(host.services.contains(QStringLiteral("ExportWabFile")));
}

} // namespace
