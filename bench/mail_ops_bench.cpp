// Mail store operations on one identity with 100,000 messages in 20 folders:
// every view code on the Inbox and on all folders, every sort, search as you
// type, moving, marking read, recounting and emptying a folder to the trash.
// Prints one line per operation, "OP ms=N rows=N", and "peak_mib=M".
// Usage: mail_ops_bench [message count, default 100000]
// The last line, `baseline_ms=N`, is a bare query of the table engine, timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_memory.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/key_list.h"
#include "foundation/program_ini.h"
#include "mail/core/doc_mail.h"
#include "mail/core/mail_store_services.h"
#include "platform/db/sql_statement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Also the bound of the random folder draw in fill, so the folder list there must end up with this
// many entries: 5 fixed ids plus one for each folder inserted.
constexpr int kFolders = 20; // the 5 standard message folders and 15 of the user's

// Flushed line by line, so the figures already measured stay visible if a later operation throws.
// Times are rounded to whole milliseconds: 0.4 ms prints as 0.
void report(const QString &op, double ms, qint64 rows)
{
    std::printf("%s ms=%.0f rows=%lld\n", qPrintable(op), ms, static_cast<long long>(rows));
    std::fflush(stdout);
}

// Runs fn once, on the calling thread, and returns milliseconds. An exception from fn passes
// through to the handler in main, and that operation then gets no line.
double timed(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

// Folders 3..7 and 15 user folders; the Inbox holds a tenth of the messages,
// one user folder ("Duży") exactly 10,000 of them (scaled with the count).
std::vector<int> fill(TDocDM &dm, int messages, int &bigFolder)
{
    TZvDatabase &db = dm.DocDB;
    std::vector<int> folders{3, 4, 5, 6, 7};
    // One transaction covers the folders, messages and contacts; without it each INSERT would be
    // committed on its own and the fill would take far longer.
    db.StartTransaction();
    for (int i = 0; i < kFolders - 5; ++i) {
        db.Execute(
            QStringLiteral("INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) "
                           "VALUES ('L', ?, 2, 6)"),
            {i == 0 ? QStringLiteral("Duży") : QStringLiteral("Folder %1").arg(i)});
        // The id has to be read right after its INSERT, before another one replaces it.
        folders.push_back(int(db.LastIdentity()));
    }
    bigFolder = folders[5];
    // Integer division: 100,000 messages give 10,000, and 1,005 give 100.
    const int big = messages / 10;
    // The fixed seed repeats the same spread of folders, flags and sizes for a given message
    // count, which keeps runs comparable. Adding or dropping a draw shifts all the later ones.
    QRandomGenerator rng(7);
    // The newest messages arrive today and yesterday.
    const QDateTime base = QDateTime::currentDateTime().addSecs(-qint64(messages) * 600 + 3600);
    const char *names[] = {"Anna", "Bartosz", "Łucja", "Zenon", "Ewa", "Marek", "Żaneta", "Kamil"};
    const char *words[] = {"raport",     "faktura", "spotkanie", "oferta",
                           "zamówienie", "projekt", "umowa",     "urlop"};
    for (int i = 0; i < messages; ++i) {
        // With 100,000 messages, 0 to 9,999 go to the big folder, 10,000 to 19,999 to the Inbox
        // (3), and the rest to a random folder. No number is drawn for the first two groups.
        int folder = i < big ? bigFolder : i < 2 * big ? 3 : folders[size_t(rng.bounded(kFolders))];
        // A random pick of the big folder or the Inbox is sent to the second user folder instead,
        // so those two keep exactly a tenth each. That folder therefore gets about three shares of
        // twenty.
        if (i >= 2 * big && (folder == bigFolder || folder == 3))
            folder = folders[6];
        // The number follows i while the name is random, so there are 500 sender addresses and one
        // address appears under several names.
        const QString from = QString::fromUtf8(names[rng.bounded(8)]) + QStringLiteral(" %1").arg(i % 500);
        const QString subject =
            QStringLiteral("%1 %2 nr %3")
                .arg(QString::fromUtf8(words[rng.bounded(8)]), QString::fromUtf8(words[rng.bounded(8)]))
                .arg(i);
        // Ten minutes apart, so dates rise with i at 144 messages a day; the last one lies 50
        // minutes after the start of the fill.
        const QString when = zv::db::dateTimeToText(base.addSecs(qint64(i) * 600));
        // The bound values must keep the order of the columns. About a quarter of the messages are
        // unread, and the sort columns get the text in upper case.
        db.Execute(
            QStringLiteral(
                "INSERT INTO mail_messages (account_id, folder_id, uid, \"read\", flagged, attachments, "
                "priority, \"size\", sent_date, received_date, \"from\", from_sort, subject, "
                "subject_sort, recipients, recipient_sort, body, body_format) "
                "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'ja@example.pl', 'JA@EXAMPLE.PL', "
                "'treść', 'P')"),
            {folder, QStringLiteral("UID%1").arg(i), rng.bounded(4) != 0, rng.bounded(20) == 0,
             rng.bounded(8) == 0, rng.bounded(3) == 0 ? QStringLiteral("H") : QStringLiteral("N"),
             1000 + int(rng.bounded(50000)), when, when,
             from + QStringLiteral(" <n%1@example.pl>").arg(i % 500), from.toUpper(), subject,
             subject.toUpper()});
    }
    // Contacts for a tenth of the senders, 500 search results.
    for (int i = 0; i < 500; i += 10)
        db.Execute(
            QStringLiteral(
                "INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (1, 'P', 3, ?)"),
            {QStringLiteral("n%1@example.pl").arg(i)});
    db.Commit();
    dm.Results.Open();
    // The step spreads the results over the whole table: 100,000 messages give ids 1, 201, 401 and
    // so on, 500 rows. Counts that 500 does not divide give more, such as 667 rows for 1,999
    // messages. The lower bound of 1 keeps the loop moving for small counts.
    for (int i = 1; i <= messages; i += std::max(1, messages / 500)) {
        dm.Results.Append();
        dm.Results.FieldByName(QStringLiteral("Result_id")).SetAsInteger(i);
        dm.Results.Post();
    }
    return folders;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SetProgramFolder(QCoreApplication::applicationDirPath());
    if (!QFile::exists(TemplateFileName())) {
        std::fprintf(stderr, "Zarvo.new is missing beside the benchmark\n");
        return 1;
    }
    // Text that is not a number converts to 0 and so runs with the minimum of 1,000 messages.
    const int messages = argc > 1 ? std::max(1000, QByteArray(argv[1]).toInt()) : 100000;
    InstallMailStoreServices();
    try {
        // Declared before the data module, so the folder is removed only after the module has been
        // destroyed.
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/Bench/");
        int bigFolder = 0;
        {
            // Its own scope ends the creating module before another one opens the same identity.
            TDocDM maker;
            if (!maker.CreateDatabase(folder))
                return 1;
        }
        TDocDM dm;
        if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false))
            return 1;
        dm.OpenDocument();
        double ms = timed([&] { fill(dm, messages, bigFolder); });
        report(QStringLiteral("fill"), ms, messages);
        dm.MailSection.Open();
        TDocMail &mail = DocMail(dm);
        mail.MailFoldersAfterOpen();
        TZvTable &list = dm.MailMessages;

        // Views as the mail view opens them: filter, first row, a screen of rows.
        auto open = [&](int account, int folderId, int view, int sort, bool desc, const QString &text) {
            // Only filtering and reading up to 40 subjects are timed; the record count is taken
            // afterwards, so its cost stays out of the figure.
            const double t = timed([&] {
                mail.FilterMessages(account, folderId, view, sort, desc, text);
                int i = 0;
                for (list.First(); !list.Eof() && i < 40; list.Next(), ++i)
                    list.FieldByName(QStringLiteral("subject")).AsString();
            });
            return std::pair<double, qint64>{t, list.RecordCount()};
        };
        for (auto [name, folderId] : {std::pair{"inbox", 3}, std::pair{"all", 2}})
            for (int view = 0; view <= 11; ++view) {
                // Views 8, 9 and 10 get a search text; the other views run with an empty one.
                const QString text = view == 8    ? QStringLiteral("anna")
                                     : view == 9  ? QStringLiteral("ja@")
                                     : view == 10 ? QStringLiteral("raport")
                                                  : QString();
                auto [t, rows] = open(0, folderId, view, 2, true, text);
                report(QStringLiteral("view%1_%2").arg(view).arg(QLatin1String(name)), t, rows);
            }
        for (int sort = 0; sort <= 6; ++sort)
            for (bool desc : {false, true}) {
                auto [t, rows] = open(0, 3, 0, sort, desc, QString());
                report(QStringLiteral("sort%1_%2")
                           .arg(sort)
                           .arg(desc ? QStringLiteral("desc") : QStringLiteral("asc")),
                       t, rows);
            }
        for (const QString &text :
             {QStringLiteral("o"), QStringLiteral("ofe"), QString::fromUtf8("ó"), QString::fromUtf8("ówi")}) {
            auto [t, rows] = open(0, 2, 10, 2, true, text);
            // The length counts characters, and the suffix depends on the first one alone: "ofe"
            // becomes search_subject_3 and "ówi" search_subject_3_polish.
            report(QStringLiteral("search_subject_%1").arg(text.size()) +
                       (text.at(0).unicode() > 0x7f ? QStringLiteral("_polish") : QString()),
                   t, rows);
        }
        for (const QString &text : {QStringLiteral("a"), QStringLiteral("ann")}) {
            auto [t, rows] = open(0, 2, 8, 2, true, text);
            report(QStringLiteral("search_sender_%1").arg(text.size()), t, rows);
        }

        // The mail exchanged with one person of the address book (two addresses).
        dm.DocDB.Execute(
            QStringLiteral("INSERT INTO address_book (display_name, search_name) VALUES ('Anna', 'ANNA')"));
        // Ties the two addresses to the person just inserted and detaches all other contacts. The
        // two account for 2 of every 500 messages, 400 of 100,000.
        dm.DocDB.Execute(
            QStringLiteral("UPDATE contacts SET address_id=CASE WHEN number IN ('n0@example.pl', "
                           "'n10@example.pl') THEN ? ELSE 0 END"),
            {dm.DocDB.LastIdentity()});
        // The rows above were changed by direct SQL, not through the datasets.
        dm.DocDB.InvalidateDataSets();
        dm.SelAddress.Close();
        dm.SelAddress.ParamByName(QStringLiteral("SEARCH_NAME")).SetAsString(QStringLiteral("%"));
        dm.SelAddress.Open();
        dm.SelAddress.First();
        ms = timed([&] {
            dm.AddressMail.Close();
            dm.AddressMail.Open();
            dm.AddressMail.First();
        });
        report(QStringLiteral("address_mail"), ms, dm.AddressMail.RecordCount());

        // Refills the selection shared by the operations below and returns its size. It is called
        // outside the timing, so finding the messages is not measured.
        auto selectFrom = [&](const QString &sql, int limit) {
            TKeyList &keys = mail.MailSelection();
            keys.Clear();
            for (qint64 id : mail.SelectIds(sql + QStringLiteral(" LIMIT %1").arg(limit)))
                keys.AddKey(qint32(id));
            return keys.Count();
        };
        mail.FilterMessages(0, 3, 0, 2, true, QString());
        int n = selectFrom(QStringLiteral("SELECT mail_msg_id FROM mail_messages WHERE folder_id=3"), 1000);
        // The user folders were inserted one after another, so bigFolder + 1 is the second of
        // them. Moving there leaves the big folder at its exact size for the last operation.
        report(QStringLiteral("move_selected"), timed([&] { mail.MoveSelectedMessages(bigFolder + 1); }), n);

        // Takes unread messages from all folders; at the default size there are about 25,000, so
        // the limit of 10,000 applies.
        n = selectFrom(QStringLiteral("SELECT mail_msg_id FROM mail_messages WHERE \"read\"=0"), 10000);
        ms = timed([&] {
            mail.SetFieldOnSelected(QStringLiteral("mail_messages"), QStringLiteral("mail_msg_id"),
                                    QStringLiteral("read"), true, mail.MailSelection());
            mail.RecountUnread(0, 0);
        });
        report(QStringLiteral("mark_read"), ms, n);

        // The recount alone, to show how much of mark_read it accounts for.
        report(QStringLiteral("recount_unread"), timed([&] { mail.RecountUnread(0, 0); }),
               dm.UnreadFolders.RecordCount());

        // Counted before the folder is emptied, since afterwards the messages would no longer be
        // found under this folder.
        const qint64 inBig =
            zv::db::queryValue(dm.DocDB.Handle(),
                               QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE folder_id=?"),
                               {bigFolder})
                .toLongLong();
        report(QStringLiteral("empty_folder_to_trash"), timed([&] { mail.EmptyFolder(0, bigFolder, true); }),
               inBig);

        // Read before closing and before the baseline query, so neither can raise the figure.
        std::printf("peak_mib=%.0f\n", peakMemoryMiB());
        if (!dm.CloseIdentity(true))
            throw EZarvoError(QStringLiteral("identity not closed"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    bench::printBaselineMs(bench::baselineQueryMs());
    return 0;
}
