/*
 * Exercises what happens to an exception that nothing else caught. The first tests hand made-up
 * exceptions to the shared reporter through raise() and read the outcome from the scripted user
 * interface, the report folder and the recorded folder openings; one goes through Terminate()
 * instead. The parameterized tests build an identity with real notes, damage its table file on
 * disk, work out which notes can still be saved, and then open the identity and compare what it
 * holds after the repair. Answers have to be queued before the call that asks, because the
 * question is asked and answered inside that call.
 */
#include "datastore/identity_descriptor.h"
#include "datastore/ui/login_identity_dialog.h"
#include "datastore/ui/repair_identity_dialog.h"
#include "platform/db/engine_error.h"
#include "platform/db/session.h"
#include "platform/db/sql_statement.h"
#include "platform/db/table.h"
#include "shell/application.h"
#include "shell/error_reports.h"
#include "shell/identity_controller.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/log_capture.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/notes_pages.h"
#include "testsupport/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using zv::ui::Button;
using zv::ui::ScriptedUserInterface;

// ReportUnhandledException() takes no argument, so the error reaches it only as the exception
// being handled. The call therefore has to stay inside the catch block.
void raise(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (...) {
        ReportUnhandledException();
    }
}

// The text goes through UTF-8, so the cases can hold plain literals and still carry Polish
// letters.
std::exception_ptr engineError(int code, const char *text)
{
    return std::make_exception_ptr(EZvEngineError(code, QString::fromUtf8(text)));
}

// Shares one reporter object, reached through ErrorReports(), with the program code under test.
// Hooks set on it stay until TearDown() replaces the object.
class ErrorReportsTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // Reports of an earlier test would spoil the counts below, which start from an empty
        // folder.
        QDir(TZvErrorReports::ReportsFolder()).removeRecursively();
        // Records the folder instead of opening a window on the desktop.
        ErrorReports().OpenFolder = [this](const QString &f) { openedFolders << f; };
    }
    void TearDown() override
    {
        // The hooks capture this fixture and locals of the test bodies. A fresh reporter drops
        // them before those references can be called again by a later test.
        ErrorReports() = TZvErrorReports();
        MainWindowFixture::TearDown();
    }
    // Gives bare file names; a folder that does not exist yet gives an empty list, so this also
    // works before the first report is written.
    QStringList reports() const
    {
        return QDir(TZvErrorReports::ReportsFolder()).entryList({QStringLiteral("*.txt")}, QDir::Files);
    }

    zv::test::ScriptedUi ui;
    QStringList openedFolders;
};

TEST_F(ErrorReportsTest, TheSettingDecidesBetweenTheMessageAndAReportOfferedToTheUser)
{
    // Off: the ordinary message, no file.
    form->Settings().ReportErrors = false;
    raise(engineError(ZV_ERR_REQUIRED, "49087 is out of range"));
    EXPECT_EQ(ui->messages(), QStringList{"Operacja nie powiodła się.\n\n49087 is out of range"});
    EXPECT_TRUE(reports().isEmpty());

    // On: written to a file in the data folder and offered; "Tak" opens its folder.
    ui->clear();
    form->Settings().ReportErrors = true;
    ui->pushAnswer(Button::Yes);
    raise(engineError(ZV_ERR_REQUIRED, "49087 is out of range"));
    ASSERT_EQ(reports().size(), 1);
    // The name is appended directly, so ReportsFolder() has to end with a separator.
    QFile file(TZvErrorReports::ReportsFolder() + reports().first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(file.readAll());
    // The expected text also pins the number behind ZV_ERR_REQUIRED, 9732, and the order of the
    // code and the message.
    EXPECT_THAT(report.toStdString(), ::testing::HasSubstr("Kod błędu: 9732\nBłąd: 49087 is out of range"));
    EXPECT_THAT(report.toStdString(), ::testing::StartsWith("Zarvo Tessarium 3.20.0\n"));
    const auto records = ui->records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].kind, ScriptedUserInterface::Kind::Question);
    // The question has to show the path in the platform's own form, while the folder handed to
    // OpenFolder is compared unconverted.
    EXPECT_THAT(records[0].text.toStdString(),
                ::testing::HasSubstr(QDir::toNativeSeparators(file.fileName()).toStdString()));
    EXPECT_THAT(records[0].text.toStdString(), ::testing::HasSubstr("Raport nie jest nigdzie wysyłany."));
    EXPECT_EQ(openedFolders, QStringList{TZvErrorReports::ReportsFolder()});

    // "Nie" leaves the report where it is and opens nothing.
    openedFolders.clear();
    // No answer is queued for this question. A standard exception that is no engine error gets a
    // report as well, which makes two files with the one from above.
    raise(std::make_exception_ptr(std::runtime_error("bad_alloc")));
    EXPECT_EQ(reports().size(), 2);
    EXPECT_TRUE(openedFolders.isEmpty());

    // The program's own messages never go to the reporter.
    ui->clear();
    // Reports are still switched on here, so it is the exception's type that keeps it out of the
    // report folder. The user sees the bare text, without the introduction an engine error gets.
    raise(std::make_exception_ptr(EZarvoError(QStringLiteral("Niepoprawna nazwa katalogu."))));
    EXPECT_EQ(ui->messages(), QStringList{"Niepoprawna nazwa katalogu."});
    EXPECT_EQ(reports().size(), 2);
}

// The choice between a repair and an ordinary report hangs on the error code and, for 9729, on the
// table named in the text. A damaged case must show one warning and call the repair once; the
// others must write one report and repair nothing.
TEST_F(ErrorReportsTest, ADamagedDatabaseErrorOffersTheRepairAndRunsItOnOk)
{
    struct Case
    {
        int code;
        const char *text;
        bool damaged;
    };
    // The pairs show what decides. 9217 and 9218 carry the same text and differ in outcome, so the
    // code counts; 9729 occurs three times and is damage only for the two spam tables, in either
    // letter case. The text "x" shows that those codes need no particular wording.
    const Case cases[] = {{8961, "database disk image is malformed", true},
                          {8962, "file is not a database", true},
                          {8963, "x", true},
                          {8965, "x", true},
                          {9217, "disk I/O error", true},
                          {9998, "x", true},
                          {10030, "x", true},
                          {9729, "UNIQUE constraint failed: spam_body.word", true},
                          {9729, "UNIQUE constraint failed: SPAM_SUBJECT.word", true},
                          {9729, "UNIQUE constraint failed: accounts.account_name", false},
                          {9218, "disk I/O error", false}};
    // With reports on, a damaged case that fell through to the ordinary path would leave a file
    // and be noticed.
    form->Settings().ReportErrors = true;
    int repairs = 0;
    // Counts the calls in place of a real repair. It refers to a local variable, which is why
    // TearDown() has to discard it.
    ErrorReports().RepairIdentity = [&repairs] { ++repairs; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // The code alone would not tell the three 9729 cases apart in a failure message.
        SCOPED_TRACE(c.text);
        ui->clear();
        repairs = 0;
        // Reports pile up over the loop, so each case is measured against the count just before
        // it.
        const qsizetype before = reports().size();
        ui->pushAnswer(Button::Ok);
        raise(engineError(c.code, c.text));
        const auto records = ui->records();
        // Fatal, because records[0] is read below; a failure here ends the whole test and not just
        // this case.
        ASSERT_EQ(records.size(), 1);
        if (!c.damaged) {
            EXPECT_EQ(reports().size(), before + 1);
            EXPECT_EQ(repairs, 0);
            continue;
        }
        EXPECT_EQ(records[0].text, QStringLiteral("Program wykrył błąd w strukturze bazy danych.\n\r"
                                                  "Kliknij OK aby naprawić tozsamość. (Zalecane)"));
        EXPECT_EQ(records[0].caption, QStringLiteral("Zarvo Tessarium"));
        EXPECT_EQ(records[0].icon, zv::ui::Icon::Warning);
        EXPECT_EQ(records[0].buttons, zv::ui::Buttons(Button::Ok) | Button::Cancel);
        EXPECT_EQ(repairs, 1);
        EXPECT_EQ(reports().size(), before) << "nothing is written for a damaged file";
    }
    // Cancel repairs nothing.
    repairs = 0;
    ui->pushAnswer(Button::Cancel);
    raise(engineError(8961, "database disk image is malformed"));
    EXPECT_EQ(repairs, 0);
}

TEST_F(ErrorReportsTest, TheEndOnAnUncaughtErrorWritesTheReportAndClosesTheIdentity)
{
    addIdentity(QStringLiteral("Jan"));
    ASSERT_TRUE(form->Identities().OpenIdentity(QString(), QString(), false));
    // Without an open identity to begin with, the check after Terminate() would prove nothing.
    ASSERT_TRUE(dm->Descriptor().Active());
    form->Settings().ReportErrors = true;
    zv::test::LogCapture log; // the end is logged as critical, which fails any other test
    // Terminate() has to return for the checks below to run; what is tested is the clean-up it
    // does, not the end of the process.
    ErrorReports().Terminate(std::make_exception_ptr(std::logic_error("nieoczekiwany stan")));
    EXPECT_FALSE(dm->Descriptor().Active());
    ASSERT_EQ(reports().size(), 1);
    EXPECT_TRUE(log.Logged(QStringLiteral("the program ends on an error")));
}

// ---- a really damaged identity: open, offer, repair, open again ----

constexpr int kNotes = 1500;

// The expected text is worked out again from the id, so a note that comes back altered can be told
// from a saved one without keeping a copy of what was written.
QString noteText(qint64 id) { return zv::test::LongNoteText(id); }

// Each kind leaves different evidence: a page with foreign contents, a page with one changed byte,
// or a file that ends too early.
enum class Damage { PageNoise, PageChecksum, CutShort };

// The name becomes the last part of the test's name, so it may hold only ASCII letters, digits and
// underscores. A password that is not empty makes fill() encrypt the tables first.
struct DamageCase
{
    const char *name;
    Damage damage;
    const char *password;
};

// GoogleTest finds this by its argument's namespace and prints the name; otherwise it would print
// the raw bytes of the structure.
void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

// Helpers to be used in the order fill(), damage() and, where single notes can still be read,
// readableNotes(). The first two contain fatal assertions, which leave only the helper itself, so
// a test has to ask HasFailure() after each of them.
class DamagedIdentityTest : public ErrorReportsTest, public ::testing::WithParamInterface<DamageCase>
{
protected:
    QString password() const { return QString::fromUtf8(GetParam().password); }

    // Each caller gets a session of its own that already knows the password, ready to open the
    // encrypted tables.
    std::unique_ptr<TZvSession> session() const
    {
        auto s = std::make_unique<TZvSession>();
        if (!password().isEmpty())
            s->AddPassword(password());
        return s;
    }

    // The identity with its notes; the first and last page of the notes.
    void fill(const QString &folder, qint64 &firstPage, qint64 &lastPage, qint64 &pageSize)
    {
        auto s = session();
        if (!password().isEmpty()) {
            // This session knows no password, as the tables have none yet. It and its database go
            // out of scope at the end of the block, before FillNotes() works on the same folder
            // through the other session.
            TZvSession plain;
            TZvDatabase db(&plain, QStringLiteral("Protect"));
            db.SetDirectory(folder);
            db.ChangeTablePassword(QStringLiteral("notes"), password());
            db.ChangeTablePassword(QStringLiteral("safe"), password());
            TZvDBDescr3 d;
            d.FileName = folder + QStringLiteral("zarvo_db.dat");
            d.OpenMode = omExclusive;
            d.Open();
            // The descriptor needs the same password as the tables, and WriteHeader() has to store
            // it before the file is closed.
            d.SetDBPassword(password());
            ASSERT_TRUE(d.WriteHeader());
            d.Close();
        }
        // The notes go in after the password change, through the session that knows the password.
        // The page numbers returned tell damage() where the notes lie.
        const zv::test::TNotesPages pages = zv::test::FillNotes(*s, folder, kNotes);
        firstPage = pages.firstPage;
        lastPage = pages.lastPage;
        pageSize = pages.pageSize;
    }

    void damage(const QString &path, qint64 firstPage, qint64 lastPage, qint64 pageSize)
    {
        // The destructor closes the file on return, so the change is on disk before anything opens
        // the tables again.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Over a hundred pages of notes leave plenty on both sides of the middle, so the damage
        // costs some notes and spares others.
        ASSERT_GT(lastPage - firstPage, 100);
        // Pages count from 1, offsets from 0. With pages 11 to 211 of 4096 bytes the middle page
        // is 111, and it starts at 110 * 4096 = 450560.
        const qint64 middle = ((firstPage + lastPage) / 2 - 1) * pageSize;
        switch (GetParam().damage) {
        case Damage::PageNoise: {
            // The fixed seed gives the same noise in each run, so a failure can be repeated.
            QRandomGenerator noise(7);
            QByteArray page(pageSize, '\0');
            for (char &c : page)
                c = char(noise.bounded(256));
            f.seek(middle);
            f.write(page);
            break;
        }
        // In the example above the file keeps pages 1 to 110 and loses page 111 and all that
        // follow.
        case Damage::CutShort:
            // Cut where a disk cuts: at the end of a page.
            ASSERT_TRUE(f.resize(middle));
            break;
        case Damage::PageChecksum: {
            // One byte of an encrypted page: its authentication code no longer fits.
            f.seek(middle + pageSize / 2);
            char c = 0;
            ASSERT_TRUE(f.getChar(&c));
            // Reading the byte moved the position past it, so it has to be set back before
            // writing.
            f.seek(middle + pageSize / 2);
            // XOR with a value other than zero changes the byte whatever it was; writing a
            // constant could happen to leave it as it is.
            f.putChar(char(c ^ 0x5a));
            break;
        }
        }
    }

    // The notes each readable on its own from the damaged file: what a
    // repair can save.
    QSet<qint64> readableNotes(const QString &folder)
    {
        QSet<qint64> ids;
        auto s = session();
        TZvDatabase d(s.get(), QStringLiteral("Probe"));
        d.SetDirectory(folder);
        const QString sql = QStringLiteral("SELECT subject, note FROM %1.notes WHERE note_id=?")
                                .arg(d.SchemaOf(QStringLiteral("notes")));
        for (qint64 id = 1; id <= kNotes; ++id) {
            // The try block sits inside the loop, so an error costs only the note being read and
            // the search goes on with the next id.
            try {
                zv::db::Statement st(d.Handle(), sql);
                st.BindInt64(1, id);
                // Column 1 is the note, after the subject. A note that reads without an error but
                // with other text does not count as saved.
                if (st.Step() && st.ColumnAuto(1).toString() == noteText(id))
                    ids.insert(id);
            } catch (const zv::Error &) {
            }
        }
        return ids;
    }
};

TEST_P(DamagedIdentityTest, OpeningOffersTheRepairAndTheIdentityOpensWithEveryNoteThatCouldBeSaved)
{
    const QString folder = addIdentity(QStringLiteral("Jan"));
    qint64 firstPage = 0, lastPage = 0, pageSize = 0;
    fill(folder, firstPage, lastPage, pageSize);
    ASSERT_FALSE(HasFailure());
    damage(QDir(folder).filePath(TZvDatabase::TablesFileName), firstPage, lastPage, pageSize);
    ASSERT_FALSE(HasFailure());
    // Taken before the opening, because the repair changes the file.
    const QSet<qint64> saved = readableNotes(folder);
    ASSERT_LT(saved.size(), kNotes) << "the damage must cost notes";
    // The bounds keep the comparison meaningful: of 1500 notes some must be lost, yet more than
    // 750 must be left.
    ASSERT_GT(saved.size(), kNotes / 2);

    form->Settings().ReportErrors = true;
    bool repairDialog = false;
    // No repair dialog is expected. If one shows, it is noted and dismissed, so the test fails
    // instead of waiting for a user.
    auto watch = zv::test::watchModal<TRepairIdentityDlg>([&repairDialog](TRepairIdentityDlg &dlg) {
        repairDialog = true;
        dlg.reject();
    });
    auto login = zv::test::watchModal<TLoginIdentityDlg>([](TLoginIdentityDlg &dlg) { dlg.reject(); });
    if (!password().isEmpty())
        ui->pushText(password());
    try {
        if (form->Identities().OpenIdentity(QString(), QString(), false)) {
            dm->OpenDocument();
            // Reading every note meets the damage.
            for (dm->Notes.First(); !dm->Notes.Eof(); dm->Notes.Next())
                (void)dm->Notes.FieldByName(QStringLiteral("note")).AsString();
        }
    } catch (...) {
        // Queued only once an error has come up, as that is when the question will be asked.
        // RepairIdentity is not replaced in this test, so Ok has to lead to a real repair.
        ui->pushAnswer(Button::Ok);
        if (!password().isEmpty())
            ui->pushText(password()); // the identity opens again after the repair
        ReportUnhandledException();
    }
    // Only questions are gathered, so other records of the scripted interface do not disturb the
    // comparison. Had the damage raised no error, the list would be empty and the check would
    // fail.
    QStringList questions;
    for (const auto &r : ui->records())
        if (r.kind == ScriptedUserInterface::Kind::Question)
            questions << r.text;
    EXPECT_FALSE(repairDialog) << "the damage shows when the notes are read, not at the opening";
    EXPECT_EQ(questions, QStringList{DamagedDatabaseQuestion()});

    ASSERT_TRUE(dm->Descriptor().Active()) << "the repaired identity is open again";
    ASSERT_TRUE(form->DataOpen());
    QSet<qint64> notes;
    // Walking the whole table also shows that the damaged page no longer stops a reader.
    for (dm->Notes.First(); !dm->Notes.Eof(); dm->Notes.Next()) {
        const qint64 id = dm->Notes.FieldByName(QStringLiteral("note_id")).AsLargeInt();
        EXPECT_EQ(dm->Notes.FieldByName(QStringLiteral("note")).AsString(), noteText(id));
        notes.insert(id);
    }
    // Every note a lookup by its id still reads comes through the repair.
    EXPECT_EQ(notes, saved) << notes.size() << " of " << saved.size();
}

// A table file cut short does not open: the opening offers the repair
// dialog, whose repair runs at once; the identity then opens with every note
// that could be saved. Every modal window that shows is answered, so that a
// second one is a failure, not a hang.
class CutShortIdentityTest : public DamagedIdentityTest
{
};

TEST_P(CutShortIdentityTest, TheOpeningOffersTheRepairAndTheIdentityOpensWithEveryNoteThatCouldBeSaved)
{
    const QString folder = addIdentity(QStringLiteral("Jan"));
    qint64 firstPage = 0, lastPage = 0, pageSize = 0;
    fill(folder, firstPage, lastPage, pageSize);
    ASSERT_FALSE(HasFailure());
    const QString tables = QDir(folder).filePath(TZvDatabase::TablesFileName);
    damage(tables, firstPage, lastPage, pageSize);
    ASSERT_FALSE(HasFailure());
    // A file cut short is not read without its repair: what the engine's
    // own repair saves from a copy is what the identity must keep.
    QSet<qint64> saved;
    {
        // The repair works on a copy, so the identity's own file is still damaged when it is
        // opened. Declared first, the folder is removed last, after the statement, database and
        // session have let go of the file.
        QTemporaryDir copy;
        ASSERT_TRUE(QFile::copy(tables, QDir(copy.path()).filePath(TZvDatabase::TablesFileName)));
        // No password is added here, so a parameter that has one would need session() instead.
        TZvSession s;
        TZvDatabase d(&s, QStringLiteral("Copy"));
        d.SetDirectory(copy.path());
        d.RepairTable(QStringLiteral("notes"));
        zv::db::Statement st(
            d.Handle(),
            QStringLiteral("SELECT note_id, note FROM %1.notes").arg(d.SchemaOf(QStringLiteral("notes"))));
        while (st.Step())
            if (st.ColumnAuto(1).toString() == noteText(st.ColumnInt64(0)))
                saved.insert(st.ColumnInt64(0));
    }
    ASSERT_LT(saved.size(), kNotes) << "the damage must cost notes";
    // Lower than in the other test, since the cut takes all pages from the middle on and about
    // half of the notes can be lost.
    ASSERT_GT(saved.size(), kNotes / 4);

    int repairDialogs = 0, loginDialogs = 0;
    // OpenIdentity() does not return while a modal dialog is open. The timer fires within that
    // dialog's event loop, which is what lets the test answer it.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *repair = dynamic_cast<TRepairIdentityDlg *>(modal); repair && repair->isVisible()) {
            // The count goes up first, on each dialog seen. The first one is accepted if the
            // repair can be chosen; a second makes the count 2, is rejected and fails the check
            // below. An accepted dialog is hidden, so the next tick does not count it again.
            if (++repairDialogs == 1 && repair->RepairDatabase->isEnabled()) {
                repair->RepairDatabase->setChecked(true);
                repair->accept();
            } else {
                repair->reject();
            }
        } else if (auto *login = dynamic_cast<TLoginIdentityDlg *>(modal); login && login->isVisible()) {
            // A login dialog is not expected either; it is dismissed so that the opening can end,
            // and the count reports it.
            ++loginDialogs;
            login->reject();
        }
    });
    answer.start(20);
    if (!password().isEmpty())
        ui->pushText(password());
    const bool opened = form->Identities().OpenIdentity(QString(), QString(), false);
    answer.stop();
    EXPECT_EQ(repairDialogs, 1);
    EXPECT_EQ(loginDialogs, 0);
    ASSERT_TRUE(opened);
    dm->OpenDocument();
    QSet<qint64> notes;
    for (dm->Notes.First(); !dm->Notes.Eof(); dm->Notes.Next()) {
        const qint64 id = dm->Notes.FieldByName(QStringLiteral("note_id")).AsLargeInt();
        EXPECT_EQ(dm->Notes.FieldByName(QStringLiteral("note")).AsString(), noteText(id));
        notes.insert(id);
    }
    // The identity must keep exactly the notes that the engine's repair saved from the copy, no
    // fewer and no others.
    EXPECT_EQ(notes, saved) << notes.size() << " of " << saved.size();
}

// The derived fixture gives this case a suite of its own: a parameterized test belongs to the
// fixture it names, so the test above for damage met while reading does not run on a cut file.
INSTANTIATE_TEST_SUITE_P(Identities, CutShortIdentityTest,
                         ::testing::Values(DamageCase{"TableFileCutShort", Damage::CutShort, ""}),
                         [](const auto &p) { return std::string(p.param.name); });

// The checksum case needs a password, because damage() relies there on an encrypted page with an
// authentication code.
INSTANTIATE_TEST_SUITE_P(Identities, DamagedIdentityTest,
                         ::testing::Values(DamageCase{"PageOverwrittenWithNoise", Damage::PageNoise, ""},
                                           DamageCase{"WrongPageChecksum", Damage::PageChecksum, "tajne"}),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
