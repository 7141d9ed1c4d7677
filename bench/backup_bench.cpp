// Backup of an identity with 1 GB of attachments: our zip backup (and the
// own format) against the system's zip tool packing the same folder.
//
//   backup_bench [MiB of attachments, default 1024] [work folder]
//
// Half of the attachments are random bytes (photos, PDFs, archives), half
// text (mail bodies). Both writers run with warm caches, compressing at
// their default levels; the best of two runs counts.
// The last line, `baseline_s=S`, is a plain file read, timed in the same run.

#include "bench/bench_baseline.h"
#include "datastore/backup_restore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>

namespace {

quint64 g_state = 0x9E3779B97F4A7C15ull;

quint64 next()
{
    // xorshift64*: fast enough to make a gigabyte in a few seconds.
    g_state ^= g_state >> 12;
    g_state ^= g_state << 25;
    g_state ^= g_state >> 27;
    return g_state * 2685821657736338717ull;
}

bool writeAttachment(const QString &path, qint64 size, bool random)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    qint64 line = 0;
    while (size > 0) {
        if (random) {
            auto *p = reinterpret_cast<quint64 *>(block.data());
            for (qsizetype i = 0; i < block.size() / 8; ++i)
                p[i] = next();
        } else {
            block.clear();
            while (block.size() < (1 << 20))
                block += "Wiadomość " + QByteArray::number(line++) + ": spotkanie w czwartek o " +
                         QByteArray::number(next() % 24) + ":00, proszę o potwierdzenie.\r\n";
            block.truncate(1 << 20);
        }
        const qint64 n = qMin<qint64>(size, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
        size -= n;
    }
    return true;
}

void readFolder(const QString &folder)
{
    // Warm the page cache so neither writer pays for the first read.
    QProcess p;
    p.start(QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("cat \"$0\"/* \"$0\"/Attachments/* > /dev/null"), folder});
    p.waitForFinished(-1);
}

double timeSystemZip(const QString &identity, const QString &archive)
{
    QFile::remove(archive);
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setWorkingDirectory(identity);
    p.start(QStringLiteral("zip"),
            {QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral(".")});
    p.waitForFinished(-1);
    const double s = t.elapsed() / 1000.0;
    if (p.exitCode() != 0)
        std::fprintf(stderr, "zip failed: %s\n", p.readAllStandardError().constData());
    return s;
}

double timeOurs(const QString &identity, const QString &program, const QString &archive, bool zip)
{
    QFile::remove(archive);
    TBackupRequest r;
    r.Zip = zip;
    r.IdentityFolder = identity;
    r.ArchiveFile = archive;
    r.ProgramFolder = program;
    r.SettingsFileName = identity + QStringLiteral("/Zarvo.xml");
    QElapsedTimer t;
    t.start();
    TBackupOperation op(r);
    const TBackupOutcome o = op.Run();
    const double s = t.elapsed() / 1000.0;
    if (o != TBackupOutcome::Done)
        std::fprintf(stderr, "backup failed\n");
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir work(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/backup_benchXXXXXX")
                                : QDir::tempPath() + QStringLiteral("/backup_benchXXXXXX"));
    if (mib <= 0 || !work.isValid()) {
        std::fprintf(stderr, "usage: backup_bench [MiB] [work folder]\n");
        return 2;
    }
    const QString program = work.filePath(QStringLiteral("program"));
    const QString identity = work.filePath(QStringLiteral("Jan"));
    QDir().mkpath(program);
    QDir().mkpath(identity + QStringLiteral("/Attachments"));
    {
        QFile list(program + QStringLiteral("/Zarvo3.lst"));
        if (!list.open(QIODevice::WriteOnly))
            return 1;
        list.write("zarvo_db.dat\nzarvo.db\n");
    }
    writeAttachment(identity + QStringLiteral("/zarvo_db.dat"), 4096, true);
    writeAttachment(identity + QStringLiteral("/zarvo.db"), 32 << 20, false);
    writeAttachment(identity + QStringLiteral("/Zarvo.xml"), 20000, false);
    // Files of 1 to 16 MiB, alternately random and text.
    const qint64 total = mib << 20;
    qint64 made = 0;
    int count = 0;
    while (made < total) {
        const qint64 size = qMin<qint64>(total - made, qint64(1 + next() % 16) << 20);
        if (!writeAttachment(identity + QStringLiteral("/Attachments/%1.dat").arg(1000 + count), size,
                             count % 2 == 0))
            return 1;
        made += size;
        ++count;
    }

    const QString ourZip = work.filePath(QStringLiteral("ours.zip"));
    const QString ourBak = work.filePath(QStringLiteral("ours.bak"));
    const QString sysZip = work.filePath(QStringLiteral("system.zip"));
    readFolder(identity);
    double ours = std::numeric_limits<double>::max(), own = ours, sys = ours;
    for (int round = 0; round < 2; ++round) {
        sys = qMin(sys, timeSystemZip(identity, sysZip));
        ours = qMin(ours, timeOurs(identity, program, ourZip, true));
        own = qMin(own, timeOurs(identity, program, ourBak, false));
    }
    const double mb = double(QFileInfo(identity + QStringLiteral("/zarvo.db")).size() + total) / (1 << 20);
    std::printf("backup_bench: %lld MiB of attachments in %d files, %.0f MiB in all\n", mib, count, mb);
    std::printf("system zip:        %7.2f s  %7.1f MiB/s  archive %lld bytes\n", sys, mb / sys,
                QFileInfo(sysZip).size());
    std::printf("backup zip:        %7.2f s  %7.1f MiB/s  archive %lld bytes\n", ours, mb / ours,
                QFileInfo(ourZip).size());
    std::printf("backup own format: %7.2f s  %7.1f MiB/s  archive %lld bytes\n", own, mb / own,
                QFileInfo(ourBak).size());
    std::printf("ratio zip backup / system zip (time): %.2f\n", ours / sys);
    std::printf("ratio own-format backup / system zip (time): %.2f\n", own / sys);
    // How many times as fast as the system's zip our zip backup is.
    std::printf("ratio_to_zip=%.2f\n", sys / ours);
    bench::printBaselineS(bench::baselineFileReadMs());
    return 0;
}
