/*
 * Drives the settings dialog as a user would and checks what it leaves behind. A test opens
 * TOptionsDlg on a tree node, lets a callback read or change controls, presses OK or Cancel, and
 * compares the settings, the storage file, the environment structure or the signatures table. One
 * group builds the dialog directly over settings in a temporary folder; another reaches it from a
 * main window with an open identity, where a timer must be armed before the call because that call
 * returns only once the dialog has closed. Order matters throughout: a page and its controls exist
 * only after its node was selected, and OK writes back only pages that were shown.
 */
#include "infocentre/ui/channel_edit_dlg.h"
#include "infocentre/ui/infocentre_options_pages.h"
#include "infocentre/ui/infocentre_pages.h"
#include "mail/ui/insert_skype_dlg.h"
#include "mail/ui/mail_options_pages.h"
#include "mail/ui/signatures_page.h"
#include "mail/ui/spam_pages.h"
#include "shell/options/options_dlg.h"

#include "foundation/app_storage.h"
#include "foundation/autostart.h"
#include "foundation/identity_list.h"
#include "foundation/settings.h"
#include "foundation/zv_types.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "services/html/html_edit.h"
#include "shell/application.h"
#include "shell/main_form_services.h"
#include "shell/options/show_options.h"
#include "shell/tests/main_window_fixture.h"
#include "shell/tests/text_fit.h"
#include "testsupport/qt_wait.h"
#include "testsupport/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Settings kept in a file of a temporary folder, as the main window keeps them.
class OptionsDlgTest : public testing::Test
{
protected:
    // gtest makes a new fixture object for each test, so the folder is new and Load finds nothing
    // stored by an earlier test. Storage has to be set before Load, which reads through it.
    void SetUp() override
    {
        storage = std::make_unique<TZvAppStorage>(dir.filePath(QStringLiteral("settings.ini")));
        settings.Storage = storage.get();
        settings.Load();
        // Two visible sections are just enough for the test that swaps them and hides the one that
        // ends up first.
        env.Sections = {{QStringLiteral("Poczta"), true, 0}, {QStringLiteral("Kalendarz"), true, 1}};
        env.TimeServers = {QStringLiteral("pool.ntp.org")};
        // The news channel entry is given a folder under the test's own temporary one, with its
        // final separator, where the main window fixture calls it without an argument.
        sectionPages = {SignatureOptionsPages(), SpamOptionsPages(),
                        NewsChannelOptionsPages(dir.filePath(QStringLiteral("FavIcons")) + QLatin1Char('/')),
                        WeatherOptionsPages()};
    }
    // The settings as they are stored now.
    QByteArray stored()
    {
        // This is more than a read: it first puts the current settings into the storage and then
        // has them written to the file. A value that changed only in memory therefore shows up in
        // the returned bytes too.
        settings.Save();
        EXPECT_TRUE(storage->Flush());
        QFile file(storage->FileName());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Opens the dialog on a node, lets `change` work on it and closes it
    // with OK or Cancel.
    void runDialog(int node, const std::function<void(TOptionsDlg &)> &change, bool ok = true)
    {
        // The dialog is shown with show() and not exec(), so `change` runs inline and the click is
        // handled before mouseClick returns. The check for visibility then proves that the button
        // really closed it. The dialog dies on return, so a callback must copy out whatever the
        // test wants to compare later.
        TOptionsDlg dlg(settings, env, sectionPages);
        dlg.SelectNode(node);
        dlg.show();
        change(dlg);
        QTest::mouseClick(ok ? dlg.OKBtn : dlg.CancelBtn, Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
    }

    zv::test::ScriptedUi ui;
    // Members are destroyed in reverse order of declaration: the settings go before the storage
    // they point to, and the storage before the folder that holds its file. Keep that order when
    // adding or moving members.
    QTemporaryDir dir;
    std::unique_ptr<TZvAppStorage> storage;
    TZvSettings settings;
    // Handed to the dialog and read back after OK: results such as Sections, Associate and
    // TimeServersChanged come back here and not in the settings.
    TOptionsEnvironment env;
    QList<TZvOptionsPagesEntry> sectionPages;
};

// A section's page of the dialog, once it was shown.
template <typename TPage> TPage &shownPage(TOptionsDlg &dlg)
{
    // dynamic_cast goes by the C++ type, so a page is found even if its class has no meta object
    // of its own; findChildren<TPage *> would need one to tell it from its base class.
    for (QObject *child : dlg.findChildren<QObject *>())
        if (auto *page = dynamic_cast<TPage *>(child))
            return *page;
    // The function returns a reference and so has no null to give back. The exception ends the
    // test, and gtest reports it as a failure.
    throw std::logic_error("the page was not built");
}

// Shows every page once, so that every page is built, and goes back to the
// first.
void visitEveryPage(TOptionsDlg &dlg)
{
    // Counting down makes node 0 the last one selected, so no extra step is needed to return to
    // it.
    for (int node = TOptionsDlg::NodeCount - 1; node >= 0; --node)
        dlg.SelectNode(node);
}

// Controls that act rather than store, or that the dialog keeps apart.
bool storesNothing(const QWidget *w)
{
    // Controls are matched by object name. A new control that stores nothing has to be added here,
    // or the round trip test will expect it to keep its value; one that does store should stay
    // out, or that test passes over it.
    static const QStringList actions = {"cbSetDefaultClient", "cbAssociateMSG", "cbAssociateEML",
                                        "cbAssociateVCF", "SMSTypeList", "nrDeviceBox",
                                        "rbBlockUnknownImages", "rbBlockAllImages", "cbBlockExtImages",
                                        "SectionList", "WhiteListEdit", "BlackListEdit", "SpamLogFind",
                                        // The signature editor's name field and formatting tools.
                                        "SignatureName", "FontNameList", "FontSizeList", "TextColorList",
                                        // The weather page's country only filters its stations.
                                        "WeatherCountryCombo"};
    // The sound files are chosen with their browse buttons only.
    const auto *line = qobject_cast<const QLineEdit *>(w);
    // Names beginning with "qt_" belong to children Qt makes inside its own widgets, such as the
    // line edit in a spin box. Their owner already reports the value.
    return actions.contains(w->objectName()) || w->objectName().startsWith(QLatin1String("qt_")) ||
           (line && line->isReadOnly());
}

// Every storing control of the pages, with its value as text.
QMap<QString, QString> controlValues(TOptionsDlg &dlg)
{
    // Keyed by object name, so names must be unique across all pages: a second control with the
    // same name would replace the first one's entry and hide it from the comparison.
    QMap<QString, QString> values;
    // This finds only the controls of pages that are already built; callers run visitEveryPage
    // first.
    for (QWidget *w : dlg.Notebook->findChildren<QWidget *>()) {
        if (storesNothing(w) || w->objectName().isEmpty())
            continue;
        // The first cast that fits decides how the value is read. A push button that is not
        // checkable fails the first test and falls through to the last branch, as labels and
        // containers do, and stays out of the map. Line edits inside combo boxes, spin boxes and
        // key sequence boxes are left out by their parent, because the outer control was read
        // already.
        QString value;
        if (auto *b = qobject_cast<QAbstractButton *>(w); b && b->isCheckable())
            value = b->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        else if (auto *spin = qobject_cast<QSpinBox *>(w))
            value = QString::number(spin->value());
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            value = combo->currentText();
        else if (auto *time = qobject_cast<QTimeEdit *>(w))
            value = time->time().toString(QStringLiteral("HH:mm"));
        else if (auto *keys = qobject_cast<QKeySequenceEdit *>(w))
            value = keys->keySequence().toString();
        else if (auto *line = qobject_cast<QLineEdit *>(w); line && !qobject_cast<QComboBox *>(w->parent()) &&
                                                            !qobject_cast<QAbstractSpinBox *>(w->parent()) &&
                                                            !qobject_cast<QKeySequenceEdit *>(w->parent()))
            value = line->text();
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
            value = memo->toPlainText();
        else
            continue;
        values.insert(w->objectName(), value);
    }
    return values;
}

// Gives every storing control another value, as a user would.
void changeEveryControl(TOptionsDlg &dlg)
{
    // Radio buttons are only noted during the walk, by their parent. Changing them at once would
    // have each button undo the choice made by the one before it; the set holds each parent once,
    // so each group moves on by exactly one button.
    QSet<QObject *> radioGroups;
    for (QWidget *w : dlg.Notebook->findChildren<QWidget *>()) {
        if (storesNothing(w) || w->objectName().isEmpty())
            continue;
        if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            radioGroups.insert(radio->parent());
        } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
            // setChecked works on a disabled control as well, where a click would do nothing.
            // Boxes that another setting has switched off are therefore changed too.
            box->setChecked(!box->isChecked());
        } else if (auto *spin = qobject_cast<QSpinBox *>(w)) {
            // A spin box at its maximum goes to its minimum and any other goes to its maximum, so
            // the value changes whenever the range holds more than one number.
            spin->setValue(spin->value() == spin->maximum() ? spin->minimum() : spin->maximum());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // An editable box gets free text. A font box is editable too, but it must hold a font,
            // so it moves to the next entry like a fixed list: with 3 entries, index 2 becomes (2
            // + 1) % 3 = 0, and an index of -1 becomes 0.
            if (combo->isEditable() && !qobject_cast<QFontComboBox *>(combo))
                combo->setCurrentText(QStringLiteral("czas.example.org"));
            else if (combo->count() > 1 || qobject_cast<QFontComboBox *>(combo))
                combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
        } else if (auto *time = qobject_cast<QTimeEdit *>(w)) {
            // Every time moves by the same two hours, so working hours of 8:00 to 17:00 become
            // 6:00 to 15:00 and stay far enough apart for neither edit to push the other. Before
            // 2:00 the time wraps round midnight, so 1:00 becomes 23:00.
            time->setTime(time->time().addSecs(-2 * 3600));
        } else if (auto *keys = qobject_cast<QKeySequenceEdit *>(w)) {
            keys->setKeySequence(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
        } else if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
            // The text has no line break at its end, because the address is stored as a list of
            // lines and a final break is not kept, as the case TheAddressKeepsItsLines shows.
            memo->setPlainText(QStringLiteral("ul. Długa 5\n00-001 Warszawa"));
        } else if (auto *line = qobject_cast<QLineEdit *>(w);
                   line && w->parent() && w->parent()->parent() && !qobject_cast<QComboBox *>(w->parent()) &&
                   !qobject_cast<QAbstractSpinBox *>(w->parent()) &&
                   !qobject_cast<QKeySequenceEdit *>(w->parent())) {
            // Both texts already have their stored form: the notification number keeps its digits
            // alone, and a folder gets a final separator. A value that is altered on storing would
            // not compare equal when the dialog shows it again.
            line->setText(line->objectName() == QLatin1String("UserCellPhoneEdit")
                              ? QStringLiteral("48600700800")
                              : QStringLiteral("wartość/"));
        }
    }
    // The next button of each radio group.
    for (QObject *group : radioGroups) {
        // The list cannot be empty, so the modulo below never divides by zero: a parent enters the
        // set only through a radio button that stores something, and that button is found here
        // again.
        QList<QRadioButton *> radios;
        for (QObject *o : group->findChildren<QRadioButton *>())
            if (!storesNothing(static_cast<QWidget *>(o)))
                radios << static_cast<QRadioButton *>(o);
        // With no button checked this stays at -1, and (-1 + 1) % size picks the first. With the
        // last of three checked, (2 + 1) % 3 wraps round to the first.
        int checked = -1;
        for (int i = 0; i < radios.size(); ++i)
            if (radios[i]->isChecked())
                checked = i;
        radios[(checked + 1) % radios.size()]->setChecked(true);
    }
}

// The first run is cancelled but supplies the expected values for the second. That works because
// changeEveryControl always makes the same change from the same start, and Cancel must have left
// that start as it was. The second run makes the changes again and keeps them with OK.
TEST_F(OptionsDlgTest, EveryControlKeepsItsValueThroughOkAndCancelKeepsNone)
{
    const QByteArray before = stored();
    QMap<QString, QString> changed;
    runDialog(
        0,
        [&](TOptionsDlg &dlg) {
            visitEveryPage(dlg);
            const QMap<QString, QString> loaded = controlValues(dlg);
            changeEveryControl(dlg);
            // The values are read back from the controls and not assumed, since one control may
            // adjust another while they are being changed.
            changed = controlValues(dlg);
            // Radio buttons change one a group.
            for (auto it = changed.cbegin(); it != changed.cend(); ++it)
                if (!dlg.findChild<QRadioButton *>(it.key())) {
                    EXPECT_NE(it.value(), loaded.value(it.key())) << "not changed: " << qPrintable(it.key());
                }
        },
        false);
    // stored() saves the settings again before it reads the file, so a value that slipped into the
    // settings in memory in spite of Cancel makes this comparison fail as well.
    EXPECT_EQ(stored(), before);

    runDialog(0, [&](TOptionsDlg &dlg) {
        visitEveryPage(dlg);
        changeEveryControl(dlg);
    });
    ASSERT_TRUE(storage->Flush());
    settings.Save();
    ASSERT_TRUE(storage->Flush());
    // A second settings object loads everything through the storage. A control passes only if its
    // value survived being stored and loaded, not because the first object still holds it.
    TZvSettings reloaded;
    reloaded.Storage = storage.get();
    reloaded.Load();
    TOptionsDlg again(reloaded, env, sectionPages);
    again.show();
    visitEveryPage(again);
    const QMap<QString, QString> shown = controlValues(again);
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        EXPECT_EQ(shown.value(it.key()), it.value()) << qPrintable(it.key());
    // Both loops above pass when there is nothing in the map. This bound makes the test fail if
    // the pages were not built or the search for controls stopped finding them.
    EXPECT_GT(changed.size(), 100);
}

// A stored value, what the user does on the open dialog (checking what it
// shows first), and what OK stores.
struct TPageCase
{
    // Becomes the last part of the gtest name, so it must be unique among the cases and hold only
    // letters, digits or underscores.
    const char *Name;
    // Sets the starting values directly on the settings object before the dialog is made; nothing
    // goes through the storage file in these cases.
    std::function<void(TZvSettings &)> Stored;
    std::function<void(TOptionsDlg &)> Change;
    std::function<void(const TZvSettings &)> Check;
};

// WithParamInterface is added beside the fixture, which derives from plain testing::Test. The same
// fixture can thus serve the TEST_F tests as well.
class OptionsPageCases : public OptionsDlgTest, public testing::WithParamInterface<TPageCase>
{
};

TEST_P(OptionsPageCases, ShowsChangesAndStores)
{
    const TPageCase &c = GetParam();
    c.Stored(settings);
    runDialog(0, [&c](TOptionsDlg &d) {
        // Builds every page, so the control pointers a case uses are set. It also means that OK
        // writes all pages back, which gives the cases about a kept value their point: the page
        // was shown and written, and the number still did not change.
        visitEveryPage(d);
        c.Change(d);
    });
    c.Check(settings);
}

// For cases in which showing the value and storing it again is all that should alter it.
const auto nothing = [](TOptionsDlg &) {};

// A folder that exists, with a program in it, for the phone's command line.
QString phoneFolder()
{
    // Static, so each call returns the same path: the callback that types the command line and the
    // check that compares it must agree. The folder lasts until the test program ends.
    static QTemporaryDir folder;
    // The file is empty and gets no execute permission; the cases that use it need it only to
    // exist.
    QFile program(folder.filePath(QStringLiteral("dialer")));
    EXPECT_TRUE(program.open(QIODevice::WriteOnly));
    return folder.path() + QLatin1Char('/');
}

// The generator at the end names each instance after its case, so a single one can be picked with
// a gtest filter. Each entry runs as its own test with a new fixture, and no case sees the
// settings of another.
INSTANTIATE_TEST_SUITE_P(
    Pages, OptionsPageCases,
    testing::Values(
        TPageCase{"AnEmptyBackupFolderStaysEmpty",
                  [](TZvSettings &s) { s.BackupFolder = QStringLiteral("/x/"); },
                  [](TOptionsDlg &d) { d.BackupFolderEdit->clear(); },
                  [](const TZvSettings &s) { EXPECT_EQ(s.BackupFolder, QString()); }},
        TPageCase{"ABackupFolderGetsItsSeparator", [](TZvSettings &) {},
                  [](TOptionsDlg &d) { d.BackupFolderEdit->setText(QStringLiteral("/kopie")); },
                  [](const TZvSettings &s) { EXPECT_EQ(s.BackupFolder, QStringLiteral("/kopie/")); }},
        TPageCase{"BackupAfterDaysShowsNoneAndStoresNone", [](TZvSettings &s) { s.BackupType = btAfterDays; },
                  [](TOptionsDlg &d) {
                      // A stored btAfterDays is shown as the first entry. Choosing the third entry
                      // brings up the time field, and going back to the first makes OK store
                      // btNone, so the old value does not return.
                      EXPECT_EQ(d.BackupTypeEdit->currentText(), QStringLiteral("Brak"));
                      // isHidden asks about the control's own flag. isVisible would also be false
                      // whenever the control's page is not in front, and would prove nothing here.
                      EXPECT_TRUE(d.BackupTimeEdit->isHidden());
                      d.BackupTypeEdit->setCurrentIndex(2);
                      EXPECT_FALSE(d.BackupTimeEdit->isHidden());
                      d.BackupTypeEdit->setCurrentIndex(0);
                  },
                  [](const TZvSettings &s) { EXPECT_EQ(s.BackupType, btNone); }},
        TPageCase{"APlainTextSizeOffTheListShowsNoneAndIsKept",
                  [](TZvSettings &s) { s.PlainTextFontSize = 11; },
                  [](TOptionsDlg &d) { EXPECT_EQ(d.PlainTextFontSizeList->currentIndex(), -1); },
                  [](const TZvSettings &s) { EXPECT_EQ(s.PlainTextFontSize, 11); }},
        TPageCase{"AnHtmlSizeIsThePositionPlusOne", [](TZvSettings &s) { s.MsgViewFontSize = 3; },
                  [](TOptionsDlg &d) {
                      // The stored number is the list position plus one: 3 is position 2, shown as
                      // "12", and choosing "36", at position 6, stores 7.
                      EXPECT_EQ(d.MsgViewFontSizeList->currentText(), QStringLiteral("12"));
                      d.MsgViewFontSizeList->setCurrentText(QStringLiteral("36"));
                  },
                  [](const TZvSettings &s) { EXPECT_EQ(s.MsgViewFontSize, 7); }},
        TPageCase{"AQuoteCharOutsideTheThreeBecomesLess", [](TZvSettings &s) { s.QuoteChar = 'A'; },
                  [](TOptionsDlg &d) { EXPECT_EQ(d.QuoteCharEdit->currentText(), QStringLiteral("<")); },
                  [](const TZvSettings &s) { EXPECT_EQ(s.QuoteChar, int('<')); }},
        TPageCase{"ImagesBlockedEverywhereAndThenNowhere", [](TZvSettings &s) { s.BlockExtImages = 2; },
                  [](TOptionsDlg &d) {
                      // One number stands for a check box and two radio buttons: 0 is the box
                      // cleared, 1 the box with unknown senders, 2 the box with all images.
                      // Clearing the box must give 0 whichever radio button was chosen.
                      EXPECT_TRUE(d.cbBlockExtImages->isChecked());
                      EXPECT_TRUE(d.rbBlockAllImages->isChecked());
                      d.cbBlockExtImages->click();
                  },
                  [](const TZvSettings &s) { EXPECT_EQ(s.BlockExtImages, 0); }},
        TPageCase{"CheckingTheImageBoxChoosesUnknownSenders", [](TZvSettings &s) { s.BlockExtImages = 0; },
                  [](TOptionsDlg &d) { d.cbBlockExtImages->click(); },
                  [](const TZvSettings &s) { EXPECT_EQ(s.BlockExtImages, 1); }},
        TPageCase{"ALayoutAboveThreeChecksNoneAndIsKept", [](TZvSettings &s) { s.MailLayout = 7; },
                  [](TOptionsDlg &d) {
                      // No button stands for layout 7. OK has to take "none checked" as "leave the
                      // number alone", or merely visiting the page would replace the stored
                      // layout.
                      for (QAbstractButton *b : d.Mail->findChildren<QRadioButton *>())
                          EXPECT_FALSE(b->isChecked()) << qPrintable(b->objectName());
                  },
                  [](const TZvSettings &s) { EXPECT_EQ(s.MailLayout, 7); }},
        TPageCase{"UncheckedWeekendDaysAreTheDaysOff", [](TZvSettings &s) { s.CalOffDays = {dowMonday}; },
                  [](TOptionsDlg &d) {
                      // The boxes mark working days and the setting holds the days off, so the two
                      // are inverse. Starting with Monday alone off, the three clicks check Monday
                      // and clear Saturday and Sunday, which leaves exactly those two in the set.
                      EXPECT_FALSE(d.cbMonday->isChecked());
                      d.cbMonday->click();
                      d.cbSaturday->click();
                      d.cbSunday->click();
                  },
                  [](const TZvSettings &s) {
                      EXPECT_EQ(s.CalOffDays, (TZvDaysOfWeek{dowSaturday, dowSunday}));
                  }},
        TPageCase{"ALateBeginPushesTheEnd",
                  [](TZvSettings &s) {
                      // The page keeps at least an hour between begin and end. Moving the begin to
                      // 16:30 leaves only half an hour before 17:00, so the end is pushed to
                      // 17:30.
                      s.CalBeginWork = QTime(8, 0);
                      s.CalEndWork = QTime(17, 0);
                  },
                  [](TOptionsDlg &d) { d.CalBeginWorkEdit->setTime(QTime(16, 30)); },
                  [](const TZvSettings &s) { EXPECT_EQ(s.CalEndWork, QTime(17, 30)); }},
        TPageCase{"AnEarlyEndPullsTheBegin",
                  [](TZvSettings &s) {
                      // The same hour is kept in the other direction: an end of 7:30 lies before
                      // the begin at 8:00, so the begin is pulled back to 6:30.
                      s.CalBeginWork = QTime(8, 0);
                      s.CalEndWork = QTime(17, 0);
                  },
                  [](TOptionsDlg &d) { d.CalEndWorkEdit->setTime(QTime(7, 30)); },
                  [](const TZvSettings &s) { EXPECT_EQ(s.CalBeginWork, QTime(6, 30)); }},
        TPageCase{"TheNotificationNumberKeepsItsDigits",
                  [](TZvSettings &s) { s.UserCellPhone = QStringLiteral("+48 600 700"); }, nothing,
                  [](const TZvSettings &s) { EXPECT_EQ(s.UserCellPhone, QStringLiteral("48600700")); }},
        TPageCase{"ACommandLineInAFolderSplitsAfterTheProgram", [](TZvSettings &) {},
                  [](TOptionsDlg &d) {
                      // The text is split after the program that exists in the folder, and the two
                      // spaces before "%phone" belong to neither part: the parameters are stored
                      // without them.
                      d.cbPhoneApplication->click();
                      d.PhoneApplicationEdit->setText(phoneFolder() + QStringLiteral("dialer  %phone"));
                  },
                  [](const TZvSettings &s) {
                      EXPECT_EQ(s.PhoneType, 3);
                      EXPECT_EQ(s.PhoneApplication, phoneFolder() + QStringLiteral("dialer"));
                      EXPECT_EQ(s.PhoneAppParams, QStringLiteral("%phone"));
                  }},
        TPageCase{"ACommandLineInAFolderWithoutTheProgramIsEmptied", [](TZvSettings &) {},
                  [](TOptionsDlg &d) {
                      // No file "brak" exists in that folder, so there is no place to split, and
                      // both the program and its parameters are stored empty.
                      d.PhoneApplicationEdit->setText(phoneFolder() + QStringLiteral("brak %phone"));
                  },
                  [](const TZvSettings &s) {
                      EXPECT_EQ(s.PhoneApplication, QString());
                      EXPECT_EQ(s.PhoneAppParams, QString());
                  }},
        TPageCase{"ACommandLineWithoutAFolderIsTheProgram", [](TZvSettings &) {},
                  [](TOptionsDlg &d) { d.PhoneApplicationEdit->setText(QStringLiteral("dialer %phone")); },
                  [](const TZvSettings &s) {
                      // Without a folder nothing is split off: the whole text, space and "%phone"
                      // included, is stored as the program, and the parameters stay empty.
                      EXPECT_EQ(s.PhoneApplication, QStringLiteral("dialer %phone"));
                      EXPECT_EQ(s.PhoneAppParams, QString());
                  }},
        TPageCase{"OnlyTheOtherProgramEnablesTheCommandLine", [](TZvSettings &s) { s.PhoneType = 3; },
                  [](TOptionsDlg &d) {
                      EXPECT_TRUE(d.PhoneApplicationEdit->isEnabled());
                      d.cbPhoneMobile->click();
                      EXPECT_FALSE(d.PhoneApplicationEdit->isEnabled());
                      EXPECT_FALSE(d.BrowsePhoneAppBtn->isEnabled());
                  },
                  [](const TZvSettings &s) { EXPECT_EQ(s.PhoneType, 4); }},
        TPageCase{"TheProxyPasswordIsMasked",
                  [](TZvSettings &s) { s.Proxy.Password = QStringLiteral("tajne"); },
                  [](TOptionsDlg &d) {
                      EXPECT_EQ(d.ProxyPassword->echoMode(), QLineEdit::Password);
                      EXPECT_EQ(d.ProxyPassword->text(), QStringLiteral("tajne"));
                  },
                  [](const TZvSettings &s) { EXPECT_EQ(s.Proxy.Password, QStringLiteral("tajne")); }},
        TPageCase{"AJobsFrequencyFollowsItsBox", [](TZvSettings &s) { s.CheckAlarm = false; },
                  [](TOptionsDlg &d) {
                      EXPECT_FALSE(d.CheckAlarmFreqEdit->isEnabled());
                      EXPECT_FALSE(d.CheckAlarmFreqUnitList->isEnabled());
                      d.cbCheckAlarm->click();
                      EXPECT_TRUE(d.CheckAlarmFreqEdit->isEnabled());
                  },
                  [](const TZvSettings &s) { EXPECT_TRUE(s.CheckAlarm); }},
        TPageCase{"AHotKeyIsStoredAsItsCode", [](TZvSettings &) {},
                  [](TOptionsDlg &d) {
                      // The stored code is the letter's character code with one bit for each of
                      // the two modifiers: 0x53 | 0x4000 | 0x8000 gives 0xC053.
                      d.OpenSafeHotKey->setKeySequence(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
                  },
                  [](const TZvSettings &s) { EXPECT_EQ(s.OpenSafeHK, 'S' | 0x4000 | 0x8000); }},
        TPageCase{"TheAddressKeepsItsLines", [](TZvSettings &) {},
                  [](TOptionsDlg &d) {
                      // The break at the end must not add an empty third line to the stored list.
                      d.UserAddressMemo->setPlainText(QStringLiteral("ul. Długa 5\n00-001 Warszawa\n"));
                  },
                  [](const TZvSettings &s) {
                      EXPECT_EQ(s.UserAddress, (QStringList{QStringLiteral("ul. Długa 5"),
                                                            QStringLiteral("00-001 Warszawa")}));
                  }}),
    [](const testing::TestParamInfo<TPageCase> &p) { return std::string(p.param.Name); });

TEST_F(OptionsDlgTest, NodesShowTheirPagesWithTheirHelp)
{
    TOptionsDlg dlg(settings, env, sectionPages);
    const struct
    {
        int Node;
        const char *Page;
        int Help;
    } cases[] = {{0, "General", 67},
                 {14, "MailSecurity", 116},
                 {21, "SpamLog", 145},
                 {22, "Calendar", 120},
                 {27, "Sounds", 119}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Node);
        dlg.SelectNode(c.Node);
        EXPECT_EQ(dlg.CurrentPageName(), QLatin1String(c.Page));
        EXPECT_EQ(dlg.HelpContext(), c.Help);
    }
    dlg.SelectNode(6);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Ustawienia - Pogoda"));
    // A caption's mnemonic reaches its control instead of showing as "&".
    visitEveryPage(dlg);
    for (QLabel *label : dlg.Notebook->findChildren<QLabel *>())
        if (label->text().contains(QLatin1Char('&'))) {
            EXPECT_NE(label->buddy(), nullptr) << qPrintable(label->text());
        }
}

// The dialog's own pages are made the first time they come to the front, as
// the sections' pages are: opened, the dialog holds the page in front alone.
// The window keeps its place and size as pages are first shown; every page
// fits it, and Tab goes from the tree through the page in front to "OK".
TEST_F(OptionsDlgTest, PagesAreBuiltWhenFirstShownFitTheDialogAndTakeTheirTurnInTheTabOrder)
{
    TOptionsDlg dlg(settings, env, sectionPages);
    dlg.SelectNode(8);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // The dialog's pointers to a page's controls stay null until that page is built. Opened on
    // node 8, it has rbNormalLayout but nothing from the other pages; code that uses such a
    // pointer must select the page first.
    EXPECT_NE(dlg.rbNormalLayout, nullptr);
    EXPECT_EQ(dlg.cbRunOnSystemStart, nullptr);
    EXPECT_EQ(dlg.MsgViewFontNameEdit, nullptr);
    // The page widgets themselves exist from the start, but are still empty.
    for (QWidget *page : {dlg.General, dlg.System, dlg.MsgPreview, dlg.MsgEdit, dlg.ZarvoAgent})
        EXPECT_TRUE(page->findChildren<QWidget *>().isEmpty()) << qPrintable(page->objectName());

    const QRect geometry = dlg.geometry();
    const auto nextInTabOrder = [&dlg](QWidget *from) {
        // Follows Qt's focus chain, which is a ring, and skips what Tab would skip: widgets that
        // take no Tab focus, are hidden or disabled, or pass their focus on to a proxy. After a
        // full round without a match the starting widget is returned, so the search always ends.
        for (QWidget *w = from->nextInFocusChain(); w != from; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&dlg) && w->isEnabled() &&
                !w->focusProxy())
                return w;
        return from;
    };
    // A page of the dialog's own, then one a section brings.
    for (const int node : {22, 16}) {
        SCOPED_TRACE(node);
        dlg.SelectNode(node);
        QWidget *page = dlg.Notebook->currentWidget();
        // A section's page shows its controls in the next pass of the event loop.
        ZV_TRY_VERIFY(page->isAncestorOf(nextInTabOrder(dlg.SettingsTree)));
        QWidget *w = nextInTabOrder(dlg.SettingsTree);
        // Steps on until the focus has left the page; the first stop outside it must be OK.
        // Another page's control, or the tree again, would mean that the page was put into the
        // chain at the wrong place.
        while (page->isAncestorOf(w))
            w = nextInTabOrder(w);
        EXPECT_EQ(w, dlg.OKBtn) << qPrintable(w->objectName());
    }
    for (int node = 0; node < TOptionsDlg::NodeCount; ++node) {
        dlg.SelectNode(node);
        QWidget *page = dlg.Notebook->currentWidget();
        ZV_TRY_VERIFY(page->isVisible());
        // The layout's minimum size is the least room in which its controls fit. If it exceeds the
        // notebook, the page is cut off or the window has to grow, and the geometry check below
        // catches the second case.
        const QSize needed = page->layout()->minimumSize();
        EXPECT_LE(needed.width(), dlg.Notebook->width()) << qPrintable(page->objectName());
        EXPECT_LE(needed.height(), dlg.Notebook->height()) << qPrintable(page->objectName());
        EXPECT_EQ(dlg.geometry(), geometry) << qPrintable(page->objectName());
    }
}

// The signature editor is made when its page first shows, in a dialog already
// on screen: the dialog keeps its native window, and with it its place, size
// and focus.
TEST_F(OptionsDlgTest, ThePageWithTheHtmlEditorKeepsTheDialogsWindow)
{
    TOptionsDlg dlg(settings, env, sectionPages);
    dlg.SelectNode(10);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Qt can replace the native window of a dialog when a child that needs another kind of surface
    // is added to it. A changed window id shows that, even where the geometry happens to stay the
    // same.
    const WId window = dlg.winId();
    const QRect geometry = dlg.geometry();
    dlg.SelectNode(11);
    TSignaturesPage &page = shownPage<TSignaturesPage>(dlg);
    ASSERT_NE(page.SignatureEdit, nullptr);
    ASSERT_TRUE(page.SignatureEdit->WaitForLoad());
    ZV_TRY_VERIFY(page.SignatureEdit->isVisible());
    EXPECT_EQ(dlg.winId(), window);
    EXPECT_EQ(dlg.geometry(), geometry);
}

// Pages are built and read when they first show; OK writes back only the
// pages that were shown, so values no control of a page can show survive
// while the page stays closed.
TEST_F(OptionsDlgTest, OkSavesOnlyThePagesShownTheOthersKeepTheirStoredValues)
{
    // These values change if their page is read and written back: the size list has no entry for
    // 9, and the channel is in no catalogue. They survive only if OK leaves the unshown pages
    // alone.
    settings.MsgViewFontSize = 9;
    settings.InfoDescrSize = 12;
    settings.SignAllMsg = true;
    settings.InfoCenters = {QStringLiteral("Gone=https://gone.example.pl/rss")};
    runDialog(0, [](TOptionsDlg &d) {
        // Counts the sections' pages that exist at the moment. The casts are joined by ||, so an
        // object adds at most one, and the count must go from 0 to 1 when node 11 is selected.
        const auto built = [&d] {
            int pages = 0;
            for (QObject *o : d.findChildren<QObject *>())
                pages += dynamic_cast<TSignaturesPage *>(o) || dynamic_cast<TSpamPages *>(o) ||
                         dynamic_cast<TNewsChannelsPage *>(o) || dynamic_cast<TWeatherPage *>(o);
            return pages;
        };
        EXPECT_EQ(built(), 0);
        d.BackupFolderEdit->setText(QStringLiteral("/kopie"));
        d.SelectNode(11);
        EXPECT_EQ(built(), 1);
        shownPage<TSignaturesPage>(d).cbSignAllMsg->setChecked(false);
        d.SelectNode(0);
    });
    EXPECT_EQ(settings.BackupFolder, QStringLiteral("/kopie/"));
    EXPECT_FALSE(settings.SignAllMsg);
    EXPECT_EQ(settings.MsgViewFontSize, 9);
    EXPECT_EQ(settings.InfoDescrSize, 12);
    EXPECT_EQ(settings.InfoCenters, QStringList{QStringLiteral("Gone=https://gone.example.pl/rss")});
    // Shown, the page writes what it shows.
    runDialog(9, [](TOptionsDlg &d) { EXPECT_EQ(d.MsgViewFontSizeList->currentIndex(), -1); });
    // Unlike the plain text size, which is kept when it is off its list, this size is replaced
    // once its page was shown.
    EXPECT_NE(settings.MsgViewFontSize, 9);
}

TEST_F(OptionsDlgTest, OpenedForTheSafeAllFiveHotKeysAreOffered)
{
    settings.AutoTypeUser = true;
    for (const int node : {0, 2}) {
        SCOPED_TRACE(node);
        // A new dialog for each round, closed without OK, so the five boxes checked in one round
        // cannot reach the settings of the next.
        TOptionsDlg dlg(settings, env, sectionPages);
        dlg.SelectNode(node);
        dlg.show();
        dlg.SelectNode(2); // shown later, the page offers the stored choice
        // The node chosen before the dialog is shown decides. Opened on node 2 all five boxes come
        // up checked; opened on node 0 and moved to node 2 later, only the stored AutoTypeUser is.
        const int expected = node == 2 ? 5 : 1;
        int checked = 0;
        for (QAbstractButton *b : {static_cast<QAbstractButton *>(dlg.cbAutoTypeGlobal),
                                   static_cast<QAbstractButton *>(dlg.cbAutoTypeSelected),
                                   static_cast<QAbstractButton *>(dlg.cbAutoTypeUser),
                                   static_cast<QAbstractButton *>(dlg.cbAutoTypePassword),
                                   static_cast<QAbstractButton *>(dlg.cbOpenSafe)})
            checked += b->isChecked();
        EXPECT_EQ(checked, expected);
    }
}

TEST_F(OptionsDlgTest, AssociationsCanBeAddedButNotRemovedAndSectionsMove)
{
    // The flags stand for MSG, EML and VCF in that order. They say what the desktop has now, while
    // Associate, read after OK, holds only what the user newly asked for. MSG is therefore checked
    // in the dialog but false in the result.
    env.Associated = {true, false, false};
    runDialog(4, [](TOptionsDlg &d) {
        d.SelectNode(2);
        EXPECT_TRUE(d.cbAssociateMSG->isChecked());
        EXPECT_FALSE(d.cbAssociateMSG->isEnabled());
        d.cbAssociateVCF->click();
        d.SelectNode(4);
        EXPECT_FALSE(d.SectionUpBtn->isEnabled());
        d.SectionList->setCurrentRow(0);
        EXPECT_FALSE(d.SectionUpBtn->isEnabled());
        // Moves "Poczta" from row 0 to row 1, so the item cleared on the next line is "Kalendarz",
        // now first.
        d.SectionDownBtn->click();
        d.SectionList->item(0)->setCheckState(Qt::Unchecked);
    });
    EXPECT_EQ(env.Associate, (std::array<bool, 3>{false, false, true}));
    ASSERT_EQ(env.Sections.size(), 2);
    EXPECT_EQ(env.Sections[0].Caption, QStringLiteral("Kalendarz"));
    EXPECT_FALSE(env.Sections[0].Visible);
    EXPECT_TRUE(env.Sections[1].Visible);
}

// The desktop's answers (a helper program each, seconds together on a busy
// machine) are asked when the "System" page first shows, not while the
// dialog opens; a dialog that never showed the page changes nothing there.
TEST_F(OptionsDlgTest, TheDesktopIsAskedOnlyWhenTheSystemPageShows)
{
    int asked = 0;
    // Stands in for the real reader and keeps its contract: fill in the environment first, then
    // call done so that the page can show the answers. Here both happen before the call returns.
    env.ReadDesktopState = [&asked](TOptionsEnvironment &e, QObject *, std::function<void()> done) {
        ++asked;
        e.Associated = {true, false, false};
        done();
    };
    runDialog(0, [&asked](TOptionsDlg &d) {
        EXPECT_EQ(asked, 0);
        d.SelectNode(2);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(d.cbAssociateMSG->isChecked());
        EXPECT_FALSE(d.cbAssociateMSG->isEnabled());
        d.SelectNode(0);
        d.SelectNode(2);
        EXPECT_EQ(asked, 1);
    });
    // Each dialog asks for itself and only for the page: this second one never shows "System", so
    // the count stays at 1.
    runDialog(0, [](TOptionsDlg &) {});
    EXPECT_EQ(asked, 1);
    // The answer said that MSG is associated already, but an answer is not a request, so nothing
    // is left to be done on the desktop.
    EXPECT_EQ(env.Associate, (std::array<bool, 3>{false, false, false}));
    EXPECT_FALSE(env.SetDefaultClient);
}

// The desktop's helper program can take seconds: Down onto "System" moves
// there at once and the keys go on working; the page's desktop boxes wait
// for the answers.
TEST_F(OptionsDlgTest, TheSystemPageDoesNotWaitForTheDesktop)
{
    QTemporaryDir tools;
    const QString release = tools.filePath(QStringLiteral("answer"));
    QFile fake(tools.filePath(QStringLiteral("xdg-mime")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    // Answers once the test lets it (or after 10 s, so a failure ends).
    fake.write("#!/bin/sh\ni=0\nwhile [ ! -e \"" + release.toUtf8() +
               "\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\necho other.desktop\n");
    // Closed before it is run: the script must be complete on disk, and Linux refuses to execute a
    // file that is still open for writing.
    fake.close();
    // A file created through QFile is not executable by default, and the search through PATH
    // passes over files without that permission.
    fake.setPermissions(fake.permissions() | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The folder goes in front, so the script is found before an installed xdg-mime. PATH belongs
    // to the whole test process, and the guard below puts it back even when an ASSERT leaves the
    // test early.
    qputenv("PATH", QFile::encodeName(tools.path()) + ':' + path);
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });
    env.ReadDesktopState = ReadDesktopStateInBackground;
    runDialog(1, [&](TOptionsDlg &d) {
        d.activateWindow();
        // A failed ASSERT in here leaves only the callback; runDialog goes on and still presses
        // OK.
        ASSERT_TRUE(zv::test::waitForWindowActive(&d));
        d.SettingsTree->setFocus();
        QTest::keyClick(d.SettingsTree, Qt::Key_Down);
        EXPECT_EQ(d.CurrentPageName(), QStringLiteral("System"));
        // The script waits for this file, so its absence proves that the page came to the front
        // before any answer was given.
        EXPECT_FALSE(QFile::exists(release));
        EXPECT_FALSE(d.cbAssociateEML->isEnabled()) << "the desktop has not answered yet";
        EXPECT_FALSE(d.cbSetDefaultClient->isEnabled());
        QTest::keyClick(d.SettingsTree, Qt::Key_Down);
        EXPECT_EQ(d.CurrentPageName(), QStringLiteral("User"));
        // Back to "System" before the answer is let through: the label checked below counts as
        // visible only while its page is in front.
        QTest::keyClick(d.SettingsTree, Qt::Key_Up);
        QFile answer(release);
        ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
        answer.close();
        ZV_TRY_VERIFY(d.cbAssociateEML->isEnabled());
        // The script answers "other.desktop", which is not this program, so the box is enabled but
        // stays cleared and the label about the default client appears.
        EXPECT_FALSE(d.cbAssociateEML->isChecked());
        EXPECT_TRUE(d.cbSetDefaultClient->isEnabled());
        EXPECT_TRUE(d.NotDefaultClientLabel->isVisible());
    });
}

TEST_F(OptionsDlgTest, ANewTimeServerJoinsTheListAKnownOneDoesNot)
{
    // Differs from the known server in upper and lower case only, which must not count as a new
    // one.
    runDialog(26, [](TOptionsDlg &d) { d.NTPHostEdit->setCurrentText(QStringLiteral("POOL.ntp.org")); });
    EXPECT_FALSE(env.TimeServersChanged);
    runDialog(26, [](TOptionsDlg &d) { d.NTPHostEdit->setCurrentText(QStringLiteral("czas.example.org")); });
    EXPECT_TRUE(env.TimeServersChanged);
    // The new server goes to the front of the list, before those already known.
    EXPECT_EQ(env.TimeServers,
              (QStringList{QStringLiteral("czas.example.org"), QStringLiteral("pool.ntp.org")}));
}

TEST_F(OptionsDlgTest, TheAutostartEntryIsValidAndGoesAway)
{
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    // Autostart entries live below this folder, so the test points it at a temporary one and
    // leaves the user's own entries alone. It must be set before the file name is asked for.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const auto restore = qScopeGuard([&previous] { qputenv("XDG_CONFIG_HOME", previous); });
    const QString entry = zv::autostart::EntryFileName();
    // Stops the test before anything is written if the entry would land outside the temporary
    // folder.
    ASSERT_TRUE(entry.startsWith(home.path()));

    runDialog(0, [](TOptionsDlg &d) { d.cbRunOnSystemStart->setChecked(true); });
    settings.Save();
    ASSERT_TRUE(QFile::exists(entry));
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    // The validator must be installed on the machine that runs the tests: waitForFinished also
    // returns false for a program that could not be started.
    ASSERT_TRUE(validate.waitForFinished());
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();

    runDialog(0, [](TOptionsDlg &d) { d.cbRunOnSystemStart->setChecked(false); });
    settings.Save();
    EXPECT_FALSE(QFile::exists(entry));
}

// The run from the main window, over a real identity.
class ShowOptionsTest : public MainWindowOverIdentity
{
protected:
    // The pages are registered after the base SetUp, which makes the form. asProgram stays false
    // here, so only the sections' settings pages are installed and not the sections themselves.
    void SetUp() override
    {
        MainWindowOverIdentity::SetUp();
        InstallSectionOptionsPages(*form);
    }
    // Works on the dialog once it is on screen, then presses OK (or Cancel).
    void onDialog(const std::function<void(TOptionsDlg &)> &work, bool ok = true)
    {
        // Must be called before the dialog is opened, because the call that opens it does not
        // return until it is closed. The timer then fires inside the dialog's own event loop and
        // looks for it every 10 ms. As a child of the form, a timer that never finds a dialog goes
        // away with the form.
        auto *timer = new QTimer(form.get());
        QObject::connect(timer, &QTimer::timeout, timer, [timer, work, ok] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dlg = dynamic_cast<TOptionsDlg *>(w); dlg && dlg->isVisible()) {
                    // Stopped before `work` runs: the work may process events itself, and a
                    // further timeout would then start it a second time on the same dialog.
                    timer->stop();
                    timer->deleteLater();
                    work(*dlg);
                    (ok ? dlg->OKBtn : dlg->CancelBtn)->click();
                    return;
                }
        });
        timer->start(10);
    }
    zv::test::ScriptedUi ui;
};

TEST_F(ShowOptionsTest, AChangedFolderMovesTheIdentityThroughTheCheckedMove)
{
    openIdentity();
    const QString target = dir.filePath(QStringLiteral("nowe")) + QLatin1Char('/');
    onDialog([&target](TOptionsDlg &d) {
        EXPECT_EQ(d.CurrentPageName(), QStringLiteral("General"));
        d.DBFolderEdit->setText(target);
        d.cbReportErrors->setChecked(true);
    });
    EXPECT_TRUE(ShowOptions(form->OptionsHost(), nullptr, 0));
    // The folder is recorded in several places that must agree after the move: the data module,
    // the files on disk and the identity list. The old folder must be gone and the data open
    // again.
    EXPECT_EQ(dm->IdentityFolder(), target);
    EXPECT_FALSE(QDir(target).isEmpty());
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_EQ(form->IdentityList().GetItem(0)->Folder, target);
    EXPECT_TRUE(form->DataOpen());
    // Changed in the same run as the folder, this box shows that the other settings are not lost
    // when the identity moves.
    EXPECT_TRUE(form->Settings().ReportErrors);
}

TEST_F(ShowOptionsTest, TheMenuRequestOpensTheDialogOnItsNode)
{
    openIdentity();
    // Here the dialog is reached through the agent host and not by calling ShowOptions directly,
    // so the form's services have to be installed first.
    zv::shell::InstallMainFormServices(*form);
    QString shown;
    onDialog([&shown](TOptionsDlg &d) { shown = d.CurrentPageName(); });
    form->AgentHost().ShowOptions(23);
    EXPECT_EQ(shown, QStringLiteral("SMS"));
}

// The tables file of an open identity gets a key the session does not hold
// and its connection is dropped: the page tables must be opened again, the
// user gives up the password question, and the dialog never shows.
TEST_F(ShowOptionsTest, ATableThePasswordDoesNotOpenStopsTheDialogAndSavesNothing)
{
    openIdentity();
    // The connection is closed first, so that the data module has to open the table afresh and
    // meets the new key.
    dm->DocDB.Close();
    {
        // A session of its own, holding the identity's password, opens the table and gives this
        // one table another key. The block ends here so that this second connection is closed
        // before the dialog goes to the same file.
        TZvSession session;
        session.AddPassword(dm->Descriptor().DBPassword());
        TZvDatabase rekey(&session, QStringLiteral("Rekey"));
        rekey.SetDirectory(folder);
        TZvTable table(&rekey, QStringLiteral("signatures"));
        table.Open();
        table.Close();
        rekey.ChangeTablePassword(QStringLiteral("signatures"), QStringLiteral("inne hasło"));
    }
    // Drops the passwords the session has collected, so the table cannot be opened without asking
    // the user.
    dm->Session.RemoveAllPasswords();
    const auto storedSettings = [this] {
        QFile file(form->AppStorage().FileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = storedSettings();
    // Kept in memory only: the dialog's OK would write it.
    form->Settings().ReportErrors = !form->Settings().ReportErrors;
    bool shown = false;
    // This timer stays armed through the failed run, since it stops only when it finds a dialog.
    // It therefore also serves the second ShowOptions call at the end of the test, which is why
    // `shown` turns true there without a further onDialog.
    onDialog([&shown](TOptionsDlg &) { shown = true; }, false);
    ui->pushCancelText();
    try {
        ShowOptions(form->OptionsHost(), nullptr, 11);
        ADD_FAILURE() << "the dialog opened without the password";
    } catch (const EZarvoError &) {
        // What the event loop's edge does with it.
        ReportUnhandledException();
    }
    EXPECT_EQ(ui->messages(), QStringList{QStringLiteral("Niepoprawne hasło dostępu.")});
    EXPECT_FALSE(shown);
    // The exception passes out through ShowOptions, so whatever that had begun must be undone on
    // the way: the busy state, the transaction and the table.
    EXPECT_EQ(ui->busyDepth(), 0);
    EXPECT_FALSE(dm->DocDB.InTransaction());
    // The comparison means something only because ReportErrors was flipped in memory before: any
    // save during the failed run would have changed the file.
    EXPECT_EQ(storedSettings(), before);
    EXPECT_FALSE(dm->Signatures.Active());

    // With the password the dialog opens again: nothing of the failed run is left.
    dm->Session.AddPassword(QStringLiteral("inne hasło"));
    // False because the timer armed earlier presses Cancel; what counts here is that the dialog
    // was shown at all.
    EXPECT_FALSE(ShowOptions(form->OptionsHost(), nullptr, 11));
    EXPECT_TRUE(shown);
}

// Every page at the dialog's own size, the sections' pages with their tables:
// no text cut, no tool-bar button hidden behind "»". (The dialog has no meta
// object of its own, so the rules are run here rather than through
// clippedTexts, which leaves Qt's own dialogs alone.)
TEST_F(ShowOptionsTest, EveryPageFitsTheDialog)
{
    openIdentity();
    QStringList clipped;
    onDialog(
        [&clipped](TOptionsDlg &d) {
            for (int node = 0; node < TOptionsDlg::NodeCount; ++node) {
                d.SelectNode(node);
                ZV_TRY_VERIFY(d.Notebook->currentWidget()->isVisible());
                // A section's page shows, and lays out, in the next passes of the event loop.
                for (int pass = 0; pass < 5; ++pass) {
                    // One pass can post new layout requests for nested widgets, so the pending
                    // ones are delivered and the events processed several times before anything is
                    // measured.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    QApplication::processEvents();
                }
                namespace fit = zv::test::fit;
                fit::Check check{d, d.windowTitle(), {}};
                // The signature editor's formatting buttons show letters, not pictures.
                for (auto rule : {fit::labelsFit, fit::buttonsFit, fit::groupTitlesFit, fit::tabsFit,
                                  fit::headersFit, fit::columnsShareWell, fit::columnsInsideTheirList,
                                  fit::listItemsFit, fit::textViewsFit, fit::toolBarsShowEveryButton})
                    rule(check);
                // Findings are collected over all pages and compared after the dialog has closed,
                // so one run reports every place that is cut, each once.
                for (const QString &line : std::as_const(check.out))
                    if (!clipped.contains(line))
                        clipped << line;
            }
        },
        false);
    ShowOptions(form->OptionsHost(), nullptr, 0);
    EXPECT_EQ(clipped, QStringList()) << qPrintable(clipped.join(QLatin1Char('\n')));
}

TEST_F(ShowOptionsTest, AnAddedTimeServerIsKeptInTheUsersDataFolder)
{
    openIdentity();
    const QString file = UserDataFolder() + QStringLiteral("TimeSync.ini");
    // This file lies outside the test's temporary folder. It is removed beforehand, so that what
    // is read later comes from this run, and again by the guard, so that the added server does not
    // reach other tests.
    QFile::remove(file);
    const auto reset = qScopeGuard([&file] { QFile::remove(file); });
    onDialog([](TOptionsDlg &d) { d.NTPHostEdit->setCurrentText(QStringLiteral("czas.example.org")); });
    ASSERT_TRUE(ShowOptions(form->OptionsHost(), nullptr, 26));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("czas.example.org\n"));
    // The next dialog offers it.
    int offered = -1;
    onDialog(
        [&offered](TOptionsDlg &d) { offered = d.NTPHostEdit->findText(QStringLiteral("czas.example.org")); },
        false);
    ShowOptions(form->OptionsHost(), nullptr, 26);
    // findText gives -1 when there is no match, and `offered` starts at -1 too, so a dialog that
    // never opened fails here as well.
    EXPECT_GE(offered, 0);
}

// The signatures as the table holds them: name, default, and the text.
struct TStoredSignature
{
    QString Name;
    bool Default;
    QString Text;
};

class SignaturesPageTest : public ShowOptionsTest
{
protected:
    std::vector<TStoredSignature> storedSignatures()
    {
        std::vector<TStoredSignature> rows;
        // Reads the table with its own query and not through the page's dataset, so it sees what
        // was stored. The order by id makes the rows come in the order the signatures were added.
        zv::db::Statement st = dm->DocDB.Prepare(QStringLiteral(
            "SELECT signature_name, default_signature, text FROM signatures ORDER BY signature_id"));
        while (st.Step())
            rows.push_back(
                {st.ColumnAuto(0).toString(), st.ColumnInt64(1) != 0, st.ColumnAuto(2).toString()});
        return rows;
    }
    static void add(TSignaturesPage &page, const QString &name)
    {
        // The name is typed after whatever the field holds, so the field must be empty; adding a
        // signature clears it. The name must also be new, because the button stays disabled for
        // one that exists.
        QTest::keyClicks(page.SignatureName, name);
        ASSERT_TRUE(page.BitBtn1->isEnabled()) << qPrintable(name);
        page.BitBtn1->click();
        ASSERT_TRUE(page.SignatureEdit->WaitForLoad());
        ZV_TRY_VERIFY(page.SignatureEdit->isVisible());
    }
    // Types into the signature shown, as the user would.
    static void type(TSignaturesPage &page, const QString &html)
    {
        // The editor must hold its document before it can take text. The body is focused first so
        // that the pasted HTML has a cursor position inside the document to go to.
        ZV_TRY_VERIFY(!page.SignatureEdit->GetHtml().isEmpty());
        page.SignatureEdit->RunScript(QStringLiteral("document.body.focus()"));
        page.SignatureEdit->PasteHtml(html);
    }
};

TEST_F(SignaturesPageTest, AddedSignaturesReachTheTableTheFirstIsTheDefaultAndNamesStayUnique)
{
    openIdentity();
    onDialog([](TOptionsDlg &d) {
        EXPECT_EQ(d.CurrentPageName(), QStringLiteral("MsgSign"));
        TSignaturesPage &page = shownPage<TSignaturesPage>(d);
        EXPECT_FALSE(page.BitBtn1->isEnabled());
        EXPECT_FALSE(page.BitBtn2->isEnabled());
        add(page, QStringLiteral("Praca"));
        // Enter in the name adds too, and leaves the dialog open.
        QTest::keyClicks(page.SignatureName, QStringLiteral("Dom"));
        // Return in a dialog normally presses the default button, so the page has to take the key
        // for itself; otherwise this would close the dialog.
        QTest::keyClick(page.SignatureName, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(page.SignatureName->text().isEmpty());
        ASSERT_TRUE(page.SignatureEdit->WaitForLoad());
        QTest::keyClicks(page.SignatureName, QStringLiteral("Praca"));
        // Names are compared with regard to case: "Praca" is refused because it exists, while
        // "praca" would be accepted. It is only typed and never added, so two signatures remain.
        EXPECT_FALSE(page.BitBtn1->isEnabled());
        page.SignatureName->setText(QStringLiteral("praca"));
        EXPECT_TRUE(page.BitBtn1->isEnabled());
        // The signature added last is the current one, so the text goes to "Dom". "Praca" must
        // still hold the empty signature at the end.
        type(page, QStringLiteral("<b>Jan Kowalski</b>"));
        // Leaving the page keeps the edit.
        d.SelectNode(10);
    });
    ASSERT_TRUE(ShowOptions(form->OptionsHost(), nullptr, 11));
    const auto rows = storedSignatures();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Name, QStringLiteral("Praca"));
    EXPECT_TRUE(rows[0].Default);
    EXPECT_EQ(rows[0].Text, TSignaturesPage::EmptySignature());
    EXPECT_EQ(rows[1].Name, QStringLiteral("Dom"));
    EXPECT_FALSE(rows[1].Default);
    EXPECT_TRUE(rows[1].Text.contains(QStringLiteral("<b>Jan Kowalski</b>"))) << qPrintable(rows[1].Text);
    EXPECT_TRUE(rows[1].Text.startsWith(QStringLiteral("<!DOCTYPE HTML")));
    // The editor's own attribute for editing must be taken out before the text is stored.
    EXPECT_FALSE(rows[1].Text.contains(QStringLiteral("contenteditable"))) << qPrintable(rows[1].Text);
}

TEST_F(SignaturesPageTest, CancelUndoesAddedEditedDeletedAndDefaultSignatures)
{
    openIdentity();
    onDialog([](TOptionsDlg &d) {
        add(shownPage<TSignaturesPage>(d), QStringLiteral("Praca"));
        add(shownPage<TSignaturesPage>(d), QStringLiteral("Dom"));
    });
    ASSERT_TRUE(ShowOptions(form->OptionsHost(), nullptr, 11));
    const auto before = storedSignatures();
    ASSERT_EQ(before.size(), 2u);

    onDialog(
        [](TOptionsDlg &d) {
            TSignaturesPage &page = shownPage<TSignaturesPage>(d);
            // One of each kind of change is made before Cancel: a new signature, an edit, the
            // default button and a deletion. The two stored earlier must come back with the same
            // names, default and text.
            add(page, QStringLiteral("Nowy"));
            type(page, QStringLiteral("<i>zmiana</i>"));
            page.SignatureGrid->Model().SetCurrentRow(0);
            page.BitBtn3->click();
            page.BitBtn2->click();
        },
        false);
    EXPECT_FALSE(ShowOptions(form->OptionsHost(), nullptr, 11));
    const auto after = storedSignatures();
    // Checked with ASSERT because the loop below uses the same index in both lists.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].Name, before[i].Name);
        EXPECT_EQ(after[i].Default, before[i].Default);
        EXPECT_EQ(after[i].Text, before[i].Text);
    }
    // A transaction left open by Cancel would take in whatever is written to the database
    // afterwards.
    EXPECT_FALSE(dm->DocDB.InTransaction());
}

TEST_F(SignaturesPageTest, DeletingTheDefaultLeavesNoneUntilOneIsChosen)
{
    openIdentity();
    onDialog([](TOptionsDlg &d) {
        TSignaturesPage &page = shownPage<TSignaturesPage>(d);
        add(page, QStringLiteral("Praca"));
        add(page, QStringLiteral("Dom"));
        // Row 0 is "Praca", the default because it was added first. Deleting it must not pass the
        // mark on to "Dom".
        page.SignatureGrid->Model().SetCurrentRow(0);
        page.BitBtn2->click();
    });
    ASSERT_TRUE(ShowOptions(form->OptionsHost(), nullptr, 11));
    auto rows = storedSignatures();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].Default);

    // Only "Dom" is left and it is the current row, so the button makes it the default without a
    // row being chosen first.
    onDialog([](TOptionsDlg &d) { shownPage<TSignaturesPage>(d).BitBtn3->click(); });
    ASSERT_TRUE(ShowOptions(form->OptionsHost(), nullptr, 11));
    rows = storedSignatures();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].Default);
}

TEST(InsertSkypeDlgTest, TheLinkAndTheChosenButtonsUseTheProgramsOwnPictures)
{
    const struct
    {
        bool Call, Add;
        const char *Html;
    } cases[] = {
        {true, true,
         "Telefon <A href=\"skype:jan.k?call\">jan.k</A>"
         " <A href=\"skype:jan.k?call\"><IMG alt=\"Zadzwoń\" src=\"file:///prog/Images/Skype/"
         "call_green_transparent_70x23.png\" align=center border=0></A>"
         " <A href=\"skype:jan.k?add\"><IMG alt=\"Dodaj\" src=\"file:///prog/Images/Skype/"
         "add_green_transparent_118x23.png\" align=center border=0></A>"},
        {false, false, "Telefon <A href=\"skype:jan.k?call\">jan.k</A>"},
    };
    for (const auto &c : cases) {
        TInsertSkypeDlg dlg;
        // The suggested description ends in a space, but the expected HTML has just one space
        // after "Telefon", typed here without any: the link builder adds what is needed between
        // the description and the link.
        EXPECT_EQ(dlg.Description->currentText(), QStringLiteral("Skype "));
        dlg.Id->setText(QStringLiteral("jan.k"));
        dlg.Description->setCurrentText(QStringLiteral("Telefon"));
        dlg.InsertCallBtn->setChecked(c.Call);
        dlg.InsertAddBtn->setChecked(c.Add);
        // The picture folder is passed in and ends in a separator, so each file name can follow it
        // directly. fromUtf8 is needed because the expected text contains a Polish letter.
        EXPECT_EQ(dlg.LinkHtml(QStringLiteral("/prog/Images/Skype/")), QString::fromUtf8(c.Html));
    }
}

// The news channel page over a catalogue of its own.
class NewsChannelsTest : public OptionsDlgTest
{
protected:
    void SetUp() override
    {
        // Comes first because it loads the settings and would overwrite the channels set below.
        OptionsDlgTest::SetUp();
        QFile rss(dir.filePath(QStringLiteral("RSS.ini")));
        ASSERT_TRUE(rss.open(QIODevice::WriteOnly));
        // The two blocks cover both shapes of the tree: "Jeden" has a single channel, which
        // appears at the top level under its own name "Sam", while "Grupa" has two and becomes a
        // node with two children.
        rss.write("[Jeden]\nSam=https://sam.example.pl/rss\n"
                  "[Grupa]\nPierwszy=https://a.example.pl/rss\nDrugi=https://b.example.pl/rss\n");
        rss.close();
        settings.InfoCenters = {QStringLiteral("Pierwszy=https://a.example.pl/rss")};
    }
    void openOn(TOptionsDlg &dlg, int node)
    {
        // Set before the node is selected, because a page is built and reads its files when it
        // first shows. The separator at the end lets file names be appended directly.
        dlg.ProgramFolder = dir.path() + QLatin1Char('/');
        dlg.SelectNode(node);
        dlg.show();
    }
    static QTreeWidgetItem *node(TNewsChannelsPage &page, const QString &text)
    {
        // The search must be recursive, since channels of a group lie one level below the top. It
        // returns null when the name is not in the tree.
        const auto found = page.AllInfoCenters->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
};

TEST_F(NewsChannelsTest, TheCatalogueGroupsChannelsAndTheChosenOnesAreBoldAndStoredInOrder)
{
    TOptionsDlg dlg(settings, env, sectionPages);
    openOn(dlg, 7);
    TNewsChannelsPage &page = shownPage<TNewsChannelsPage>(dlg);
    ASSERT_EQ(page.AllInfoCenters->topLevelItemCount(), 3);
    EXPECT_EQ(page.AllInfoCenters->topLevelItem(0)->text(0), QStringLiteral("Moje kanały"));
    EXPECT_EQ(page.AllInfoCenters->topLevelItem(1)->text(0), QStringLiteral("Sam"));
    EXPECT_EQ(page.AllInfoCenters->topLevelItem(2)->childCount(), 2);
    EXPECT_TRUE(node(page, QStringLiteral("Pierwszy"))->font(0).bold());
    EXPECT_FALSE(node(page, QStringLiteral("Drugi"))->font(0).bold());

    // A single top-level channel is added by double-click only.
    page.AllInfoCenters->setCurrentItem(node(page, QStringLiteral("Sam")));
    EXPECT_FALSE(page.AddInfoCenterBtn->isEnabled());
    emit page.AllInfoCenters->itemDoubleClicked(node(page, QStringLiteral("Sam")), 0);
    page.AllInfoCenters->setCurrentItem(node(page, QStringLiteral("Drugi")));
    page.AddInfoCenterBtn->click();
    page.AddInfoCenterBtn->click(); // already chosen: once only
    ASSERT_EQ(page.SelInfoCenters->count(), 3);
    // The chosen channels are now Pierwszy, Sam, Drugi. Moving row 0 down gives Sam, Pierwszy,
    // Drugi, and removing row 2 drops Drugi, which leaves the order stored at the end.
    page.SelInfoCenters->setCurrentRow(0);
    EXPECT_FALSE(page.InfoCenterUpBtn->isEnabled());
    page.InfoCenterDownBtn->click();
    page.SelInfoCenters->setCurrentRow(2);
    page.RemoveInfoCenterBtn->click();
    EXPECT_FALSE(node(page, QStringLiteral("Drugi"))->font(0).bold());
    dlg.OKBtn->click();
    EXPECT_EQ(settings.InfoCenters, (QStringList{QStringLiteral("Sam=https://sam.example.pl/rss"),
                                                 QStringLiteral("Pierwszy=https://a.example.pl/rss")}));
}

TEST_F(NewsChannelsTest, TheSummaryLinksLeadToTheCataloguesAndBack)
{
    TOptionsDlg dlg(settings, env, sectionPages);
    openOn(dlg, 5);
    auto *weatherLink = dlg.findChild<QLabel *>(QStringLiteral("WeatherLink"));
    ASSERT_NE(weatherLink, nullptr);
    EXPECT_FALSE(weatherLink->isEnabled()); // the weather service is off
    emit dlg.findChild<QLabel *>(QStringLiteral("RSSLink"))->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(dlg.CurrentPageName(), QStringLiteral("InfoSummary"));
    emit shownPage<TNewsChannelsPage>(dlg).Label68->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(dlg.CurrentPageName(), QStringLiteral("Summary"));
}

TEST_F(NewsChannelsTest, WithoutAVisitOkLeavesTheChannelsAndCancelDropsTheVisit)
{
    settings.InfoCenters = {QStringLiteral("Gone=https://gone.example.pl/rss")};
    runDialog(0, [](TOptionsDlg &) {});
    EXPECT_EQ(settings.InfoCenters, QStringList{QStringLiteral("Gone=https://gone.example.pl/rss")});
    {
        // This time the page is shown and so has dropped the channel that no catalogue lists.
        // Cancel must keep that loss from reaching the settings.
        TOptionsDlg dlg(settings, env, sectionPages);
        openOn(dlg, 7);
        dlg.CancelBtn->click();
    }
    EXPECT_EQ(settings.InfoCenters, QStringList{QStringLiteral("Gone=https://gone.example.pl/rss")});
    // A visit and OK drop a chosen channel that is in no catalogue.
    TOptionsDlg dlg(settings, env, sectionPages);
    openOn(dlg, 7);
    dlg.OKBtn->click();
    EXPECT_EQ(settings.InfoCenters, QStringList());
}

TEST_F(NewsChannelsTest, AChannelMadeInTheChannelEditorJoinsTheListAndTheUsersOwnChannels)
{
    TOptionsDlg dlg(settings, env, sectionPages);
    openOn(dlg, 7);
    TNewsChannelsPage &page = shownPage<TNewsChannelsPage>(dlg);
    const auto answerEditor = [](const QString &name, const QString &url) {
        // Queued before the button is clicked: the click opens a modal editor and returns only
        // when that closes, so the answer has to run from the editor's own event loop. Name and
        // address are captured by value, because the strings are gone by then.
        QTimer::singleShot(0, qApp, [name, url] {
            auto *editor = qobject_cast<TInfoCenterEditDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            editor->InfoCenterName->setText(name);
            editor->InfoCenterURL->setText(url);
            editor->OKBtn->click();
        });
    };
    answerEditor(QStringLiteral("Mój"), QStringLiteral("https://moj.example.pl/rss"));
    page.NewInfoCenterBtn->click();
    QTreeWidgetItem *mine = node(page, QStringLiteral("Mój"));
    ASSERT_NE(mine, nullptr);
    // A new channel becomes the current item, so the add and edit buttons used next apply to it
    // without a selection step.
    EXPECT_EQ(page.AllInfoCenters->currentItem(), mine);
    EXPECT_TRUE(page.EditInfoCenterBtn->isEnabled());
    page.AddInfoCenterBtn->click();
    // Renaming a chosen channel renames the chosen item.
    answerEditor(QStringLiteral("Własny"), QStringLiteral("https://wlasny.example.pl/rss"));
    page.EditInfoCenterBtn->click();
    // Row 0 is "Pierwszy" from SetUp, so the channel added here is at row 1. The rename must reach
    // this list as well as the tree, or OK would store the old name.
    EXPECT_EQ(page.SelInfoCenters->item(1)->text(), QStringLiteral("Własny"));
    dlg.OKBtn->click();
    EXPECT_EQ(settings.InfoCenters, (QStringList{QStringLiteral("Pierwszy=https://a.example.pl/rss"),
                                                 QStringLiteral("Własny=https://wlasny.example.pl/rss")}));
    TZvSettings reread;
    // Load is not called on this object, so its chosen channels are not the ones just stored. The
    // channel must come back in the tree as one of the user's own, apart from whether it is
    // chosen.
    reread.Storage = storage.get();
    TOptionsDlg again(reread, env, sectionPages);
    openOn(again, 7);
    QTreeWidgetItem *own = node(shownPage<TNewsChannelsPage>(again), QStringLiteral("Własny"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->parent()->text(0), QStringLiteral("Moje kanały"));
}

TEST_F(OptionsDlgTest, ChosenWeatherStationsAreStoredWithTheirCodes)
{
    QFile locations(dir.filePath(QStringLiteral("Locations.ini")));
    ASSERT_TRUE(locations.open(QIODevice::WriteOnly));
    // Written before the dialog opens, because the page reads its stations when it first shows.
    // Each line is a code and a name, grouped by country.
    locations.write("[Polska]\nEPWA=Warszawa\nEPLL=Łódź\nEPLB=Lublin\n[Czechy]\nLKPR=Praga\n");
    locations.close();
    settings.WeatherLocations = {QStringLiteral("EPWA=Warszawa"), QStringLiteral("XXXX=Atlantyda")};
    TOptionsDlg dlg(settings, env, sectionPages);
    dlg.ProgramFolder = dir.path() + QLatin1Char('/');
    dlg.SelectNode(6);
    dlg.show();
    TWeatherPage &page = shownPage<TWeatherPage>(dlg);
    // The weather service is off, which disables the page, yet its lists are filled all the same;
    // the checks below set the country in code, which works on a disabled control.
    EXPECT_FALSE(page.isEnabled());
    EXPECT_EQ(page.WeatherCountryCombo->currentText(), QStringLiteral("Polska"));
    // Warszawa is chosen already; the rest in Polish order.
    ASSERT_EQ(page.AllWeatherLocations->count(), 2);
    EXPECT_EQ(page.AllWeatherLocations->item(0)->text(), QStringLiteral("Lublin"));
    EXPECT_EQ(page.AllWeatherLocations->item(1)->text(), QStringLiteral("Łódź"));
    page.WeatherCountryCombo->setCurrentText(QStringLiteral("Czechy"));
    ASSERT_EQ(page.AllWeatherLocations->count(), 1);
    EXPECT_EQ(page.AllWeatherLocations->item(0)->text(), QStringLiteral("Praga"));
    // The page is off but stores its list; a place in no station file keeps an empty code.
    dlg.OKBtn->click();
    // The codes are looked up again by name: "Warszawa" is in the station file and gets EPWA back,
    // while "Atlantyda" is not, so its old code XXXX is lost. The list also comes back with
    // Atlantyda first, though it was stored second.
    EXPECT_EQ(settings.WeatherLocations,
              (QStringList{QStringLiteral("=Atlantyda"), QStringLiteral("EPWA=Warszawa")}));
}

} // namespace
