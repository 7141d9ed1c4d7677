// Speed of the engine layer on a table shaped like mail_messages: inserting
// 100,000 rows (--rows N for another number) in one transaction, against
// bare SQLite inserts of the same rows into the same table and into a table
// of the same columns with one index per sort column; opening a sorted view
// on each sort index and reading its first 50 rows, moving to the last row,
// and the peak memory of the process.
// Output: one figure per line, "name value unit" ("name value" for ratios).
// The ratio compares the processor time of the two insert runs, so that
// other work on the machine does not move it; the rates are wall-clock.
// The last line, `baseline_ms=N`, is a bare query of the table engine, timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_memory.h"
#include "platform/db/polish_collation.h"
#include "platform/db/session.h"
#include "platform/db/sql_statement.h"
#include "platform/db/sqlite_api.h"
#include "platform/db/table.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

// Used when --rows is not given; main turns it into the text default of that option.
constexpr int kDefaultRows = 100000;

// The one definition of the table for the three insert runs: the engine and the bare run create
// their tables from it, and insertMinimalIndexes takes its columns and their types from it. A
// change here therefore reaches all of them.
TZvTableDef mailMessagesDef()
{
    TZvTableDef d;
    d.Name = QStringLiteral("mail_messages");
    using F = TZvFieldDef;
    // The insert code addresses these columns by name, so their order is free, but renaming one
    // means changing the SQL in insertBare and the FieldByName calls in main as well.
    d.Fields = {F::AutoInc("mail_msg_id"),
                F::DateTime("created_on"),
                F::DateTime("last_modify"),
                F::String("state", 1),
                F::Integer("account_id"),
                F::Integer("folder_id"),
                F::Integer("delete_folder"),
                F::String("uid", 70),
                F::Boolean("read"),
                F::Boolean("answered"),
                F::Boolean("forwarded"),
                F::Boolean("flagged"),
                F::String("priority", 1),
                F::Boolean("attachments"),
                F::Memo("message_id"),
                F::Integer("size"),
                F::DateTime("sent_date"),
                F::DateTime("received_date"),
                F::Memo("content_type"),
                F::Memo("char_set"),
                F::Memo("from"),
                F::String("from_sort", 100),
                F::Memo("sender"),
                F::Memo("reply_to"),
                F::Memo("receipt_recipient"),
                F::Memo("recipients"),
                F::Memo("cc_list"),
                F::Memo("bcc_list"),
                F::Memo("news_groups"),
                F::Integer("reference_id"),
                F::Memo("references"),
                F::Memo("headers"),
                F::Memo("subject"),
                F::String("subject_sort", 100),
                F::Boolean("is_encoded"),
                F::Boolean("recognized"),
                F::String("body_format", 1),
                F::Memo("body", 6),
                F::Memo("description"),
                F::Boolean("parked"),
                F::Boolean("spam"),
                F::Boolean("encrypt_pgp"),
                F::Boolean("sign_pgp"),
                F::String("recipient_sort", 100),
                F::SmallInt("sensitivity"),
                F::SmallInt("flag_kind"),
                F::DateTime("reminder"),
                F::DateTime("completed_on"),
                F::SmallInt("label"),
                F::Boolean("notification")};
    // The two flag sets of a sort column: the descending index is case-insensitive too, so both
    // directions use the same comparison.
    const int ci = ixCaseInsensitive, desc = ixCaseInsensitive | ixDescending;
    // The primary index, an ascending and a descending one for each of seven sort columns, and
    // four plain ones: 19 in total, which an insert has to keep up to date. The view loop in main
    // selects the sort indexes by these names.
    d.Indexes = {TZvIndexDef("Mail_msg_id", "mail_msg_id", ixPrimary),
                 TZvIndexDef("SentDateAscIndex", "sent_date", ci),
                 TZvIndexDef("ReceivedDateAscIndex", "received_date", ci),
                 TZvIndexDef("SentDateDescIndex", "sent_date", desc),
                 TZvIndexDef("ReceivedDateDescIndex", "received_date", desc),
                 TZvIndexDef("PriorityAscIndex", "priority", ci),
                 TZvIndexDef("PriorityDescIndex", "priority", desc),
                 TZvIndexDef("SizeAscIndex", "size", ci),
                 TZvIndexDef("SizeDescIndex", "size", desc),
                 TZvIndexDef("FromAscIndex", "from_sort", ci),
                 TZvIndexDef("FromDescIndex", "from_sort", desc),
                 TZvIndexDef("SubjectAscIndex", "subject_sort", ci),
                 TZvIndexDef("SubjectDescIndex", "subject_sort", desc),
                 TZvIndexDef("Reference_id", "reference_id"),
                 TZvIndexDef("Delete_folder", "delete_folder"),
                 TZvIndexDef("Folder_id", "folder_id"),
                 TZvIndexDef("Account_id", "account_id"),
                 TZvIndexDef("RecipientAscIndex", "recipient_sort", ci),
                 TZvIndexDef("RecipientDescIndex", "recipient_sort", desc)};
    return d;
}

// One generated row, before it is handed to a dataset or a statement. The fields ending in Sort
// hold the bare text that is indexed, the ones beside them the full header text.
struct Message
{
    QString from, fromSort, subject, subjectSort, recipients, recipientSort, uid, body;
    QDateTime sent;
    int size;
    QString priority;
};

// Makes a word of 3 to 10 letters, as bounded(8) gives 0 to 7. Mixed case and Polish letters give
// the case-insensitive Polish ordering real differences to compare.
QString word(QRandomGenerator &rng)
{
    // Static, so the string is built once and not for each word. Each letter is a single QChar, so
    // at() cannot cut one in half.
    static const QString letters =
        QStringLiteral("aąbcćdeęfghijklłmnńoóprsśtuwyzźżAĄBCĆDEĘFGHIJKLŁMNOÓPRSŚTUWZŹŻ");
    QString w;
    const int n = 3 + int(rng.bounded(8));
    for (int i = 0; i < n; ++i)
        w += letters.at(int(rng.bounded(letters.size())));
    return w;
}

// Builds row i from the next numbers of the generator. The result depends on how far rng has
// advanced, so runs get equal rows only if they start from the same seed and call this once per
// row, in the same order.
Message makeMessage(QRandomGenerator &rng, int i)
{
    Message m;
    // Two words of at most 10 letters and a space make 21 characters at most, and the subject's
    // three words 32, well within the 100 of the sort columns.
    m.fromSort = word(rng) + QLatin1Char(' ') + word(rng);
    m.from = QStringLiteral("\"%1\" <%2@example.pl>").arg(m.fromSort, word(rng).toLower());
    m.subjectSort = word(rng) + QLatin1Char(' ') + word(rng) + QLatin1Char(' ') + word(rng);
    m.subject = QStringLiteral("Re: ") + m.subjectSort;
    m.recipientSort = word(rng);
    m.recipients = m.recipientSort + QStringLiteral(" <odbiorca@example.pl>");
    m.uid = QStringLiteral("UID%1").arg(i);
    m.body = QString(300, QLatin1Char('x'));
    // A random second within 1825 days from the start of 2020, so up to 29 December 2024. The
    // dates do not rise with i, so new keys land all over the date indexes instead of at their
    // end.
    m.sent = QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(qint64(rng.bounded(5 * 365 * 86400)));
    m.size = 1000 + int(rng.bounded(100000));
    // With only three values, the priority indexes hold long runs of equal keys.
    static const char *priorities[] = {"H", "N", "L"};
    m.priority = QString::fromLatin1(priorities[rng.bounded(3)]);
    return m;
}

// Flushes after each figure, so that it shows at once even when the output goes to a pipe or file.
void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Two decimals and no unit, since a ratio near 1 would lose too much with the single decimal of
// print.
void printRatio(const char *name, double value)
{
    std::printf("%s %.2f\n", name, value);
    std::fflush(stdout);
}

// Wall-clock and processor time of this thread from the start.
class InsertTimer
{
public:
    // Both clocks start here, so construct it right before the work. It never stops: Rate and
    // CpuSeconds each read the clock when called, and belong directly after the commit.
    InsertTimer()
    {
        FWall.start();
        FCpuStart = cpuSeconds();
    }
    // Rows per second of elapsed time: 100,000 rows in 4 seconds give 25,000.
    double Rate(int rows) const { return rows / (FWall.nsecsElapsed() / 1e9); }
    double CpuSeconds() const { return cpuSeconds() - FCpuStart; }

private:
    // Counts only the time the calling thread spends on a processor; waiting for the disk and work
    // done by other threads are left out. Construct and read the timer on the same thread, or the
    // difference means nothing.
    static double cpuSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    QElapsedTimer FWall;
    double FCpuStart = 0;
};

// The zero defaults are also the result when the minimal database cannot be opened; main then
// prints a rate of 0.0 and a ratio of 0.00.
struct InsertRun
{
    double rate = 0;       // rows/s, wall-clock
    double cpuSeconds = 0; // processor time of the run
};

// Inserts the benchmark's rows with one bare statement.
InsertRun insertBare(sqlite3 *h, int rows, const QDateTime &now)
{
    // Prepared before the timer starts, so parsing the SQL is not measured. The table must already
    // exist on this connection, as SQLite resolves its columns while preparing.
    zv::db::Statement ins(h, QStringLiteral("INSERT INTO mail_messages (created_on, last_modify, state, "
                                            "folder_id, account_id, uid, \"read\", priority, "
                                            "size, sent_date, received_date, \"from\", from_sort, "
                                            "recipients, recipient_sort, subject, subject_sort, body) "
                                            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const InsertTimer timer;
    // Takes the write lock at once, and one transaction around the loop spares a commit per row.
    zv::db::execSql(h, QStringLiteral("BEGIN IMMEDIATE"));
    // The same seed as the engine's loop in main, which makes the rows equal. Making them falls
    // inside the timed span there as well, so both runs carry that cost.
    QRandomGenerator rng(42);
    for (int i = 0; i < rows; ++i) {
        const Message m = makeMessage(rng, i);
        // The 18 values stand in the order of the column list above, which is all that ties a
        // value to its column. They are also the ones main sets through the fields; keep the two
        // in step or the rates stop being comparable.
        const QVariantList v{now,
                             now,
                             QStringLiteral("R"),
                             3,
                             1,
                             m.uid,
                             false,
                             m.priority,
                             m.size,
                             m.sent,
                             m.sent.addSecs(60),
                             m.from,
                             m.fromSort,
                             m.recipients,
                             m.recipientSort,
                             m.subject,
                             m.subjectSort,
                             m.body};
        // SQLite numbers its parameters from 1, the list from 0.
        for (int k = 0; k < v.size(); ++k)
            ins.Bind(k + 1, v.at(k));
        ins.Execute();
    }
    zv::db::execSql(h, QStringLiteral("COMMIT"));
    // Read after the commit, so that its cost belongs to the run.
    return {timer.Rate(rows), timer.CpuSeconds()};
}

// The least a table needs for the same sort orders: the same columns in a
// file of its own set up as the engine sets up its files, and one index per
// sort column (the case-insensitive ones with the same collation).
InsertRun insertMinimalIndexes(const QString &folder, int rows, const QDateTime &now)
{
    sqlite3 *h = nullptr;
    const QByteArray path = QDir(folder).filePath(QStringLiteral("minimal.db")).toUtf8();
    if (sqlite3_open_v2(path.constData(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        return {};
    // A collation belongs to the connection, and CREATE INDEX fails on one it does not know, so
    // this comes before the indexes that name PL.
    zv::db::registerPolishCollation(h);
    // The page size has to be set before the switch to WAL, after which SQLite no longer changes
    // it. A negative cache_size counts KiB, so this is 16 MiB.
    zv::db::execSql(h, QStringLiteral("PRAGMA page_size=4096; PRAGMA cache_size=-16384; "
                                      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"));
    const TZvTableDef def = mailMessagesDef();
    QStringList cols;
    // Quoting is needed because names such as from and references are SQL keywords.
    for (const TZvFieldDef &f : def.Fields)
        cols << zv::db::quoteIdent(f.Name) + QLatin1Char(' ') + zv::db::sqlColumnType(f);
    zv::db::execSql(h,
                    QStringLiteral("CREATE TABLE mail_messages (%1)").arg(cols.join(QStringLiteral(", "))));
    // SQLite can walk an index in both directions, so one per column serves ascending and
    // descending order: 11 indexes here against the 18 besides the primary one in mailMessagesDef.
    const char *sortColumns[] = {"sent_date", "received_date", "priority",      "size",
                                 "from_sort", "subject_sort",  "reference_id",  "delete_folder",
                                 "folder_id", "account_id",    "recipient_sort"};
    for (const char *c : sortColumns) {
        const QString name = QString::fromLatin1(c);
        // The found field is dereferenced, so each name in sortColumns has to be a column of
        // mailMessagesDef. The declared type tells whether the column has a collation.
        const bool text = zv::db::sqlColumnType(*def.FindField(name)).contains(QLatin1String("COLLATE"));
        // When text is true, from_sort gives an index "m_from_sort" on ("from_sort" COLLATE PL);
        // when it is false, size gives "m_size" on ("size").
        zv::db::execSql(h, QStringLiteral("CREATE INDEX \"m_%1\" ON mail_messages (\"%1\"%2)")
                               .arg(name, text ? QStringLiteral(" COLLATE PL") : QString()));
    }
    const InsertRun run = insertBare(h, rows, now);
    // The statement of insertBare is gone by now, and the caller deletes the folder only after
    // this returns, so the file is closed first.
    sqlite3_close_v2(h);
    return run;
}

} // namespace

// Fills the engine's table first, then the two comparison tables in folders of their own, and
// finally reads sorted views from the engine's table, which still holds its rows. Returns 2 for a
// bad --rows and 1 when there is no temporary folder.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Rows to insert."),
                                        QStringLiteral("N"), QString::number(kDefaultRows));
    parser.addOption(rowsOption);
    parser.addHelpOption();
    parser.process(app);
    bool rowsOk = false;
    const int kRows = parser.value(rowsOption).toInt(&rowsOk);
    // Text that is no number or does not fit an int clears rowsOk; 0 and negative numbers are
    // caught by the second test. The views below can thus count on at least one row.
    if (!rowsOk || kRows <= 0) {
        std::fprintf(stderr, "--rows needs a positive number\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Rows are made as they are written, the same ones for both runs, so
    // that the peak memory is the engine's.
    const QDateTime now = QDateTime::currentDateTime();

    // Declared after dir, so session and db are destroyed before the folder is deleted.
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("Bench"));
    db.SetDirectory(dir.path());
    db.CreateTable(mailMessagesDef());

    // Through the dataset, as the receive worker stores mail.
    InsertRun engineRun;
    {
        TZvTable t(&db, QStringLiteral("mail_messages"));
        t.Open();
        // Looked up once and before the timer starts, so the search by name is not part of the
        // insert rate. The references point to fields of t and must not outlive it.
        TZvField &created = t.FieldByName("created_on"), &modified = t.FieldByName("last_modify"),
                 &state = t.FieldByName("state"), &folder = t.FieldByName("folder_id"),
                 &account = t.FieldByName("account_id"), &uid = t.FieldByName("uid"),
                 &read = t.FieldByName("read"), &priority = t.FieldByName("priority"),
                 &size = t.FieldByName("size"), &sent = t.FieldByName("sent_date"),
                 &received = t.FieldByName("received_date"), &from = t.FieldByName("from"),
                 &fromSort = t.FieldByName("from_sort"), &recipients = t.FieldByName("recipients"),
                 &recipientSort = t.FieldByName("recipient_sort"), &subject = t.FieldByName("subject"),
                 &subjectSort = t.FieldByName("subject_sort"), &body = t.FieldByName("body");
        const InsertTimer timer;
        db.StartTransaction();
        QRandomGenerator rng(42);
        for (int i = 0; i < kRows; ++i) {
            const Message m = makeMessage(rng, i);
            // Append starts a new row, the setters fill it and Post stores it.
            t.Append();
            created.SetAsDateTime(now);
            modified.SetAsDateTime(now);
            state.SetAsString(QStringLiteral("R"));
            folder.SetAsInteger(3);
            account.SetAsInteger(1);
            uid.SetAsString(m.uid);
            read.SetAsBoolean(false);
            priority.SetAsString(m.priority);
            size.SetAsInteger(m.size);
            sent.SetAsDateTime(m.sent);
            received.SetAsDateTime(m.sent.addSecs(60));
            from.SetAsString(m.from);
            fromSort.SetAsString(m.fromSort);
            recipients.SetAsString(m.recipients);
            recipientSort.SetAsString(m.recipientSort);
            subject.SetAsString(m.subject);
            subjectSort.SetAsString(m.subjectSort);
            body.SetAsString(m.body);
            t.Post();
        }
        // Committed before the timer is read, as in insertBare.
        db.Commit();
        engineRun = {timer.Rate(kRows), timer.CpuSeconds()};
        print("insert_rate", engineRun.rate, "rows/s");
    }

    // The same rows with bare SQLite statements into a table of the same shape.
    {
        TZvDatabase bare(&session, QStringLiteral("Bare"));
        QTemporaryDir bareDir;
        bare.SetDirectory(bareDir.path());
        // The same definition with all its indexes, so the gap between this rate and insert_rate
        // comes from the way the rows are written, not from the table.
        bare.CreateTable(mailMessagesDef());
        print("bare_sqlite_insert_rate", insertBare(bare.Handle(), kRows, now).rate, "rows/s");
        // bareDir is declared after bare and so destroyed first; without this call its folder
        // would be deleted while the database is still open.
        bare.Close();
    }
    {
        QTemporaryDir minimalDir;
        const InsertRun minimal = insertMinimalIndexes(minimalDir.path(), kRows, now);
        print("minimal_indexes_insert_rate", minimal.rate, "rows/s");
        // Processor time of the minimal run divided by the engine's: 2 seconds against 4 give
        // 0.50, and 1.00 means equal cost. The test avoids a division by zero.
        printRatio("insert_ratio_to_minimal_indexes",
                   engineRun.cpuSeconds > 0 ? minimal.cpuSeconds / engineRun.cpuSeconds : 0);
    }

    // A sorted view on each sort index, and its first screen of 50 rows.
    const char *indexes[] = {"PriorityAscIndex",   "PriorityDescIndex",    "SentDateAscIndex",
                             "SentDateDescIndex",  "ReceivedDateAscIndex", "ReceivedDateDescIndex",
                             "FromAscIndex",       "FromDescIndex",        "RecipientAscIndex",
                             "RecipientDescIndex", "SubjectAscIndex",      "SubjectDescIndex",
                             "SizeAscIndex",       "SizeDescIndex"};
    TZvTable view(&db, QStringLiteral("mail_messages"));
    double worst = 0;
    for (const char *ix : indexes) {
        // The view is reused, so it is closed before its index changes, and outside the timed
        // span. In the first round it has not been opened yet.
        view.Close();
        QElapsedTimer timer;
        timer.start();
        view.SetIndexName(QString::fromLatin1(ix));
        view.Open();
        int read = 0;
        // Stops after 50 rows or at the end of a shorter table. The values are fetched and
        // dropped, so that the time includes reading the columns a message list would show.
        for (view.First(); !view.Eof() && read < 50; view.Next(), ++read) {
            (void)view.FieldByName("subject").AsString();
            (void)view.FieldByName("from").AsString();
            (void)view.FieldByName("sent_date").AsDateTime();
            (void)view.FieldByName("size").AsInteger();
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        worst = std::max(worst, ms);
        // The text behind qPrintable lives only until the end of this statement, which is long
        // enough for the call; do not keep the pointer.
        print(qPrintable(QStringLiteral("open_sorted_first50_%1").arg(QString::fromLatin1(ix))), ms, "ms");
    }
    print("open_sorted_first50_worst", worst, "ms");
    {
        QElapsedTimer timer;
        timer.start();
        // The view still has the last index of the list, SizeDescIndex, so this goes to the
        // smallest message.
        view.Last();
        (void)view.FieldByName("subject").AsString();
        print("move_to_last", timer.nsecsElapsed() / 1e6, "ms");
    }
    // Should equal the number of rows inserted, as nothing after the engine run adds to or deletes
    // from this table.
    print("view_rows", view.RecordCount(), "rows");
    print("rows_read_for_views", double(view.RowsFetched()), "rows");
    // The peak covers the whole process so far, the comparison inserts included, as it is not
    // reset between steps. It is read before the baseline query so that the query cannot raise it.
    print("peak_memory", peakMemoryMiB(), "MiB");
    bench::printBaselineMs(bench::baselineQueryMs());
    return 0;
}
