// The spam filter's pages of the settings dialog over a real identity: list
// and log edits, the country and language trees, and what OK and Cancel keep.
#include "mail/ui/spam_pages.h"

#include "datastore/database_classes.h"
#include "foundation/settings.h"
#include "mail/core/mail_store_services.h"
#include "platform/db/query.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "shell/options/options_dlg.h"
#include "shell/options/show_options.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/modal_dialogs.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using zv::test::whenModal;

// Drives the spam pages of the settings dialog as a user would and compares what they show with
// what the identity keeps. The dialog tests plant rows or settings first, then pass a callback to
// runOptions(), which opens the dialog on a node, runs the callback inside it and closes it with
// OK or Cancel. Afterwards they read the form's settings in memory, or call committed(), whose own
// session sees only what really reached the database. Widgets are found by object name, so those
// names are part of what is tested. The LED colours are checked without a dialog, as plain
// functions of numbers.
template <typename T> T *child(QWidget &w, const char *name)
{
    // The search goes through all descendants and matches both the name and T, so a widget of
    // another class under that name counts as missing.
    T *found = w.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPushButton *button(QWidget &w, const char *name) { return child<QPushButton>(w, name); }

// The spam pages, built once one of them shows.
TSpamPages &spamPages(TOptionsDlg &dlg)
{
    // The cast at run time picks the pages by type, so they need no object name.
    for (QObject *o : dlg.findChildren<QObject *>())
        if (auto *pages = dynamic_cast<TSpamPages *>(o))
            return *pages;
    // A reference cannot be null, so absence has to be an exception. Call this only from a
    // callback whose dialog has already shown a spam page.
    throw std::logic_error("the spam pages were not built");
}

class SpamPagesTest : public MainWindowOverIdentity
{
protected:
    void SetUp() override
    {
        // The order matters: the base prepares the fixture, the services are installed next, and
        // the identity is opened last, when dm already has its mail services.
        MainWindowOverIdentity::SetUp();
        InstallSectionOptionsPages(*form);
        InstallMailStoreServices();
        // Read only after InstallMailStoreServices(), otherwise dm would receive whatever was
        // installed before it.
        dm->MailServices = InstalledDocDMServices().Mail;
        openIdentity();
    }
    // Opens the settings from the main window on a node, lets `work` act on
    // the dialog and closes it with OK or Cancel.
    bool runOptions(int node, const std::function<void(TOptionsDlg &)> &work, bool ok = true)
    {
        // Set inside the callback: if the dialog never appeared, none of the expectations in
        // `work` would run and the test would pass without checking anything.
        bool shown = false;
        // Registered before ShowOptions(), which does not return until the dialog is closed.
        whenModal<TOptionsDlg>([&](TOptionsDlg &dlg) {
            shown = true;
            // A failed ASSERT inside `work` returns from `work` alone, so the click that follows
            // still closes the dialog and ends its modal loop.
            work(dlg);
            (ok ? dlg.OKBtn : dlg.CancelBtn)->click();
        });
        const bool accepted = ShowOptions(form->OptionsHost(), nullptr, node);
        EXPECT_TRUE(shown);
        return accepted;
    }
    // What another session of the identity (a mail worker's) reads.
    QVariant committed(const QString &sql)
    {
        // A session of its own over the same folder, so edits that dm's connection has not
        // committed do not show up here.
        TZvSession session;
        TZvDatabase db{&session, QStringLiteral("Check")};
        db.SetDirectory(folder);
        TZvQuery q(&db, sql);
        q.Open();
        // Gives the first field of the first row. Without a row the result is an invalid QVariant,
        // whose toInt() is 0.
        return q.IsEmpty() ? QVariant() : q.Fields(0).Value();
    }
    void logSpam(const QString &from, const QString &subject, const QString &uid = QString())
    {
        // Its table file joins the connection when the table opens.
        dm->SpamLog.Open();
        // Closes the table when the insert throws as well, so a failed insert does not leave it
        // open for the next dialog.
        const auto close = qScopeGuard([this] { dm->SpamLog.Close(); });
        dm->DocDB.Execute(QStringLiteral("INSERT INTO spam_log (log_date, spam_score, msg_from, msg_subject, "
                                         "msg_size, account_id, uid) VALUES (?, 97, ?, ?, 1200, 1, ?)"),
                          {QStringLiteral("2026-12-14T10:00:00"), from, subject, uid});
    }
    // A member, so it lasts for the whole test: questions take the answers queued with
    // pushAnswer() and can be read back from records().
    zv::test::ScriptedUi ui;
};

// White and black list: valid new addresses only, the count above the grid,
// and the rows reach the scorer's session with OK and never with Cancel.
TEST_F(SpamPagesTest, ListEditsAreKeptByOkOnlyAndReachOtherSessions)
{
    // Starts unchecked, so that the tick made in the dialog is a real change which Cancel has to
    // drop and OK has to keep.
    form->Settings().IncludeBlackList = false;
    // Cancel goes first: its pass must leave both tables empty. After an OK pass the address would
    // already be stored, and the expected count of 0 could not hold.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        runOptions(
            16,
            [](TOptionsDlg &dlg) {
                EXPECT_EQ(dlg.CurrentPageName(), QStringLiteral("WhiteList"));
                auto *edit = child<QLineEdit>(dlg, "WhiteListEdit");
                QPushButton *add = button(dlg, "AddToWhiteListBtn");
                edit->setText(QStringLiteral("nie-adres"));
                // The Add button follows the text as it is typed, so a text that is no address
                // cannot be added at all.
                EXPECT_FALSE(add->isEnabled());
                // With an empty list there is nothing to delete; the button comes on once the
                // first address is in, as checked further down.
                EXPECT_FALSE(button(dlg, "DelFromWhiteListBtn")->isEnabled());
                edit->setText(QStringLiteral("Dobry@Example.org"));
                // Must hold before going on, because click() on a disabled button does nothing and
                // the later counts would fail for a misleading reason.
                ASSERT_TRUE(add->isEnabled());
                add->click();
                edit->setText(QStringLiteral("dobry@example.org"));
                add->click(); // already there, whatever the case
                EXPECT_EQ(child<QLabel>(dlg, "WhiteListLabel")->text(),
                          QStringLiteral("Liczba adresów na białej liscie: 1"));
                EXPECT_TRUE(button(dlg, "DelFromWhiteListBtn")->isEnabled());
                // The white list is the page on show, yet the black list's widgets exist already,
                // and click() does not need a button to be visible.
                child<QLineEdit>(dlg, "BlackListEdit")->setText(QStringLiteral("zly@example.org"));
                button(dlg, "AddToBlackListBtn")->click();
                child<QCheckBox>(dlg, "cbIncludeBlackList")->setChecked(true);
            },
            ok);
        // Asks for the address as it was first typed; the lower-case repeat must not have taken
        // its place.
        EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM white_list WHERE email='Dobry@Example.org'"))
                      .toInt(),
                  ok ? 1 : 0);
        EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM black_list")).toInt(), ok ? 1 : 0);
        // The check box obeys the same rule as the tables: still false after Cancel, true after
        // OK.
        EXPECT_EQ(form->Settings().IncludeBlackList, ok);
    }
    // Shown again as stored; "Wyczyść" empties the list.
    runOptions(17, [](TOptionsDlg &dlg) {
        EXPECT_EQ(child<QLabel>(dlg, "BlackListLabel")->text(),
                  QStringLiteral("Liczba adresów na czarnej liscie: 1"));
        // The label and the grid must agree: one address counted, one row shown.
        EXPECT_EQ(child<TZarvoDBGrid>(dlg, "BlackListGrid")->model()->rowCount(), 1);
        EXPECT_TRUE(child<QCheckBox>(dlg, "cbIncludeBlackList")->isChecked());
        button(dlg, "Button3")->click();
        EXPECT_EQ(child<QLabel>(dlg, "BlackListLabel")->text(),
                  QStringLiteral("Liczba adresów na czarnej liscie: 0"));
    });
    // runOptions() presses OK unless told otherwise, so the emptied list is stored and the other
    // session finds no rows.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM black_list")).toInt(), 0);
    EXPECT_FALSE(dm->WhiteList.Active()) << "the dialog closes the tables it opened";
}

// Import skips lines that are no address and ones already listed; export
// adds ".txt" unless the name ends in it, whatever its case.
TEST_F(SpamPagesTest, ImportAndExportOfAList)
{
    const QString source = dir.filePath(QStringLiteral("adresy.txt"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a@example.org\r\nto nie adres\r\nA@example.org\r\n\r\nb@example.pl\r\n");
    // Closing writes the buffered text out before the import opens the file by name.
    file.close();
    QStringList asked;
    runOptions(16, [&](TOptionsDlg &dlg) {
        // Used up in this order: the file to import, then the names for the two exports.
        QStringList answers{source, dir.filePath(QStringLiteral("lista")),
                            dir.filePath(QStringLiteral("KOPIA.TXT"))};
        // Takes the place of the file dialog. It refers to `answers`, which lives only as long as
        // this callback, so every choice has to be made within it.
        spamPages(dlg).ChooseTextFile = [&](QWidget *, bool save) {
            asked << (save ? QStringLiteral("save") : QStringLiteral("open"));
            return answers.takeFirst();
        };
        button(dlg, "ImportWhiteListBtn")->click();
        EXPECT_EQ(child<QLabel>(dlg, "WhiteListLabel")->text(),
                  QStringLiteral("Liczba adresów na białej liscie: 2"));
        button(dlg, "ExportWhiteListBtn")->click();
        button(dlg, "ExportWhiteListBtn")->click();
    });
    // One import and two exports, and each asked for a file exactly once with the right kind of
    // dialog.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("open"), QStringLiteral("save"), QStringLiteral("save")}));
    // "lista" was given the ending, while "KOPIA.TXT" kept its name and did not become
    // "KOPIA.TXT.txt".
    for (const char *name : {"lista.txt", "KOPIA.TXT"}) {
        QFile written(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << name;
        // One address to a line, each line closed by CR LF, the last one too. The second export
        // writes the same bytes as the first.
        EXPECT_EQ(written.readAll(), QByteArray("a@example.org\r\nb@example.pl\r\n")) << name;
    }
}

// The log's actions: nothing to block while it is empty; blocking and
// unblocking move the sender between the lists; Enter searches.
TEST_F(SpamPagesTest, SpamLogActions)
{
    // Checked as a group in three states: all off with an empty log, all on when a row is found,
    // and all off again after BitBtn5.
    const char *const actions[] = {"BitBtn4", "BitBtn5", "BitBtn6", "BitBtn7"};
    runOptions(21, [&](TOptionsDlg &dlg) {
        EXPECT_EQ(dlg.CurrentPageName(), QStringLiteral("SpamLog"));
        for (const char *name : actions)
            EXPECT_FALSE(button(dlg, name)->isEnabled()) << name;
    });

    logSpam(QStringLiteral("Zły <zly@example.org>"), QStringLiteral("Tanie zegarki"));
    // A second row with another subject, so that the search has something to tell apart.
    logSpam(QStringLiteral("Jan <jan@example.org>"), QStringLiteral("Zebranie"));
    runOptions(
        21,
        [&](TOptionsDlg &dlg) {
            auto *find = child<QLineEdit>(dlg, "SpamLogFind");
            // Return on an empty search comes first. In a Qt dialog a Return that nobody handles
            // presses the default button, so the search has to consume it even with nothing to
            // find.
            QTest::keyClick(find, Qt::Key_Return);
            EXPECT_TRUE(dlg.isVisible());
            // Upper case on purpose: it has to match the end of "Tanie zegarki" whatever the case.
            find->setText(QStringLiteral("ZEGARKI"));
            QTest::keyClick(find, Qt::Key_Return);
            EXPECT_TRUE(dlg.isVisible()) << "Enter in the search never closes the dialog";
            // The search moves the table's current record, which is also the row the buttons act
            // on.
            EXPECT_EQ(dm->SpamLog.FieldByName(QStringLiteral("msg_subject")).AsString(),
                      QStringLiteral("Tanie zegarki"));
            for (const char *name : actions)
                EXPECT_TRUE(button(dlg, name)->isEnabled()) << name;
            // Blocks the sender of the current row: the black list goes from 0 to 1, and this
            // button goes off because the sender is now on it.
            button(dlg, "BitBtn6")->click();
            EXPECT_FALSE(button(dlg, "BitBtn6")->isEnabled());
            EXPECT_TRUE(button(dlg, "BitBtn7")->isEnabled());
            EXPECT_EQ(child<QLabel>(dlg, "BlackListLabel")->text(),
                      QStringLiteral("Liczba adresów na czarnej liscie: 1"));
            // Unblocking does more than undo the block: the black list drops from 1 to 0 and the
            // white list rises from 0 to 1.
            button(dlg, "BitBtn7")->click();
            EXPECT_EQ(child<QLabel>(dlg, "BlackListLabel")->text(),
                      QStringLiteral("Liczba adresów na czarnej liscie: 0"));
            EXPECT_EQ(child<QLabel>(dlg, "WhiteListLabel")->text(),
                      QStringLiteral("Liczba adresów na białej liscie: 1"));
            button(dlg, "BitBtn5")->click();
            for (const char *name : actions)
                EXPECT_FALSE(button(dlg, name)->isEnabled()) << name;
        },
        false);
    // Cancel brought the log and the lists back.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM spam_log")).toInt(), 2);
    // The white list held one address inside the dialog, so 0 here shows that Cancel dropped it.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM white_list")).toInt(), 0);
}

TEST(SpamFilterLeds, ColoursFollowTheScoreAndTheTrainingData)
{
    // Each pair sits on both sides of a limit: yellow begins at 30 and green at 50.
    EXPECT_EQ(TSpamPages::AntiSpamLedColor(29), QStringLiteral("red"));
    EXPECT_EQ(TSpamPages::AntiSpamLedColor(30), QStringLiteral("yellow"));
    EXPECT_EQ(TSpamPages::AntiSpamLedColor(49), QStringLiteral("yellow"));
    EXPECT_EQ(TSpamPages::AntiSpamLedColor(50), QStringLiteral("green"));
    const struct
    {
        // The colour depends on the score and on the amount of training data. A score of 99 is red
        // with 2499 of each kind, and 79 is red even with 6000 of each. In between, more data
        // makes do with a lower score: 95 is only yellow with 3000 spam, while 90 is green with
        // 6000 ham.
        int Score;
        qint64 Ham, Spam;
        const char *Colour;
    } cases[] = {
        {99, 2499, 2499, "red"}, {95, 0, 3000, "yellow"}, {85, 3000, 0, "red"},
        {90, 6000, 0, "green"},  {85, 0, 6000, "yellow"}, {79, 6000, 6000, "red"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TSpamPages::DeleteSpamLedColor(c.Score, c.Ham, c.Spam), QLatin1String(c.Colour))
            << c.Score << " " << c.Ham << " " << c.Spam;
}

// The scorer keeps its totals in the row whose word is null: the counters
// read that row as well as one written with an empty word.
TEST_F(SpamPagesTest, TrainingCountsReadTheScorersTotalsRow)
{
    dm->SpamBody.Open();
    // The two totals differ, so labels that swapped spam and ham would be noticed.
    dm->DocDB.Execute(QStringLiteral("INSERT INTO spam_body (word, spam, ham) VALUES (NULL, 4, 7)"));
    dm->SpamBody.Close();
    runOptions(
        15,
        [](TOptionsDlg &dlg) {
            EXPECT_EQ(child<QLabel>(dlg, "HamCount")->text(), QStringLiteral("7"));
            EXPECT_EQ(child<QLabel>(dlg, "SpamCount")->text(), QStringLiteral("4"));
        },
        false);
}

// The training counters read the tables; "Wyczyść" asks and empties both
// word tables, which Cancel brings back.
TEST_F(SpamPagesTest, TrainingDataCountsAndCleaning)
{
    dm->SpamBody.Open();
    dm->SpamSubject.Open();
    // The first row holds the totals. The counts of the word rows are not added to it: HamCount
    // has to read 12, not 12 + 1 + 30 = 43.
    dm->DocDB.Execute(QStringLiteral("INSERT INTO spam_body (word, spam, ham) VALUES ('', 3000, 12), "
                                     "('tanio', 40, 1), ('zebranie', 1, 30)"));
    dm->DocDB.Execute(QStringLiteral("INSERT INTO spam_subject (word, spam, ham) VALUES ('promocja', 9, 0)"));
    dm->SpamBody.Close();
    dm->SpamSubject.Close();
    form->Settings().DeleteSpam = true;
    // Together with 3000 spam messages this score gives a yellow LED, and once the data is gone
    // the same score gives a red one.
    form->Settings().DeleteSpamScore = 95;
    // Queued before the dialog opens, because the question comes up in the middle of the click on
    // the cleaning button.
    ui->pushAnswer(zv::ui::Button::Yes);
    runOptions(
        15,
        [](TOptionsDlg &dlg) {
            const auto text = [&dlg](const char *name) { return child<QLabel>(dlg, name)->text(); };
            // Counts the table's rows, the totals row included.
            EXPECT_EQ(text("SpamBodyCount"), QStringLiteral("3"));
            EXPECT_EQ(text("SpamSubjectCount"), QStringLiteral("1"));
            EXPECT_EQ(text("HamCount"), QStringLiteral("12"));
            EXPECT_EQ(text("SpamCount"), QStringLiteral("3000"));
            EXPECT_EQ(text("OptimizeSpamCount"), QStringLiteral("0"));
            // With a count of 0 there is nothing for this button to do.
            EXPECT_FALSE(button(dlg, "OptimizeSpamDataBtn")->isEnabled());
            EXPECT_EQ(child<QLabel>(dlg, "DeleteSpamLED")->property("ledColor").toString(),
                      QStringLiteral("yellow"));
            button(dlg, "CleanSpamDataBtn")->click();
            EXPECT_EQ(text("SpamBodyCount"), QStringLiteral("0"));
            EXPECT_EQ(text("SpamSubjectCount"), QStringLiteral("0"));
            EXPECT_EQ(child<QLabel>(dlg, "DeleteSpamLED")->property("ledColor").toString(),
                      QStringLiteral("red"));
        },
        false);
    QStringList asked;
    // Other kinds of record are passed over, so the comparison proves that exactly one question
    // was asked.
    for (const auto &r : ui->records())
        if (r.kind == zv::ui::ScriptedUserInterface::Kind::Question)
            asked << r.text;
    EXPECT_EQ(asked, QStringList{QStringLiteral("Czy chcesz usunąć dane treningowe filtru spamu?")});
    // The dialog showed 0 after cleaning, but all three rows are still stored because it was
    // closed with Cancel.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM spam_body")).toInt(), 3);
}

// Regions check all their entries; a region with some entries checked is
// bold but unchecked; a tree never shown keeps the stored choice.
TEST_F(SpamPagesTest, CountryTreeStoresCheckedCodes)
{
    QFile countries(dir.filePath(QStringLiteral("Countries.ini")));
    ASSERT_TRUE(countries.open(QIODevice::WriteOnly));
    // Sections become the regions, keys the country codes and values the names: "PL=Polska" is
    // shown as "Polska (PL)".
    countries.write("[Europa]\nPL=Polska\nDE=Niemcy\n[Azja]\nCN=Chiny\nJP=Japonia\n");
    countries.close();
    // Stored in lower case on purpose: it still has to tick Polska, and it comes back in the
    // file's spelling, "PL".
    form->Settings().BlockedCountries = {QStringLiteral("pl")};
    // The language tree is not shown in this test, so OK must leave this value untouched.
    form->Settings().BlockedLanguages = {QStringLiteral("KOI8-R")};
    runOptions(17, [&](TOptionsDlg &dlg) {
        auto *tree = child<QTreeWidget>(dlg, "BlockCountriesTree");
        // Set while node 17 is on show, because the country tree reads its file when node 18 is
        // first selected.
        spamPages(dlg).ProgramFolder = dir.path() + QLatin1Char('/');
        dlg.SelectNode(18); // built when first shown
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        // Regions keep the order of the file: Europa comes first although Azja sorts before it.
        QTreeWidgetItem *europe = tree->topLevelItem(0), *asia = tree->topLevelItem(1);
        EXPECT_EQ(europe->child(0)->text(0), QStringLiteral("Polska (PL)"));
        EXPECT_EQ(europe->child(0)->checkState(0), Qt::Checked);
        // One of Europa's two countries is ticked, so the region is bold but not checked.
        EXPECT_EQ(europe->checkState(0), Qt::Unchecked);
        EXPECT_TRUE(europe->font(0).bold());
        EXPECT_FALSE(asia->font(0).bold());
        asia->setCheckState(0, Qt::Checked);
        EXPECT_EQ(asia->child(1)->checkState(0), Qt::Checked);
        // Clearing one entry also clears the region's own tick, yet must leave the other entry,
        // CN, checked.
        asia->child(1)->setCheckState(0, Qt::Unchecked);
        EXPECT_EQ(asia->checkState(0), Qt::Unchecked);
        EXPECT_TRUE(asia->font(0).bold());
    });
    // PL was there from the start and CN is what remains of Azja without JP; the codes come in the
    // tree's order.
    EXPECT_EQ(form->Settings().BlockedCountries, (QStringList{QStringLiteral("PL"), QStringLiteral("CN")}));
    EXPECT_EQ(form->Settings().BlockedLanguages, QStringList{QStringLiteral("KOI8-R")});
}

} // namespace
