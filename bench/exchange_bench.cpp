// Imports and exports at the sizes their goals name: one vCard file of
// 10,000 cards, 10,000 message files of about 20 KB, a folder of 100,000
// messages to message files and 10,000 appointments to iCalendar.
// Prints "OP ms=N" and "OP rows_per_s=N" per operation, then
// "import_vcard_near_limit_note ms=N peak_ratio=R" (a card whose note is just
// under the field limit) and the same for a quoted-printable note
// ("import_vcard_qp_near_limit_note"), an LDIF comment, plain and in Base64
// ("import_ldif_near_limit_comment", "import_ldif_base64_near_limit_comment")
// and a CSV note ("import_csv_near_limit_note"), then the readers of outside
// files alone (see exchange_read_bench.h).
// Usage: exchange_bench [scale, default 1; 0.02 for a quick run] [read: the
// readers alone | beside: the vCard import alone, with a second process
// saving a new contact over and over meanwhile, as a user in another copy
// of the program; it prints "writer_writes=N writer_failed=N", those that
// failed for the lock]
// The last line, `baseline_ms=N`, is a plain file read, timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_memory.h"
#include "bench/exchange_read_bench.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "exchange/imp_exp_dm.h"
#include "foundation/program_ini.h"
#include "mail/core/mail_store_services.h"
#include "platform/db/engine_error.h"
#include "platform/db/session.h"
#include "platform/ui/scripted_user_interface.h"
#include "services/formats/csv_file.h"
#include "services/formats/text_file_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {

// Prints the two lines of one operation. The flush lets figures already measured reach a pipe or
// log even if a later step ends the run.
void report(const char *op, qint64 ms, qint64 rows)
{
    std::printf("%s ms=%lld\n", op, static_cast<long long>(ms));
    // A run shorter than one millisecond arrives as 0, so it is counted as one millisecond instead
    // of dividing by zero: 10,000 rows in 250 ms give 40000 rows/s, in 0 ms 10000000.
    std::printf("%s rows_per_s=%.0f\n", op, ms > 0 ? rows * 1000.0 / double(ms) : double(rows) * 1000.0);
    std::fflush(stdout);
}

// Wall-clock time in whole milliseconds, waits for the disk and for locks included. `run` is
// called before the function returns, so callers can capture locals by reference and set their
// result flag inside it.
qint64 timed(const std::function<void()> &run)
{
    QElapsedTimer t;
    t.start();
    run();
    return t.elapsed();
}

// The index goes into the surname, mobile number, e-mail and street, so no two cards are alike:
// card 0 is Kowalski0 with 600 100000. The whole file is built in memory, before any timing
// starts.
QByteArray cards(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kowalski" + QByteArray::number(i) +
               ";Jan;;;\r\nFN:Jan Kowalski" + QByteArray::number(i) +
               "\r\nORG:Firma\r\nTEL;TYPE=CELL:+48 600 " + QByteArray::number(100000 + i) +
               "\r\nTEL;TYPE=WORK,VOICE:12 345 67 89\r\nEMAIL;TYPE=INTERNET:jan" + QByteArray::number(i) +
               "@example.pl\r\nADR;TYPE=HOME:;;Długa " + QByteArray::number(i) +
               ";Kraków;;30-001;Polska\r\nBDAY:1980-06-24\r\nEND:VCARD\r\n";
    return out;
}

// About 20 KB: a text part and a base64 attachment.
QByteArray message(int n)
{
    // 13,312 bytes become 17,752 characters of Base64, written below as one unbroken line. With
    // about 1 KB of text and the headers this comes to the size named above.
    QByteArray data(13 * 1024, '\0');
    // A fixed pattern instead of random data keeps runs comparable. Message 0 starts with 0, 31,
    // 62 and message 1 with 1, 32, 63; the mask makes message 256 carry the same attachment as
    // message 0.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 31 + n) & 0xff);
    QByteArray body;
    for (int l = 0; l < 30; ++l)
        body += "Linia " + QByteArray::number(l) + " wiadomości numer " + QByteArray::number(n) + ".\r\n";
    return "From: Nadawca <n" + QByteArray::number(n) +
           "@example.pl>\r\nTo: odbiorca@example.pl\r\nSubject: Temat " + QByteArray::number(n) +
           "\r\nDate: Tue, 05 Mar 2024 14:07:00 +0100\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n--M\r\nContent-Type: text/plain; "
           "charset=utf-8\r\n"
           "Content-Transfer-Encoding: 8bit\r\n\r\n" +
           body +
           "--M\r\nContent-Type: application/octet-stream; name=\"dane.bin\"\r\nContent-Transfer-Encoding: "
           "base64\r\n"
           "Content-Disposition: attachment; filename=\"dane.bin\"\r\n\r\n" +
           data.toBase64() + "\r\n--M--\r\n";
}

// Inserts the rows straight into the table, as preparation for the export and outside its timing.
// One transaction around the loop spares a commit per row. The bound values must keep the order of
// the question marks: folder, sender, subject, sent date, received date, body.
void fillFolder(TDocDM &dm, int folder, int count)
{
    dm.DocDB.StartTransaction();
    const QString body(600, QLatin1Char('x'));
    for (int i = 0; i < count; ++i)
        dm.DocDB.Execute(
            QStringLiteral("INSERT INTO mail_messages (account_id, folder_id, state, \"from\", "
                           "recipients, subject, sent_date, received_date, content_type, char_set, "
                           "body_format, body, recognized) "
                           "VALUES (0, ?, 'R', ?, 'odbiorca@example.pl', ?, ?, ?, 'text/plain', "
                           "'utf-8', 'P', ?, 1)"),
            {folder, QStringLiteral("Nadawca <n%1@example.pl>").arg(i), QStringLiteral("Temat %1").arg(i),
             QStringLiteral("2024-03-05T14:07:00"), QStringLiteral("2024-03-05T14:07:00"), body});
    dm.DocDB.Commit();
}

// Appointments start five hours apart from 1 January 2026, 9:00: number 1 at 14:00, number 5 at
// 10:00 the next day. The comma in the subject and the line break in the description are there
// because iCalendar text has to escape both. The 64-bit product matters from i = 119305, where the
// seconds no longer fit an int.
void fillAppointments(TDocDM &dm, int count)
{
    dm.DocDB.StartTransaction();
    for (int i = 0; i < count; ++i)
        dm.DocDB.Execute(
            QStringLiteral("INSERT INTO appointments (appointm_date, duration, subject, description, "
                           "place, last_modify) VALUES (?, '01:00:00', ?, ?, 'Sala', ?)"),
            {QDateTime(QDate(2026, 1, 1), QTime(9, 0)).addSecs(qint64(i) * 3600 * 5),
             QStringLiteral("Spotkanie %1, ważne").arg(i), QStringLiteral("Opis\r\nspotkania %1").arg(i),
             QDateTime(QDate(2025, 12, 1), QTime(8, 0))});
    dm.DocDB.Commit();
}

// Writes `head`, about `bytes` of `unit` repeated and `tail` into a new file.
bool writeRepeated(const QString &file, const QByteArray &head, qint64 bytes, const QByteArray &unit,
                   const QByteArray &tail)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(head);
    QByteArray batch;
    // Stops before a unit would pass `bytes`, so the repeated part is never longer than asked: 100
    // bytes of a 30-byte unit give three units, 90 bytes. This is what keeps a field under the
    // import limit. `unit` must not be empty, or the loop would not end.
    for (qint64 written = 0; written + unit.size() <= bytes; written += unit.size()) {
        batch += unit;
        // Collects about 1 MiB per write, so that neither a call per unit nor the whole file in
        // memory is needed.
        if (batch.size() > (1 << 20)) {
            f.write(batch);
            batch.clear();
        }
    }
    // Writes the rest that did not fill a batch together with the tail. QFile closes and flushes
    // when `f` goes out of scope, so the file is complete when the caller opens it.
    f.write(batch + tail);
    return true;
}

// Prints "OP ms=N peak_ratio=R": the time of `import` and the growth of the
// peak memory during it over the file's size.
void reportPeak(const char *op, const QString &file, const std::function<bool()> &import)
{
    bool ok = false;
    // Gives freed heap pages back to the system. Otherwise they would count in the starting
    // figure, the import would reuse them, and its growth would look too small.
    malloc_trim(0);
    // After a reset the peak counts from now, so the baseline is the memory in use at this moment.
    // Without a reset the old peak stays, and only growth beyond it can be seen; the baseline must
    // then be that peak.
    const bool reset = resetPeakMemory();
    const double before = reset ? residentMemoryMiB() : peakMemoryMiB();
    const qint64 ms = timed([&] { ok = import(); });
    // The figures are in MiB and the file size in bytes, hence the two factors. Growth of 150 MiB
    // for a file of 50 MiB prints 3.00.
    const double grown = std::max(0.0, peakMemoryMiB() - before) * 1024 * 1024;
    if (!ok)
        std::fprintf(stderr, "%s: the import failed\n", op);
    std::printf("%s ms=%lld peak_ratio=%.2f\n", op, static_cast<long long>(ms),
                grown / double(QFileInfo(file).size()));
    std::fflush(stdout);
}

// A note (or comment) just under the field limit in the other formats the
// import reads whole: the same peak as a plain card's note, over the file.
bool benchNearLimitNotes(TDocDM &dm, const QDir &dir)
{
    // The 1024 bytes below the limit leave room for what a field holds besides the repeated units,
    // such as the first line of the LDIF comment.
    const qint64 near = kMaxImportFieldBytes - 1024;
    // Makes sure the figure belongs to a real import: a refused field would be quick and cheap in
    // memory, and its time and ratio would say nothing about storing a large one.
    const auto added = [](TImpExpDM &impExp, const char *what) {
        if (impExp.Report.Added == 1 && impExp.Report.Refused.isEmpty())
            return true;
        std::fprintf(stderr, "%s: %d of 1 added, %lld refused\n", what, impExp.Report.Added,
                     static_cast<long long>(impExp.Report.Refused.size()));
        return false;
    };
    // A phone's note: UTF-8 quoted-printable with soft line breaks.
    const QString qp = dir.filePath(QStringLiteral("near_limit_qp.vcf"));
    // Each unit ends with an encoded line break (=0D=0A), which belongs to the note, and a bare =
    // that joins the next line to it. The last unit does so too, so the tail starts with an empty
    // line: that one is joined to the note, and END:VCARD stays a line of its own.
    if (!writeRepeated(qp,
                       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Nowak;Jan;;;\r\n"
                       "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=\r\n",
                       near, "Spotkanie w =C5=81odzi w pi=C4=85tek o dziesi=C4=85tej, sala 2.=0D=0A=\r\n",
                       "\r\nEND:VCARD\r\n"))
        return false;
    reportPeak("import_vcard_qp_near_limit_note", qp, [&] {
        TImpExpDM impExp(dm);
        return impExp.ImportVCardFile(qp) && added(impExp, "quoted-printable vCard");
    });
    // Each file is removed or overwritten before the next is written, so the disk holds one of
    // this function's large files at a time.
    QFile::remove(qp);
    const auto entry = [](const QByteArray &first, const QByteArray &last) {
        return "dn: cn=" + first + " " + last + ",mail=" + first.toLower() +
               "@example.pl\r\nobjectclass: "
               "top\r\nobjectclass: person\r\ngivenName: " +
               first + "\r\nsn: " + last + "\r\ncn: " + first + " " + last + "\r\nmail: " + first.toLower() +
               "@example.pl\r\n";
    };
    const QString ldif = dir.filePath(QStringLiteral("near_limit.ldif"));
    // Folded into short lines, as LDIF writers fold.
    if (!writeRepeated(ldif, entry("Ewa", "Lis") + "comment: Uwagi o kliencie\r\n", near,
                       " " + QByteArray("Uwagi o kliencie, ").repeated(4) + "pilne.\r\n", "\r\n"))
        return false;
    reportPeak("import_ldif_near_limit_comment", ldif, [&] {
        TImpExpDM impExp(dm);
        return impExp.ImportLdifFile(ldif) && added(impExp, "LDIF comment");
    });
    // Base64 of UTF-8 text, folded as LDIF writers fold it.
    QByteArray text; // 57 bytes: 76 characters of Base64 without padding
    // The letter takes two bytes in UTF-8 and the space one, so 19 rounds give 57. Being a
    // multiple of three, each line encodes without = signs, and the folded lines join into one
    // valid Base64 value; padding in the middle would break it.
    for (int i = 0; i < 19; ++i)
        text += "ł ";
    const QByteArray line = " " + text.toBase64() + "\r\n";
    // Opening for writing empties the earlier file of the same name. The double colon after the
    // attribute name marks a Base64 value in LDIF.
    if (!writeRepeated(ldif, entry("Adam", "Wrona") + "comment:: " + text.toBase64() + "\r\n", near, line,
                       "\r\n"))
        return false;
    reportPeak("import_ldif_base64_near_limit_comment", ldif, [&] {
        TImpExpDM impExp(dm);
        return impExp.ImportLdifFile(ldif) && added(impExp, "LDIF Base64 comment");
    });
    QFile::remove(ldif);
    // A quoted note of several lines with quotes in it.
    const QString csv = dir.filePath(QStringLiteral("near_limit.csv"));
    // The head opens the quoted value and the tail closes it, so all line breaks between them
    // belong to the note. A doubled quote inside stands for one quote character, and the file
    // holds a single record.
    if (!writeRepeated(csv, "Imię,Nazwisko,Notatki\r\nJan,Nowak,\"", near,
                       "Klient prosi o \"\"pilny\"\" kontakt, najlepiej rano.\r\n", "\"\r\n"))
        return false;
    reportPeak("import_csv_near_limit_note", csv, [&] {
        TImpExpDM impExp(dm);
        // The file is loaded inside the timed call, so time and peak cover both the parsing and
        // the storing of the row.
        impExp.CsvData = std::make_unique<TZvCsvData>();
        if (!impExp.CsvData->LoadFromFile(csv) || impExp.CsvData->RecordCount() != 1)
            return false;
        // Links address fields to the CSV columns of the same names, so this list must match the
        // header line written above. A name unknown to AddressBookLinks ends the step as a failed
        // import.
        for (const QString &column :
             {QStringLiteral("Imię"), QStringLiteral("Nazwisko"), QStringLiteral("Notatki")}) {
            TFieldLinkItem *item = impExp.AddressBookLinks.Find(column);
            if (!item)
                return false;
            item->Linked = true;
            item->SrcFieldName = column;
        }
        return impExp.ImportCsvAddresses();
    });
    QFile::remove(csv);
    return true;
}

// The second process of "beside": writes a contact row after another into
// the identity in `folder` until the file `stop` appears.
int runWriter(const QString &folder, const QString &stop)
{
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("Writer"));
    db.SetDirectory(folder);
    int writes = 0, failed = 0;
    // The parent waits for this line before it starts its clock. Output to a pipe is buffered, so
    // without the flush the line would stay here and the parent would wait in vain.
    std::printf("ready\n");
    std::fflush(stdout);
    while (!QFile::exists(stop)) {
        try {
            db.Execute(
                QStringLiteral("INSERT INTO address_book (first_name, last_name) VALUES ('Anna', 'Nowa')"));
        } catch (const EZvEngineError &e) {
            // A lock held by the import is the expected case: it is counted and the loop goes on.
            // Another engine error ends the process with code 1, which runBeside hands on as its
            // own result.
            if (e.ErrorCode() != ZV_ERR_LOCKED) {
                std::fprintf(stderr, "writer: %s\n", qPrintable(e.Message()));
                return 1;
            }
            ++failed;
        }
        // Counts attempts, the locked ones included: 200 rounds with 3 of them locked print
        // writer_writes=200 writer_failed=3.
        ++writes;
        QThread::msleep(5);
    }
    std::printf("writer_writes=%d writer_failed=%d\n", writes, failed);
    return 0;
}

// Runs the import while a second process writes. The order matters: the writer must have reported
// ready before the clock starts, and the stop file may appear only after the clock has stopped, so
// that the writer is active during the whole import.
int runBeside(TDocDM &dm, const QString &dir, int count)
{
    const QString file = QDir(dir).filePath(QStringLiteral("cards.vcf"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(cards(count));
    f.close();
    const QString stop = QDir(dir).filePath(QStringLiteral("stop"));
    QProcess writer;
    // Starts this same program again. The "1" only fills the place of the scale, because main
    // looks for the mode in the second argument and for the folder and stop file in the third and
    // fourth.
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("1"), QStringLiteral("writer"), dm.DocDB.Directory(), stop});
    if (!writer.waitForReadyRead(60000))
        return 1;
    // Takes the "ready" line out of the pipe, so that the output passed on below holds only the
    // writer's counts.
    writer.readLine();
    TImpExpDM impExp(dm);
    bool ok = false;
    const qint64 ms = timed([&] { ok = impExp.ImportVCardFile(file); });
    if (!ok || impExp.Report.Added != count)
        std::fprintf(stderr, "vCard import: %d of %d\n", impExp.Report.Added, count);
    report("import_vcard_beside_writer", ms, count);
    // The existence of the file is the signal, so it stays empty; the temporary QFile closes it at
    // the end of the statement.
    QFile(stop).open(QIODevice::WriteOnly);
    if (!writer.waitForFinished(60000))
        return 1;
    std::printf("%s", writer.readAllStandardOutput().constData());
    std::fprintf(stderr, "%s", writer.readAllStandardError().constData());
    return writer.exitCode();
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
    // The scale has to come first whenever a mode is given. Text that is no number reads as 0,
    // which brings the scaled counts down to their minimum of 10.
    const double scale = argc > 1 ? QByteArray(argv[1]).toDouble() : 1.0;
    // Handled before any identity is created: the writer has to open the one its parent made,
    // whose folder it is given.
    if (argc > 4 && QByteArray(argv[2]) == "writer")
        return runWriter(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    // The readers need only files, so this mode runs without services or a database.
    if (argc > 2 && QByteArray(argv[2]) == "read") {
        QTemporaryDir dir;
        return runExchangeReadBench(dir.path(), scale) ? 0 : 1;
    }
    // At least 10 rows, however small the scale: 0.02 turns 10,000 into 200, while 0.0001 would
    // give 1 and is raised to 10.
    const auto scaled = [scale](int n) { return std::max(10, int(n * scale)); };
    // A QCoreApplication has no windows, so a scripted user interface takes their place. It is set
    // before the first TDocDM is made.
    zv::ui::setUserInterface(std::make_unique<zv::ui::ScriptedUserInterface>());
    InstallMailStoreServices();
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Bench/");
    {
        // The block ends the life of `maker` before `dm` opens the same folder, so the two do not
        // hold the identity at once.
        TDocDM maker;
        if (!maker.CreateDatabase(folder))
            return 1;
    }
    TDocDM dm;
    if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false))
        return 1;
    dm.OpenDocument();
    if (argc > 2 && QByteArray(argv[2]) == "beside")
        return runBeside(dm, dir.path(), scaled(10000));

    {
        const int count = scaled(10000);
        const QString file = dir.filePath(QStringLiteral("cards.vcf"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(cards(count));
        // Closing flushes QFile's buffer. Without it the import could find the end of the last
        // card missing.
        f.close();
        TImpExpDM impExp(dm);
        bool ok = false;
        const qint64 ms = timed([&] { ok = impExp.ImportVCardFile(file); });
        if (!ok || impExp.Report.Added != count)
            std::fprintf(stderr, "vCard import: %d of %d\n", impExp.Report.Added, count);
        // The name in the output stays the same at every scale, so a run with 0.02 prints
        // import_vcard_10000 for 200 cards.
        report("import_vcard_10000", ms, count);
    }
    {
        const int count = scaled(10000);
        const QString in = dir.filePath(QStringLiteral("eml"));
        QDir().mkpath(in);
        QStringList files;
        for (int i = 0; i < count; ++i) {
            // Pads the number to five digits, as in 00042.eml, so names sort in the order of
            // creation. Each QFile is local to its round and thus closed before the import starts.
            files << QDir(in).filePath(QStringLiteral("%1.eml").arg(i, 5, 10, QLatin1Char('0')));
            QFile f(files.last());
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(message(i));
        }
        TImpExpDM impExp(dm);
        bool ok = false;
        const qint64 ms = timed([&] { ok = impExp.ImportEmlFiles(files, 3); });
        if (!ok)
            std::fprintf(stderr, "message import: %s\n", qPrintable(impExp.Report.FailedStep));
        report("import_eml_10000", ms, count);
    }
    {
        const int count = scaled(100000);
        dm.DocDB.Execute(QStringLiteral("INSERT INTO mail_folders (folder_type, folder_name, parent_folder, "
                                        "picture_id) VALUES ('L', 'Archiwum', 2, 6)"));
        // Has to be read right after the folder's INSERT, before fillFolder adds rows of its own.
        const int archive = int(dm.DocDB.LastIdentity());
        fillFolder(dm, archive, count);
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        TImpExpDM impExp(dm);
        int written = 0;
        const qint64 ms =
            timed([&] { written = impExp.ExportFolderToEml(archive, out, QStringLiteral(".eml")); });
        if (written != count)
            std::fprintf(stderr, "folder export: %d of %d\n", written, count);
        report("export_folder_100000", ms, count);
    }
    {
        const int count = scaled(10000);
        fillAppointments(dm, count);
        TImpExpDM impExp(dm);
        bool ok = false;
        const qint64 ms =
            timed([&] { ok = impExp.ExportICalendarFile(dir.filePath(QStringLiteral("cal.ics")), 2); });
        if (!ok)
            std::fprintf(stderr, "calendar export failed\n");
        report("export_ical_10000", ms, count);
    }
    {
        // One card whose note is just under the field limit: read and stored
        // whole. The peak growth of the import over the file's size.
        const QString file = dir.filePath(QStringLiteral("near_limit.vcf"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nowak;Jan;;;\r\nNOTE:");
        const QByteArray piece(1 << 20, 'n');
        // Writes whole pieces and shortens the last: 2.5 MiB go out as 1, 1 and 0.5 MiB. `left`
        // may drop below zero after that, which ends the loop too.
        for (qint64 left = kMaxImportFieldBytes - 1024; left > 0; left -= piece.size())
            f.write(piece.constData(), std::min<qint64>(left, piece.size()));
        f.write("\r\nEND:VCARD\r\n");
        f.close();
        TImpExpDM impExp(dm);
        bool ok = false;
        // The same sequence as in reportPeak: trim, reset, baseline, run. Here `impExp` exists
        // before the baseline is taken, so its own memory is not part of the growth.
        malloc_trim(0);
        const bool reset = resetPeakMemory();
        const double before = reset ? residentMemoryMiB() : peakMemoryMiB();
        const qint64 ms = timed([&] { ok = impExp.ImportVCardFile(file); });
        const double grown = std::max(0.0, peakMemoryMiB() - before) * 1024 * 1024;
        if (!ok || impExp.Report.Added != 1)
            std::fprintf(stderr, "near-limit vCard import: %d of 1\n", impExp.Report.Added);
        std::printf("import_vcard_near_limit_note ms=%lld peak_ratio=%.2f\n", static_cast<long long>(ms),
                    grown / double(QFileInfo(file).size()));
        std::fflush(stdout);
    }
    if (!benchNearLimitNotes(dm, QDir(dir.path())))
        return 1;
    if (!runExchangeReadBench(dir.path(), scale))
        return 1;
    // Reached only if the steps before did not end the run, so output without this line comes from
    // a run that stopped early.
    bench::printBaselineMs(bench::baselineFileReadMs());
    return 0;
}
