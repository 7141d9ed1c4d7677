/*
 * Drives the settings wizard through its own controls, as a user would, in its three uses: making
 * an identity, setting up the open one and moving an identity's folder. A host made for the tests
 * supplies the lists, settings and storage and logs the wizard's requests, while the scripted user
 * interface answers the boxes and keeps their texts. Tests of single pages show the dialog without
 * blocking and step through it. Tests of a whole run set a handler first, because the call blocks
 * until the dialog closes, and then check the files through fresh objects.
 */
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "datastore/identity_descriptor.h"
#include "foundation/app_storage.h"
#include "foundation/autostart.h"
#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "foundation/system_folders.h"
#include "shell/section_list.h"
#include "shell/settings_wizard.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using zv::ui::ScriptedUserInterface;

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A host without a main window. Tests preset its public fields as answers to the wizard, and `log`
// keeps the calls with side effects in the order they came.
class WizardHost : public TSettingsWizardHost
{
public:
    TZvIdentityList identities;
    TZvSettings settings;
    TZvAppStorage storage;
    TSectionList sections;
    QString openName, openFolder;
    bool closeAllowed = true;
    QString backupFile;
    QStringList log;

    TZvIdentityList &WizardIdentities() override { return identities; }
    TZvSettings &WizardSettings() override { return settings; }
    TZvAppStorage &WizardAppStorage() override { return storage; }
    TSectionList &WizardSectionList() override { return sections; }
    // The list is also the owner of its entries, so they live as long as it does.
    void CreateSections() override { CreateDefaultSections(sections, &sections); }
    bool CloseIdentityForWizard() override
    {
        // Logged so that tests can tell a run that closes the open identity (a new one) from a run
        // that must leave it open.
        log << QStringLiteral("logout");
        return closeAllowed;
    }
    // Gives the preset path in place of a file dialog; it stays empty, as with nothing chosen,
    // until a test sets it.
    QString ChooseBackupFile(const QString &) override { return backupFile; }
    QString OpenIdentityName() const override { return openName; }
    QString OpenIdentityFolder() const override { return openFolder; }
    // Answering no gives the wizard a reason to ask for the change, which the first-start test
    // looks for in the log.
    bool IsDefaultMailClient() override { return false; }
    void MakeDefaultMailClient() override { log << QStringLiteral("mail client"); }
    void RemoveOldIdentityFolder(const QString &folder) override { log << "clean " + folder; }
};

class Wizard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        // The identity list gets a file in the test home folder, from which the first-start test
        // reads it back.
        host.identities.FileName = zv::test::homeDir() + QStringLiteral("/profiles.ini");
    }

    // Shows the dialog without running it modally, so the test goes on at once and can click
    // through the pages itself.
    std::unique_ptr<TSettingsWizardDlg> make(TSettingsWizardDlg::Mode mode, const QString &name,
                                             const QString &folder = QString())
    {
        auto dlg = std::make_unique<TSettingsWizardDlg>(host, mode, name, folder);
        dlg->show();
        return dlg;
    }
    // Finds a control by its object name. Renaming one in the dialog therefore fails the tests
    // here, with the old name in the message.
    template <typename T> static T *w(QWidget &dlg, const char *name)
    {
        T *c = dlg.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static void next(QWidget &dlg) { QTest::mouseClick(w<QPushButton>(dlg, "NextButton"), Qt::LeftButton); }
    static void back(QWidget &dlg) { QTest::mouseClick(w<QPushButton>(dlg, "BackButton"), Qt::LeftButton); }
    // Replaces the text by typing over the selection, so the field's input limits apply as they do
    // for a user. Tests that only need a value in place call QLineEdit::setText instead.
    static void setText(QWidget &dlg, const char *name, const QString &text)
    {
        QLineEdit *e = w<QLineEdit>(dlg, name);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // The texts of the message boxes so far, oldest first. Password prompts are records of another
    // kind and are left out.
    QStringList messages() const
    {
        QStringList m;
        for (const auto &r : ui->records())
            if (r.kind == ScriptedUserInterface::Kind::Message)
                m << r.text;
        return m;
    }
    // Saves a picture of the current page when ZV_WIZARD_SHOTS names a folder.
    static void shot(QWidget &dlg, const QString &name)
    {
        const QString folder = qEnvironmentVariable("ZV_WIZARD_SHOTS");
        if (!folder.isEmpty())
            dlg.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    zv::test::ScriptedUi ui;
    WizardHost host;
    QTemporaryDir dir;
};

// A descriptor of the given version in `folder`.
void writeDescriptor(const QString &folder, const QString &version)
{
    QDir().mkpath(folder);
    TZvDBDescr3 d;
    d.FileName = folder + QStringLiteral("zarvo_db.dat");
    d.OpenMode = omExclusive;
    d.CreateFile();
    d.Open();
    // The version is set on the open descriptor and reaches the file with WriteHeader. A failed
    // write ends only this helper, not the test that called it.
    d.DBVersion = version;
    ASSERT_TRUE(d.WriteHeader());
    d.Close();
}

} // namespace

// Goes through every page of a first start, then checks the files it left, and at last opens the
// new identity without and with a password.
TEST_F(Wizard, FirstStartCreatesAnIdentityThatReopensWithItsPassword)
{
    TDocDM dm;
    dm.Settings = &host.settings;
    dm.Identities = &host.identities;
    const QString folder = GetPersonalFolder() + QStringLiteral("/Zarvo Tessarium/Jan Kowalski/");

    // Expectations in a handler that never ran would pass unseen, so this flag records that the
    // walk came to its end.
    bool walked = false;
    zv::test::whenModal<TSettingsWizardDlg>([&](TSettingsWizardDlg &dlg) {
        EXPECT_EQ(dlg.CurrentPageName(), "WelcomePage");
        EXPECT_EQ(dlg.RouteMap(), QStringList({"WelcomePage", "UserPage", "DBFolderPage", "AgentPage",
                                               "PhonePage", "MailPage", "SkinPage", "EndPage"}));
        EXPECT_FALSE(w<QPushButton>(dlg, "FinishButton")->isVisible());
        shot(dlg, "1-welcome");
        next(dlg);
        // With no identity in the list yet, the name proposed carries the number 1.
        EXPECT_EQ(w<QLineEdit>(dlg, "IdentityNameEdit")->text(), QString::fromUtf8("Tożsamość1"));
        setText(dlg, "IdentityNameEdit", "Jan Kowalski");
        setText(dlg, "CompanyEdit", "Firma");
        w<QPlainTextEdit>(dlg, "UserAddressMemo")->setPlainText("ul. Polna 1\n00-001 Warszawa");
        shot(dlg, "2-user");
        next(dlg);
        EXPECT_EQ(dlg.CurrentPageName(), "DBFolderPage");
        EXPECT_TRUE(w<QRadioButton>(dlg, "rbPersonalFolder")->isChecked());
        // The proposal follows the name typed on the page before, so its last folder is "Jan
        // Kowalski".
        EXPECT_EQ(w<QLineEdit>(dlg, "DatabaseFolder")->text().toStdString(), folder.toStdString());
        shot(dlg, "3-folder");
        next(dlg);
        EXPECT_EQ(dlg.CurrentPageName(), "AgentPage");
        shot(dlg, "4-agent");
        // The click turns the option on, and the saved TimeSync is expected to be true below.
        zv::test::clickIndicator(w<QCheckBox>(dlg, "cbTimeSync"));
        next(dlg);
        // Twelve digits are typed and the field takes eleven, so the final 0 is lost. The shorter
        // number is also the one expected in the saved settings.
        QTest::keyClicks(w<QLineEdit>(dlg, "UserCellPhoneEdit"), "601234567890");
        EXPECT_EQ(w<QLineEdit>(dlg, "UserCellPhoneEdit")->text(), "60123456789"); // 11 characters
        shot(dlg, "5-phone");
        next(dlg);
        shot(dlg, "6-mail");
        next(dlg);
        zv::test::clickIndicator(w<QRadioButton>(dlg, "rbModern"));
        shot(dlg, "7-skin");
        next(dlg);
        EXPECT_EQ(dlg.CurrentPageName(), "EndPage");
        shot(dlg, "8-end");
        // Having reached the end, every page offers finishing.
        back(dlg);
        EXPECT_TRUE(w<QPushButton>(dlg, "FinishButton")->isVisible());
        next(dlg);
        // Set before the click on the finish button, which closes the dialog.
        walked = true;
        QTest::mouseClick(w<QPushButton>(dlg, "FinishButton"), Qt::LeftButton);
    });
    ASSERT_TRUE(RunSettingsWizard(host, dm, true));
    ASSERT_TRUE(walked);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    // The open identity is closed before anything is made, and the mail client is set afterwards;
    // the log's order shows both.
    EXPECT_EQ(host.log, QStringList({"logout", "mail client"}));

    // The identity list, the database and the settings are on disk.
    TZvIdentityList reread;
    // A second list reads the file, as the host's list would show the new entry even if it had not
    // been saved.
    reread.LoadFromFile(host.identities.FileName);
    ASSERT_EQ(reread.Count(), 1);
    EXPECT_EQ(reread.GetItem(0)->Name, "Jan Kowalski");
    EXPECT_EQ(reread.GetItem(0)->Folder, folder);
    EXPECT_FALSE(reread.GetItem(0)->SharedDatabase);
    EXPECT_TRUE(QFile::exists(folder + "zarvo_db.dat"));
    EXPECT_EQ(dm.IdentityName(), "Jan Kowalski");

    // Read through a new storage, so that the values come from the file and not from what the
    // wizard held in memory.
    TZvAppStorage storage(folder + "zarvo_db.xml");
    TZvSettings saved;
    saved.Storage = &storage;
    saved.Load();
    EXPECT_FALSE(saved.RunWizard);
    EXPECT_EQ(saved.Company, "Firma");
    // The address is typed as one text with a line break and is stored as one entry for each line.
    EXPECT_EQ(saved.UserAddress, QStringList({"ul. Polna 1", "00-001 Warszawa"}));
    EXPECT_EQ(saved.UserName, GetWindowsUserName());
    EXPECT_TRUE(saved.CheckNewMail);
    EXPECT_TRUE(saved.CheckMailOnStart);
    EXPECT_TRUE(saved.TimeSync);
    EXPECT_EQ(saved.UserCellPhone, "60123456789");
    EXPECT_EQ(saved.SkinName, "Modern");
    EXPECT_TRUE(storage.PathExists("Sections"));
    // "Uruchamiaj przy starcie systemu" went into the session's autostart entry.
    EXPECT_EQ(zv::autostart::ReadState(), zv::autostart::State::Enabled);

    // The new identity opens, takes a password and opens with it again.
    ASSERT_TRUE(dm.OpenIdentity("Jan Kowalski", folder, false));
    dm.OpenDocument();
    ASSERT_TRUE(dm.CloseIdentity(false));
    // The password is set while the identity is closed, so the next opening has to ask for it.
    ASSERT_TRUE(dm.ChangeIdentityPassword(folder, "tajne", false));
    // The answers are queued before OpenIdentity, which asks while it runs: "zle" is refused, then
    // "tajne" opens the identity.
    ui->pushText("zle");
    ui->pushText("tajne");
    ASSERT_TRUE(dm.OpenIdentity("Jan Kowalski", folder, false));
    dm.OpenDocument();
    EXPECT_TRUE(dm.AllDataSetsOpen());
    int prompts = 0;
    for (const auto &r : ui->records())
        prompts += r.kind == ScriptedUserInterface::Kind::Prompt;
    EXPECT_EQ(prompts, 2); // the wrong password, then the right one
    EXPECT_TRUE(dm.CloseIdentity(false));
}

TEST_F(Wizard, UserPageRefusesEmptyAndExistingNames)
{
    host.identities.Add()->Name = "Jan";
    auto dlg = make(TSettingsWizardDlg::Mode::NewIdentity, "x");
    next(*dlg);
    // Three spaces stand for a name that looks filled in but is empty, and "Jan" is already in the
    // list.
    for (const QString &name : {QStringLiteral("   "), QStringLiteral("Jan")}) {
        setText(*dlg, "IdentityNameEdit", name);
        next(*dlg);
        EXPECT_EQ(dlg->CurrentPageName(), "UserPage");
        // A refusal puts the focus back on the field to be corrected.
        EXPECT_EQ(dlg->focusWidget(), w<QLineEdit>(*dlg, "IdentityNameEdit"));
    }
    // One message for each refusal, in the order of the loop, so neither name was refused for the
    // other's reason.
    EXPECT_EQ(messages(), QStringList({QString::fromUtf8("Wprowadź nazwę tożsamości."),
                                       QString::fromUtf8("Tożsamość Jan istnieje. Wprowadź inną nazwę.")}));
}

TEST_F(Wizard, FolderProposalsStayInTheirParentFolder)
{
    auto dlg = make(TSettingsWizardDlg::Mode::NewIdentity, "x");
    const char *buttons[] = {"rbAppDataFolder", "rbPersonalFolder", "rbInstallFolder"};
    QStringList parents;
    // A proposed folder ends with a slash, so adding ".." and cleaning the path gives its parent:
    // /p/x/.. becomes /p. The parents are taken with a harmless name and serve as the measure for
    // the names below.
    for (const char *rb : buttons)
        parents << QDir::cleanPath(dlg->ProposedFolder(w<QRadioButton>(*dlg, rb)) + "..");
    for (const QString &name : {QStringLiteral("../../etc"), QStringLiteral("a/../../b"),
                                QStringLiteral(".."), QStringLiteral("/etc")}) {
        SCOPED_TRACE(name.toStdString());
        w<QLineEdit>(*dlg, "IdentityNameEdit")->setText(name);
        for (int i = 0; i < 3; ++i) {
            // Cleaning resolves any ".." left in the proposal. A name such as "../../etc" joined
            // on unchanged would come out under another folder and fail the comparison.
            const QString proposed = QDir::cleanPath(dlg->ProposedFolder(w<QRadioButton>(*dlg, buttons[i])));
            EXPECT_EQ(QFileInfo(proposed).path(), parents[i]) << proposed.toStdString();
        }
    }
}

TEST_F(Wizard, FolderPageRefusals)
{
    const QString v2 = dir.path() + "/old/";
    writeDescriptor(v2, "2.0");
    const QString v3 = dir.path() + "/current/";
    writeDescriptor(v3, "3.0");
    // Each row is typed into the folder page of a new wizard. The refused rows cover a root, a
    // relative path, the program's own folder, a path below a plain file and a descriptor of an
    // old version.
    const struct
    {
        QString folder;
        QString message; // empty: accepted
        zv::ui::Icon icon;
    } cases[] = {
        {"/", QString::fromUtf8("Niepoprawna nazwa katalogu."), zv::ui::Icon::Warning},
        {"wzgledny/folder", QString::fromUtf8("Niepoprawna nazwa katalogu."), zv::ui::Icon::Warning},
        {GetProgramFolder(), QString::fromUtf8("Ten folder jest niedostępny."), zv::ui::Icon::Error},
        {dir.path() + "/plik/sub", QString::fromUtf8("Niepoprawna nazwa katalogu."), zv::ui::Icon::Warning},
        {v2, TDocDM::UnsupportedVersionText("2.0"), zv::ui::Icon::Warning},
        {v3, QString(), zv::ui::Icon::None},
        {dir.path() + "/nowy//folder", QString(), zv::ui::Icon::None},
    };
    // An ordinary file, so that "plik/sub" in the table can never become a folder. It has to exist
    // before the loop, not before the table.
    QFile plain(dir.path() + "/plik");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // Drops the messages of the case before, as the checks below look at the first record.
        ui->clear();
        auto dlg = make(TSettingsWizardDlg::Mode::NewIdentity, "Jan");
        next(*dlg);
        // The first step leaves the welcome page, the second the user page, which accepts the name
        // given to the constructor.
        next(*dlg);
        ASSERT_EQ(dlg->CurrentPageName(), "DBFolderPage");
        w<QLineEdit>(*dlg, "DatabaseFolder")->setText(c.folder);
        next(*dlg);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
            EXPECT_EQ(dlg->CurrentPageName(), "AgentPage");
            // The doubled slash of "/nowy//folder" is accepted but must not remain in the folder
            // the wizard goes on with.
            EXPECT_FALSE(dlg->Folder().contains("//"));
            continue;
        }
        EXPECT_EQ(dlg->CurrentPageName(), "DBFolderPage");
        // Stops the test here if no message came, as the next lines index the first record.
        ASSERT_FALSE(ui->records().isEmpty());
        EXPECT_EQ(ui->records()[0].text, c.message);
        EXPECT_EQ(ui->records()[0].icon, c.icon);
    }
}

TEST_F(Wizard, RestoreGoesThroughTheBackupPageWithAnExistingFile)
{
    auto dlg = make(TSettingsWizardDlg::Mode::NewIdentity, "Jan");
    next(*dlg);
    next(*dlg);
    w<QLineEdit>(*dlg, "DatabaseFolder")->setText(dir.path() + "/Jan/");
    // Ticking the box adds the backup's page to the route at once, before the folder page is left.
    zv::test::clickIndicator(w<QCheckBox>(*dlg, "cbRestoreBackup"));
    EXPECT_TRUE(dlg->RouteMap().contains("RestoreBakPage"));
    // The route map names each of its pages once: the backup's page is not
    // a second "Folder przechowywania danych".
    QStringList captions;
    auto *routeMap = w<QListWidget>(*dlg, "RouteMapList");
    for (int i = 0; i < routeMap->count(); ++i)
        captions << routeMap->item(i)->text();
    // removeDuplicates returns how many entries it removed, so 0 means that no caption came twice.
    EXPECT_EQ(captions.removeDuplicates(), 0) << captions.join(u'|').toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("Kopia zapasowa")));
    next(*dlg);
    ASSERT_EQ(dlg->CurrentPageName(), "RestoreBakPage");
    shot(*dlg, "9-restore");
    next(*dlg); // no file: stays without a word
    EXPECT_EQ(dlg->CurrentPageName(), "RestoreBakPage");
    host.backupFile = dir.path() + "/kopia.zip";
    // An empty file is enough, since this page lets through a file that exists; its content plays
    // no part in this test.
    QFile f(host.backupFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The button asks the host for a file and so receives the path set just above.
    QTest::mouseClick(w<QPushButton>(*dlg, "BrowseBackupButton"), Qt::LeftButton);
    next(*dlg);
    EXPECT_EQ(dlg->CurrentPageName(), "AgentPage");
    EXPECT_TRUE(messages().isEmpty());
    // Back from the agent page returns through the backup page.
    back(*dlg);
    EXPECT_EQ(dlg->CurrentPageName(), "RestoreBakPage");
}

TEST_F(Wizard, SearchFindsIdentityFoldersAndRefusesOldOnes)
{
    // Two folders with a descriptor at different depths are to be found; the empty tree under "c"
    // must not be listed.
    writeDescriptor(dir.path() + "/a/dane/", "2.0");
    writeDescriptor(dir.path() + "/b/", "3.0");
    QDir().mkpath(dir.path() + "/c/d/e");
    auto dlg = make(TSettingsWizardDlg::Mode::NewIdentity, "Jan");
    // Keeps the search inside the test's own folder, so that the result does not depend on the
    // machine's disks.
    dlg->SetSearchRoots({dir.path()});
    next(*dlg);
    next(*dlg);
    zv::test::clickIndicator(w<QRadioButton>(*dlg, "rbFindFolder"));
    // The folder will come from the search, so the typed path and the backup option do not apply
    // and are switched off.
    EXPECT_FALSE(w<QLineEdit>(*dlg, "DatabaseFolder")->isEnabled());
    EXPECT_FALSE(w<QCheckBox>(*dlg, "cbRestoreBackup")->isEnabled());
    EXPECT_TRUE(dlg->RouteMap().contains("FindResultPage"));
    next(*dlg);
    ASSERT_EQ(dlg->CurrentPageName(), "FindResultPage");
    QListWidget *list = w<QListWidget>(*dlg, "DBFolderList");
    // The page is shown before the search has ended, so the count is waited for.
    ZV_TRY_COMPARE(list->count(), 2);
    shot(*dlg, "10-search");
    EXPECT_EQ(list->item(0)->text(), dir.path() + "/a/dane/");
    EXPECT_EQ(list->item(1)->text(), dir.path() + "/b/");

    next(*dlg); // nothing selected
    EXPECT_EQ(dlg->CurrentPageName(), "FindResultPage");
    list->setCurrentRow(0);
    next(*dlg);
    EXPECT_EQ(dlg->CurrentPageName(), "FindResultPage");
    // A single message: going on with nothing selected was refused silently, and the old version
    // was refused with its text.
    EXPECT_EQ(messages(), QStringList({TDocDM::UnsupportedVersionText("2.0")}));
    list->setCurrentRow(1);
    next(*dlg);
    EXPECT_EQ(dlg->CurrentPageName(), "AgentPage");
    EXPECT_EQ(dlg->Folder(), dir.path() + "/b/");
}

// The status line follows the search into a deep folder without widening the
// wizard past its size (its buttons would leave the screen), and "< Wstecz"
// stops the search where it is.
TEST_F(Wizard, TheSearchKeepsTheWizardsSizeAndStopsOnBack)
{
    // Eight nested names of 38 characters, each with a slash, add 312 characters to the path, more
    // than the status line can show whole.
    QString deepest = dir.path() + QLatin1Char('/');
    for (int i = 0; i < 8; ++i)
        deepest += QStringLiteral("folder-o-bardzo-dlugiej-nazwie-numer-%1/").arg(i);
    QDir().mkpath(deepest);
    // A folder that the search should reach after the deep one, so it appears in the list only if
    // the search went on after Back.
    writeDescriptor(dir.path() + "/zz/", "3.0");
    auto dlg = make(TSettingsWizardDlg::Mode::NewIdentity, "Jan");
    dlg->SetSearchRoots({dir.path()});
    next(*dlg);
    next(*dlg);
    zv::test::clickIndicator(w<QRadioButton>(*dlg, "rbFindFolder"));
    // Taken before the search starts, as the width that no later status text may change.
    const int width = dlg->width();
    QLabel *status = w<QLabel>(*dlg, "FindResult");
    QPushButton *backButton = w<QPushButton>(*dlg, "BackButton");
    int widest = width;
    bool elided = false, clipped = false, backClicked = false;
    QTimer sampler;
    // A timer of zero milliseconds fires whenever the event loop is idle, so it sees the dialog
    // between the steps of the search and can click Back in the middle of it.
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        if (dlg->CurrentPageName() != "FindResultPage" || backClicked)
            return;
        widest = std::max(widest, dlg->width());
        const QString text = status->text();
        // U+2026 is the ellipsis, the sign that the path was shortened to fit.
        elided = elided || text.contains(QChar(0x2026));
        // Compares the width of the text as drawn with the room inside the label; one overlong
        // text in any sample is remembered.
        clipped = clipped || status->fontMetrics().horizontalAdvance(text) > status->contentsRect().width();
        // The folders are numbered 0 to 7, so this ending means that the search has reached the
        // deepest one. It also requires the shortening to keep the end of the path.
        if (text.endsWith(QStringLiteral("numer-7/"))) {
            // Set before the click, so that a tick arriving during it neither samples nor clicks
            // again.
            backClicked = true;
            QTest::mouseClick(backButton, Qt::LeftButton);
        }
    });
    sampler.start(0);
    next(*dlg);
    ZV_TRY_VERIFY(backClicked);
    // Waits for the wizard to be usable again after the stop, before the page and the list are
    // checked.
    ZV_TRY_VERIFY(w<QPushButton>(*dlg, "NextButton")->isEnabled());
    EXPECT_EQ(dlg->CurrentPageName(), "DBFolderPage");
    EXPECT_EQ(w<QListWidget>(*dlg, "DBFolderList")->count(), 0) << "the search went on after Back";
    // Without a shortened text the path would never have been too long, and the width checks would
    // prove nothing.
    EXPECT_TRUE(elided);
    EXPECT_FALSE(clipped);
    EXPECT_EQ(widest, width);
    EXPECT_EQ(dlg->width(), width);
}

TEST_F(Wizard, OpenIdentityModeSkipsTheFolderAndKeepsTheIdentityShared)
{
    TZvIdentity *jan = host.identities.Add();
    jan->Name = "Jan";
    jan->Folder = dir.path() + "/Jan/";
    jan->SharedDatabase = true;
    QDir().mkpath(jan->Folder);
    // The host names the same identity and folder as the list entry, which makes it the open one
    // that the wizard sets up.
    host.openName = "Jan";
    host.openFolder = jan->Folder;
    // The current settings say otherwise; the wizard starts from its presets.
    host.settings.Company = "Stara firma";

    TDocDM dm;
    dm.Settings = &host.settings;
    zv::test::whenModal<TSettingsWizardDlg>([&](TSettingsWizardDlg &dlg) {
        EXPECT_FALSE(w<QLineEdit>(dlg, "IdentityNameEdit")->isEnabled());
        EXPECT_FALSE(dlg.RouteMap().contains("DBFolderPage"));
        next(dlg);
        next(dlg);
        EXPECT_EQ(dlg.CurrentPageName(), "AgentPage");
        // Goes on with each page's presets. The loop ends only because no page refuses them.
        while (dlg.CurrentPageName() != "EndPage")
            next(dlg);
        QTest::mouseClick(w<QPushButton>(dlg, "FinishButton"), Qt::LeftButton);
    });
    ASSERT_TRUE(RunSettingsWizard(host, dm, false));
    EXPECT_TRUE(host.identities.GetItem(0)->SharedDatabase);
    // Setting up the open identity must not close it.
    EXPECT_FALSE(host.log.contains("logout"));
    // With a shared database the settings belong to one user, so they go into that user's data
    // folder and not beside the data, where the others would share them.
    const QString shared = GetSettingsFileName("Jan", jan->Folder, true);
    EXPECT_TRUE(shared.startsWith(UserDataFolder() + "Settings/"));
    EXPECT_TRUE(QFile::exists(shared));
    EXPECT_FALSE(QFile::exists(jan->Folder + "zarvo_db.xml"));
    TZvAppStorage storage(shared);
    TZvSettings saved;
    saved.Storage = &storage;
    saved.Load();
    EXPECT_EQ(saved.UserName, GetWindowsUserName());
    EXPECT_EQ(saved.Company, QString());
    EXPECT_TRUE(saved.UserAddress.isEmpty());
}

TEST_F(Wizard, MoveModeAsksOnlyForAnEmptyFolderAndMovesTheData)
{
    TZvIdentity *jan = host.identities.Add();
    jan->Name = "Jan";
    jan->Folder = dir.path() + "/stary/";
    QDir().mkpath(jan->Folder + "Attachments");
    QFile data(jan->Folder + "tables.db");
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write("dane");
    data.close();
    // A folder that already holds a descriptor and so cannot receive the moved data; `target` does
    // not exist yet.
    const QString full = dir.path() + "/pelny/";
    writeDescriptor(full, "3.0");
    const QString target = dir.path() + "/nowy/";

    zv::test::whenModal<TSettingsWizardDlg>([&](TSettingsWizardDlg &dlg) {
        EXPECT_EQ(dlg.CurrentPageName(), "DBFolderPage");
        // A move needs only the new folder, so the route has two pages and starts at the folder
        // page.
        EXPECT_EQ(dlg.RouteMap(), QStringList({"DBFolderPage", "EndPage"}));
        EXPECT_FALSE(w<QRadioButton>(dlg, "rbFindFolder")->isVisible());
        EXPECT_FALSE(w<QCheckBox>(dlg, "cbRestoreBackup")->isVisible());
        shot(dlg, "11-move");
        w<QLineEdit>(dlg, "DatabaseFolder")->setText(full);
        next(dlg);
        EXPECT_EQ(dlg.CurrentPageName(), "DBFolderPage");
        w<QLineEdit>(dlg, "DatabaseFolder")->setText(target);
        next(dlg);
        EXPECT_EQ(dlg.CurrentPageName(), "EndPage");
        QTest::mouseClick(w<QPushButton>(dlg, "FinishButton"), Qt::LeftButton);
    });
    // The call takes the folder by reference and leaves the new path in it, so the old one is kept
    // in a copy for the log check.
    QString folder = jan->Folder;
    const QString old = folder;
    ASSERT_TRUE(MoveIdentityFolder(host, "Jan", folder));
    EXPECT_EQ(messages(), QStringList({QStringLiteral("Folder %1 istnieje i zawiera pliki.").arg(full)}));
    EXPECT_EQ(folder, target);
    EXPECT_TRUE(QFile::exists(target + "tables.db"));
    EXPECT_TRUE(QFileInfo(target + "Attachments").isDir());
    EXPECT_EQ(host.identities.GetItem(0)->Folder, target);
    // Removing the old folder is left to the host, which here only records the request after the
    // data has arrived.
    EXPECT_EQ(host.log, QStringList({"clean " + old}));
}

TEST_F(Wizard, CancellingAsksFirst)
{
    auto dlg = make(TSettingsWizardDlg::Mode::NewIdentity, "Jan");
    // The answer is queued before the click, because the question is asked and answered while the
    // click is handled.
    ui->pushAnswer(zv::ui::Button::No);
    QTest::mouseClick(w<QPushButton>(*dlg, "CancelButton"), Qt::LeftButton);
    EXPECT_TRUE(dlg->isVisible());
    ui->pushAnswer(zv::ui::Button::Yes);
    // Closing the window takes the same way as the cancel button and asks the same question; this
    // time the answer is yes.
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    // One question for each attempt, with no second one while the dialog closes.
    ASSERT_EQ(ui->records().size(), 2);
    EXPECT_EQ(ui->records()[0].text, QString::fromUtf8("Czy na pewno chcesz zakończyć działanie kreatora?"));
    EXPECT_EQ(ui->records()[0].icon, zv::ui::Icon::Warning);
}

TEST_F(Wizard, BrowseStartsFromTheNearestExistingFolderWithoutLooping)
{
    // A relative name, an absolute path whose folders do not exist, and an empty text: climbing to
    // the parent must come to an end for all three.
    for (const QString &text :
         {QStringLiteral("brak"), QStringLiteral("/nie/ma/takiego/folderu/"), QString()}) {
        SCOPED_TRACE(text.toStdString());
        auto dlg = make(TSettingsWizardDlg::Mode::NewIdentity, "Jan");
        next(*dlg);
        next(*dlg);
        w<QLineEdit>(*dlg, "DatabaseFolder")->setText(text);
        QString start;
        zv::test::whenModal<QFileDialog>([&start](QFileDialog &fd) {
            start = fd.directory().absolutePath();
            fd.reject();
        });
        QTest::mouseClick(w<QPushButton>(*dlg, "BrowseFolderButton"), Qt::LeftButton);
        // The absolute path has no existing part but the root. For the other two the start depends
        // on where the test runs, so only the return from the dialog is checked.
        if (text.startsWith('/')) {
            EXPECT_EQ(start, "/");
        }
        // Rejecting the file dialog leaves the typed text alone, even when it names no folder.
        EXPECT_EQ(w<QLineEdit>(*dlg, "DatabaseFolder")->text(), text);
    }
}

TEST_F(Wizard, PortableDataStayOnTheProgramsFileSystem)
{
    // /dev/shm is usually a file system in memory, apart from the program's. The process id keeps
    // test runs side by side out of each other's folder.
    const QString elsewhere =
        QStringLiteral("/dev/shm/zv-wizard-%1/").arg(QCoreApplication::applicationPid());
    const QString programRoot = QStorageInfo(GetProgramFolder()).rootPath();
    // Where both lie on the same file system there is nothing to refuse, so the test is skipped.
    if (!QFileInfo(QStringLiteral("/dev/shm")).isDir() || QStorageInfo("/dev/shm").rootPath() == programRoot)
        GTEST_SKIP() << "no second file system to try";
    // Set before the dialog is made, as the next checks look at the state it starts with.
    host.identities.Portable = true;
    auto dlg = make(TSettingsWizardDlg::Mode::NewIdentity, "Jan");
    EXPECT_FALSE(w<QCheckBox>(*dlg, "cbRunOnSystemStart")->isChecked());
    EXPECT_FALSE(w<QRadioButton>(*dlg, "rbFindFolder")->isVisible());
    next(*dlg);
    next(*dlg);
    EXPECT_TRUE(w<QRadioButton>(*dlg, "rbInstallFolder")->isChecked());
    EXPECT_EQ(dlg->Folder(), GetProgramFolder() + "Profiles/Jan/");
    w<QLineEdit>(*dlg, "DatabaseFolder")->setText(elsewhere);
    next(*dlg);
    // Removed before the checks, since a failed ASSERT would leave the test and the folder behind.
    QDir(elsewhere).removeRecursively();
    EXPECT_EQ(dlg->CurrentPageName(), "DBFolderPage");
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_EQ(messages()[0],
              QString::fromUtf8("Folder przechowywania danych musi się znajdowac na dysku ") + programRoot);
}

TEST_F(Wizard, ANewIdentityWhoseDatabaseCannotBeMadeEndsTheWizardWithoutIt)
{
    TDocDM dm;
    dm.Settings = &host.settings;
    dm.Identities = &host.identities;
    // A folder in place of a table file: the template cannot be unpacked.
    const QString target = dir.path() + "/nowa/";
    // The folder carries the name of the first table file, so that file cannot be written there.
    ASSERT_TRUE(QDir().mkpath(target + IdentityTableFileNames().constFirst()));
    zv::test::whenModal<TSettingsWizardDlg>([&](TSettingsWizardDlg &dlg) {
        next(dlg);
        setText(dlg, "IdentityNameEdit", "Nowa");
        next(dlg);
        w<QLineEdit>(dlg, "DatabaseFolder")->setText(target);
        while (dlg.CurrentPageName() != "EndPage")
            next(dlg);
        QTest::mouseClick(w<QPushButton>(dlg, "FinishButton"), Qt::LeftButton);
    });
    EXPECT_FALSE(RunSettingsWizard(host, dm, true));
    EXPECT_EQ(messages(), QStringList{QString::fromUtf8("Nie można utworzyć bazy danych.")});
    // The failed run must leave nothing half made: the identity is not taken as the open one, and
    // no settings file is written into its folder.
    EXPECT_NE(dm.IdentityName(), "Nowa");
    EXPECT_FALSE(QFile::exists(target + "zarvo_db.xml"));
}

TEST_F(Wizard, NewIdentityRestoredFromABackup)
{
    TDocDM dm;
    dm.Settings = &host.settings;
    dm.Identities = &host.identities;
    const QString source = dir.path() + "/zrodlo/";
    ASSERT_TRUE(dm.CreateDatabase(source));
    // The backup is made from the data module's current identity folder, so the new database is
    // set as that folder first.
    dm.SetIdentityFolder(source);
    host.backupFile = dir.path() + "/kopia.zip";
    dm.BackupToZip(host.backupFile, true, 3, true);
    ASSERT_TRUE(QFile::exists(host.backupFile));
    const QString target = dir.path() + "/odzyskana/";

    zv::test::whenModal<TSettingsWizardDlg>([&](TSettingsWizardDlg &dlg) {
        next(dlg);
        setText(dlg, "IdentityNameEdit", "Odzyskana");
        next(dlg);
        // The restored data goes to another folder than the source, so the files checked below can
        // only come from the backup.
        w<QLineEdit>(dlg, "DatabaseFolder")->setText(target);
        zv::test::clickIndicator(w<QCheckBox>(dlg, "cbRestoreBackup"));
        next(dlg);
        QTest::mouseClick(w<QPushButton>(dlg, "BrowseBackupButton"), Qt::LeftButton);
        while (dlg.CurrentPageName() != "EndPage")
            next(dlg);
        QTest::mouseClick(w<QPushButton>(dlg, "FinishButton"), Qt::LeftButton);
    });
    ASSERT_TRUE(RunSettingsWizard(host, dm, true));
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(target + "zarvo_db.dat"));
    // Opening all data sets shows that the restored tables are usable, which the descriptor's
    // presence alone would not.
    ASSERT_TRUE(dm.OpenIdentity("Odzyskana", target, false));
    dm.OpenDocument();
    EXPECT_TRUE(dm.AllDataSetsOpen());
    EXPECT_TRUE(dm.CloseIdentity(false));
}

// The wizard's buttons answer Alt keys that no control of the page shown
// shares: Alt+D on the user page goes on instead of typing into the name.
TEST_F(Wizard, TheButtonsHaveAltKeysOfTheirOwnOnEveryPage)
{
    auto dlg = make(TSettingsWizardDlg::Mode::NewIdentity, "Jan");
    // Qt delivers shortcuts in the active window, so the Alt keys are tried only once the dialog
    // is active.
    dlg->activateWindow();
    ASSERT_TRUE(zv::test::waitForWindowActive(dlg.get()));
    auto *nextButton = w<QPushButton>(*dlg, "NextButton");
    // Collects the Alt keys that compete on the current page: those of its visible buttons and
    // labels, and those of the wizard's own buttons outside the page.
    const auto altKeys = [&] {
        QStringList keys;
        QWidget *page = dlg->CurrentPage();
        const auto add = [&](QWidget *widget, const QString &text) {
            const QKeySequence key = QKeySequence::mnemonic(text);
            // Hidden controls claim no key, so the finish button counts only once it is shown.
            // Texts without a mnemonic give an empty sequence and are passed over.
            if (widget->isVisibleTo(dlg.get()) && !key.isEmpty())
                keys << key.toString();
        };
        for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
            add(b, b->text());
        for (QLabel *l : page->findChildren<QLabel *>())
            add(l, l->text());
        for (const char *name : {"BackButton", "NextButton", "FinishButton"}) {
            auto *b = w<QPushButton>(*dlg, name);
            // Checked for hidden buttons as well, because each of them is shown on some page.
            EXPECT_FALSE(QKeySequence::mnemonic(b->text()).isEmpty()) << name;
            add(b, b->text());
        }
        return keys;
    };
    // Keys go to the control with the focus, as real typing does, or to the dialog itself when
    // nothing has it.
    const auto focused = [&] {
        return dlg->focusWidget() ? dlg->focusWidget() : static_cast<QWidget *>(dlg.get());
    };
    // A button's Alt key clicks it with its short press animation.
    QTest::keyClick(focused(), Qt::Key_D, Qt::AltModifier);
    ZV_TRY_COMPARE(dlg->CurrentPageName(), QStringLiteral("UserPage"));
    auto *name = w<QLineEdit>(*dlg, "IdentityNameEdit");
    name->setFocus();
    // Sent to the name field itself, the place where a lost shortcut would show as a typed letter.
    QTest::keyClick(name, Qt::Key_D, Qt::AltModifier);
    ZV_TRY_COMPARE(dlg->CurrentPageName(), QStringLiteral("DBFolderPage"));
    EXPECT_EQ(name->text(), QStringLiteral("Jan"));
    // Points the folder page into the test's own folder, so that the wizard can go on from there
    // without a refusal.
    w<QLineEdit>(*dlg, "DatabaseFolder")->setText(dir.path() + "/Jan/");
    for (const char *page : {"DBFolderPage", "AgentPage", "PhonePage", "MailPage", "SkinPage", "EndPage"}) {
        ZV_TRY_COMPARE(dlg->CurrentPageName(), QString::fromLatin1(page));
        QStringList keys = altKeys();
        // An Alt key used twice would move the focus between the controls instead of clicking, so
        // each page must have none repeated.
        EXPECT_EQ(keys.removeDuplicates(), 0) << page << ": " << keys.join(u' ').toStdString();
        // The last page has nothing to go on to; its keys are checked and the loop ends there.
        if (dlg->CurrentPage() == w<QWidget>(*dlg, "EndPage"))
            break;
        // The key is read from the button's current text, so another letter there does not break
        // this walk.
        const QKeySequence go = QKeySequence::mnemonic(nextButton->text());
        ASSERT_FALSE(go.isEmpty()) << page;
        QTest::keySequence(focused(), go);
    }
    // Back again with the Alt key of "< Wstecz".
    QTest::keySequence(focused(), QKeySequence::mnemonic(w<QPushButton>(*dlg, "BackButton")->text()));
    ZV_TRY_COMPARE(dlg->CurrentPageName(), QStringLiteral("SkinPage"));
}
