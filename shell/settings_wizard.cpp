/*
 * Leads the user through setting up a new identity, setting up the open one again, or choosing a
 * folder to move an identity to. Each page carries an enabled flag; Next runs the check of the
 * page shown, which may switch later pages on or off, and then goes to the nearest enabled one.
 * The dialog only gathers and checks the answers, apart from making the chosen folder and writing
 * the identity list in finish(). RunSettingsWizard and MoveIdentityFolder do the rest once it is
 * accepted: the database, the settings, or the copying. The folder search runs in the user
 * interface's thread and handles events as it goes, so FSearching and FStopSearch tie it to the
 * buttons.
 */
#include "shell/settings_wizard.h"

#include "datastore/backup_restore.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_descriptor.h"
#include "foundation/app_storage.h"
#include "foundation/file_utils.h"
#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "foundation/system_folders.h"
#include "platform/core/error.h"
#include "platform/os/session_end.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/skin_images.h"
#include "shell/identity_folder.h"
#include "shell/logging.h"
#include "shell/section_list.h"
#include "ui_settings_wizard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStorageInfo>
#include <QTimer>

#include <sys/stat.h>

namespace {

// A folder that contains this file counts as an identity's data folder, both in the folder check
// and in the search.
const QString kDescriptor = QStringLiteral("zarvo_db.dat");

// The file system a path lies on (its nearest existing parent's).
QString fileSystemRoot(const QString &path)
{
    // The folder asked about may not exist yet. For /data/new/x with only /data present, the loop
    // climbs to /data/new, then to /data, and the answer is the mount point of /data.
    QString p = QDir::cleanPath(path);
    while (!p.isEmpty() && !QFileInfo::exists(p) && p != QLatin1String("/"))
        p = QFileInfo(p).path();
    return QStorageInfo(p.isEmpty() ? QStringLiteral("/") : p).rootPath();
}

// Local disks as the search sees them: mounted file systems of the kinds a
// fixed disk carries.
QStringList localFileSystemRoots()
{
    // Network and memory file systems such as nfs and tmpfs are not in the list, so the search
    // does not start from them.
    static const QStringList local = {"ext2", "ext3",  "ext4",     "xfs",  "btrfs", "vfat",
                                      "fat",  "msdos", "exfat",    "ntfs", "ntfs3", "fuseblk",
                                      "f2fs", "jfs",   "reiserfs", "zfs"};
    QStringList roots;
    for (const QStorageInfo &s : QStorageInfo::mountedVolumes())
        if (s.isValid() && s.isReady() && local.contains(QString::fromLatin1(s.fileSystemType())))
            roots << WithTrailingSlash(s.rootPath());
    return roots;
}

// The device number lets the search notice that a subfolder is a mount point. A path that cannot
// be examined gives dev_t(-1), which differs from the device of a readable parent.
dev_t deviceOf(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// The Alt key of a caption's mnemonic; empty without one.
QKeySequence mnemonicOf(const QString &text) { return QKeySequence::mnemonic(text); }

// `caption` with its mnemonic on the letter at `preferred` when no other
// control's Alt key is that letter, else on the first letter after it, then
// before it, that is free; without a mark when none is.
QString freeMnemonic(const QString &caption, qsizetype preferred, const QList<QKeySequence> &taken)
{
    // For "< Wstecz" with 2 preferred, the order is W, s, t and so on to the end, then the two
    // characters in front, which are no letters. If the page uses Alt+W, the result is "<
    // W&stecz", provided Alt+S is free.
    QList<qsizetype> order;
    for (qsizetype i = preferred; i < caption.size(); ++i)
        order << i;
    for (qsizetype i = 0; i < preferred; ++i)
        order << i;
    for (const qsizetype i : order) {
        if (!caption.at(i).isLetter())
            continue;
        const QString marked = caption.left(i) + QLatin1Char('&') + caption.mid(i);
        if (!taken.contains(mnemonicOf(marked)))
            return marked;
    }
    return caption;
}

} // namespace

// The mode is fixed for the dialog's life. setupMode comes last because it ticks a folder button
// and proposes a folder, which needs the identity name already filled in and the signals
// connected.
TSettingsWizardDlg::TSettingsWizardDlg(TSettingsWizardHost &host, Mode mode, const QString &identityName,
                                       const QString &folder, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TSettingsWizardDlg>()), FHost(host), FMode(mode),
      FOpenFolder(folder)
{
    ui->setupUi(this);
    FMoveMode = mode == Mode::Move;
    FExistingIdentity = mode == Mode::OpenIdentity;
    QFont titleFont = ui->PageTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    ui->PageTitle->setFont(titleFont);

    const bool portable = FHost.WizardIdentities().Portable;
    ui->rbInstallFolder->setEnabled(portable);
    loadPictures();
    ui->PortableImage->setVisible(portable);
    ui->PortableText->setVisible(portable);
    // A portable installation has no choice of place, so the buttons are hidden. They still work
    // behind the scenes: rbInstallFolder is ticked by code and decides which folder is proposed.
    if (portable)
        for (QWidget *w : {ui->rbAppDataFolder, ui->rbPersonalFolder, ui->rbInstallFolder, ui->rbFindFolder})
            w->hide();
    ui->cbRunOnSystemStart->setChecked(!portable);
    ui->IdentityNameEdit->setText(identityName);
    const QPixmap glyph = zv::ui::skinImage(QStringLiteral("Menu"), 20);
    if (!glyph.isNull()) {
        ui->BrowseFolderButton->setIcon(glyph);
        ui->BrowseBackupButton->setIcon(glyph);
    }

    connect(ui->BackButton, &QPushButton::clicked, this, &TSettingsWizardDlg::Back);
    connect(ui->NextButton, &QPushButton::clicked, this, &TSettingsWizardDlg::Next);
    connect(ui->FinishButton, &QPushButton::clicked, this, [this] { finish(); });
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Changing the choice toggles two buttons, one off and one on. Only the one turned on is acted
    // upon, so a change is handled once.
    for (QRadioButton *rb :
         {ui->rbAppDataFolder, ui->rbPersonalFolder, ui->rbInstallFolder, ui->rbFindFolder})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                onRadioChanged();
        });
    connect(ui->cbRestoreBackup, &QCheckBox::toggled, this, [this] { updateRouteMap(); });
    connect(ui->DatabaseFolder, &QLineEdit::textChanged, this, &TSettingsWizardDlg::onFolderTextChanged);
    connect(ui->BrowseFolderButton, &QPushButton::clicked, this, &TSettingsWizardDlg::browseFolder);
    connect(ui->BrowseBackupButton, &QPushButton::clicked, this, &TSettingsWizardDlg::browseBackup);
    connect(ui->DBFolderList, &QListWidget::currentTextChanged, ui->DBFolderList, &QWidget::setToolTip);
    setupMode();
}

TSettingsWizardDlg::~TSettingsWizardDlg() = default;

void TSettingsWizardDlg::loadPictures()
{
    const QString images = GetProgramFolder() + QStringLiteral("Images/");
    const QString skins = GetProgramFolder() + QStringLiteral("Skins/");
    // The order matters, since a file that fails to load also leaves the labels after it without
    // their pictures. If portable.png is missing, only the welcome picture is set.
    const std::pair<QLabel *, QString> pictures[] = {
        {ui->WelcomeImage, images + QStringLiteral("zarvo.png")},
        {ui->PortableImage, images + QStringLiteral("portable.png")},
        {ui->TrayImage, images + QStringLiteral("tray.png")},
        {ui->CrayonImage, skins + QStringLiteral("Crayon/wizard.png")},
        {ui->ModernImage, skins + QStringLiteral("Modern/wizard.png")},
        {ui->OfficeImage, skins + QStringLiteral("Office/wizard.png")},
        {ui->ComicImage, skins + QStringLiteral("Comic/wizard.png")},
    };
    // The first picture that cannot be loaded ends the loading.
    for (const auto &[label, file] : pictures) {
        QPixmap pixmap;
        if (!pixmap.load(file)) {
            qCDebug(zvLogShell) << "wizard picture missing:" << file;
            return;
        }
        label->setPixmap(pixmap);
    }
}

void TSettingsWizardDlg::setupMode()
{
    const bool portable = FHost.WizardIdentities().Portable;
    const QList<QWidget *> all = {ui->WelcomePage,    ui->UserPage,  ui->DBFolderPage, ui->FindResultPage,
                                  ui->RestoreBakPage, ui->AgentPage, ui->PhonePage,    ui->MailPage,
                                  ui->SkinPage,       ui->EndPage};
    // Both flags start from a known state on all pages: zvEnabled steers Back and Next, zvHidden
    // removes a page from the route map. The modes below then take pages away.
    for (QWidget *p : all) {
        setPageEnabled(p, true);
        p->setProperty("zvHidden", false);
    }
    // A move asks for nothing but the new folder, so just that page and the end page stay enabled,
    // and the choices that concern a new database are hidden.
    if (FMoveMode) {
        for (QWidget *p : all)
            setPageEnabled(p, p == ui->DBFolderPage || p == ui->EndPage);
        ui->rbInstallFolder->setEnabled(false);
        ui->rbFindFolder->hide();
        ui->cbRestoreBackup->hide();
        ui->cbShareDatabase->hide();
        (portable ? ui->rbInstallFolder : ui->rbPersonalFolder)->setChecked(true);
        // Ticking a button that is ticked already sends no signal, so the folder is proposed
        // explicitly as well.
        proposeFolder();
    } else {
        ui->rbFindFolder->setVisible(!portable);
        ui->cbRestoreBackup->show();
        ui->cbShareDatabase->show();
        ui->PageTitle->setText(QStringLiteral("Witamy w programie\nZarvo Tessarium!"));
        // These two pages are detours. checkFolderPage enables them when searching or restoring is
        // chosen.
        setPageEnabled(ui->FindResultPage, false);
        setPageEnabled(ui->RestoreBakPage, false);
        ui->UserNameEdit->setText(GetWindowsUserName());
        // The open identity already has its name and data folder, so the name is locked, the
        // folder is filled in for Folder(), and the pages about the folder are neither visited nor
        // listed.
        if (FExistingIdentity) {
            ui->IdentityNameEdit->setEnabled(false);
            ui->DatabaseFolder->setText(FOpenFolder);
            for (QWidget *p : {ui->DBFolderPage, ui->FindResultPage, ui->RestoreBakPage}) {
                setPageEnabled(p, false);
                p->setProperty("zvHidden", true);
            }
        }
    }
    goTo(nextEnabledPage(nullptr, 1));
}

void TSettingsWizardDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    updateButtons();
}

// This flag is separate from QWidget's own enabled state: it steers navigation and the route map
// without greying the controls on the page. A page without the property counts as disabled.
bool TSettingsWizardDlg::pageEnabled(QWidget *page) const { return page->property("zvEnabled").toBool(); }

void TSettingsWizardDlg::setPageEnabled(QWidget *page, bool enabled)
{
    page->setProperty("zvEnabled", enabled);
    updateRouteMap();
}

QWidget *TSettingsWizardDlg::WelcomePage() const { return ui->WelcomePage; }
QWidget *TSettingsWizardDlg::CurrentPage() const { return ui->Pages->currentWidget(); }
QString TSettingsWizardDlg::CurrentPageName() const { return CurrentPage()->objectName(); }

// Looks from the page after or before `from`, by the sign of step, and passes over disabled pages.
// A null `from` starts at the first page. Null comes back when no page is left in that direction;
// goTo ignores it and updateButtons uses it to disable Back.
QWidget *TSettingsWizardDlg::nextEnabledPage(QWidget *from, int step) const
{
    int i = from ? ui->Pages->indexOf(from) + step : 0;
    for (; i >= 0 && i < ui->Pages->count(); i += step) {
        QWidget *p = ui->Pages->widget(i);
        if (pageEnabled(p))
            return p;
    }
    return nullptr;
}

// Pages the route map lists: every page except the search result (only
// while searching is chosen), the backup file (only while restoring is
// ticked) and the pages a mode hides.
QStringList TSettingsWizardDlg::RouteMap() const
{
    QStringList names;
    for (int i = 0; i < ui->Pages->count(); ++i) {
        QWidget *p = ui->Pages->widget(i);
        if (p->property("zvHidden").toBool())
            continue;
        if (p == ui->FindResultPage && !ui->rbFindFolder->isChecked())
            continue;
        if (p == ui->RestoreBakPage && !ui->cbRestoreBackup->isChecked())
            continue;
        // Outside move mode a disabled page stays in the list and is drawn greyed, so the user
        // sees the steps still to come.
        if (FMoveMode && !pageEnabled(p))
            continue;
        names << p->objectName();
    }
    return names;
}

namespace {
const QMap<QString, QString> &pageTitles()
{
    // The keys are the object names of the pages in the form. A page renamed there without a
    // change here would get an empty title.
    static const QMap<QString, QString> titles = {
        {"WelcomePage", QStringLiteral("Witamy w programie\nZarvo Tessarium!")},
        {"UserPage", QStringLiteral("Dane użytkownika")},
        {"DBFolderPage", QStringLiteral("Folder przechowywania danych")},
        {"FindResultPage", QStringLiteral("Folder przechowywania danych")},
        {"RestoreBakPage", QStringLiteral("Folder przechowywania danych")},
        {"AgentPage", QStringLiteral("Zarvo Agent")},
        {"PhonePage", QStringLiteral("Wysyłanie wiadomości SMS")},
        {"MailPage", QStringLiteral("Obsługa poczty")},
        {"SkinPage", QStringLiteral("Wygląd programu")},
        {"EndPage", QStringLiteral("Zakończenie konfigurowania programu")},
    };
    return titles;
}
} // namespace

void TSettingsWizardDlg::updateRouteMap()
{
    if (!ui || !ui->RouteMapList)
        return;
    ui->RouteMapList->clear();
    // The search's and the backup's pages share the folder page's title; in
    // the route map each is named by what it asks.
    static const QMap<QString, QString> routeCaptions = {
        {QStringLiteral("FindResultPage"), QStringLiteral("Wyniki wyszukiwania")},
        {QStringLiteral("RestoreBakPage"), QStringLiteral("Kopia zapasowa")},
    };
    for (const QString &name : RouteMap()) {
        QString caption = routeCaptions.value(name, pageTitles().value(name));
        // The welcome title has two lines, while an entry of the list takes one.
        caption.replace(QLatin1Char('\n'), QLatin1Char(' '));
        auto *item = new QListWidgetItem(caption, ui->RouteMapList);
        QWidget *page = findChild<QWidget *>(name);
        // The current page is highlighted rather than bold, so its caption
        // keeps the width the list laid out for it.
        if (page == ui->Pages->currentWidget()) {
            item->setBackground(palette().brush(QPalette::Highlight));
            item->setForeground(palette().brush(QPalette::HighlightedText));
        } else if (!pageEnabled(page))
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
}

// The page is switched first because the button, mnemonic and route map updates all read the
// current page. Once the end page has been reached, FReachedEnd stays set, so Finish remains
// available after going back.
void TSettingsWizardDlg::goTo(QWidget *page)
{
    if (!page)
        return;
    ui->Pages->setCurrentWidget(page);
    ui->PageTitle->setText(pageTitles().value(page->objectName()));
    updateButtonMnemonics();
    if (page == ui->EndPage)
        FReachedEnd = true;
    updateButtons();
    updateRouteMap();
    // The search is put off to the event loop, so goTo finishes before it begins. By then the user
    // may have left the page, hence the second check. Results already in the list are kept and not
    // searched for again; checkFolderPage empties the list when a new search is due.
    if (page == ui->FindResultPage && ui->DBFolderList->count() == 0)
        QTimer::singleShot(0, this, [this] {
            if (CurrentPage() == ui->FindResultPage && !FSearching)
                FindDatabaseFolders();
        });
    // Puts the focus on the page's first control, but only if the next widget in the focus chain
    // really belongs to this page.
    if (QWidget *first = page->nextInFocusChain(); first && page->isAncestorOf(first))
        first->setFocus();
}

void TSettingsWizardDlg::updateButtons()
{
    QWidget *page = CurrentPage();
    const bool last = page == ui->EndPage;
    ui->BackButton->setEnabled(nextEnabledPage(page, -1) != nullptr);
    ui->NextButton->setEnabled(!last && !FSearching);
    // Finishing is offered once the end page was reached, so no page's
    // check can be skipped.
    ui->FinishButton->setVisible(FReachedEnd);
    ui->FinishButton->setEnabled(!FSearching);
    // Enter follows the default button: Next on the pages before the end, Finish on the end page.
    ui->NextButton->setDefault(!last);
    ui->FinishButton->setDefault(last);
}

// "< Wstecz", "Dalej >" and "Zakończ" have Alt keys (W, D, Z) unless the
// page shown uses that letter: then another letter of the caption. "Anuluj"
// is Escape.
void TSettingsWizardDlg::updateButtonMnemonics()
{
    QWidget *page = CurrentPage();
    QList<QKeySequence> taken;
    const auto take = [&](QWidget *w, const QString &text) {
        // Visibility is asked relative to the page, so the answer holds even while the dialog
        // itself is not shown yet. Hidden controls do not reserve their letter.
        if (w->isVisibleTo(page) && !mnemonicOf(text).isEmpty())
            taken << mnemonicOf(text);
    };
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
        take(b, b->text());
    for (QLabel *l : page->findChildren<QLabel *>())
        take(l, l->text());
    for (QGroupBox *g : page->findChildren<QGroupBox *>())
        take(g, g->title());
    const std::tuple<QPushButton *, const char *, qsizetype> buttons[] = {
        {ui->NextButton, "Dalej >", 0}, {ui->FinishButton, "Zakończ", 0}, {ui->BackButton, "< Wstecz", 2}};
    // Next chooses first, then Finish, then Back. Each chosen key joins the taken ones, so two of
    // these buttons cannot end up with the same letter.
    for (const auto &[button, caption, preferred] : buttons) {
        button->setText(freeMnemonic(QString::fromUtf8(caption), preferred, taken));
        taken << mnemonicOf(button->text());
    }
}

// The page checks have a side effect this method relies on: they enable the pages that may follow.
// They must therefore run before nextEnabledPage is asked. A check that returns false keeps the
// page, and the check itself gives any message.
void TSettingsWizardDlg::Next()
{
    QWidget *page = CurrentPage();
    bool ok = true;
    if (page == ui->WelcomePage)
        setPageEnabled(ui->UserPage, true);
    else if (page == ui->UserPage)
        ok = checkUserPage();
    else if (page == ui->DBFolderPage)
        ok = checkFolderPage();
    else if (page == ui->FindResultPage)
        ok = checkFindResultPage();
    else if (page == ui->RestoreBakPage) {
        // Anything but an existing file keeps the user on this page. The agent page was disabled
        // when restoring was chosen and is opened again here.
        ok = QFileInfo(ui->BackupFileName->text()).isFile();
        if (ok)
            setPageEnabled(ui->AgentPage, true);
    }
    if (ok)
        goTo(nextEnabledPage(page, 1));
}

void TSettingsWizardDlg::Back()
{
    // The click can arrive from inside the running search, through its event handling. The flag
    // makes the search return at its next test.
    if (CurrentPage() == ui->FindResultPage)
        FStopSearch = true;
    goTo(nextEnabledPage(CurrentPage(), -1));
}

bool TSettingsWizardDlg::checkUserPage()
{
    if (FExistingIdentity) {
        setPageEnabled(ui->AgentPage, true);
        return true;
    }
    const QString name = ui->IdentityNameEdit->text();
    QString problem;
    if (name.trimmed().isEmpty())
        problem = QStringLiteral("Wprowadź nazwę tożsamości.");
    else if (FHost.WizardIdentities().IndexOfName(name) >= 0)
        problem = QStringLiteral("Tożsamość %1 istnieje. Wprowadź inną nazwę.").arg(name);
    if (!problem.isEmpty()) {
        zv::ui::messageBox(problem, zv::ui::Icon::Warning);
        ui->IdentityNameEdit->setFocus();
        return false;
    }
    (FHost.WizardIdentities().Portable ? ui->rbInstallFolder : ui->rbPersonalFolder)->setChecked(true);
    // This happens on every Next from the user page, so a folder typed earlier is replaced by a
    // proposal made from the present name.
    proposeFolder();
    setPageEnabled(ui->DBFolderPage, true);
    return true;
}

bool TSettingsWizardDlg::checkFolderPage()
{
    QString folder = ui->DatabaseFolder->text().trimmed();
    if (!folder.isEmpty())
        folder = WithTrailingSlash(folder);
    ui->DatabaseFolder->setText(folder);
    const QString programFolder = GetProgramFolder();
    bool ok = true;
    // A failure shows its message and is remembered, but the checks go on. One press of Next can
    // therefore show more than one message, for instance for an unsupported version in a folder
    // that is not writable either.
    const auto fail = [&ok](const QString &text, zv::ui::Icon icon = zv::ui::Icon::Warning) {
        zv::ui::messageBox(text, icon);
        ok = false;
    };

    // Portable data has to stay on the file system the program is on, so that both travel
    // together.
    if (FHost.WizardIdentities().Portable) {
        const QString drive = fileSystemRoot(programFolder);
        if (folder.isEmpty() || fileSystemRoot(folder) != drive)
            fail(QStringLiteral("Folder przechowywania danych musi się znajdowac na dysku ") + drive);
    }
    // A move needs a target that is missing or empty. Hidden and system files count as content
    // too.
    if (FMoveMode && QFileInfo(folder).isDir() &&
        !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        fail(QStringLiteral("Folder %1 istnieje i zawiera pliki.").arg(folder));

    // With searching chosen there is no folder to examine yet; checkFindResultPage examines the
    // one picked from the results.
    if (!FMoveMode && ui->rbFindFolder->isChecked()) {
        setPageEnabled(ui->FindResultPage, true);
    } else {
        setPageEnabled(ui->FindResultPage, false);
        const QString clean = QDir::cleanPath(folder);
        // The order of these tests matters because mkpath really creates the folder. Empty,
        // relative and root paths and the program's own folder are turned away before it is
        // reached. A folder that already holds a descriptor is accepted only with version 3.0, and
        // its database is then used as it is.
        if (folder.isEmpty() || clean == QLatin1String("/") || QDir::isRelativePath(folder)) {
            fail(QStringLiteral("Niepoprawna nazwa katalogu."));
        } else if (clean == QDir::cleanPath(programFolder)) {
            fail(QStringLiteral("Ten folder jest niedostępny."), zv::ui::Icon::Error);
        } else if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            fail(QStringLiteral("Niepoprawna nazwa katalogu."));
        } else if (QFileInfo::exists(folder + kDescriptor)) {
            try {
                const QString version = ReadDescriptorVersion(folder);
                if (version != QLatin1String("3.0"))
                    fail(TDocDM::UnsupportedVersionText(version));
            } catch (const zv::Error &e) {
                qCWarning(zvLogShell) << "descriptor of" << folder << "unreadable:" << e.text();
                fail(e.text());
            }
        }
        if (!folder.isEmpty() && !IsFolderWritable(folder))
            fail(QStringLiteral("Brak uprawnień do zapisu danych."));
    }
    // Emptying the list makes the result page search afresh. With restoring ticked, the agent page
    // stays closed until a backup file has been given; otherwise it opens at once and the backup
    // page is left out.
    if (!FMoveMode && ok) {
        ui->DBFolderList->clear();
        const bool restore = ui->cbRestoreBackup->isChecked();
        setPageEnabled(ui->RestoreBakPage, restore);
        setPageEnabled(ui->AgentPage, !restore);
    }
    return ok;
}

bool TSettingsWizardDlg::checkFindResultPage()
{
    QListWidgetItem *item = ui->DBFolderList->currentItem();
    // Nothing selected, as after a search without results, keeps the page without a message.
    if (!item)
        return false;
    const QString folder = item->text();
    // The chosen result goes into the folder field, since Folder() reads the answer from there
    // whichever way it was found.
    ui->DatabaseFolder->setText(folder);
    try {
        const QString version = ReadDescriptorVersion(folder);
        if (version != QLatin1String("3.0")) {
            zv::ui::messageBox(TDocDM::UnsupportedVersionText(version), zv::ui::Icon::Warning);
            return false;
        }
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "descriptor of" << folder << "unreadable:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Warning);
        return false;
    }
    setPageEnabled(ui->AgentPage, true);
    return true;
}

// Opens the descriptor read-only, so looking at a folder does not change it. A zv::Error raised on
// the way is left to the callers, which show its text and refuse the folder.
QString TSettingsWizardDlg::ReadDescriptorVersion(const QString &folder)
{
    TZvDBDescr3 descr;
    descr.FileName = WithTrailingSlash(folder) + kDescriptor;
    descr.OpenMode = omReadOnly;
    descr.Open();
    const QString version = descr.DBVersion;
    descr.Close();
    return version;
}

QString TSettingsWizardDlg::ProposedFolder(QAbstractButton *button) const
{
    // The name becomes one safe folder name, so no name leads outside the
    // folder it is proposed in.
    const QString name = IdentityFolderName(ui->IdentityNameEdit->text());
    // With the name folder "Dom", the three places end in Zarvo Tessarium/Profiles/Dom/, Zarvo
    // Tessarium/Dom/ and Profiles/Dom/. The search button has no proposal, and the empty result
    // clears the field.
    if (button == ui->rbAppDataFolder)
        return WithTrailingSlash(GetAppDataFolder()) + QStringLiteral("Zarvo Tessarium/Profiles/") + name +
               QLatin1Char('/');
    if (button == ui->rbPersonalFolder)
        return WithTrailingSlash(GetPersonalFolder()) + QStringLiteral("Zarvo Tessarium/") + name +
               QLatin1Char('/');
    if (button == ui->rbInstallFolder)
        return GetProgramFolder() + QStringLiteral("Profiles/") + name + QLatin1Char('/');
    return QString();
}

void TSettingsWizardDlg::proposeFolder()
{
    for (QRadioButton *rb :
         {ui->rbAppDataFolder, ui->rbPersonalFolder, ui->rbInstallFolder, ui->rbFindFolder})
        if (rb->isChecked())
            ui->DatabaseFolder->setText(ProposedFolder(rb));
}

// Searching leads to an existing database, so the field and its browse button are locked and
// restoring a backup is switched off. The new proposal overwrites the text in the field.
void TSettingsWizardDlg::onRadioChanged()
{
    const bool find = ui->rbFindFolder->isChecked();
    ui->DatabaseFolder->setEnabled(!find);
    ui->BrowseFolderButton->setEnabled(!find);
    ui->cbRestoreBackup->setEnabled(!find);
    if (find)
        ui->cbRestoreBackup->setChecked(false);
    proposeFolder();
    updateRouteMap();
}

void TSettingsWizardDlg::onFolderTextChanged(const QString &text)
{
    // One replacement is not enough for longer runs: "/a///b" becomes "/a//b" and then "/a/b".
    // Setting the text calls this slot again, but that call finds nothing to change and ends.
    QString s = text;
    while (s.contains(QStringLiteral("//")))
        s.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (s != text)
        ui->DatabaseFolder->setText(s);
}

void TSettingsWizardDlg::browseFolder()
{
    // Start in the nearest existing folder of the text.
    QString start = ui->DatabaseFolder->text();
    // For "/home/ala/new/x" with only /home/ala present, the text shrinks to "/home/ala/new/",
    // then to "/home/ala/", which exists. Dropping the final slash first is what lets each round
    // go one level up. Text with no slash left becomes empty.
    while (!start.isEmpty() && !QFileInfo(start).isDir()) {
        if (start.endsWith(QLatin1Char('/')))
            start.chop(1);
        const qsizetype slash = start.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) {
            start.clear();
            break;
        }
        start.truncate(slash + 1);
    }
    // Without a usable text, a portable installation starts on the program's own file system, the
    // only one checkFolderPage accepts for it.
    if (start.isEmpty() && FHost.WizardIdentities().Portable)
        start = fileSystemRoot(GetProgramFolder());
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Folder przechowywania danych"), start);
    if (!chosen.isEmpty())
        ui->DatabaseFolder->setText(WithTrailingSlash(chosen));
}

void TSettingsWizardDlg::browseBackup()
{
    const QString file = FHost.ChooseBackupFile(BackupFolderHere(FHost.WizardSettings().BackupFolder));
    if (!file.isEmpty())
        ui->BackupFileName->setText(file);
}

// Blocks its caller until the roots are searched or FStopSearch is set, while events are still
// handled inside SearchFolder. The stop flag has to be cleared before the start, or an earlier
// Back would end the new search at once. Roots set in FSearchRoots take the place of the local
// file systems.
bool TSettingsWizardDlg::FindDatabaseFolders()
{
    FStopSearch = false;
    FSearching = true;
    updateButtons();
    const QStringList roots = FSearchRoots.isEmpty() ? localFileSystemRoots() : FSearchRoots;
    for (const QString &root : roots) {
        if (FStopSearch)
            break;
        SearchFolder(WithTrailingSlash(root));
    }
    // Going back during the search updates the buttons while FSearching is still set, so they are
    // updated once more when it has ended.
    FSearching = false;
    ui->FindResult->clear();
    updateButtons();
    return ui->DBFolderList->count() > 0;
}

// Looks into one folder and then into its subfolders, depth first and by name. The path must end
// with a slash, as names are appended to it directly. A folder with a descriptor is listed and its
// subfolders are searched all the same.
void TSettingsWizardDlg::SearchFolder(const QString &path)
{
    // A deep path is cut in the middle to the line's width: the wizard keeps
    // its size and its buttons stay on the screen.
    ui->FindResult->setText(ui->FindResult->fontMetrics().elidedText(path, Qt::ElideMiddle,
                                                                     ui->FindResult->contentsRect().width()));
    // Lets the window repaint and the Back and Cancel clicks through; these may set FStopSearch,
    // so it is tested right afterwards.
    QCoreApplication::processEvents();
    if (FStopSearch)
        return;
    if (QFileInfo::exists(path + kDescriptor))
        ui->DBFolderList->addItem(path);
    // Stay on the file system being searched (each local one is a root of
    // its own) and never follow links, which may lead in circles.
    const dev_t device = deviceOf(path);
    const QStringList entries =
        QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString &entry : entries) {
        if (FStopSearch)
            return;
        const QString sub = path + entry + QLatin1Char('/');
        // With /home on a partition of its own, the search from / passes it by and the search from
        // /home covers it. Without this test its databases would be listed twice.
        if (deviceOf(sub) == device)
            SearchFolder(sub);
    }
}

// Accepting and rejecting both end here, so this is the one place that asks before the wizard is
// abandoned. Answering No returns without closing the dialog.
void TSettingsWizardDlg::done(int result)
{
    // At the end of the session there is nobody to confirm it.
    if (result == QDialog::Rejected && !FConfirmedCancel && !zv::os::SessionEnd::instance().Begun()) {
        if (zv::ui::question(QStringLiteral("Czy na pewno chcesz zakończyć działanie kreatora?"),
                             zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                             zv::ui::Icon::Warning) != zv::ui::Button::Yes)
            return;
    }
    // Set only once the dialog really closes, so a cancel that was taken back leaves a running
    // search going. Otherwise the search has to unwind before the dialog is destroyed.
    FStopSearch = true;
    QDialog::done(result);
}

QString TSettingsWizardDlg::IdentityName() const { return ui->IdentityNameEdit->text(); }
// Callers append file names directly, hence the trailing slash. Empty text stays empty instead of
// turning into a path.
QString TSettingsWizardDlg::Folder() const
{
    const QString f = ui->DatabaseFolder->text().trimmed();
    return f.isEmpty() ? f : WithTrailingSlash(f);
}
QString TSettingsWizardDlg::BackupFileName() const { return ui->BackupFileName->text(); }
bool TSettingsWizardDlg::RestoreBackup() const { return ui->cbRestoreBackup->isChecked(); }
bool TSettingsWizardDlg::ShareDatabase() const { return ui->cbShareDatabase->isChecked(); }

bool TSettingsWizardDlg::finish()
{
    // In move mode nothing is recorded here; MoveIdentityFolder copies the data and changes the
    // list after the dialog is accepted.
    if (FMoveMode) {
        accept();
        return true;
    }
    TZvIdentityList &list = FHost.WizardIdentities();
    if (FMode == Mode::NewIdentity) {
        // The open identity must be closed before another is added. If it stays open, the wizard
        // is given up through reject(), which asks for confirmation just as Cancel does.
        if (!FHost.CloseIdentityForWizard()) {
            reject();
            return false;
        }
        // The entry has to be in the list before SaveSettings, which finds the identity by its
        // name.
        TZvIdentity *identity = list.Add();
        identity->Name = IdentityName();
        identity->Folder = Folder();
        identity->SharedDatabase = ShareDatabase();
    }
    // The open identity keeps its entry, shared flag included.
    if (!list.SaveToFile(list.FileName))
        qCWarning(zvLogShell) << "identity list not saved to" << list.FileName;
    accept();
    return true;
}

// Needs the identity in the list and stops with a warning otherwise. The existing settings are
// loaded before the answers are put in, so values the wizard does not ask about survive the
// saving.
void TSettingsWizardDlg::SaveSettings()
{
    TZvIdentityList &list = FHost.WizardIdentities();
    const int index = list.IndexOfName(IdentityName());
    if (index < 0) {
        qCWarning(zvLogShell) << "wizard: identity" << IdentityName() << "not in the list";
        return;
    }
    const TZvIdentity &identity = *list.GetItem(index);
    const QString file = IdentitySettingsFileName(identity, identity.SharedDatabase);
    QDir().mkpath(QFileInfo(file).path());
    TZvAppStorage &storage = FHost.WizardAppStorage();
    // The storage gets its file before the settings and the section list load through it, and the
    // sections are created before their list is loaded.
    storage.SetFileName(file);
    TZvSettings &s = FHost.WizardSettings();
    s.Storage = &storage;
    s.Load();
    FHost.CreateSections();
    TSectionList &sections = FHost.WizardSectionList();
    sections.SetAppStorage(&storage);
    if (sections.AppStoragePath().isEmpty())
        sections.SetAppStoragePath(QStringLiteral("Sections\\"));
    sections.Load();

    s.RunWizard = false;
    s.UserName = ui->UserNameEdit->text();
    s.Company = ui->CompanyEdit->text();
    s.UserAddress = ui->UserAddressMemo->toPlainText().split(QLatin1Char('\n'));
    // Splitting an empty text gives a list with one empty line, not an empty list, so that case is
    // turned into no address at all.
    if (s.UserAddress == QStringList{QString()})
        s.UserAddress.clear();
    s.AutoStart = ui->cbRunOnSystemStart->isChecked();
    // One box answers two settings: checking at the start and checking regularly.
    s.CheckMailOnStart = ui->cbCheckNewMail->isChecked();
    s.CheckNewMail = ui->cbCheckNewMail->isChecked();
    s.CheckAlarm = ui->cbCheckAlarm->isChecked();
    s.TimeSync = ui->cbTimeSync->isChecked();
    s.UserCellPhone = ui->UserCellPhoneEdit->text();
    s.AntiSpamActive = ui->cbAntiSpamActive->isChecked();
    const std::pair<QRadioButton *, const char *> skins[] = {
        {ui->rbCrayon, "Crayon"}, {ui->rbModern, "Modern"}, {ui->rbOffice, "Office"}, {ui->rbComic, "Comic"}};
    // If no skin button is chosen, the name that was loaded stays.
    for (const auto &[rb, name] : skins)
        if (rb->isChecked())
            s.SkinName = QString::fromLatin1(name);

    // The host is asked to register the program only if it is not the default mail client yet. An
    // unticked box does not undo an existing registration.
    if (ui->cbUseAsMailClient->isChecked() && !FHost.IsDefaultMailClient())
        FHost.MakeDefaultMailClient();

    s.Save();
    sections.Save();
    // The two saves above put their values into the storage and Flush writes them out, so the file
    // name may be cleared only after it.
    if (!storage.Flush())
        qCWarning(zvLogShell) << "settings not written to" << file;
    storage.SetFileName(QString());
}

QString GetSettingsFileName(const QString &identityName, const QString &identityFolder, bool shared)
{
    TZvIdentity identity;
    identity.Name = identityName;
    identity.Folder = identityFolder;
    return IdentitySettingsFileName(identity, shared);
}

// Returns true only once the settings step has been reached. For a new identity the data comes
// first: a cancel, a failed restore or a database that cannot be created returns false before
// SaveSettings. The open identity keeps its data and gets only new settings.
bool RunSettingsWizard(TSettingsWizardHost &host, TDocDM &docDM, bool newIdentity, QWidget *parent)
{
    const TSettingsWizardDlg::Mode mode =
        newIdentity ? TSettingsWizardDlg::Mode::NewIdentity : TSettingsWizardDlg::Mode::OpenIdentity;
    const QString name = newIdentity ? host.WizardIdentities().NewIdentityName() : host.OpenIdentityName();
    TSettingsWizardDlg dlg(host, mode, name, newIdentity ? QString() : host.OpenIdentityFolder(), parent);
    qCInfo(zvLogShell) << "the settings wizard opens";
    if (dlg.exec() != QDialog::Accepted)
        return false;
    if (newIdentity) {
        const QString folder = dlg.Folder();
        try {
            // RestoreBackup is given just the file, so the target folder is set beforehand.
            // Without a backup, a folder that already has a descriptor is taken over as it is, and
            // a database is created only where none exists.
            if (dlg.RestoreBackup()) {
                docDM.SetIdentityFolder(folder);
                docDM.RestoreBackup(dlg.BackupFileName());
            } else if (!QFileInfo::exists(folder + QStringLiteral("zarvo_db.dat")) &&
                       !docDM.CreateDatabase(folder)) {
                // No settings for an identity without data.
                qCWarning(zvLogShell) << "wizard: the database in" << folder << "was not created";
                zv::ui::messageBox(QStringLiteral("Nie można utworzyć bazy danych."), zv::ui::Icon::Error);
                return false;
            }
        } catch (const zv::Error &e) {
            qCWarning(zvLogShell) << "wizard: preparing" << folder << "failed:" << e.text();
            zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
            return false;
        }
        dlg.SaveSettings();
        docDM.SetIdentityName(dlg.IdentityName());
        docDM.SetIdentityFolder(folder);
    } else {
        dlg.SaveSettings();
    }
    return true;
}

// `folder` is the present folder on entry and the new one after success. The copy comes first:
// when the dialog is cancelled or the copy fails, the old folder, the list and `folder` stay as
// they were.
bool MoveIdentityFolder(TSettingsWizardHost &host, const QString &name, QString &folder, QWidget *parent)
{
    TSettingsWizardDlg dlg(host, TSettingsWizardDlg::Mode::Move, name, folder, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    const QString newFolder = dlg.Folder();
    if (!CopyIdentityFolder(folder, newFolder))
        return false;
    // Called only after a successful copy and before `folder` is overwritten, since it needs the
    // old path.
    host.RemoveOldIdentityFolder(folder);
    folder = newFolder;
    TZvIdentityList &list = host.WizardIdentities();
    const int index = list.IndexOfName(name);
    if (index >= 0)
        list.GetItem(index)->Folder = newFolder;
    if (!list.SaveToFile(list.FileName))
        qCWarning(zvLogShell) << "identity list not saved to" << list.FileName;
    return true;
}
