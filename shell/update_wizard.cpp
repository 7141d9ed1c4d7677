/*
 * Leads the user through finding, downloading and verifying a new release, then opens the folder
 * holding it; the wizard does not start the installer itself. Next starts the two downloads: the
 * first fills FInfo, from which InfoDownloaded sets FNewer and FSetupFileName, and the second
 * fetches that file, which SetupDownloaded accepts only if its checksum matches. Both share one
 * download manager whose callbacks are set again before each start. ShowPage derives the buttons
 * from the page and FNewer, so FNewer must be set before the information page is shown. Failures
 * of either step end in Fail and the error page.
 */
#include "shell/update_wizard.h"

#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "foundation/program_launch.h"
#include "platform/core/clock.h"
#include "platform/net/download_mgr.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/program_images.h"
#include "shell/about_box.h"
#include "shell/logging.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A page: an optional picture on the left and its texts on the right.
QWidget *makePage(const char *name, const QString &picture, bool animated)
{
    // The picture must be item 0 of the row and the text column item 1, because texts() fetches
    // the column by that index and casts it unchecked.
    auto *page = new QWidget;
    page->setObjectName(QLatin1String(name));
    auto *row = new QHBoxLayout(page);
    auto *image = new QLabel(page);
    image->setObjectName(QStringLiteral("Image"));
    image->setFixedWidth(64);
    image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    const QString file = zv::ui::ProgramImage(picture);
    if (animated) {
        auto *movie = new QMovie(file, {}, image);
        // An unreadable animation leaves the picture column empty but keeps its 64 px, so the
        // texts stay aligned with the other pages.
        if (movie->isValid()) {
            image->setMovie(movie);
            movie->start();
        }
    } else {
        image->setPixmap(QPixmap(file));
    }
    row->addWidget(image);
    auto *texts = new QVBoxLayout;
    row->addLayout(texts, 1);
    return page;
}

QVBoxLayout *texts(QWidget *page) { return static_cast<QVBoxLayout *>(page->layout()->itemAt(1)->layout()); }

QLabel *addText(QWidget *page, const QString &text, const char *name = nullptr)
{
    auto *label = new QLabel(text, page);
    label->setWordWrap(true);
    if (name)
        label->setObjectName(QLatin1String(name));
    texts(page)->addWidget(label);
    return label;
}

// The release's file name as a plain name in the download folder; empty for
// anything that would leave it.
QString safeBaseName(const QString &name)
{
    // Backslashes become slashes first, so both kinds of path are caught: "setup.exe" is returned
    // as it is, while "..\setup.exe" yields the base "setup.exe", differs from the given name and
    // is refused. A name with blanks around it is refused as well.
    const QString base = QFileInfo(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (base != name.trimmed() || base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return {};
    return base;
}

// A SHA-256 is 32 bytes, written as 64 hex digits in either case.
bool isSha256(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(text).hasMatch();
}

// QUrl lowers the scheme, so "HTTPS" passes too; an address without a host does not.
bool isHttps(const QString &url)
{
    const QUrl u(url);
    return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

} // namespace

// Reads the file through the hash piece by piece, so its size does not matter for memory. Returns
// lower-case hex, or an empty string when the file cannot be opened or read, which callers must
// treat as a failure.
QString FileSha256(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// The dialog deletes itself on closing, so it has to be created with new and not touched
// afterwards.
TUpdateWizardDlg::TUpdateWizardDlg(QWidget *owner) : QDialog(owner, Qt::Window)
{
    setObjectName(QStringLiteral("UpdateWizardDlg"));
    setWindowTitle(QStringLiteral("Aktualizacja"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Defaults for the addresses, folders and callbacks. They are read only when a step needs
    // them, so a value replaced before that step takes effect.
    UpdateURL = ReadProgramIniString(QStringLiteral("Service"), QStringLiteral("Update"));
    InfoFileName = UserDataFolder() + QStringLiteral("update.inf");
    DownloadFolder = QDir::tempPath();
    OpenURL = [](const QString &url) { zv::ui::urlPolicy().OpenURL(url); };
    OpenFolder = [](const QString &folder) { ShellExplore(folder); };

    FPages = new QStackedWidget(this);
    FPages->setObjectName(QStringLiteral("Pages"));

    QWidget *start = makePage("StartPage", QStringLiteral("update.ico"), false);
    addText(start,
            QStringLiteral("Kreator ten umożliwia zaktualizowanie programu do najnowszej wersji. Kliknij "
                           "Dalej aby sprawdzić czy dostępna jest aktualizacja programu."));
    texts(start)->addStretch();

    QWidget *checking = makePage("CheckingPage", QStringLiteral("transmission.dat"), true);
    addText(checking, QStringLiteral("Wyszukiwanie aktualizacji ..."));
    texts(checking)->addStretch();

    QWidget *information = makePage("InformationPage", QStringLiteral("update.ico"), false);
    FInfoText = addText(information, QString(), "InfoText");
    FMoreInfo =
        addText(information, QStringLiteral("<a href=\"#\">Więcej informacji o wydaniu</a>"), "MoreInfo");
    // The "#" only makes the text a link; the real address is taken from FInfo at the time of the
    // click.
    connect(FMoreInfo, &QLabel::linkActivated, this, [this] {
        if (OpenURL && !FInfo.InfoURL.isEmpty())
            OpenURL(FInfo.InfoURL);
    });
    texts(information)->addStretch();

    QWidget *downloading = makePage("DownloadingPage", QStringLiteral("transmission.dat"), true);
    addText(downloading, QStringLiteral("Pobieranie nowej wersji z serwera..."));
    FBar = new QProgressBar(downloading);
    FBar->setObjectName(QStringLiteral("ProgressBar"));
    FBar->setRange(0, 100);
    texts(downloading)->addWidget(FBar);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(QStringLiteral("Postęp:"), downloading));
    FStatus = new QLabel(QStringLiteral("0 KB"), downloading);
    FStatus->setObjectName(QStringLiteral("StatusText"));
    statusRow->addWidget(FStatus, 1);
    texts(downloading)->addLayout(statusRow);
    texts(downloading)->addStretch();

    QWidget *finish = makePage("FinishPage", QStringLiteral("update.ico"), false);
    addText(finish,
            QStringLiteral("Nowa wersja została pobrana i sprawdzona. Kliknij Zakończ aby otworzyć folder "
                           "z pobranym plikiem i zainstalować nową wersję."));
    FBackup = new QCheckBox(QStringLiteral("Utwórz kopię zapasową przed instalacją nowej wersji"), finish);
    FBackup->setObjectName(QStringLiteral("cbBackup"));
    texts(finish)->addWidget(FBackup);
    texts(finish)->addStretch();

    QWidget *error = makePage("ErrorPage", QStringLiteral("error.ico"), false);
    addText(error, QStringLiteral("W trakcie pobierania aktualizacji wystąpił błąd."));
    texts(error)->addStretch();

    // The order must match the values of TPage, because ShowPage and Page() use them directly as
    // stack indexes.
    for (QWidget *page : {start, checking, information, downloading, finish, error})
        FPages->addWidget(page);

    const auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Dialog buttons are auto-default otherwise, and a focused one would take the Enter key
        // from the button ShowPage makes the default.
        b->setAutoDefault(false);
        return b;
    };
    FBackButton = button(QStringLiteral("< Wstecz"), "btnBack");
    FNextButton = button(QStringLiteral("Dalej >"), "btnNext");
    FFinishButton = button(QStringLiteral("Zakończ"), "btnFinish");
    FCancelButton = button(QStringLiteral("Anuluj"), "btnCancel");
    connect(FBackButton, &QPushButton::clicked, this, &TUpdateWizardDlg::Back);
    connect(FNextButton, &QPushButton::clicked, this, &TUpdateWizardDlg::Next);
    connect(FFinishButton, &QPushButton::clicked, this, &TUpdateWizardDlg::Finish);
    connect(FCancelButton, &QPushButton::clicked, this, &TUpdateWizardDlg::CancelWizard);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {FBackButton, FNextButton, FFinishButton, FCancelButton})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FPages, 1);
    layout->addLayout(buttons);
    resize(480, 260);
    ShowPage(pgStart);
}

TUpdateWizardDlg::~TUpdateWizardDlg() = default;

TUpdateWizardDlg::TPage TUpdateWizardDlg::Page() const { return static_cast<TPage>(FPages->currentIndex()); }

// An information page without a newer release is an end page like finish and error: Finish
// replaces Next there. While checking or downloading, Next stays visible but disabled, and Cancel
// is the only button that works.
void TUpdateWizardDlg::ShowPage(TPage page)
{
    FPages->setCurrentIndex(page);
    const bool last = page == pgFinish || page == pgError || (page == pgInformation && !FNewer);
    FBackButton->setEnabled(page == pgInformation);
    FNextButton->setVisible(!last);
    FNextButton->setEnabled(page == pgStart || page == pgInformation);
    FFinishButton->setVisible(last);
    FCancelButton->setEnabled(page != pgFinish && page != pgError);
    (last ? FFinishButton : FNextButton)->setDefault(true);
}

void TUpdateWizardDlg::Back()
{
    if (Page() == pgInformation)
        ShowPage(pgStart);
}

// The page changes before the download starts, because a refused address calls Fail at once and
// its error page must be the last one shown.
void TUpdateWizardDlg::Next()
{
    switch (Page()) {
    case pgStart:
        ShowPage(pgChecking);
        StartInfoDownload();
        break;
    case pgInformation:
        if (FNewer) {
            ShowPage(pgDownloading);
            StartSetupDownload();
        }
        break;
    default:
        break;
    }
}

// Creates the manager on first use as a child of the dialog, so it goes away with it. The error
// handler set here serves both downloads, and the proxy is copied on each call so that a later
// change counts.
TZvDownloadMgr &TUpdateWizardDlg::Manager()
{
    if (!FMgr) {
        FMgr = new TZvDownloadMgr(this);
        FMgr->setObjectName(QStringLiteral("UpdateWizardMgr"));
        FMgr->RetryCount = 1;
        FMgr->DownloadType = dtFile;
        FMgr->OnError = [this](TZvDownloadMgr &mgr) { Fail(QStringLiteral("download failed: ") + mgr.URL); };
    }
    FMgr->Proxy = Proxy;
    return *FMgr;
}

// The reason goes only to the log; the user sees the general text of the error page, from which
// there is no way back to another page.
void TUpdateWizardDlg::Fail(const QString &reason)
{
    qCWarning(zvLogShell) << "the update failed:" << reason;
    ShowPage(pgError);
}

void TUpdateWizardDlg::StartInfoDownload()
{
    // The information names the release and its checksum: it comes over
    // verified HTTPS only.
    if (!isHttps(UpdateURL)) {
        Fail(QStringLiteral("the update information is not on an https address: ") + UpdateURL);
        return;
    }
    TZvDownloadMgr &mgr = Manager();
    mgr.FileName = InfoFileName;
    // A copy already on disk is older than now, so it is fetched again.
    mgr.FileDate = zv::now();
    mgr.URL = UpdateURL;
    // The checking page has no progress bar to drive.
    mgr.OnProgress = nullptr;
    mgr.OnDownload = [this](TZvDownloadMgr &m) { InfoDownloaded(m.FileName); };
    mgr.DownloadFile();
}

// Decides between the two forms of the information page. An equal or older version, or none at
// all, counts as nothing new, and the file name, address and checksum are then not examined.
void TUpdateWizardDlg::InfoDownloaded(const QString &fileName)
{
    FInfo = ReadUpdateInfo(fileName);
    FNewer = !FInfo.NewVersion.isEmpty() && CompareVersions(FInfo.NewVersion, TAboutBox::ProductVersion) > 0;
    if (FNewer) {
        const QString base = safeBaseName(FInfo.FileName);
        // All three are checked before the user is asked, so Next can lead only to a download that
        // can be verified. SetupURL and the name are joined as they are, so SetupURL must bring
        // its own trailing slash.
        if (base.isEmpty() || !isHttps(FInfo.SetupURL + base) || !isSha256(FInfo.SHA256.trimmed())) {
            Fail(QStringLiteral("the update information names no https file with its SHA-256"));
            return;
        }
        FInfoText->setText(NewVersionQuestion(zv::ui::applicationTitle(), FInfo.NewVersion));
        FSetupFileName = QDir(DownloadFolder).filePath(base);
        // Removes a file left from an earlier run, so what is hashed later is not an old copy. If
        // it cannot be deleted, the update stops here.
        if (QFile::exists(FSetupFileName) && !QFile::remove(FSetupFileName)) {
            Fail(QStringLiteral("an old download could not be deleted: ") + FSetupFileName);
            return;
        }
    } else {
        FInfoText->setText(QStringLiteral("Nowa wersja nie jest jeszcze dostępna."));
    }
    FMoreInfo->setVisible(FNewer && !FInfo.InfoURL.isEmpty());
    ShowPage(pgInformation);
}

void TUpdateWizardDlg::StartSetupDownload()
{
    FBar->setValue(0);
    FStatus->setText(QStringLiteral("0 KB"));
    TZvDownloadMgr &mgr = Manager();
    mgr.FileName = FSetupFileName;
    mgr.FileDate = zv::now();
    // The name comes from FSetupFileName, which InfoDownloaded built from the checked base name,
    // and not from FInfo.FileName again.
    mgr.URL = FInfo.SetupURL + QFileInfo(FSetupFileName).fileName();
    mgr.OnProgress = [this](TZvDownloadMgr &, qint64 pos, qint64 max, bool &) { Progress(pos, max); };
    mgr.OnDownload = [this](TZvDownloadMgr &) { SetupDownloaded(); };
    mgr.DownloadFile();
}

// For 1536 of 4096 bytes the text is "2KB/4KB" and the bar stands at 38, as 1.5 and 37.5 are
// rounded up. With an unknown size (max of 0 or less) the bar stays put, which also avoids
// dividing by zero.
void TUpdateWizardDlg::Progress(qint64 pos, qint64 max)
{
    const auto kb = [](qint64 bytes) { return QString::number(std::llround(double(bytes) / 1024)); };
    FStatus->setText(kb(pos) + QStringLiteral("KB/") + kb(max) + QStringLiteral("KB"));
    if (max > 0)
        FBar->setValue(int(std::lround(double(pos) / double(max) * 100)));
}

void TUpdateWizardDlg::SetupDownloaded()
{
    // The hash is taken from the file on disk, not from the stream. An empty result means it could
    // not be read and counts as a mismatch; the file is then deleted so that nobody installs it by
    // hand.
    const QString actual = FileSha256(FSetupFileName);
    if (actual.isEmpty() || actual.compare(FInfo.SHA256.trimmed(), Qt::CaseInsensitive) != 0) {
        QFile::remove(FSetupFileName);
        Fail(QStringLiteral("the downloaded file does not match its SHA-256: ") + FSetupFileName);
        return;
    }
    FBackup->setChecked(true);
    ShowPage(pgFinish);
    raise();
    activateWindow();
}

void TUpdateWizardDlg::Finish()
{
    // Has to be tested before hide(), since a child of a hidden dialog is never visible. It also
    // makes a call on a page without the Finish button do nothing.
    if (!FFinishButton->isVisible())
        return;
    const bool downloaded = Page() == pgFinish;
    hide();
    if (downloaded) {
        // The backup runs only if the box is ticked and a callback is set. When the callback
        // returns false, the folder is not opened, so the user is not led to install without the
        // backup they asked for.
        if (FBackup->isChecked() && BackupIdentity && !BackupIdentity()) {
            qCWarning(zvLogShell) << "no backup before the update: the identity could not be closed";
            close();
            return;
        }
        // If the file has vanished since the check, the release's web page is opened instead,
        // provided there is one.
        if (QFile::exists(FSetupFileName)) {
            if (OpenFolder)
                OpenFolder(QFileInfo(FSetupFileName).absolutePath());
        } else if (OpenURL && !FInfo.InfoURL.isEmpty()) {
            OpenURL(FInfo.InfoURL);
        }
    }
    // Accepted, not rejected: closing must not ask the cancel question.
    done(QDialog::Accepted);
}

// Returns true when the dialog closes and false when the user chooses to stay; No is the default
// answer. On the finish and error pages Cancel is disabled and nothing is left to interrupt, so it
// closes without asking.
bool TUpdateWizardDlg::CancelWizard()
{
    if (!FCancelButton->isEnabled()) {
        done(QDialog::Rejected);
        return true;
    }
    if (zv::ui::question(QStringLiteral("Czy na pewno chcesz zakończyć działanie kreatora?"),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return false;
    // Ends through done(), because reject() leads back into this method.
    done(QDialog::Rejected);
    return true;
}

// QDialog calls this for Escape and for the window's close button, so both ask the same question
// as Cancel.
void TUpdateWizardDlg::reject() { CancelWizard(); }
