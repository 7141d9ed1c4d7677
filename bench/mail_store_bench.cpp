// Storing received messages (parse + TIdDBMessage save with parts) and
// scoring them for spam, in messages per second, on a generated corpus.
// Usage: mail_store_bench [message count, default 3000] [huge message MiB, default 100]
// Then one plain message of the huge size is read, written and stored:
// `huge_plain_<step> s=S peak_ratio=R`, R the peak memory growth of the step
// over the message's size.
// The last line, `baseline_s=S`, is a bare query of the table engine, timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_memory.h"
#include "datastore/database_classes.h"
#include "datastore/identity_tables.h"
#include "mail/core/anti_spam.h"
#include "mail/core/db_message.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

// Stored as UTF-8, so every reader must decode with fromUtf8. The number of entries sets the range
// of the random pick, so adding a word changes every generated message.
const char *const kWords[] = {"spotkanie", "projekt",  "faktura",   "raport", "promocja", "kliknij", "darmo",
                              "bonus",     "zespół",   "budżet",    "obiad",  "teraz",    "rabat",   "kredyt",
                              "uwagi",     "czwartek", "wyprzedaż", "link",   "nagroda",  "dzieci"};

QString sentence(QRandomGenerator &rng, int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << QString::fromUtf8(kWords[rng.bounded(int(std::size(kWords)))]);
    return out.join(u' ');
}

// The remainder of n by 4 picks the shape: 0 is plain text, 1 is text plus HTML, 2 and 3 carry an
// attachment. The generator is shared by reference, so a message depends on all those made before
// it as well as on n.
QByteArray makeMessage(int n, QRandomGenerator &rng)
{
    QByteArray m = "From: Nadawca " + QByteArray::number(n) + " <n" + QByteArray::number(n) +
                   "@example.pl>\r\n"
                   "To: odbiorca@example.pl\r\n"
                   "Subject: " +
                   sentence(rng, 4).toUtf8() +
                   "\r\n"
                   "Date: Tue, 05 Mar 2024 14:07:00 +0100\r\n"
                   "Message-ID: <m" +
                   QByteArray::number(n) +
                   "@example.pl>\r\n"
                   "MIME-Version: 1.0\r\n";
    QByteArray body;
    // Each line ends in CRLF, the last one included. The multipart cases append their boundary
    // straight after the body and rely on this to start it on a new line.
    for (int l = 0; l < 20; ++l)
        body += sentence(rng, 10).toUtf8() + "\r\n";
    switch (n % 4) {
    case 0:
        m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body;
        break;
    case 1:
        m += "Content-Type: multipart/alternative; boundary=\"A\"\r\n\r\n--A\r\n"
             "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
             body + "--A\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + body +
             "</p></body></html>\r\n--A--\r\n";
        break;
    default: {
        // The size varies with n, so attachments are not all equal: n = 2 gives 8194 bytes, n =
        // 1003 gives 8195.
        QByteArray data(8 * 1024 + n % 1000, '\0');
        for (char &c : data)
            c = char(rng.bounded(256));
        m +=
            "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n--M\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
            body +
            "--M\r\nContent-Type: application/pdf; name=\"plik.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"plik.pdf\"\r\n\r\n" +
            data.toBase64() + "\r\n--M--\r\n";
        break;
    }
    }
    return m;
}

// A plain text message of about `bytes`, lines of 76 ASCII characters.
bool writeHugePlainMessage(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("From: Nadawca <n@example.pl>\r\nTo: odbiorca@example.pl\r\nSubject: Raport roczny\r\n"
            "Date: Tue, 05 Mar 2024 14:07:00 +0100\r\nMessage-ID: <huge@example.pl>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\n");
    QByteArray batch;
    // Lines are 78 bytes with CRLF, so the batch stops at 13,444 lines or 1,048,632 bytes, just
    // over 1 MiB. Line numbers start again with each batch.
    for (int i = 0; batch.size() < (1 << 20); ++i)
        batch += "Wiersz raportu " + QByteArray::number(i).rightJustified(8, '0') +
                 " z danymi kwartalnymi dla dzialu sprzedazy i zakupow.\r\n";
    // Only whole batches are written, so the file ends up somewhat larger than asked: 100 MiB
    // takes 100 batches, 5,600 bytes over, plus the headers.
    for (qint64 written = 0; written < bytes; written += batch.size())
        f.write(batch);
    return f.error() == QFileDevice::NoError;
}

// Runs one step and prints its time and its peak memory growth over `size`.
void measureStep(const char *step, qint64 size, const std::function<void()> &run)
{
    malloc_trim(0); // what the steps before freed is not this step's
    const bool reset = resetPeakMemory();
    // Without a reset the peak still holds the maximum of earlier steps, so that maximum becomes
    // the base and only growth beyond it is counted.
    const double before = reset ? residentMemoryMiB() : peakMemoryMiB();
    QElapsedTimer t;
    t.start();
    run();
    const double secs = t.nsecsElapsed() / 1e9;
    // Converted from MiB to bytes to match size: growth of 200 MiB on a 100 MiB message prints
    // 2.00. The divisor is kept at 1 or more, so an empty file cannot divide by zero.
    const double grown = std::max(0.0, peakMemoryMiB() - before) * 1024 * 1024;
    std::printf("huge_plain_%s s=%.2f peak_ratio=%.2f\n", step, secs,
                grown / double(std::max<qint64>(size, 1)));
    std::fflush(stdout);
}

// Copy of the fields the scoring pass reads, since each message object is destroyed as soon as it
// is saved.
struct Stored
{
    QString subject;
    QStringList body;
    int format = 0;
    QStringList partNames;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number, or 0, becomes 1, so the rates and the mean below never divide by
    // zero.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 3000;
    // Declared before the database objects, so it is destroyed after them and the folder is
    // removed only once the tables are gone.
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Attachments"));
    QDir(dir.path()).mkdir(QStringLiteral("in"));

    // The fixed seed gives the same corpus on every run, and a smaller count gives the first
    // messages of a larger one.
    QRandomGenerator rng(42);
    QStringList files;
    // The whole corpus is written before the timer starts, so generating it is not part of the
    // store time; reading the files back is.
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("in/%1.eml").arg(i));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(makeMessage(i, rng));
        files << path;
    }

    TZvSession session;
    ApplySessionSettings(session, false, false);
    TZvDatabase db(&session, QStringLiteral("DocDB"));
    db.SetDirectory(dir.path());
    for (const char *t : {"mail_messages", "message_parts", "spam_body", "spam_subject"})
        db.CreateTable(IdentityTableDef(QLatin1String(t)));
    TZvTable messages(&db, QStringLiteral("mail_messages"));
    TZvTable parts(&db, QStringLiteral("message_parts"));
    TZvTable spamBody(&db, QStringLiteral("spam_body"));
    TZvTable spamSub(&db, QStringLiteral("spam_subject"));
    messages.Open();
    parts.Open();
    spamBody.Open();
    spamSub.Open();

    std::vector<Stored> stored;
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files) {
        auto m = std::make_unique<TIdDBMessage>();
        m->Messages = &messages;
        // Attachments and related parts go through the same table object.
        m->Attachments = &parts;
        m->RelatedParts = &parts;
        m->AttachmentFolder = dir.filePath(QStringLiteral("Attachments/"));
        m->LoadFromFile(file);
        m->AnalyzeContent();
        m->SaveToDatabase();
        // Only what the scorer needs is kept for the second pass.
        stored.push_back({m->Subject(), m->BodyLines(), m->BodyFormat, m->PartFileNames});
    }
    const double storeSecs = timer.nsecsElapsed() / 1e9;

    TZvAntiSpam scorer;
    scorer.SpamBody = &spamBody;
    scorer.SpamSub = &spamSub;
    // Untimed training on at most 200 messages, odd ones as spam and even ones as ham. Both kinds
    // draw on the same words, so the mean score printed later says nothing about how well the
    // filter tells them apart.
    for (int i = 0; i < 200 && i < count; ++i) {
        scorer.SubjectLine = stored[size_t(i)].subject;
        scorer.BodyLines = stored[size_t(i)].body;
        scorer.BodyIsHtml = stored[size_t(i)].format != 0;
        scorer.PrepareMessage();
        if (i % 2)
            scorer.LearnSpam();
        else
            scorer.LearnHam();
    }
    timer.restart();
    double total = 0;
    for (const auto &m : stored) {
        scorer.SubjectLine = m.subject;
        scorer.BodyLines = m.body;
        scorer.BodyIsHtml = m.format != 0;
        // The scorer is reused, so names left from the previous message would otherwise count for
        // this one.
        scorer.AttachmentNames.clear();
        for (const QString &n : m.partNames)
            if (!n.isEmpty())
                scorer.AttachmentNames << n;
        scorer.PrepareMessage();
        total += scorer.Score();
    }
    const double scoreSecs = timer.nsecsElapsed() / 1e9;

    std::printf("corpus: %d messages (1/4 plain, 1/4 alternative, 1/2 with an 8 KiB attachment)\n", count);
    std::printf("store (parse + save with parts): %.1f messages/s (%.2f s)\n", count / storeSecs, storeSecs);
    std::printf("spam score (prepare + score): %.1f messages/s (%.2f s, mean score %.1f)\n",
                count / scoreSecs, scoreSecs, total / count);
    // Frees the kept texts before the memory measurements begin.
    stored.clear();

    // Widened before multiplying: 2048 MiB would already overflow a 32-bit int.
    const qint64 hugeBytes = qint64(argc > 2 ? std::max(1, atoi(argv[2])) : 100) * 1024 * 1024;
    const QString huge = dir.filePath(QStringLiteral("in/huge.eml"));
    if (!writeHugePlainMessage(huge, hugeBytes))
        return 1;
    const qint64 hugeSize = QFileInfo(huge).size();
    {
        // One object serves both steps, so the loaded message is already in memory when the write
        // starts and that step shows only what saving adds. The block frees it before the store
        // step.
        auto m = std::make_unique<TIdMessage>();
        measureStep("read", hugeSize, [&] { m->LoadFromFile(huge); });
        measureStep("write", hugeSize, [&] { m->SaveToFile(dir.filePath(QStringLiteral("in/copy.eml"))); });
    }
    QFile::remove(dir.filePath(QStringLiteral("in/copy.eml")));
    // Builds its own message inside the step, so loading, analysis, saving and freeing all count.
    // The row goes into the tables that already hold the corpus.
    measureStep("store", hugeSize, [&] {
        auto m = std::make_unique<TIdDBMessage>();
        m->Messages = &messages;
        m->Attachments = &parts;
        m->RelatedParts = &parts;
        m->AttachmentFolder = dir.filePath(QStringLiteral("Attachments/"));
        m->LoadFromFile(huge);
        m->AnalyzeContent();
        m->SaveToDatabase();
    });
    bench::printBaselineS(bench::baselineQueryMs());
    return 0;
}
