#pragma once

#include "infocentre/feed_reader.h"
#include "infocentre/sun_time.h"
#include "infocentre/ui/summary_history.h"
#include "infocentre/ui/summary_page.h"
#include "platform/net/download_mgr.h"
#include "services/sections/section_view.h"

#include <QPoint>
#include <QSize>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class TDocDM;
class TZvHTMLViewer;
class TZvSectionHost;
class TZvSettings;

// The summary section: one page of today's date, sun times, exchange rates,
// news, unread mail and today's calendar, rebuilt within a second of a
// change and reloaded every hour. Its links are the program's own commands
// ("zarvo:...") or web addresses, which leave through the program's link
// policy.
class TSummaryForm : public QWidget, public TSectionView
{
    Q_OBJECT

public:
    TSummaryForm(TZvSectionHost &host, TDocDM &dm, QWidget *parent = nullptr);
    ~TSummaryForm() override;

    // The central bank's table of average rates.
    static const QString DefaultRatesUrl;

    TZvHTMLViewer *Body;
    QTimer RefreshTimer, UpdateTimer, ClickTimer, MenuTimer;
    QAction *ShowSunTime, *ExchangeRate, *WeatherSummary, *InfoSummary, *MailSummary, *CalendarSummary;
    QAction *LoadSummary, *ClearHistory;
    QAction *OpenURL, *CopyURL, *MarkCompleted, *DeleteURL, *HideURL;
    // The main window's "Kopiuj" (none without a main window).
    QAction *CopyText = nullptr;
    QMenu *ViewMenu, *pmSummary;
    QAction *DeleteSeparator, *HideSeparator, *CopySeparator;

    QString RatesUrl = DefaultRatesUrl;
    // Where the last rates page is kept.
    QString RatesFile;
    // Where the channels' last feeds are kept.
    QString FeedCacheFolder;

    void LoadSummaryExecute();
    // Builds and shows the page; false (and the page left dirty) on error.
    bool ShowSummary();
    // The page as built from the current inputs (no display).
    QString BuildPage();
    // A long page shows its first screen before the rest: this puts the rest
    // in now, for what needs the whole page (printing).
    void CompletePage();
    void HandleLink(const QString &link);
    // Takes the settings again: the check marks and the category pictures.
    void ApplySettings();
    void ClearHistoryExecute();
    // The context menu of the page for `url` (empty: no link under the mouse).
    void PreparePopup(const QString &url);
    // Deletes the task, appointment or anniversary of the menu's link.
    void DeleteURLExecute();
    // The mouse over a link: its address in the main window's status bar.
    void BodyHotSpotTargetCovered(const QString &target, const QString &link);

    bool Dirty() const { return FDirty; }
    void SetDirty() { FDirty = true; }
    const QString &Rates() const { return FRates; }
    const QString &PageText() const { return FPageText; }
    TRDFList &Feeds() { return FFeeds; }
    TSummaryHistory &History() { return FHistory; }
    const QString &ImagesFolder() const { return FImagesFolder; }
    QString TempFolder() const { return FTempFolder.path() + u'/'; }

    // TSectionView
    void RefreshView() override;
    void SkinChanged() override { ApplySettings(); }
    void SetToday(const QDate &) override { LoadSummaryExecute(); }
    QList<QMenu *> SectionMenus() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const TZvSettings &Settings() const;
    void LoadFeedList();
    void DownloadExchangeRates();
    void ExchangeRatesDone(bool ok);
    void FeedsDone();
    void ReadInfo(const QString &url, bool &read);
    void Toggle(QAction *action);
    void ReadPageInput(TSummaryPageInput &in);
    void WriteCategoryPictures();
    void OpenWebLink(const QString &url);
    void ShowPage(const QStringList &lines);
    int firstScreenHeight() const;
    bool CutBelowWindow(const std::vector<bool> &cutCells) const;
    void ShowWholePage();

    TZvSectionHost &FHost;
    TDocDM &FDM;
    TRDFList FFeeds;
    // Puts the whole page in once its first screen was painted.
    QTimer FRestTimer;
    bool FRestPending = false;
    // The viewer's size the first screen was cut for, and the cells it cut.
    QSize FFirstScreenSize;
    std::vector<bool> FFirstScreenCut;
    TSunTime FSunTime;
    TSummaryHistory FHistory;
    TZvDownloadMgr FExchangeRateMgr;
    QTemporaryDir FTempFolder;
    QString FImagesFolder;
    QString FRates;
    QString FPageText;
    QString FMenuURL, FClickedURL;
    QPoint FMenuPos;
    int FCalendarPictures = 0, FAnniversaryPictures = 0; // written to the temporary folder
    bool FDirty = true;
    bool FLoading = false;
    bool FShown = false;
    bool FLoaded = false;
    bool FPicturesChanged = true; // the same page text shows other pictures
};
