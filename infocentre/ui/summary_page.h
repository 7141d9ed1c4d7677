#pragma once

#include "datastore/day_summary_reads.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// What the summary page shows, read before the page is written, so that the
// text depends on these values alone (and tests can fix them).
struct TSummaryChannel
{
    QString Name;
    bool Valid = false;
    QString Html; // the feed's fragment, already escaped and sanitised
};

struct TSummaryPageInput
{
    QDateTime Now;
    bool ShowSunTime = false, ExchangeRate = false, InfoSummary = false, MailSummary = false,
         CalendarSummary = false, WeatherSummary = false;
    QString ImagesFolder; // a file URL ending in "/"
    QString TempFolder;   // a file URL ending in "/"
    QTime Sunrise, Sunset;
    QString RatesUrl;
    QString Rates;
    // Without rates the heading says why: still loading, or not reached.
    bool RatesBusy = false;
    bool FeedsBusy = false;
    std::vector<TSummaryChannel> Channels;
    std::vector<TSummaryFolder> Folders; // by name; only those with unread mail
    std::vector<TSummaryAppointment> Appointments;
    std::vector<TSummaryTask> OverdueTasks, Tasks;
    std::vector<TSummaryAnniversary> Anniversaries;
};

// The whole page as one text, lines joined by "\n".
QString BuildSummaryPage(const TSummaryPageInput &in);
// The page's lines, and the page made of them.
QStringList SummaryPageLines(const TSummaryPageInput &in);
QString JoinSummaryLines(const QStringList &lines);
// The page's first screen: each cell of the column table ends after about
// `cellLines` lines (list lines and breaks), so a long page shows without
// reading in and laying out what lies below the window. `cutCells` gets, for
// each cell in page order, whether it lost anything.
QString SummaryFirstScreen(const QStringList &lines, int cellLines, std::vector<bool> &cutCells);

// "Piątek, 11 grudnia 2026".
QString SummaryDateText(const QDate &date);

// "1 EUR = 4,2837" from the rates table page: the text of the cell after the
// one holding `key`; empty when the page does not have it.
QString ParseRate(const QString &html, const QString &key);
// The rates line of the page: a bullet and ParseRate for EUR, USD, CHF, GBP.
QString BuildRates(const QString &html);
