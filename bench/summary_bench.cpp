// The summary page offscreen on a busy identity: 100,000 messages (2,000
// unread in 20 folders), 5,000 appointments, 2,000 tasks, 1,000
// anniversaries and 10 cached feeds of 100 items, without a network.
// Prints `OP ms=N` for open_section_first, build_page and show_page, then
// `peak_mib=N`.
// The last line, `baseline_ms=N`, is an empty window shown, timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_memory.h"
#include "bench/calendar_bench_identity.h"
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "infocentre/feed_html.h"
#include "infocentre/ui/summary_form.h"
#include "platform/ui/widgets/skin_images.h"
#include "testsupport/section_host_stub.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Each result is flushed as soon as it is measured, so the figures already taken still reach a
// pipe when a later step ends the run early.
void report(const char *op, double ms)
{
    std::printf("%s ms=%.1f\n", op, ms);
    std::fflush(stdout);
}

// 20 folders of their own; every 50th message unread.
void fillMail(const QString &folder)
{
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("FillDB"));
    db.SetDirectory(folder);
    // One transaction holds all 100,020 inserts; without it each would be committed on its own,
    // which in SQLite costs far more than the insert itself.
    db.StartTransaction();
    for (int f = 0; f < 20; ++f)
        db.Execute(QStringLiteral(
                       "INSERT INTO mail_folders (folder_id, folder_name, parent_folder) VALUES (?, ?, 0)"),
                   {100 + f, QStringLiteral("Folder %1").arg(f, 2, 10, QLatin1Char('0'))});
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
    // Message i goes to folder 100 + i % 20, and i / 20 is its place in that folder. Each folder
    // gets 5,000 messages, and places 0, 50, 100 and so on are unread, so 100 per folder and 2,000
    // in all.
    for (int i = 0; i < 100000; ++i)
        db.Execute(
            QStringLiteral("INSERT INTO mail_messages (account_id, folder_id, uid, \"read\", received_date, "
                           "subject, body) VALUES (1, ?, ?, ?, ?, ?, ?)"),
            {100 + i % 20, QStringLiteral("UID%1").arg(i), (i / 20) % 50 == 0 ? 0 : 1,
             base.addSecs(i * 600LL), QStringLiteral("Temat wiadomości %1").arg(i),
             QString(400, QLatin1Char('x'))});
    db.Commit();
}

// The titles are plain narrow literals, so their bytes must be UTF-8 to agree with the encoding
// the XML declares. Each description holds a nested b element rather than escaped text.
QByteArray feed(int channel)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>Kanał " +
                     QByteArray::number(channel) + "</title><link>https://news.example/</link>";
    for (int i = 0; i < 100; ++i)
        xml += "<item><title>Wiadomość " + QByteArray::number(i) + "</title><link>https://news.example/" +
               QByteArray::number(channel) + "/" + QByteArray::number(i) + "</link><description>Opis <b>" +
               QByteArray::number(i) + "</b></description></item>";
    return xml + "</channel></rss>";
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SetProgramFolder(QCoreApplication::applicationDirPath());
    // Declared before the document and the form, so it is destroyed after them and the folder is
    // removed once they are gone.
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Bench/");
    TDocDM dm;
    if (!dm.CreateDatabase(folder)) {
        std::fprintf(stderr, "cannot make the identity\n");
        return 1;
    }
    const QDate today = QDate::currentDate();
    // The rows go in before OpenIdentity, so the document is opened on the filled database.
    fillMail(folder);
    FillCalendarBenchIdentity(folder, today, {5000, 0, 2000, 1000});
    if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false)) {
        std::fprintf(stderr, "cannot open the identity\n");
        return 1;
    }
    dm.OpenDocument();

    // The skin's category pictures, as the main window hands them out.
    zv::ui::setSkinImageSource([](const QString &, int index) {
        // Sixteen pictures exist, with hues from 0 to 15 * 22 = 330, inside the 0 to 359 that
        // fromHsv takes; a higher index gets an empty pixmap.
        if (index >= 16)
            return QPixmap();
        QPixmap p(16, 16);
        p.fill(QColor::fromHsv(index * 22, 200, 200));
        return p;
    });
    zv::test::SectionHostStub host;
    host.settings.SetDefaults();
    host.settings.ShowSunTime = host.settings.InfoSummary = host.settings.MailSummary = true;
    host.settings.CalendarSummary = host.settings.ExchangeRate = true;
    host.current = sectSummary;
    const QString feeds = dir.path() + QStringLiteral("/RSS/");
    for (int c = 0; c < 10; ++c)
        host.settings.InfoCenters << QStringLiteral("Kanał%1=https://news.example/%1.xml").arg(c);

    // The feeds as the last run with a network left them.
    QDir().mkpath(feeds);
    for (int c = 0; c < 10; ++c) {
        // The cache file is named from the same channel name as in InfoCenters and put in the
        // folder the form gets below. A different name or folder would leave the page without
        // news.
        QFile f(zv::infocentre::ChannelCacheFileName(feeds, QStringLiteral("Kanał%1").arg(c)));
        if (f.open(QIODevice::WriteOnly))
            f.write(feed(c));
    }
    QWidget window;
    window.resize(1200, 800);
    window.show();
    // Declared after the window it is a child of, so the form is destroyed first. The other way
    // round the window would delete its child and the pointer would delete it again.
    std::unique_ptr<TSummaryForm> form;
    {
        QElapsedTimer t;
        t.start();
        form = std::make_unique<TSummaryForm>(host, dm, &window);
        form->FeedCacheFolder = feeds;
        form->RatesFile = dir.path() + QStringLiteral("/kursy.html");
        form->resize(window.size());
        form->show();
        form->LoadSummaryExecute();
        // Showing and loading may leave work in the event queue; running it and then repainting at
        // once brings the first painted page into the measured time.
        QCoreApplication::processEvents();
        form->repaint();
        report("open_section_first", t.nsecsElapsed() / 1e6);
    }
    // Guards against timing a page that lacks its data: a news title must be there, and 100, the
    // unread count fillMail gives each folder.
    if (!form->PageText().contains(QStringLiteral("Wiadomość 4")) ||
        !form->PageText().contains(QStringLiteral("(100)"))) {
        std::fprintf(stderr, "the page misses feeds or mail\n%s\n", qPrintable(form->PageText()));
        return 1;
    }
    {
        // Times the making of the page text alone, with no layout or painting.
        QElapsedTimer t;
        t.start();
        const QString page = form->BuildPage();
        report("build_page", t.nsecsElapsed() / 1e6);
        if (page.isEmpty())
            return 1;
    }
    {
        // The pictures written again make the page go in and be laid out
        // anew, as after a change of the identity's data.
        form->ApplySettings();
        // Started after ApplySettings, so writing the pictures is not part of the figure.
        QElapsedTimer t;
        t.start();
        form->ShowSummary();
        QCoreApplication::processEvents();
        form->repaint();
        report("show_page", t.nsecsElapsed() / 1e6);
    }
    // The peak is read before the baseline window is made, so that window cannot raise it.
    std::printf("peak_mib=%.1f\n", peakMemoryMiB());
    bench::printBaselineMs(bench::baselineWindowMs());
    return 0;
}
