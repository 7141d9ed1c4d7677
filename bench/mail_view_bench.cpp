// The mail section opened offscreen on an identity with 100,000 messages:
// opening on the Inbox, switching to all folders, each sort, and moving the
// cursor down 1,000 rows with the preview on. Prints "OP ms=N" lines and
// "peak_mib=M".
// Usage: mail_view_bench [[--messages] message count, default 100000] [internal]
//                        [--identity folder]
//   "internal" shows the preview in the internal viewer instead of the
//   browser control. The browser engine is started first, as the program
//   does once its main window is up. With --identity the filled identity is
//   kept in that folder and reused by later runs with the same count, since
//   filling a million messages takes minutes.
// The last line, `baseline_ms=N`, is an empty window shown, timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_memory.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "mail/core/doc_mail.h"
#include "mail/core/mail_store_services.h"
#include "mail/ui/mail_form.h"
#include "mail/ui/mail_list_filter.h"
#include "mail/ui/mail_preview_pane.h"
#include "platform/db/sql_statement.h"
#include "services/html/browser_engine.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

void report(const QString &op, double ms)
{
    std::printf("%s ms=%.1f\n", qPrintable(op), ms);
    std::fflush(stdout);
}

double timed(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    QApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

void fill(TDocDM &dm, int messages)
{
    TZvDatabase &db = dm.DocDB;
    std::vector<int> folders{3, 4, 5, 6, 7};
    db.StartTransaction();
    for (int i = 0; i < 15; ++i) {
        db.Execute(
            QStringLiteral("INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) "
                           "VALUES ('L', ?, 2, 6)"),
            {QStringLiteral("Folder %1").arg(i)});
        folders.push_back(int(db.LastIdentity()));
    }
    QRandomGenerator rng(7);
    // One statement for every row: a million rows in one transaction.
    zv::db::Statement insert = db.Prepare(
        QStringLiteral("INSERT INTO mail_messages (account_id, folder_id, uid, \"read\", flagged, "
                       "attachments, priority, \"size\", sent_date, received_date, \"from\", from_sort, "
                       "subject, subject_sort, recipients, recipient_sort, body, body_format, state) "
                       "VALUES (1, ?, ?, ?, ?, 0, 'N', ?, ?, ?, ?, ?, ?, ?, 'ja@example.pl', "
                       "'JA@EXAMPLE.PL', ?, ?, 'R')"));
    const QDateTime base = QDateTime::currentDateTime().addSecs(-qint64(messages) * 600);
    const char *names[] = {"Anna", "Bartosz", "Łucja", "Zenon", "Ewa", "Marek", "Żaneta", "Kamil"};
    for (int i = 0; i < messages; ++i) {
        // A fifth of the messages in the Inbox, the rest spread.
        const int folder = i % 5 == 0 ? 3 : folders[size_t(rng.bounded(int(folders.size())))];
        const QString from = QString::fromUtf8(names[rng.bounded(8)]) + QStringLiteral(" %1").arg(i % 500);
        const QString subject = QStringLiteral("Wiadomość numer %1").arg(i);
        const QString when = zv::db::dateTimeToText(base.addSecs(qint64(i) * 600));
        const bool html = i % 3 == 0;
        const QString body = html
                                 ? QStringLiteral("<html><body><p>Treść <b>%1</b></p><p>%2</p></body></html>")
                                       .arg(i)
                                       .arg(QStringLiteral("akapit ").repeated(40))
                                 : QStringLiteral("Treść wiadomości %1\n").arg(i).repeated(20);
        const QVariantList values{folder,
                                  QStringLiteral("UID%1").arg(i),
                                  rng.bounded(4) != 0,
                                  rng.bounded(20) == 0,
                                  1000 + int(rng.bounded(50000)),
                                  when,
                                  when,
                                  from + QStringLiteral(" <n%1@example.pl>").arg(i % 500),
                                  from.toUpper(),
                                  subject,
                                  subject.toUpper(),
                                  body,
                                  html ? QStringLiteral("H") : QStringLiteral("P")};
        for (int k = 0; k < values.size(); ++k)
            insert.Bind(k + 1, values.at(k));
        insert.Step();
        insert.Reset();
    }
    db.Commit();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetProgramFolder(QCoreApplication::applicationDirPath());
    if (!QFile::exists(TemplateFileName())) {
        std::fprintf(stderr, "Zarvo.new is missing beside the benchmark\n");
        return 1;
    }
    // "mail_view_bench 1000000" and "mail_view_bench --messages 1000000" alike.
    int messages = 100000;
    bool internal = false;
    QString kept;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--messages")
            continue;
        if (arg == "internal")
            internal = true;
        else if (arg == "--identity" && i + 1 < argc)
            kept = QString::fromLocal8Bit(argv[++i]);
        else
            messages = std::max(1000, arg.toInt());
    }
    InstallMailStoreServices();
    try {
        QTemporaryDir dir;
        const QString root = kept.isEmpty() ? dir.path() : kept;
        const QString folder = root + QStringLiteral("/Bench/");
        // Written once the fill is committed: a kept identity without it is
        // unfinished and made again.
        QFile marker(root + QStringLiteral("/messages"));
        bool filled = false;
        if (!kept.isEmpty() && marker.open(QIODevice::ReadOnly)) {
            filled = marker.readAll().trimmed().toInt() == messages;
            marker.close();
        }
        if (!filled) {
            marker.remove();
            QDir(folder).removeRecursively();
            TDocDM maker;
            if (!maker.CreateDatabase(folder))
                return 1;
        }
        TDocDM dm;
        if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false))
            return 1;
        dm.OpenDocument();
        if (!filled) {
            fill(dm, messages);
            if (!kept.isEmpty() && marker.open(QIODevice::WriteOnly))
                marker.write(QByteArray::number(messages));
            marker.close();
        }
        dm.Settings->UseInternalViewer = internal;
        dm.MailSection.Open();
        TDocMail &mail = DocMail(dm);
        mail.RecountUnread(-1, -1);

        // The program starts the browser engine once its main window is up.
        if (!internal && !zv::browser::WaitForEngine(60000))
            std::fprintf(stderr, "the browser engine did not start\n");
        std::unique_ptr<TMailForm> form;
        report(QStringLiteral("open_section"), timed([&] {
                   form = std::make_unique<TMailForm>(dm);
                   form->resize(1280, 860);
                   form->show();
                   form->ListFilter().FillAccountFilter();
                   form->Folders().SelectFolder(3);
               }));
        report(QStringLiteral("all_folders"), timed([&] { form->Folders().SelectFolder(2); }));
        QAction *sorts[] = {form->FormAction(QStringLiteral("SortByPriority")),
                            form->FormAction(QStringLiteral("SortBySentDate")),
                            form->FormAction(QStringLiteral("SortByReceivedDate")),
                            form->FormAction(QStringLiteral("SortByFrom")),
                            form->FormAction(QStringLiteral("SortByRecipient")),
                            form->FormAction(QStringLiteral("SortBySubject")),
                            form->FormAction(QStringLiteral("SortBySize"))};
        for (int s = 0; s < 7; ++s)
            report(QStringLiteral("sort%1_%2").arg(s).arg(sorts[s]->objectName()),
                   timed([&] { sorts[s]->trigger(); }));
        form->FormAction(QStringLiteral("SortByReceivedDate"))->trigger();

        // The preview's path on every key press: the next row, its page.
        TZvTable &list = dm.MailMessages;
        list.First();
        double worst = 0;
        const int steps = std::min(1000, list.RecordCount() - 1);
        const double total = timed([&] {
            for (int i = 0; i < steps; ++i) {
                const double one = timed([&] {
                    list.Next();
                    form->Preview().PreviewCurrentMessage();
                    form->ListFilter().UpdateFindActions();
                });
                worst = std::max(worst, one);
            }
        });
        report(QStringLiteral("cursor_down_1000"), total);
        report(QStringLiteral("next_message_worst"), worst);
        report(QStringLiteral("next_message_avg"), steps ? total / steps : 0);
        form->FormClose();
        form.reset();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("peak_mib=%.1f\n", peakMemoryMiB());
    bench::printBaselineMs(bench::baselineWindowMs());
    return 0;
}
