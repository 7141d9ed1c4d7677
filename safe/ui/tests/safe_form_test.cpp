/*
 * Drives the safe's view, its edit dialog, the secret clipboard and auto-type against a real
 * database made in a temporary folder. Message boxes and the desktop are replaced: scripted
 * answers are queued before the step that asks, and typed text lands in a string. A test usually
 * seeds rows, shows the form, triggers actions, then reads the table, the status panels, the
 * recorded questions and the typed text. The fixture's form, data module and replaced interfaces
 * depend on one another, so their set-up and tear-down order matters.
 */
#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/key_list.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "foundation/stored_password_cipher.h"
#include "platform/db/table.h"
#include "platform/os/desktop_input.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/widgets/boolean_store.h"
#include "platform/ui/widgets/image_combo_box.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "safe/ui/safe_edit_dlg.h"
#include "safe/ui/safe_form.h"
#include "safe/ui/secret_clipboard.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <set>

namespace {

using zv::ui::Button;
using zv::ui::ScriptedUserInterface;

// Keeps the last text sent to each status panel. The tests read the number of entries from panel 2
// and the number of marked ones from panel 3.
class StatusHost : public TDocDMHost
{
public:
    QMap<int, QString> panels;
    void SetStatusText(int panel, const QString &text) override { panels[panel] = text; }
};

// The desktop as the safe sees it: the front window and what was typed.
class RecordingInput : public zv::os::DesktopInput
{
public:
    zv::os::WindowId front = 0;
    // The front window after the safe activated its target (0: the target).
    zv::os::WindowId frontAfterActivate = 0;
    QString typed;
    zv::os::WindowId foregroundWindow() const override { return front; }
    bool activateWindow(zv::os::WindowId window) override
    {
        // Activation reports success even when another window ends up in front, so the form can
        // notice the difference only by asking for the front window again. With 0x999 set here,
        // activating kBrowser leaves 0x999 in front.
        front = frontAfterActivate ? frontAfterActivate : window;
        return true;
    }
    bool typeText(const QString &text) override
    {
        // Pieces are appended, so a test compares the whole sequence however many calls the form
        // splits it into.
        typed += text;
        return true;
    }
};

// Serves as both the front window and the target in the auto-type tests, so the form finds the
// expected window active.
constexpr zv::os::WindowId kBrowser = 0x4200007;

class SafeForm : public testing::Test
{
protected:
    // Each replacement is handed over by unique_ptr and a raw pointer is kept for the test, valid
    // only while that replacement stays installed. A failed assertion here ends the set-up and
    // googletest skips the test body, while TearDown still runs; it must therefore cope with a
    // missing form or data module.
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        auto ui = std::make_unique<ScriptedUserInterface>();
        script = ui.get();
        previousUi = zv::ui::setUserInterface(std::move(ui));
        auto owned = std::make_unique<RecordingInput>();
        input = owned.get();
        zv::os::installDesktopInput(std::move(owned));
        folder = dir.path() + QStringLiteral("/Jan/");
        dm = std::make_unique<TDocDM>();
        dm->Host = &host;
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
        dm->SafeSection.Open();
        dm->SafeCategories.Open();
        ASSERT_TRUE(dm->Safe.Active());
    }
    // The form goes first because it holds a reference to the data module and its tables. Only
    // then are the interfaces taken out, so closing either object can still use them. After this
    // the raw script and input pointers must not be used.
    void TearDown() override
    {
        form.reset();
        dm.reset();
        zv::os::installDesktopInput(nullptr);
        zv::ui::setUserInterface(std::move(previousUi));
    }
    // Inserts straight into the table, past the dialog, and enciphers the password because the
    // form expects to decipher what it reads. The id is read after the post, while the table still
    // stands on the new row. Category 0 means the field is left unset.
    qint32 addEntry(const QString &title, const QString &id, const QString &password, int category = 0)
    {
        dm->Safe.Insert();
        dm->Safe.FieldByName(QStringLiteral("title")).SetAsString(title);
        dm->Safe.FieldByName(QStringLiteral("id")).SetAsString(id);
        dm->Safe.FieldByName(QStringLiteral("password")).SetAsString(EncryptStoredText(password));
        if (category)
            dm->Safe.FieldByName(QStringLiteral("category_id")).SetAsInteger(category);
        dm->Safe.Post();
        return dm->Safe.FieldByName(QStringLiteral("password_id")).AsInteger();
    }
    // The pauses are set to zero before the first auto-type, so the tests don't wait for real
    // windows. A failed assertion leaves only this helper, not the test that called it.
    void show()
    {
        form = std::make_unique<TSafeForm>(*dm);
        form->ActivateDelayMs = 0;
        form->StepDelayMs = 0;
        form->resize(900, 500);
        form->show();
        ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    }
    // Looks the row up by its id, so a check doesn't depend on which row is current after the
    // action under test.
    QVariant stored(qint32 id, const char *field)
    {
        return dm->Safe.Lookup(QStringLiteral("password_id"), {id}, QString::fromUtf8(field));
    }
    // The questions asked, in order (busy cursors and messages left out).
    QStringList questions() const
    {
        QStringList list;
        for (const auto &r : script->records())
            if (r.kind == ScriptedUserInterface::Kind::Question)
                list << r.text;
        return list;
    }
    // Walks the live table, so it lists only the rows that pass the current filter, in the table's
    // order. It leaves the cursor at the end: a test that needs a certain current row must move
    // there afterwards.
    QStringList titles()
    {
        QStringList list;
        for (dm->Safe.First(); !dm->Safe.Eof(); dm->Safe.Next())
            list << dm->Safe.FieldByName(QStringLiteral("title")).AsString();
        return list;
    }

    // Members are destroyed in reverse order. The folder comes first so that it is removed last,
    // after the data module that keeps its database there; the status host likewise outlives the
    // data module pointing at it.
    QTemporaryDir dir;
    QString folder;
    StatusHost host;
    ScriptedUserInterface *script = nullptr;
    RecordingInput *input = nullptr;
    std::unique_ptr<zv::ui::UserInterface> previousUi;
    std::unique_ptr<TDocDM> dm;
    std::unique_ptr<TSafeForm> form;
};

// Follows a new entry from the action through the dialog to the table. No ChangePassword is set,
// so the form goes straight to the dialog without offering a safe password. The stored text must
// differ from the typed password and still decipher to it.
TEST_F(SafeForm, NewEntryIsStoredWithItsPasswordEnciphered)
{
    show();
    form->OnEditDialog = [](TSafeEditDlg &dlg) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Hasło"));
        EXPECT_EQ(dlg.Password->echoMode(), QLineEdit::Password);
        dlg.Title->setText(QStringLiteral("Bank"));
        dlg.Location->setText(QStringLiteral("https://bank.example.pl"));
        dlg.ID->setText(QStringLiteral("jan"));
        dlg.Password->setText(QStringLiteral("tajne1"));
        dlg.RepeatPassword->setText(QStringLiteral("tajne1"));
        dlg.Notes->setPlainText(QStringLiteral("konto\nosobiste"));
        dlg.Category->setCurrentIndex(dlg.Category->IndexOfText(QStringLiteral("Bank")));
        dlg.OKBtn->click();
    };
    form->NewPassword->trigger();
    ASSERT_EQ(dm->Safe.RecordCount(), 1);
    const qint32 id = dm->Safe.FieldByName(QStringLiteral("password_id")).AsInteger();
    const QString cipher = stored(id, "password").toString();
    EXPECT_NE(cipher, QStringLiteral("tajne1"));
    EXPECT_EQ(DecryptStoredText(cipher), QStringLiteral("tajne1"));
    EXPECT_EQ(stored(id, "category").toString(), QStringLiteral("Bank"));
    EXPECT_EQ(stored(id, "notes").toString(), QStringLiteral("konto\nosobiste"));
    EXPECT_EQ(host.panels[2], QStringLiteral("1"));
    // The grid has no password column.
    EXPECT_FALSE(form->SafeGrid->ColumnFields().contains(QStringLiteral("password")));
}

// At the default widths, and again at the widths a closed view left, a
// typical title, address and login show whole; the notes take the rest.
TEST_F(SafeForm, TypicalEntriesShowWholeAtTheDefaultAndRestoredWidths)
{
    // The form needs a settings store to carry widths from one view to the next. Storage and
    // settings are locals, so the form has to be gone before they are.
    TZvAppStorage storage;
    TZvSettings settings;
    settings.Storage = &storage;
    TZvSettings *const previous = std::exchange(dm->Settings, &settings);
    const std::pair<const char *, QString> usual[] = {
        {"title", QStringLiteral("Poczta – skrzynka służbowa")},
        {"location", QStringLiteral("https://bankowosc.example.pl/logowanie")},
        {"id", QStringLiteral("aleksandra.nowak@example.pl")}};
    for (const char *run : {"default widths", "restored widths"}) {
        SCOPED_TRACE(run);
        // Closing the old view before building the next is what makes the second run use saved
        // widths. Assigning a new form directly would construct it while the old one was still
        // open.
        form.reset();
        show();
        form->resize(1160, 700);
        TZarvoDBGrid *grid = form->SafeGrid;
        QHeaderView *header = grid->horizontalHeader();
        // The columns reach their final widths only after the resize has been processed; measuring
        // earlier could read widths from the smaller window.
        ASSERT_TRUE(zv::test::waitFor([&] { return header->length() >= header->viewport()->width(); }));
        // Qt's item views keep the focus frame margin plus one pixel on each side of the text.
        // With a frame margin of 2 this gives 2 * (2 + 1) = 6 pixels on top of the text's width.
        const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        for (const auto &[field, text] : usual) {
            SCOPED_TRACE(field);
            const int column = int(grid->ColumnFields().indexOf(QString::fromLatin1(field)));
            EXPECT_GE(grid->columnWidth(column), grid->fontMetrics().horizontalAdvance(text) + margin);
            EXPECT_GE(grid->columnWidth(column),
                      header->fontMetrics().horizontalAdvance(
                          grid->model()->headerData(column, Qt::Horizontal).toString()) +
                          margin);
        }
        // Wide columns alone would pass the checks above; this one makes sure they still fit the
        // window together, without sideways scrolling.
        EXPECT_LE(header->length(), header->viewport()->width());
    }
    // The form is closed while the local settings still exist, and only then does the data module
    // get its former pointer back.
    form.reset();
    dm->Settings = previous;
}

// Holds the "do not ask again" answers in memory. An unknown path yields the caller's fallback, so
// an empty map behaves like a user who has never answered.
class MemoryAnswers : public zv::ui::BooleanStore
{
public:
    QHash<QString, bool> values;
    bool ReadBoolean(const QString &path, bool fallback) const override
    {
        return values.value(path, fallback);
    }
    void WriteBoolean(const QString &path, bool value) override { values[path] = value; }
};

// Three new-entry attempts run on one form. Yes gives one password change and no dialog; No with
// the box ticked gives the first dialog and row; the third attempt gives a second dialog without a
// question.
TEST_F(SafeForm, ANewEntryInASafeWithoutPasswordOffersToSetOneFirst)
{
    show();
    auto owned = std::make_unique<MemoryAnswers>();
    // The form owns the store from the next line on; this pointer stays usable only while the form
    // keeps it.
    MemoryAnswers *answers = owned.get();
    form->QuestionStore = std::move(owned);
    int changes = 0;
    form->ChangePassword = [&changes] { ++changes; };
    int dialogs = 0;
    form->OnEditDialog = [&dialogs](TSafeEditDlg &dlg) {
        ++dialogs;
        dlg.Title->setText(QStringLiteral("Bank"));
        dlg.OKBtn->click();
    };

    // Yes: the password change runs instead, no entry is made.
    zv::test::whenModal<TInfoForm>([](TInfoForm &f) { f.accept(); });
    // The trigger blocks in the question's own event loop, so the reaction to that dialog has to
    // be prepared before it.
    form->NewPassword->trigger();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(dm->Safe.RecordCount(), 0);

    // No, with "do not ask again": the entry is made, and the question is not asked again.
    zv::test::whenModal<TInfoForm>([](TInfoForm &f) {
        f.findChild<QCheckBox *>(QStringLiteral("cbShowNextTime"))->setChecked(true);
        f.reject();
    });
    form->NewPassword->trigger();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(dm->Safe.RecordCount(), 1);
    EXPECT_FALSE(answers->values.isEmpty());
    // No reaction is prepared for a question this time: the stored answer alone must lead straight
    // to the edit dialog.
    form->NewPassword->trigger();
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(changes, 1);
}

// Changes made in the dialog must reach the table only through OK. The first run alters the title
// and cancels, so the row keeps "Poczta"; the second changes the password and confirms it.
TEST_F(SafeForm, EditShowsTheDecipheredPasswordAndCancelKeepsTheRow)
{
    const qint32 id = addEntry(QStringLiteral("Poczta"), QStringLiteral("jan"), QStringLiteral("stare"));
    show();
    form->OnEditDialog = [](TSafeEditDlg &dlg) {
        EXPECT_EQ(dlg.Password->text(), QStringLiteral("stare"));
        EXPECT_EQ(dlg.RepeatPassword->text(), QStringLiteral("stare"));
        dlg.Title->setText(QStringLiteral("zmienione"));
        dlg.CancelBtn->click();
    };
    form->EditPassword->trigger();
    EXPECT_EQ(stored(id, "title").toString(), QStringLiteral("Poczta"));

    form->OnEditDialog = [](TSafeEditDlg &dlg) {
        dlg.Password->setText(QStringLiteral("nowe"));
        dlg.OKBtn->click(); // the repetition differs: the dialog stays open
        // Rejected is also the result a dialog starts with, so this shows that the click with the
        // unequal repetition did not accept it.
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        dlg.RepeatPassword->setText(QStringLiteral("nowe"));
        dlg.OKBtn->click();
    };
    // Drops what the first run recorded, so the list below holds just the message about the failed
    // confirmation.
    script->clear();
    form->EditPassword->trigger();
    EXPECT_EQ(script->messages(), QStringList{QStringLiteral(
                                      "Nowe hasło nie zostało poprawnie potwierdzone.\n\rSprawdź, czy hasło "
                                      "potwierdzające zgadza sie z nowym hasłem.")});
    EXPECT_EQ(DecryptStoredText(stored(id, "password").toString()), QStringLiteral("nowe"));
}

// Runs the same delete twice. The No must leave both the rows and the marks alone, since the
// second call relies on A and B still being marked. After the Yes the marks are emptied, so no key
// of a deleted row stays behind.
TEST_F(SafeForm, DeleteRemovesTheSelectedEntriesAfterTheQuestion)
{
    const qint32 a = addEntry(QStringLiteral("A"), {}, {});
    const qint32 b = addEntry(QStringLiteral("B"), {}, {});
    addEntry(QStringLiteral("C"), {}, {});
    show();
    ASSERT_EQ(titles(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    dm->SelectionKeys(TDocDM::selSafe).AddKey(a);
    dm->SelectionKeys(TDocDM::selSafe).AddKey(b);
    script->pushAnswer(Button::No);
    form->DelPasswordExecute();
    EXPECT_EQ(dm->Safe.RecordCount(), 3);
    script->pushAnswer(Button::Yes);
    form->DelPasswordExecute();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("C")});
    EXPECT_EQ(questions(), QStringList(2, QStringLiteral("Czy chcesz trwale usunąć zaznaczone hasła?")));
    EXPECT_EQ(dm->SelectionKeys(TDocDM::selSafe).Count(), 0);
}

TEST_F(SafeForm, AClickedEntryIsMarkedCountedAndCanBeDeleted)
{
    addEntry(QStringLiteral("A"), {}, {});
    const qint32 b = addEntry(QStringLiteral("B"), {}, {});
    show();
    // Showing the form may leave a row marked. The keys are changed behind the form's back here,
    // so UpdateStatus is needed to bring the panels and the actions in line with them.
    dm->SelectionKeys(TDocDM::selSafe).Clear();
    form->UpdateStatus();
    ASSERT_FALSE(form->DelPassword->isEnabled());
    // Row 1 is the second entry, B. The click goes to the viewport because that is where the
    // cell's rectangle is measured.
    const QRect cell = form->SafeGrid->visualRect(form->SafeGrid->model()->index(1, 1));
    QTest::mouseClick(form->SafeGrid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(dm->SelectionKeys(TDocDM::selSafe).ContainsKey(b));
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 1"));
    EXPECT_TRUE(form->DelPassword->isEnabled());
    // Space takes the mark away, and the delete with it.
    QTest::keyClick(form->SafeGrid, Qt::Key_Space);
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 0"));
    EXPECT_FALSE(form->DelPassword->isEnabled());
}

// The mark must move from A to the added entry. If A's mark stayed, the delete right after adding
// would remove A as well.
TEST_F(SafeForm, ANewEntryIsTheMarkedOneAndTheDeleteTakesIt)
{
    const qint32 a = addEntry(QStringLiteral("A"), {}, {});
    addEntry(QStringLiteral("C"), {}, {});
    show();
    const QRect cell = form->SafeGrid->visualRect(form->SafeGrid->model()->index(0, 1));
    QTest::mouseClick(form->SafeGrid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(dm->SelectionKeys(TDocDM::selSafe).ContainsKey(a));
    form->OnEditDialog = [](TSafeEditDlg &dlg) {
        dlg.Title->setText(QStringLiteral("B"));
        dlg.OKBtn->click();
    };
    form->NewPassword->trigger();
    // The table is left standing on the added row, which is how its id can be read without a
    // search.
    const qint32 added = dm->Safe.FieldByName(QStringLiteral("password_id")).AsInteger();
    ASSERT_NE(added, a);
    TKeyList &keys = dm->SelectionKeys(TDocDM::selSafe);
    EXPECT_EQ(keys.Count(), 1);
    EXPECT_TRUE(keys.ContainsKey(added));
    // B was added last but is expected in row 1, between A and C, because the rows stand in title
    // order. The grid's current row has to follow it there.
    EXPECT_EQ(form->SafeGrid->currentIndex().row(), 1);
    EXPECT_TRUE(form->SafeGrid->RowSelected(1));
    EXPECT_FALSE(form->SafeGrid->RowSelected(0));
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 1"));
    script->pushAnswer(Button::Yes);
    form->DelPassword->trigger();
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
}

// Makes a delete fail midway. A is removed before the handler throws on B, so B and the unmarked C
// remain. The marks must be cleared and the grid and panels must match the two remaining rows.
TEST_F(SafeForm, AFailedDeleteIsReportedAndTheViewStaysLive)
{
    const qint32 a = addEntry(QStringLiteral("A"), {}, {});
    const qint32 b = addEntry(QStringLiteral("B"), {}, {});
    addEntry(QStringLiteral("C"), {}, {});
    show();
    // The second row cannot go (a lock held by another program looks the same).
    const int refuse = dm->Safe.BeforeDelete.Add([b](TZvDataSet &ds) {
        if (ds.FieldByName(QStringLiteral("password_id")).AsInteger() == b)
            throw zv::Error(5, QStringLiteral("database is locked"));
    });
    TKeyList &keys = dm->SelectionKeys(TDocDM::selSafe);
    keys.Clear();
    keys.AddKey(a);
    keys.AddKey(b);
    script->pushAnswer(Button::Yes);
    form->DelPasswordExecute();
    // With the handler gone, later changes run as usual, so the rest of the test checks only
    // whether the view still follows the table.
    dm->Safe.BeforeDelete.Remove(refuse);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    ASSERT_FALSE(script->records().isEmpty());
    EXPECT_EQ(script->records().last().text,
              QStringLiteral("Nie udało się usunąć hasła.\ndatabase is locked"));
    EXPECT_EQ(keys.Count(), 0);
    EXPECT_EQ(host.panels.value(2), QStringLiteral("2"));
    EXPECT_EQ(form->SafeGrid->model()->rowCount(), 2);
    // The list and the status bar follow later changes again.
    addEntry(QStringLiteral("D"), {}, {});
    // A row count stuck at 2 would mean that the failed delete had left the grid cut off from its
    // table.
    EXPECT_EQ(form->SafeGrid->model()->rowCount(), 3);
    dm->Safe.First();
    EXPECT_EQ(host.panels.value(2), QStringLiteral("3"));
}

TEST_F(SafeForm, SpaceMarksTheCurrentEntryAndANewCategoryAppearsAfterAReload)
{
    const qint32 a = addEntry(QStringLiteral("A"), {}, {}, 4);
    addEntry(QStringLiteral("B"), {}, {});
    show();
    EXPECT_EQ(form->SafeGrid->ColumnFields().value(0), QStringLiteral("icon_index"));
    TKeyList &keys = dm->SelectionKeys(TDocDM::selSafe);
    // Space acts on the current row, and adding B had left the table on B; without this step the
    // wrong entry would be marked.
    dm->Safe.First();
    QTest::keyClick(form->SafeGrid, Qt::Key_Space);
    EXPECT_EQ(keys.Count(), 1);
    EXPECT_TRUE(keys.ContainsKey(a));
    QTest::keyClick(form->SafeGrid, Qt::Key_Space);
    EXPECT_EQ(keys.Count(), 0);

    // A category added in the dictionary is offered once the view reloads them.
    dm->SafeCategories.Insert();
    dm->SafeCategories.FieldByName(QStringLiteral("category")).SetAsString(QStringLiteral("Sklepy"));
    dm->SafeCategories.Post();
    form->LoadCategories();
    // Position 0 is the choice that shows all categories, so a real category has to be found at 1
    // or later. A missing text must not pass either.
    EXPECT_GE(form->Category->IndexOfText(QStringLiteral("Sklepy")), 1);
}

// Each filter alone lets two rows through. The text "abc" matches "abc bank" and "ABC poczta",
// category 4 holds "abc bank" and "inny bank", and only "abc bank" meets both.
TEST_F(SafeForm, SearchAndCategoryFilterTogether)
{
    addEntry(QStringLiteral("abc bank"), {}, {}, 4);
    addEntry(QStringLiteral("ABC poczta"), {}, {}, 3);
    addEntry(QStringLiteral("inny bank"), {}, {}, 4);
    addEntry(QStringLiteral("it's"), {}, {});
    show();
    form->Category->setCurrentIndex(form->Category->IndexOfText(QStringLiteral("Bank")));
    form->FindEdit->setText(QStringLiteral("abc"));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("abc bank")});
    EXPECT_TRUE(form->FilterWarnPanel->isVisible());
    EXPECT_EQ(form->AdvToolPanel->text(),
              QStringLiteral("Wyświetlane są tylko rekordy spełniające kryterium filtrowania"));
    // Emptying the search must drop only the title condition; the category still holds back two of
    // the four rows.
    form->FindEdit->clear();
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("abc bank"), QStringLiteral("inny bank")}));
    form->Category->setCurrentIndex(0);
    // An apostrophe would end a quoted text inside a filter expression, so it has to be taken as
    // an ordinary character and find "it's".
    form->FindEdit->setText(QStringLiteral("'"));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("it's")});
    // One click has to lift whatever filter is active, bring all four rows back and hide the
    // warning.
    form->FilterCloseBtn->click();
    EXPECT_EQ(dm->Safe.RecordCount(), 4);
    EXPECT_FALSE(form->FilterWarnPanel->isVisible());
}

TEST(SafeEditDlgGenerator, DrawsTwelveCharactersUniformlyFromDigitsAndCapitals)
{
    const QString alphabet = TSafeEditDlg::GeneratorAlphabet();
    ASSERT_EQ(alphabet.size(), 36);
    std::map<QChar, int> counts;
    std::set<QString> seen;
    constexpr int draws = 3000;
    for (int i = 0; i < draws; ++i) {
        const QString p = TSafeEditDlg::GeneratePassword();
        ASSERT_EQ(p.size(), 12) << p.toStdString();
        for (QChar c : p) {
            ASSERT_TRUE(alphabet.contains(c)) << p.toStdString();
            ++counts[c];
        }
        seen.insert(p);
    }
    // With 36 characters in 12 places there are about 4.7 * 10^18 passwords, so a repeat within
    // 3,000 draws points to a broken generator, not to chance.
    EXPECT_EQ(int(seen.size()), draws);
    // 36,000 characters: each expected 1,000 times; a skewed draw (modulo
    // bias, a stuck generator) leaves this band.
    EXPECT_EQ(int(counts.size()), 36);
    // For a uniform draw the standard deviation is about 31, the root of 36,000 * 1/36 * 35/36.
    // The band of 200 either way is more than six times that, so a fair generator practically
    // never fails here.
    for (const auto &[c, n] : counts)
        EXPECT_TRUE(n > 800 && n < 1200) << QString(c).toStdString() << " " << n;
}

// A password counts as confirmed when both fields agree. Empty fields are filled without a
// question, the equal pair made by the first click brings one, and the pair made unequal by "inne"
// is replaced without one.
TEST_F(SafeForm, GeneratorAsksOnlyBeforeReplacingAConfirmedPassword)
{
    TSafeEditDlg dlg;
    dlg.GenerateBtn->click();
    EXPECT_TRUE(questions().isEmpty());
    const QString first = dlg.Password->text();
    EXPECT_EQ(first.size(), 12);
    EXPECT_EQ(dlg.RepeatPassword->text(), first);

    script->pushAnswer(Button::No);
    dlg.GenerateBtn->click();
    EXPECT_EQ(dlg.Password->text(), first);
    EXPECT_EQ(questions().size(), 1);

    dlg.RepeatPassword->setText(QStringLiteral("inne"));
    // Forgets the earlier question, so the empty list below speaks for the third click alone.
    script->clear();
    dlg.GenerateBtn->click();
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_NE(dlg.Password->text(), first);

    dlg.HidePassword->click();
    EXPECT_EQ(dlg.Password->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(dlg.Password->toolTip().isEmpty());
}

// Covers the path from the copy action to the timed clearing. A refusal by the clipboard monitor
// check must leave "przedtem" in place; once allowed, the password arrives with its secret mark
// and vanishes when the timer fires.
TEST_F(SafeForm, CopiedPasswordIsMarkedSecretAndClearedLater)
{
    addEntry(QStringLiteral("Bank"), QStringLiteral("jan"), QStringLiteral("tajne1"));
    show();
    SecretClipboardClearAfterMs = 50;
    // The delay is a global, so the guard restores it even when a failed assertion leaves the test
    // early.
    const auto restore = qScopeGuard([] { SecretClipboardClearAfterMs = 30000; });
    bool allowed = false;
    form->CheckClipboardMonitor = [&] { return allowed; };
    QApplication::clipboard()->setText(QStringLiteral("przedtem"));
    form->CopyPassword->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("przedtem"));
    allowed = true;
    form->CopyPassword->trigger();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("tajne1"));
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    ZV_TRY_VERIFY(QApplication::clipboard()->text().isEmpty());

    // Text the user copied afterwards stays.
    form->CopyPassword->trigger();
    QApplication::clipboard()->setText(QStringLiteral("moje"));
    // The wait is four times the 50 ms delay, so the second copy's timer has fired by now. It must
    // have left "moje" alone, because the clipboard changed after the password was put there.
    QTest::qWait(200);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("moje"));
}

// One row of the auto-type table: the caption of the target window, which parts to type, the reply
// to give and the expected keys. An answer of 1 replies Yes, 0 replies No.
struct AutoTypeCase
{
    const char *name;
    const char *windowTitle;
    bool typeUser, typePassword;
    int answer; // -1: no question expected
    const char *typed;
};

class SafeAutoType : public SafeForm, public testing::WithParamInterface<AutoTypeCase>
{
};

// Runs one case against the same three entries. Besides the typed text it checks that a question
// came up only where one was due, and that the search for a match left no filter on the table.
TEST_P(SafeAutoType, TypesTheMatchingEntry)
{
    const AutoTypeCase &c = GetParam();
    addEntry(QStringLiteral("Bank"), QStringLiteral("jan"), QStringLiteral("tajne1"));
    addEntry(QStringLiteral("Poczta"), QStringLiteral("kowalski"), QStringLiteral("p2"));
    // An empty title is contained in any caption, so this entry would match each case if untitled
    // entries were not passed over.
    addEntry(QString(), QStringLiteral("pusty"), QStringLiteral("x"));
    show();
    input->front = kBrowser;
    if (c.answer >= 0)
        script->pushAnswer(c.answer ? Button::Yes : Button::No);
    form->AutoType(QString::fromUtf8(c.windowTitle), kBrowser, 0, false, c.typeUser, c.typePassword);
    EXPECT_EQ(input->typed, QString::fromUtf8(c.typed));
    EXPECT_EQ(questions().size(), c.answer >= 0 ? 1 : 0);
    EXPECT_FALSE(dm->Safe.Filtered());
    EXPECT_EQ(dm->Safe.RecordCount(), 3);
}

// A caption equal to the title once the browser's name is cut off types at once, while a title
// merely contained in it asks first. The user name is followed by a tab and the password by a
// newline, also when typed alone. The lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeAutoType,
    testing::Values(AutoTypeCase{"ExactTitle", "Bank - Mozilla Firefox", true, true, -1, "jan\ttajne1\n"},
                    AutoTypeCase{"ContainedTitleAsks", "Bank Online - Mozilla Firefox", true, true, 1,
                                 "jan\ttajne1\n"},
                    AutoTypeCase{"ContainedTitleRefused", "Bank Online", true, true, 0, ""},
                    AutoTypeCase{"PasswordOnly", "Poczta", false, true, -1, "p2\n"},
                    AutoTypeCase{"UserOnly", "Poczta", true, false, -1, "kowalski\t"}),
    [](const testing::TestParamInfo<AutoTypeCase> &p) { return std::string(p.param.name); });

// Neither the titled nor the untitled entry may match a window without a caption. The message ends
// with the caption searched for, so here nothing follows its last space, and the table must be
// unfiltered again.
TEST_F(SafeForm, AutoTypeWithoutMatchReportsTheTitle)
{
    addEntry(QStringLiteral("Bank"), QStringLiteral("jan"), QStringLiteral("tajne1"));
    addEntry(QString(), QStringLiteral("pusty"), QStringLiteral("x"));
    show();
    input->front = kBrowser;
    form->AutoType(QString(), kBrowser, 0, false, true, true);
    EXPECT_EQ(script->messages(), QStringList{QStringLiteral("Nie znaleziono hasła dla strony ")});
    EXPECT_TRUE(input->typed.isEmpty());
    EXPECT_EQ(dm->Safe.RecordCount(), 2);
}

// "Bank" and "bank online" both occur in the caption when case is ignored, so the form can't
// decide. It narrows the grid to these two, remembers the target and waits for a choice.
TEST_F(SafeForm, AutoTypeWithSeveralMatchesTypesThePickedOne)
{
    addEntry(QStringLiteral("Bank"), QStringLiteral("jan"), QStringLiteral("tajne1"));
    addEntry(QStringLiteral("bank online"), QStringLiteral("jan2"), QStringLiteral("tajne2"));
    addEntry(QStringLiteral("Poczta"), QStringLiteral("kowalski"), QStringLiteral("p2"));
    show();
    input->front = kBrowser;
    form->AutoType(QStringLiteral("Bank Online - Mozilla Firefox"), kBrowser, 0, false, true, true);
    EXPECT_TRUE(form->ChoosingForAutoType());
    EXPECT_EQ(dm->Safe.RecordCount(), 2);
    EXPECT_EQ(form->AdvToolPanel->text(),
              QStringLiteral("Wybierz hasło, które chcesz wpisać automatycznie."));
    // Return types the current row, so this step stands in for the user's choice. Typing must then
    // end the choosing and lift the filter, which brings "Poczta" back.
    ASSERT_TRUE(dm->Safe.Locate(QStringLiteral("title"), QStringLiteral("bank online")));
    QTest::keyClick(form->SafeGrid, Qt::Key_Return);
    EXPECT_EQ(input->typed, QStringLiteral("jan2\ttajne2\n"));
    EXPECT_FALSE(form->ChoosingForAutoType());
    EXPECT_EQ(dm->Safe.RecordCount(), 3);
    EXPECT_FALSE(form->FilterWarnPanel->isVisible());
}

// Auto-type asks the same clipboard monitor check as copying does. The second call differs only in
// the flag the callback reads by reference, so the refusal alone explains why the first typed
// nothing.
TEST_F(SafeForm, AutoTypeTypesNothingWhenTheClipboardMonitorQuestionIsRefused)
{
    addEntry(QStringLiteral("Bank"), QStringLiteral("jan"), QStringLiteral("tajne1"));
    show();
    input->front = kBrowser;
    bool allowed = false;
    form->CheckClipboardMonitor = [&] { return allowed; };
    form->AutoType(QStringLiteral("Bank"), kBrowser, 0, false, true, true);
    EXPECT_TRUE(input->typed.isEmpty());
    allowed = true;
    form->AutoType(QStringLiteral("Bank"), kBrowser, 0, false, true, true);
    EXPECT_EQ(input->typed, QStringLiteral("jan\ttajne1\n"));
}

TEST_F(SafeForm, AutoTypeRefusesWhenTheFocusMovedOrTheTargetIsOurs)
{
    addEntry(QStringLiteral("Bank"), QStringLiteral("jan"), QStringLiteral("tajne1"));
    show();
    input->front = kBrowser;
    // The activation succeeds but another window takes the front, as when the user switches away
    // during the pause. Typing on would put the password into that window.
    input->frontAfterActivate = 0x999;
    form->AutoType(QStringLiteral("Bank"), kBrowser, 0, false, true, true);
    EXPECT_TRUE(input->typed.isEmpty());
    EXPECT_EQ(script->messages(),
              QStringList{QStringLiteral("Okno, do którego miały zostać wpisane dane, nie "
                                         "jest już aktywne. Nic nie zostało wpisane.")});

    // Activation works normally again, so in the two calls below only the target being the form's
    // own window can stop the typing.
    input->frontAfterActivate = 0;
    const auto own = zv::os::WindowId(form->winId());
    form->AutoType(QStringLiteral("Bank"), own, 0, false, true, true);
    // Repeated with useSelected set, because that path takes the current entry instead of
    // searching by title and must refuse the program's own window too.
    form->AutoType(QStringLiteral("Bank"), own, 0, true, true, true);
    EXPECT_TRUE(input->typed.isEmpty());
}

} // namespace
