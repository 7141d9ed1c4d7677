#include "infocentre/ui/summary_form.h"

#include "datastore/doc_dm.h"
#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "infocentre/feed_html.h"
#include "infocentre/logging.h"
#include "infocentre/ui/summary_data.h"
#include "infocentre/ui/summary_links.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/skin_images.h"
#include "services/html/html_viewer.h"
#include "services/sections/mail_service.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace {

constexpr int kRefreshMs = 3600000;
constexpr int kUpdateMs = 1000;
constexpr int kClickMs = 100;
constexpr int kWeatherPage = 6;
constexpr int kInfoPage = 7;
// A line of the page is never lower than this: the first screen of a long
// page keeps the window's height in such lines of each column.
constexpr int kMinLinePx = 11;
// The rest of a long page comes this long after its first screen was
// painted, as the viewer's own layout of a long text goes on.
constexpr int kRestMs = 10;

QString fileUrl(const QString &folder)
{
    return QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) + u'/';
}

} // namespace

const QString TSummaryForm::DefaultRatesUrl =
    QStringLiteral("https://nbp.pl/statystyka-i-sprawozdawczosc/kursy/tabela-a/");

TSummaryForm::TSummaryForm(TZvSectionHost &host, TDocDM &dm, QWidget *parent)
    : QWidget(parent), FHost(host), FDM(dm)
{
    setObjectName(QStringLiteral("SummaryForm"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Body = new TZvHTMLViewer(this);
    Body->setObjectName(QStringLiteral("Body"));
    Body->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(Body);
    setFocusProxy(Body);

    RatesFile = UserDataFolder() + QStringLiteral("kursy.html");
    FeedCacheFolder = UserDataFolder() + QStringLiteral("RSS/");

    const auto action = [this](const char *name, const QString &caption, bool checkable) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(checkable);
        if (checkable)
            connect(a, &QAction::triggered, this, [this, a] { Toggle(a); });
        return a;
    };
    ShowSunTime = action("ShowSunTime", QStringLiteral("Wschód i zachód &słońca"), true);
    ExchangeRate = action("ExchangeRate", QStringLiteral("Kursy &walut"), true);
    WeatherSummary = action("WeatherSummary", QStringLiteral("Pogo&da"), true);
    InfoSummary = action("InfoSummary", QStringLiteral("&Informacje"), true);
    MailSummary = action("MailSummary", QStringLiteral("&Poczta"), true);
    CalendarSummary = action("CalendarSummary", QStringLiteral("&Kalendarz"), true);
    LoadSummary = action("LoadSummary", QStringLiteral("Odśwież"), false);
    // The window's key while the summary is in front, wherever the focus is.
    LoadSummary->setShortcut(Qt::Key_F5);
    addAction(LoadSummary);
    connect(LoadSummary, &QAction::triggered, this, &TSummaryForm::LoadSummaryExecute);
    ClearHistory = action("ClearHistory", QStringLiteral("Wyczyść historię"), false);
    connect(ClearHistory, &QAction::triggered, this, &TSummaryForm::ClearHistoryExecute);
    OpenURL = action("OpenURL", QStringLiteral("Otwórz URL"), false);
    connect(OpenURL, &QAction::triggered, this, [this] { HandleLink(FMenuURL); });
    CopyURL = action("CopyURL", QStringLiteral("Kopiuj URL"), false);
    connect(CopyURL, &QAction::triggered, this, [this] {
        if (!FMenuURL.isEmpty())
            QApplication::clipboard()->setText(FMenuURL);
    });
    MarkCompleted = action("MarkCompleted", QStringLiteral("Oznacz jako wykonane"), false);
    connect(MarkCompleted, &QAction::triggered, this, [this] {
        const TSummaryLink l = ParseSummaryLink(FMenuURL);
        if (l.Type != TSummaryLink::Task)
            return;
        FHost.RequestService(zv::service::ToggleTaskCompleted, {QString::number(l.Id)});
        FDirty = true;
    });
    DeleteURL = action("DeleteURL", QStringLiteral("Usuń"), false);
    connect(DeleteURL, &QAction::triggered, this, &TSummaryForm::DeleteURLExecute);
    HideURL = action("HideURL", QStringLiteral("Ukryj URL"), false);
    connect(HideURL, &QAction::triggered, this, [this] {
        FHistory.Add(FMenuURL, zv::now());
        FFeeds.ParseAll();
        FDirty = true;
    });

    ViewMenu = new QMenu(QStringLiteral("&Widok"), this);
    ViewMenu->setObjectName(QStringLiteral("miView"));
    ViewMenu->addActions(
        {ShowSunTime, ExchangeRate, WeatherSummary, InfoSummary, MailSummary, CalendarSummary});
    ViewMenu->addSeparator();
    ViewMenu->addActions({LoadSummary, ClearHistory});
    pmSummary = new QMenu(this);
    pmSummary->setObjectName(QStringLiteral("pmSummary"));
    pmSummary->addActions({OpenURL, CopyURL});
    DeleteSeparator = pmSummary->addSeparator();
    pmSummary->addActions({MarkCompleted, DeleteURL});
    HideSeparator = pmSummary->addSeparator();
    pmSummary->addAction(HideURL);
    CopySeparator = pmSummary->addSeparator();
    CopyText = FHost.MainAction(QStringLiteral("CopyText"));
    if (CopyText)
        pmSummary->addAction(CopyText);
    pmSummary->setDefaultAction(OpenURL);

    RefreshTimer.setInterval(kRefreshMs);
    UpdateTimer.setInterval(kUpdateMs);
    ClickTimer.setInterval(kClickMs);
    ClickTimer.setSingleShot(true);
    MenuTimer.setInterval(kClickMs);
    MenuTimer.setSingleShot(true);
    FRestTimer.setInterval(kRestMs);
    FRestTimer.setSingleShot(true);
    connect(&FRestTimer, &QTimer::timeout, this, &TSummaryForm::ShowWholePage);
    Body->viewport()->installEventFilter(this);
    connect(&RefreshTimer, &QTimer::timeout, this, &TSummaryForm::LoadSummaryExecute);
    connect(&UpdateTimer, &QTimer::timeout, this, [this] {
        if (FDirty)
            ShowSummary();
    });
    connect(&ClickTimer, &QTimer::timeout, this, [this] { HandleLink(FClickedURL); });
    connect(&MenuTimer, &QTimer::timeout, this, [this] {
        PreparePopup(FMenuURL);
        pmSummary->popup(FMenuPos);
    });
    RefreshTimer.start();

    // A click only notes the link: it is handled once the viewer is done
    // with the click.
    Body->OnHotSpotClick = [this](TZvHTMLViewer &, const QUrl &url, bool &cancel) {
        cancel = true;
        FClickedURL = url.toString(QUrl::FullyEncoded);
        ClickTimer.start();
    };
    connect(Body, &QTextBrowser::customContextMenuRequested, this, [this](const QPoint &pos) {
        FMenuURL = Body->anchorAt(pos);
        FMenuPos = Body->viewport()->mapToGlobal(pos);
        MenuTimer.start();
    });
    // The viewer keeps no target frame of a link.
    connect(Body, qOverload<const QUrl &>(&QTextBrowser::highlighted), this,
            [this](const QUrl &url) { BodyHotSpotTargetCovered(QString(), url.toString()); });

    FSunTime.Latitude().SetDMS(52, 13, 0);
    FSunTime.Latitude().SetDir(dNorth);
    FSunTime.Longitude().SetDMS(21, 2, 0);
    FSunTime.Longitude().SetDir(dEast);

    FExchangeRateMgr.DownloadType = dtFile;
    FExchangeRateMgr.RetryCount = 1;
    FExchangeRateMgr.OnDownload = [this](TZvDownloadMgr &) { ExchangeRatesDone(true); };
    FExchangeRateMgr.OnError = [this](TZvDownloadMgr &) { ExchangeRatesDone(false); };
    FFeeds.OnRetrieve = [this](TRDFList &) { FeedsDone(); };

    if (!FDM.IdentityFolder().isEmpty()) {
        FHistory.Open(FDM.IdentityFolder() + QStringLiteral("history.ini"));
        FHistory.Prune(zv::now());
    }
    ApplySettings();
}

TSummaryForm::~TSummaryForm() = default;

const TZvSettings &TSummaryForm::Settings() const { return FHost.Settings(); }

void TSummaryForm::ApplySettings()
{
    const TZvSettings &s = Settings();
    WeatherSummary->setEnabled(false);
    const std::pair<QAction *, bool> marks[] = {
        {ShowSunTime, s.ShowSunTime}, {ExchangeRate, s.ExchangeRate}, {WeatherSummary, s.WeatherSummary},
        {InfoSummary, s.InfoSummary}, {MailSummary, s.MailSummary},   {CalendarSummary, s.CalendarSummary}};
    for (const auto &[a, on] : marks)
        a->setChecked(on);
    QString skin = GetProgramFolder() + QStringLiteral("Skins/") + s.SkinName + QStringLiteral("/Summary");
    if (!QDir(skin).exists())
        skin = GetProgramFolder() + QStringLiteral("Skins/Crayon/Summary");
    Body->AddLocalFolder(skin);
    Body->AddLocalFolder(FTempFolder.path());
    FImagesFolder = fileUrl(skin);
    WriteCategoryPictures();
    FPicturesChanged = true;
    FDirty = true;
}

void TSummaryForm::WriteCategoryPictures()
{
    if (!FTempFolder.isValid())
        return;
    const std::tuple<const char *, const char *, int *> lists[] = {
        {"Calendar", "calendar_", &FCalendarPictures},
        {"Anniversaries", "anniversary_", &FAnniversaryPictures}};
    for (const auto &[list, prefix, written] : lists) {
        *written = 0;
        for (int i = 0;; ++i) {
            const QPixmap picture = zv::ui::skinImage(QLatin1String(list), i);
            const QString file = FTempFolder.path() + u'/' + QLatin1String(prefix) + QString::number(i) +
                                 QStringLiteral(".bmp");
            if (picture.isNull()) {
                QFile::remove(file);
                break;
            }
            // Drawn on the page's white: the file format keeps no transparency.
            QImage flat(picture.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter(&flat).drawPixmap(0, 0, picture);
            if (!flat.save(file, "BMP")) {
                qCInfo(zvLogInfocentre) << "category picture not written:" << file;
                break;
            }
            *written = i + 1;
        }
    }
}

void TSummaryForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page has no list: the selection count of the section shown before
    // would otherwise stay in the status bar.
    FHost.SetStatusText(3, QString());
    if (!FShown) {
        FShown = true;
        // A load that ran in between (the main window's, F5) already made
        // the page: a second one would build and lay it out again.
        QTimer::singleShot(0, this, [this] {
            if (!FLoaded)
                LoadSummaryExecute();
        });
    }
}

bool TSummaryForm::eventFilter(QObject *watched, QEvent *event)
{
    if (FRestPending && event->type() == QEvent::Paint && watched == Body->viewport()) {
        // A window grown or of another width since the cut (maximized as it
        // is shown) could show where the first screen ends: the whole page
        // goes in before it is painted. Where the cut still lies below the
        // window, the first screen, laid out again for the new width, stays.
        const QSize size = Body->viewport()->size();
        if ((size.width() != FFirstScreenSize.width() || size.height() > FFirstScreenSize.height()) &&
            !CutBelowWindow(FFirstScreenCut)) {
            ShowWholePage();
        } else {
            FFirstScreenSize = size;
            if (!FRestTimer.isActive())
                FRestTimer.start();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TSummaryForm::RefreshView() { FDirty = true; }

QList<QMenu *> TSummaryForm::SectionMenus() { return {ViewMenu}; }

void TSummaryForm::Toggle(QAction *action)
{
    if (TZvSettings *s = FHost.WritableSettings()) {
        bool TZvSettings::*const fields[] = {&TZvSettings::ShowSunTime,    &TZvSettings::ExchangeRate,
                                             &TZvSettings::WeatherSummary, &TZvSettings::InfoSummary,
                                             &TZvSettings::MailSummary,    &TZvSettings::CalendarSummary};
        const QAction *const actions[] = {ShowSunTime, ExchangeRate, WeatherSummary,
                                          InfoSummary, MailSummary,  CalendarSummary};
        for (size_t i = 0; i < std::size(actions); ++i)
            if (actions[i] == action)
                s->*fields[i] = action->isChecked();
        s->Save();
    }
    LoadSummaryExecute();
}

void TSummaryForm::LoadFeedList()
{
    const TZvSettings &s = Settings();
    FFeeds.Clear();
    const QString favIconFile = GetProgramFolder() + QStringLiteral("favicon.ini");
    std::unique_ptr<QSettings> favIcons;
    if (QFile::exists(favIconFile))
        favIcons = std::make_unique<QSettings>(favIconFile, QSettings::IniFormat);
    for (const QString &entry : s.InfoCenters) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq <= 0)
            continue;
        TRDF &feed = FFeeds.Add();
        feed.Location.Name = entry.left(eq);
        feed.Location.URL = entry.mid(eq + 1);
        if (favIcons)
            feed.Location.FavIcon = zv::infocentre::SafeHttpUrl(
                favIcons->value(QStringLiteral("FavIcon/") + FirstWord(feed.Location.Name)).toString());
        feed.DescrSize = s.InfoDescrSize;
        feed.IncludeDescription = s.InfoDescription;
        feed.MaxCount = s.InfoMaxCount;
        feed.Proxy = s.Proxy;
        feed.OnReadInfo = [this](TRDF &, const QString &, const QString &url, bool &read) {
            ReadInfo(url, read);
        };
    }
}

void TSummaryForm::ReadInfo(const QString &url, bool &read)
{
    if (Settings().InfoAutoHide)
        read = !FHistory.Contains(url);
}

void TSummaryForm::LoadSummaryExecute()
{
    if (FLoading)
        return;
    FLoading = true;
    FLoaded = true;
    RefreshTimer.stop();
    UpdateTimer.stop();
    // Loading the page must not take the focus from an alarm, the update
    // wizard or the editor the user is typing in.
    const QPointer<QWidget> focused = FHost.FindFocusedWindow();
    // Whatever fails below, the page keeps its hourly reload and its rebuild
    // after changes.
    const auto rearm = qScopeGuard([this, &focused] {
        FLoading = false;
        RefreshTimer.start();
        UpdateTimer.start();
        if (focused)
            FHost.RestoreFocus(focused);
    });
    try {
        LoadFeedList();
        if (FHost.Online()) {
            if (ExchangeRate->isChecked())
                DownloadExchangeRates();
            if (InfoSummary->isChecked())
                FFeeds.RetrieveAll();
        } else {
            for (int i = 0; i < FFeeds.Count(); ++i) {
                TRDF &feed = FFeeds.Items(i);
                const QString file =
                    zv::infocentre::ChannelCacheFileName(FeedCacheFolder, feed.Location.Name);
                if (QFile::exists(file)) {
                    try {
                        feed.LoadFromFile(file);
                    } catch (...) {
                        qCInfo(zvLogInfocentre) << "cached feed not read:" << file;
                    }
                }
            }
        }
    } catch (...) {
        qCWarning(zvLogInfocentre) << "summary load failed:" << zv::currentExceptionText();
    }
    FDirty = true;
    ShowSummary();
}

void TSummaryForm::DownloadExchangeRates()
{
    if (FExchangeRateMgr.Busy())
        return;
    QDir().mkpath(QFileInfo(RatesFile).absolutePath());
    QFile::remove(RatesFile);
    FExchangeRateMgr.URL = RatesUrl;
    FExchangeRateMgr.FileName = RatesFile;
    FExchangeRateMgr.Proxy = Settings().Proxy;
    FExchangeRateMgr.DownloadFile();
}

void TSummaryForm::ExchangeRatesDone(bool ok)
{
    if (!ok) {
        qCInfo(zvLogInfocentre) << "rates not downloaded from" << RatesUrl;
        FDirty = true; // the heading stops saying it is connecting
        return;
    }
    QFile file(RatesFile);
    const QString html = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    FRates = BuildRates(html);
    FDirty = true;
}

void TSummaryForm::FeedsDone()
{
    FDirty = true;
    QDir().mkpath(FeedCacheFolder);
    for (int i = 0; i < FFeeds.Count(); ++i) {
        const TRDF &feed = FFeeds.Items(i);
        if (!feed.Valid())
            continue;
        const QString file = zv::infocentre::ChannelCacheFileName(FeedCacheFolder, feed.Location.Name);
        try {
            QFile::remove(file);
            feed.SaveToFile(file);
        } catch (...) {
            qCInfo(zvLogInfocentre) << "feed not cached:" << file;
        }
    }
}

void TSummaryForm::ReadPageInput(TSummaryPageInput &in)
{
    in.Now = zv::now();
    in.ShowSunTime = ShowSunTime->isChecked();
    in.ExchangeRate = ExchangeRate->isChecked();
    in.WeatherSummary = WeatherSummary->isChecked();
    in.InfoSummary = InfoSummary->isChecked();
    in.MailSummary = MailSummary->isChecked();
    in.CalendarSummary = CalendarSummary->isChecked();
    in.ImagesFolder = FImagesFolder;
    in.TempFolder = fileUrl(FTempFolder.path());
    in.RatesUrl = RatesUrl;
    in.Rates = FRates;
    in.RatesBusy = FExchangeRateMgr.Busy();
    if (in.ShowSunTime) {
        FSunTime.SetDate(in.Now.date());
        in.Sunrise = FSunTime.GetTime(TSunTime::Sunrise).time();
        in.Sunset = FSunTime.GetTime(TSunTime::Sunset).time();
    }
    in.FeedsBusy = FFeeds.Busy();
    for (int i = 0; i < FFeeds.Count(); ++i) {
        const TRDF &feed = FFeeds.Items(i);
        in.Channels.push_back({feed.Location.Name, feed.Valid(), feed.HTML()});
    }
    if (in.MailSummary)
        ReadSummaryMail(FDM, in);
    if (in.CalendarSummary) {
        ReadSummaryCalendar(FDM, in.Now, in);
        // A category whose picture is not there gets none: a missing file
        // would be looked for again on every line.
        const auto known = [](int &index, int count) {
            if (index >= count)
                index = -1;
        };
        for (TSummaryAppointment &a : in.Appointments)
            known(a.IconIndex, FCalendarPictures);
        for (auto *tasks : {&in.OverdueTasks, &in.Tasks})
            for (TSummaryTask &t : *tasks)
                known(t.PictureId, FCalendarPictures);
        for (TSummaryAnniversary &a : in.Anniversaries)
            known(a.IconIndex, FAnniversaryPictures);
    }
}

QString TSummaryForm::BuildPage()
{
    TSummaryPageInput in;
    ReadPageInput(in);
    return BuildSummaryPage(in);
}

bool TSummaryForm::ShowSummary()
{
    if (FHost.CurrentSection() != sectSummary || !FDM.IdentityOpen())
        return false;
    try {
        TSummaryPageInput in;
        ReadPageInput(in);
        const QStringList lines = SummaryPageLines(in);
        const QString page = JoinSummaryLines(lines);
        // Most changes that mark the page stale do not touch it: the page
        // shown stays, with the reader's selection, and is not laid out
        // again.
        if (page != FPageText || FPicturesChanged) {
            FPageText = page;
            ShowPage(lines);
            FPicturesChanged = false;
        }
        FDirty = false;
        return true;
    } catch (...) {
        qCWarning(zvLogInfocentre) << "summary page not built:" << zv::currentExceptionText();
        FDirty = true;
        return false;
    }
}

// Reading in and laying out a long page is most of the time it takes to show
// it, and the viewer lays out the column table whole. A page seen from its
// top shows first with only the lines that reach below the window, and whole
// a moment later; what the window shows is the same.
void TSummaryForm::ShowPage(const QStringList &lines)
{
    FRestTimer.stop();
    FRestPending = false;
    if (Body->verticalScrollBar()->value() == 0 && isVisible()) {
        std::vector<bool> cut;
        const QString first = SummaryFirstScreen(lines, firstScreenHeight() / kMinLinePx + 1, cut);
        if (std::find(cut.begin(), cut.end(), true) != cut.end()) {
            Body->LoadFromString(first);
            if (CutBelowWindow(cut)) {
                FRestPending = true;
                FFirstScreenSize = Body->viewport()->size();
                FFirstScreenCut = cut;
                return;
            }
        }
    }
    ShowWholePage();
}

// The height the first screen is cut for: the viewer's, or, in a window that
// is being maximized as it shows and has not its full size yet, the height
// the viewer will have then.
int TSummaryForm::firstScreenHeight() const
{
    const int height = Body->viewport()->height();
    QWidget *top = window();
    if (!top->isMaximized() || !top->screen())
        return height;
    const int chrome = top->height() - height;
    return std::max(height, top->screen()->availableGeometry().height() - chrome);
}

// Whether what the first screen left out of each cell lies below the window.
bool TSummaryForm::CutBelowWindow(const std::vector<bool> &cutCells) const
{
    QTextDocument *doc = Body->document();
    QTextTable *table = nullptr;
    for (QTextFrame *frame : doc->rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable *>(frame)))
            break;
    if (!table || table->rows() != 1 || table->columns() < int(cutCells.size()))
        return false;
    const int bottom = Body->viewport()->height();
    for (size_t c = 0; c < cutCells.size(); ++c) {
        if (!cutCells[c])
            continue;
        // A channel's lines are one block: its last line is where the cut is.
        const QTextBlock last = table->cellAt(0, int(c)).lastCursorPosition().block();
        const QTextLayout *layout = last.layout();
        const QRectF rect = doc->documentLayout()->blockBoundingRect(last);
        const qreal top =
            layout && layout->lineCount() > 0
                ? rect.top() + layout->lineAt(layout->lineCount() - 1).y() - layout->boundingRect().top()
                : rect.top();
        if (top < bottom)
            return false;
    }
    return true;
}

void TSummaryForm::CompletePage()
{
    if (FRestPending)
        ShowWholePage();
}

void TSummaryForm::ShowWholePage()
{
    FRestTimer.stop();
    FRestPending = false;
    QScrollBar *bar = Body->verticalScrollBar();
    const int scroll = bar->value();
    Body->LoadFromString(FPageText);
    bar->setValue(scroll);
}

void TSummaryForm::OpenWebLink(const QString &url)
{
    FHistory.Add(url, zv::now());
    FFeeds.ParseAll();
    zv::ui::urlPolicy().OpenURL(url);
    FDirty = true;
}

void TSummaryForm::HandleLink(const QString &link)
{
    const TSummaryLink l = ParseSummaryLink(link);
    switch (l.Type) {
    case TSummaryLink::None:
        break;
    case TSummaryLink::Weather:
        FHost.ShowOptions(kWeatherPage);
        break;
    case TSummaryLink::Info:
        FHost.ShowOptions(kInfoPage);
        break;
    case TSummaryLink::Mail:
        if (FHost.ShowSection(sectMail) && l.HasId)
            FHost.GotoRecord(sectMail, l.Id, rkFolder);
        break;
    case TSummaryLink::NewMessage:
        if (TZvMailService *mail = FHost.MailService())
            mail->NewMessageTo(QString(), QString(), QString(), QString(), QString());
        else
            FHost.RequestService(zv::service::NewMessageTo, {QString(), QString()});
        break;
    case TSummaryLink::Calendar:
        if (FHost.ShowSection(sectCalendar))
            if (auto *view = dynamic_cast<TSectionView *>(FHost.SectionView(sectCalendar)))
                view->SetToday(zv::today());
        break;
    case TSummaryLink::Task:
        FHost.GotoRecord(sectCalendar, l.Id, rkTask);
        break;
    case TSummaryLink::Appointment:
        FHost.GotoRecord(sectCalendar, l.Id, rkMain);
        break;
    case TSummaryLink::Anniversary:
        FHost.GotoRecord(sectAnnivers, l.Id, rkMain);
        break;
    case TSummaryLink::Web:
        OpenWebLink(l.Url);
        break;
    }
}

void TSummaryForm::PreparePopup(const QString &url)
{
    FMenuURL = url;
    const TSummaryLink l = ParseSummaryLink(url);
    const bool command = l.Type != TSummaryLink::Web;
    const bool record = l.Type == TSummaryLink::Task || l.Type == TSummaryLink::Appointment ||
                        l.Type == TSummaryLink::Anniversary;
    OpenURL->setVisible(!url.isEmpty());
    CopyURL->setVisible(!url.contains(QLatin1String("zarvo:")));
    DeleteSeparator->setVisible(record);
    MarkCompleted->setVisible(l.Type == TSummaryLink::Task);
    DeleteURL->setVisible(record);
    HideSeparator->setVisible(!url.isEmpty() && !command);
    HideURL->setVisible(!url.isEmpty() && !command);
    CopySeparator->setVisible(!url.isEmpty());
}

void TSummaryForm::DeleteURLExecute()
{
    const TSummaryLink l = ParseSummaryLink(FMenuURL);
    QString kind;
    switch (l.Type) {
    case TSummaryLink::Task:
        kind = QStringLiteral("task");
        break;
    case TSummaryLink::Appointment:
        kind = QStringLiteral("appointment");
        break;
    case TSummaryLink::Anniversary:
        // The calendar's editors ask before deleting a task or an
        // appointment; an anniversary is asked about here.
        if (zv::ui::question(QStringLiteral("Czy chcesz trwale usunąć zaznaczone rocznice?"),
                             zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                             zv::ui::Icon::Warning) != zv::ui::Button::Yes)
            return;
        kind = QStringLiteral("anniversary");
        break;
    default:
        return;
    }
    FHost.RequestService(zv::service::DeleteCalendarItem, {kind, QString::number(l.Id)});
    FDirty = true;
}

void TSummaryForm::BodyHotSpotTargetCovered(const QString &target, const QString &link)
{
    QString text;
    if (!link.isEmpty() && !link.startsWith(QLatin1String("file://")))
        text = (target.isEmpty() ? QString() : QStringLiteral("Target: ") + target + u' ') +
               QStringLiteral("URL: ") + link;
    FHost.SetStatusText(0, text);
}

void TSummaryForm::ClearHistoryExecute()
{
    if (zv::ui::question(QStringLiteral("Czy chcesz wyczyścić historię przeczytanych informacji?"),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    FHistory.Clear();
    FFeeds.ParseAll();
    FDirty = true;
}
