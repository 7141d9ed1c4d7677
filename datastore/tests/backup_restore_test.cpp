/*
 * Runs real backups and restores on a small identity folder in a temporary directory, both as zip
 * and in the program's own format, and compares the folder's files before and after. The fixture
 * writes the identity and keeps a snapshot; the tests then change the folder or the archive, run
 * an operation and check its outcome, the messages shown and whatever is left beside the identity
 * and the archive. The tools zip, unzip and Python make or read archives independently of the
 * tested code. The last tests touch no files and check backup names and due times.
 */
#include "datastore/backup_restore.h"
#include "datastore/tests/raw_zlb.h"
#include "datastore/tests/test_helpers.h"
#include "datastore/zlb_archive.h"
#include "platform/ui/scripted_user_interface.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using zv::ui::ScriptedUserInterface;
using namespace zv::test;

namespace {

using Tree = QMap<QString, QByteArray>;

// Every file under the folder by relative path.
Tree snapshot(const QString &folder)
{
    Tree t;
    // Files alone are listed, so snapshots do not notice a difference in empty folders. Hidden and
    // system entries count, or a leftover with a leading dot would go unseen.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        // Keys are relative to the folder, so snapshots of two different folders can be compared,
        // as the test that restores into a new identity does.
        t.insert(QDir(folder).relativeFilePath(p), readAll(p));
    }
    return t;
}

// Waits up to two minutes for a program and returns its exit code, or -1 if it crashed. The output
// is standard output followed by standard error, so a failed check can print both.
int runTool(const QString &program, const QStringList &args, const QString &dir = {}, QString *out = nullptr)
{
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    p.waitForFinished(120000);
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Gives each test a fresh directory with the program folder, the identity data/Jan and a path for
// backups. SetUp does not create the backups folder, so tests that back up into it straight away
// also check that the operation makes it.
class BackupRestoreTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QString program, identity, backups;
    // Belongs to one test, so its messages add up over that test's runs and no others; two failing
    // runs leave two messages.
    ScopedUserInterface<ScriptedUserInterface> ui;
    Tree original;

    void SetUp() override
    {
        program = tmp.filePath(QStringLiteral("program"));
        identity = tmp.filePath(QStringLiteral("data/Jan"));
        backups = tmp.filePath(QStringLiteral("backups"));
        // The list names not_there.db, which is never written: a listed table that does not exist
        // must not fail the backup. The second list serves the run with TableListNumber 2.
        writeFile(program + QStringLiteral("/Zarvo3.lst"), "zarvo_db.dat\nzarvo.db\nsafe.db\nnot_there.db\n");
        writeFile(program + QStringLiteral("/Zarvo2.lst"), "zarvo_db\nzarvo.db\n");
        writeFile(identity + QStringLiteral("/zarvo_db.dat"), "descriptor v3 " + randomBytes(200, 1));
        // At 1536000 bytes this file alone exceeds the 524288 byte limit that the write failure
        // test sets, so an uncompressed archive cannot fit below it.
        writeFile(identity + QStringLiteral("/zarvo.db"), textBytes(1500 * 1024, "rekord"));
        writeFile(identity + QStringLiteral("/safe.db"), randomBytes(64 * 1024, 2));
        writeFile(identity + QStringLiteral("/spam_log.dat"), textBytes(3000, "spam"));
        writeFile(identity + QStringLiteral("/Zarvo.xml"), "<settings/>");
        // This file and Attachments/sub/9.dat go into a zip but not into the own format, so a
        // restore from the latter must leave both where they are.
        writeFile(identity + QStringLiteral("/notes.txt"), "a file no list names");
        writeFile(identity + QStringLiteral("/Attachments/1234.dat"), randomBytes(700 * 1024, 3));
        writeFile(identity + QStringLiteral("/Attachments/5678.dat"), textBytes(9000, "załącznik"));
        writeFile(identity + QStringLiteral("/Attachments/sub/9.dat"), "nested");
        // Taken after the last write, as this is the state that a restore is compared with.
        original = snapshot(identity);
    }

    // Builds a plain backup request; tests override Compress, IncludeAttachments, TableListNumber
    // or Restore on the copy they get.
    TBackupRequest request(bool zip, const QString &archive) const
    {
        TBackupRequest r;
        r.Zip = zip;
        // The trailing slash is deliberate: the restore into a new folder passes its path without
        // one, so both forms are covered.
        r.IdentityFolder = identity + u'/';
        r.ArchiveFile = archive;
        r.ProgramFolder = program;
        r.SettingsFileName = identity + QStringLiteral("/Zarvo.xml");
        return r;
    }
    // Takes the request by value and moves it into the operation, so the caller's request stays
    // usable.
    TBackupOutcome run(TBackupRequest r, bool *record = nullptr)
    {
        TBackupOperation op(std::move(r));
        const TBackupOutcome o = op.Run();
        // Asked after Run, because the answer depends on how the run ended: tests expect false
        // after a cancelled or failed one.
        if (record)
            *record = op.RecordBackupDate();
        return o;
    }
    TBackupOutcome restore(bool zip, const QString &archive)
    {
        TBackupRequest r = request(zip, archive);
        r.Restore = true;
        return run(r);
    }
    // Changes a restore must undo, plus a stale journal of a restored file.
    void spoilIdentity()
    {
        // Covers a changed, two deleted and two added files. Losing zarvo_db.dat shows that the
        // descriptor comes back from the archive and need not be present beforehand.
        writeFile(identity + QStringLiteral("/zarvo.db"), "changed after the backup");
        QFile::remove(identity + QStringLiteral("/safe.db"));
        QFile::remove(identity + QStringLiteral("/zarvo_db.dat"));
        // No archive holds this file, so it disappears only if the restore clears the attachments
        // instead of just writing over them.
        writeFile(identity + QStringLiteral("/Attachments/999.dat"), "new attachment");
        // A write-ahead log belongs to the database content it was written for; left beside the
        // restored zarvo.db, it would not match it.
        writeFile(identity + QStringLiteral("/zarvo.db-wal"), "stale journal");
    }
    // Lists the identity's parent folder with hidden entries, so a leftover ".Jan.restore-XXXXXX"
    // folder would show up beside Jan.
    QStringList siblingsOfIdentity() const
    {
        return QDir(tmp.filePath(QStringLiteral("data")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QStringList backupFolderContent() const
    {
        // Hidden entries count here too, since an unfinished archive is a ".part-" file with a
        // leading dot.
        return QDir(backups).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

struct FormatCase
{
    // Becomes the end of the test's name through the suite's naming lambda, so it must be unique
    // within the suite and hold no spaces or dashes.
    const char *name;
    bool zip;
    bool compress;
};

class BackupRoundTrip : public BackupRestoreTest, public ::testing::WithParamInterface<FormatCase>
{
};

// Goes the whole way for each format: back up, list the archive with an outside tool, spoil the
// identity, restore and compare. The steps that later ones build on use ASSERT, so a failed backup
// does not cause a trail of misleading errors.
TEST_P(BackupRoundTrip, RestoresTheIdentityAsItWasBackedUp)
{
    const FormatCase c = GetParam();
    const QString archive = backups + (c.zip ? QStringLiteral("/Jan.zip") : QStringLiteral("/Jan.bak"));
    TBackupRequest r = request(c.zip, archive);
    r.Compress = c.compress;
    bool record = false;
    ASSERT_EQ(run(r, &record), TBackupOutcome::Done) << ui->messages().join(u'|').toStdString();
    EXPECT_TRUE(record);
    EXPECT_TRUE(ui->messages().isEmpty());
    // The archive must be the sole entry: its temporary has been renamed to the final name and
    // nothing else is left.
    EXPECT_EQ(backupFolderContent(), QStringList{QFileInfo(archive).fileName()});

    QString out;
    if (c.zip) {
        EXPECT_EQ(runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), archive}, {}, &out), 0)
            << out.toStdString();
        // The -Z1 option prints bare names, one to a line. Both lists are sorted because the order
        // of entries in the zip does not matter here.
        runTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}, {}, &out);
        QStringList names = out.split(u'\n', Qt::SkipEmptyParts);
        names.sort();
        QStringList expected = original.keys();
        expected.sort();
        EXPECT_EQ(names, expected);
    } else {
        EXPECT_EQ(runTool(python3(),
                          {zv::test::sourceDir() + QStringLiteral("/datastore/tests/zlb_check.py"), archive},
                          {}, &out),
                  0)
            << out.toStdString();
        // Listed tables that exist, the spam log, the settings and the files
        // directly in Attachments; no paths, no subfolders.
        QStringList names;
        // Drops the first two space-separated fields and keeps everything after them, so a name
        // with spaces stays whole: "x y my file" gives "my file".
        for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
            names << line.section(u' ', 2);
        // Compared without sorting, so the order counts as well: tables as Zarvo3.lst lists them,
        // then the spam log, the settings and the attachments.
        EXPECT_EQ(names, (QStringList{"zarvo_db.dat", "zarvo.db", "safe.db", "spam_log.dat", "Zarvo.xml",
                                      "1234.dat", "5678.dat"}));
    }

    spoilIdentity();
    ASSERT_EQ(restore(c.zip, archive), TBackupOutcome::Done) << ui->messages().join(u'|').toStdString();
    EXPECT_TRUE(ui->messages().isEmpty());
    // What the archive holds is back, the cleared attachment and the stale
    // journal are gone, files the own format does not hold stay.
    EXPECT_EQ(snapshot(identity), original);
    // The restore's staging folder must be gone from beside the identity.
    EXPECT_EQ(siblingsOfIdentity(), QStringList{QStringLiteral("Jan")});
}

INSTANTIATE_TEST_SUITE_P(Formats, BackupRoundTrip,
                         ::testing::Values(FormatCase{"ZipCompressed", true, true},
                                           FormatCase{"ZipStored", true, false},
                                           FormatCase{"OwnCompressed", false, true},
                                           FormatCase{"OwnStored", false, false}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(BackupRestoreTest, ProgressShowsTheCaptionAndTheStatusTexts)
{
    ASSERT_EQ(run(request(false, backups + QStringLiteral("/p.bak"))), TBackupOutcome::Done);
    const auto records = ui->records();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.first().kind, ScriptedUserInterface::Kind::ProgressStart);
    EXPECT_EQ(records.first().caption, QStringLiteral("Kopia zapasowa"));
    bool sawOperation = false, sawStatus = false;
    for (const auto &r : records) {
        if (r.kind != ScriptedUserInterface::Kind::ProgressText)
            continue;
        // The flags gather over all text records, so the operation's text and the times may come
        // in different records.
        sawOperation |= r.text.startsWith(QStringLiteral("Tworzenie kopii zapasowej...\n"));
        // Remaining and elapsed time, on the other hand, must stand in the same text.
        sawStatus |=
            r.text.contains(QStringLiteral("Czas pozostały: ")) && r.text.contains(QStringLiteral("Czas: "));
    }
    EXPECT_TRUE(sawOperation);
    EXPECT_TRUE(sawStatus);
}

TEST_F(BackupRestoreTest, ZipWrittenByTheSystemToolRestores)
{
    const QString archive = tmp.filePath(QStringLiteral("system.zip"));
    // Run inside the identity folder, so that the names in the zip are relative to it. With -r the
    // tool also stores entries for the folders themselves, which the restore has to cope with.
    ASSERT_EQ(runTool(QStringLiteral("zip"),
                      {QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral(".")}, identity),
              0);
    spoilIdentity();
    ASSERT_EQ(restore(true, archive), TBackupOutcome::Done) << ui->messages().join(u'|').toStdString();
    EXPECT_EQ(snapshot(identity), original);
}

TEST_F(BackupRestoreTest, ZipBackupWithoutAttachmentsHoldsNoneAndItsRestoreClearsThem)
{
    const QString archive = backups + QStringLiteral("/na.zip");
    TBackupRequest r = request(true, archive);
    r.IncludeAttachments = false;
    ASSERT_EQ(run(r), TBackupOutcome::Done);
    QString out;
    runTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}, {}, &out);
    // Not even Attachments/sub/9.dat may be listed, as the option leaves out the whole folder.
    EXPECT_FALSE(out.contains(QStringLiteral("Attachments")));

    ASSERT_EQ(restore(true, archive), TBackupOutcome::Done);
    // The restore removes the two files directly in Attachments although the archive brings no
    // replacement; the nested sub/9.dat stays.
    Tree expected = original;
    expected.remove(QStringLiteral("Attachments/1234.dat"));
    expected.remove(QStringLiteral("Attachments/5678.dat"));
    EXPECT_EQ(snapshot(identity), expected);
}

TEST_F(BackupRestoreTest, OwnFormatRestoreSortsEntriesByTheirFirstCharacter)
{
    const QString archive = tmp.filePath(QStringLiteral("crafted.bak"));
    // The own format stores bare names, so the first character decides the place: 1234.dat starts
    // with a digit and goes to Attachments, while contacts.dat goes beside the tables, although no
    // table list names it.
    writeFile(archive,
              rawzlb::build({{"zarvo_db.dat", {}, "d"}, {"contacts.dat", {}, "c"}, {"1234.dat", {}, "a"}}));
    ASSERT_EQ(restore(false, archive), TBackupOutcome::Done);
    EXPECT_EQ(readAll(identity + QStringLiteral("/contacts.dat")), QByteArray("c"));
    EXPECT_EQ(readAll(identity + QStringLiteral("/Attachments/1234.dat")), QByteArray("a"));
    // Absent from the crafted archive, so the restore has cleared it along with the other old
    // attachments.
    EXPECT_FALSE(QFile::exists(identity + QStringLiteral("/Attachments/5678.dat")));
}

struct DamageCase
{
    const char *name;
    bool zip;
    bool truncate; // else one byte inside the data changes
};

class DamagedArchive : public BackupRestoreTest, public ::testing::WithParamInterface<DamageCase>
{
};

// A damaged archive must be noticed before the identity is touched, since a restore that stopped
// halfway would mix old and new files.
TEST_P(DamagedArchive, RestoresNothingAndLeavesTheIdentityAsItWas)
{
    const DamageCase c = GetParam();
    const QString archive = backups + (c.zip ? QStringLiteral("/d.zip") : QStringLiteral("/d.bak"));
    TBackupRequest r = request(c.zip, archive);
    r.Compress = false; // the damaged byte then lies in plain file data
    ASSERT_EQ(run(r), TBackupOutcome::Done);
    QByteArray bytes = readAll(archive);
    // Truncation loses the end of the archive. The other case flips a single bit, turning 0x61
    // into 0x41 for example; the size stays the same, so only a check of the content can tell.
    if (c.truncate)
        bytes.truncate(bytes.size() / 2);
    else
        bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0x20);
    writeFile(archive, bytes);

    // The identity is spoiled first so that a partial restore would show: had even one intact
    // entry been written back, the snapshots would differ.
    spoilIdentity();
    const Tree before = snapshot(identity);
    EXPECT_EQ(restore(c.zip, archive), TBackupOutcome::Failed);
    EXPECT_EQ(ui->messages(), QStringList{QStringLiteral("Plik %1 jest uszkodzony.").arg(archive)});
    EXPECT_EQ(snapshot(identity), before);
    EXPECT_EQ(siblingsOfIdentity(), QStringList{QStringLiteral("Jan")});
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedArchive,
                         ::testing::Values(DamageCase{"ZipTruncated", true, true},
                                           DamageCase{"ZipByteChanged", true, false},
                                           DamageCase{"OwnTruncated", false, true},
                                           DamageCase{"OwnByteChanged", false, false}),
                         [](const auto &p) { return std::string(p.param.name); });

// The folder's lock files belong to the processes that have it open: a
// backup does not take them and a restore keeps the folder's own, whatever
// the archive holds.
TEST_F(BackupRestoreTest, LockFilesStayOutOfBackupsAndRestores)
{
    const QStringList locks{QStringLiteral("zv.lck"), QStringLiteral("zv_rows.lck")};
    for (const QString &lock : locks)
        writeFile(identity + u'/' + lock, "held here");
    // Content cannot tell a file left in place from a copy, but the inode number can. Locks are
    // tied to the inode, so after a replacement the holders would lock a file that newcomers no
    // longer open.
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(identity + QStringLiteral("/zv.lck")).constData(), &before), 0);

    const QString zipFile = backups + QStringLiteral("/Jan.zip");
    ASSERT_EQ(run(request(true, zipFile)), TBackupOutcome::Done);
    QString out;
    runTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zipFile}, {}, &out);
    const QString bak = backups + QStringLiteral("/Jan.bak");
    ASSERT_EQ(run(request(false, bak)), TBackupOutcome::Done);
    QString ownOut;
    runTool(python3(), {zv::test::sourceDir() + QStringLiteral("/datastore/tests/zlb_check.py"), bak}, {},
            &ownOut);
    for (const QString &lock : locks) {
        // The zip listing holds bare names and is compared line by line; the other tool prints
        // more fields on a line, so there the name is searched for anywhere.
        EXPECT_FALSE(out.split(u'\n').contains(lock)) << out.toStdString();
        EXPECT_FALSE(ownOut.contains(lock)) << ownOut.toStdString();
    }

    // Archives that hold lock files, as earlier backups do.
    const QString oldZip = tmp.filePath(QStringLiteral("old.zip"));
    // Both crafted archives carry zarvo_db.dat because a restore without the descriptor is refused
    // as incomplete. Its content "d" then proves that the restore did run and skipped just the
    // lock files.
    ASSERT_EQ(runTool(python3(),
                      {QStringLiteral("-c"),
                       QStringLiteral("import zipfile,sys\n"
                                      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                      "z.writestr('zarvo_db.dat','d')\n"
                                      "z.writestr('zv.lck','from the archive')\n"
                                      "z.writestr('zv_rows.lck','from the archive')\n"
                                      "z.close()"),
                       oldZip},
                      {}, &out),
              0)
        << out.toStdString();
    const QString oldBak = tmp.filePath(QStringLiteral("old.bak"));
    writeFile(oldBak, rawzlb::build({{"zarvo_db.dat", {}, "d"},
                                     {"zv.lck", {}, "from the archive"},
                                     {"zv_rows.lck", {}, "from the archive"}}));
    // The second restore works on the folder the first one left, so the lock files have to survive
    // both in turn.
    for (const auto &[zip, archive] : {std::pair{true, oldZip}, std::pair{false, oldBak}}) {
        SCOPED_TRACE(archive.toStdString());
        ASSERT_EQ(restore(zip, archive), TBackupOutcome::Done) << ui->messages().join(u'|').toStdString();
        EXPECT_EQ(readAll(identity + QStringLiteral("/zarvo_db.dat")), QByteArray("d"));
        for (const QString &lock : locks)
            EXPECT_EQ(readAll(identity + u'/' + lock).toStdString(), "held here") << lock.toStdString();
        struct stat after;
        ASSERT_EQ(::stat(QFile::encodeName(identity + QStringLiteral("/zv.lck")).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino); // the same file, with the locks taken on it
    }
}

// One entry that climbs out of the folder makes the whole archive count as damaged, so the valid
// zarvo_db.dat beside it is not restored either.
TEST_F(BackupRestoreTest, EntriesLeavingTheIdentityFolderAreRefusedInBothFormats)
{
    const QString zipFile = tmp.filePath(QStringLiteral("evil.zip"));
    QString out;
    ASSERT_EQ(runTool(python3(),
                      {QStringLiteral("-c"),
                       QStringLiteral("import zipfile,sys\n"
                                      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                      "z.writestr('zarvo_db.dat','d')\n"
                                      "z.writestr('../evil.txt','x')\n"
                                      "z.close()"),
                       zipFile},
                      {}, &out),
              0)
        << out.toStdString();
    EXPECT_EQ(restore(true, zipFile), TBackupOutcome::Failed);

    const QString bak = tmp.filePath(QStringLiteral("evil.bak"));
    // The entry is named ..\evil.txt with a single backslash, which must count as a path separator
    // just as the slash does.
    writeFile(bak, rawzlb::build({{"zarvo_db.dat", {}, "d"}, {"..\\evil.txt", {}, "x"}}));
    EXPECT_EQ(restore(false, bak), TBackupOutcome::Failed);

    EXPECT_EQ(ui->messages(), (QStringList{QStringLiteral("Plik %1 jest uszkodzony.").arg(zipFile),
                                           QStringLiteral("Plik %1 jest uszkodzony.").arg(bak)}));
    // From data/Jan the name ../evil.txt leads to data/evil.txt, and so it does from a staging
    // folder beside Jan.
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("data/evil.txt"))));
    EXPECT_EQ(snapshot(identity), original);
}

TEST_F(BackupRestoreTest, RestoreCreatesAnIdentityFolderThatDoesNotExistYet)
{
    const QString archive = backups + QStringLiteral("/new.zip");
    ASSERT_EQ(run(request(true, archive)), TBackupOutcome::Done);
    // Neither this folder nor its parent exists, so the restore has to create both.
    const QString fresh = tmp.filePath(QStringLiteral("elsewhere/Nowa"));
    TBackupRequest r = request(true, archive);
    r.Restore = true;
    r.IdentityFolder = fresh;
    ASSERT_EQ(run(r), TBackupOutcome::Done) << ui->messages().join(u'|').toStdString();
    EXPECT_EQ(snapshot(fresh), original);
    // The new parent must hold the identity and no staging folder.
    EXPECT_EQ(QDir(tmp.filePath(QStringLiteral("elsewhere")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Nowa")});
}

TEST_F(BackupRestoreTest, ArchiveWithoutADescriptorChangesNothing)
{
    const QString archive = tmp.filePath(QStringLiteral("nodescr.zip"));
    // Packs notes.txt alone: the archive is intact but lacks the descriptor, hence a message other
    // than the one for damaged files.
    ASSERT_EQ(runTool(QStringLiteral("zip"), {QStringLiteral("-q"), archive, QStringLiteral("notes.txt")},
                      identity),
              0);
    EXPECT_EQ(restore(true, archive), TBackupOutcome::Failed);
    const QString bak = tmp.filePath(QStringLiteral("nodescr.bak"));
    writeFile(bak, rawzlb::build({{"contacts.dat", {}, "c"}}));
    EXPECT_EQ(restore(false, bak), TBackupOutcome::Failed);
    // One message for each of the two refused restores.
    EXPECT_EQ(ui->messages(), QStringList(2, QStringLiteral("Kopia niepełna, nie można odzyskać danych")));
    EXPECT_EQ(snapshot(identity), original);
}

// The suite's two cases run each TEST_P of this class, so they also drive the write failure test
// further down.
class CancelledBackup : public BackupRestoreTest, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(CancelledBackup, LeavesThePreviousArchiveAndRecordsNothing)
{
    const FormatCase c = GetParam();
    const QString archive = backups + (c.zip ? QStringLiteral("/c.zip") : QStringLiteral("/c.bak"));
    // Not a real archive, just a marker that shows whether the old file was touched.
    writeFile(archive, "the previous backup");
    ui->cancelProgressAfter(3);
    // Starts as true so that the later check proves the run itself answered false.
    bool record = true;
    EXPECT_EQ(run(request(c.zip, archive), &record), TBackupOutcome::Cancelled);
    EXPECT_FALSE(record);
    // A cancelled run shows no message, unlike a failed one.
    EXPECT_TRUE(ui->messages().isEmpty());
    EXPECT_EQ(readAll(archive), QByteArray("the previous backup"));
    EXPECT_EQ(backupFolderContent(), QStringList{QFileInfo(archive).fileName()});
}

INSTANTIATE_TEST_SUITE_P(Formats, CancelledBackup,
                         ::testing::Values(FormatCase{"Zip", true, true}, FormatCase{"Own", false, true}),
                         [](const auto &p) { return std::string(p.param.name); });

// Provokes a real write error by limiting the size of files this process may write, then expects
// the same clean-up as after a cancel, but with a message.
TEST_P(CancelledBackup, WriteFailureIsReportedAndKeepsThePreviousArchive)
{
    const FormatCase c = GetParam();
    const QString archive = backups + (c.zip ? QStringLiteral("/w.zip") : QStringLiteral("/w.bak"));
    writeFile(archive, "the previous backup");
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with an error instead, and the backup can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    // Lowers the soft limit alone, so the process may raise it again afterwards without special
    // rights.
    lim.rlim_cur = 512 * 1024;
    setrlimit(RLIMIT_FSIZE, &lim);
    bool record = true;
    TBackupRequest r = request(c.zip, archive);
    // Compressed, the repetitive text might fit below the limit and the backup would succeed.
    r.Compress = false;
    const TBackupOutcome outcome = run(r, &record);
    // Put back before the checks, because the limit holds for the whole process and would hit the
    // files of later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(outcome, TBackupOutcome::Failed);
    EXPECT_FALSE(record);
    EXPECT_EQ(ui->messages(), QStringList{QStringLiteral("Utworzenie kopii zapasowej było niemożliwe.")});
    EXPECT_EQ(readAll(archive), QByteArray("the previous backup"));
    EXPECT_EQ(backupFolderContent(), QStringList{QFileInfo(archive).fileName()});
}

TEST_F(BackupRestoreTest, UnwritableTargetOrMissingTableListFailsWithoutRecording)
{
    // A regular file stands where a folder is needed, so creating afile/sub fails whatever rights
    // the tests run with; mere permissions would not stop root.
    writeFile(tmp.filePath(QStringLiteral("afile")), "x");
    bool record = true;
    EXPECT_EQ(run(request(true, tmp.filePath(QStringLiteral("afile/sub/b.zip"))), &record),
              TBackupOutcome::Failed);
    EXPECT_FALSE(record);

    TBackupRequest r = request(false, backups + QStringLiteral("/nolist.bak"));
    // The fixture writes lists 2 and 3 only, so there is no list 7 to read.
    r.TableListNumber = 7;
    EXPECT_EQ(run(r, &record), TBackupOutcome::Failed);
    EXPECT_FALSE(record);
    EXPECT_FALSE(QFile::exists(backups + QStringLiteral("/nolist.bak")));
    EXPECT_EQ(ui->messages(), QStringList(2, QStringLiteral("Utworzenie kopii zapasowej było niemożliwe.")));
}

TEST_F(BackupRestoreTest, BackupBeforeAConversionIsNotRecorded)
{
    // The second list names the descriptor without an extension, and the fixture does not write
    // such a file.
    writeFile(identity + QStringLiteral("/zarvo_db"), "v2 descriptor");
    TBackupRequest r = request(false, backups + QStringLiteral("/v2.bak"));
    r.TableListNumber = 2;
    bool record = true;
    EXPECT_EQ(run(r, &record), TBackupOutcome::Done);
    // The backup succeeds and is still not recorded, so it does not postpone the next regular one.
    EXPECT_FALSE(record);
}

// The flags of makeTemporary say whether to make a folder and whether to date it before this
// process started. A single backup must sweep the archive folder, the identity's parent and the
// system's temporary folder.
TEST_F(BackupRestoreTest, TemporariesOfKilledRunsGoAtTheNextRunButNotThoseOfThisProcess)
{
    const QString data = tmp.filePath(QStringLiteral("data"));
    QDir().mkpath(backups);
    // The six X are replaced with random characters, so the names actually used come back as
    // return values.
    const QString part = QStringLiteral("/.Jan.zip.part-XXXXXX");
    // the archive library's own temporary beside the part it is closing
    const QString zipTemp = QStringLiteral("/.Jan.zip.part-a1B2_c.XXXXXX");
    const QString zlb = QStringLiteral("/ZLBXXXXXX.tmp");
    const QString stage = QStringLiteral("/.Jan.restore-XXXXXX");
    for (const QString &pattern : {part, zipTemp, zlb})
        makeTemporary(backups + pattern, false, true);
    makeTemporary(data + stage, true, true);
    // Kept as a full path because the system's folder holds other programs' files too, so its
    // listing cannot be compared.
    const QString systemTemp = QDir::tempPath() + u'/' + makeTemporary(QDir::tempPath() + zlb, false, true);
    // Same names as the stale ones but written after the process started: they may belong to a
    // backup still running, so they have to stay.
    const QStringList fresh = {makeTemporary(backups + part, false, false),
                               makeTemporary(backups + zipTemp, false, false),
                               makeTemporary(backups + zlb, false, false)};
    const QString freshStage = makeTemporary(data + stage, true, false);
    // Names that are not the program's temporaries stay whatever their age.
    const QStringList others = {
        makeTemporary(backups + QStringLiteral("/Jan.zip.part-XXXXXX"), false, true),
        makeTemporary(backups + QStringLiteral("/Jan.zip.XXXXXX"), false, true),
        makeTemporary(backups + QStringLiteral("/.Jan.zip.part-a1B2_c.old.XXXXXX"), false, true),
        makeTemporary(backups + QStringLiteral("/ZLBXXXXXX.txt"), false, true)};

    ASSERT_EQ(run(request(true, backups + QStringLiteral("/Jan.zip"))), TBackupOutcome::Done);
    // The old files in others survive because each breaks the pattern in one place: no leading
    // dot, no ".part-", an extra ".old" or the ending ".txt" instead of ".tmp".
    QStringList expected = fresh + others + QStringList{QStringLiteral("Jan.zip")};
    expected.sort();
    QStringList content = backupFolderContent();
    // Sorted again like the expected list, because QDir ignores case by default and
    // QStringList::sort does not.
    content.sort();
    EXPECT_EQ(content, expected);
    // The folder with the leading dot sorts first, so this list can be compared as it comes.
    EXPECT_EQ(siblingsOfIdentity(), (QStringList{freshStage, QStringLiteral("Jan")}));
    EXPECT_FALSE(QFile::exists(systemTemp));
}

TEST(BackupNaming, AutomaticFileNameAndFormatChoice)
{
    // The name comes from the last part of the identity's path, and a trailing slash on either
    // path changes nothing: the next check passes both without one.
    EXPECT_EQ(GetAutoBackupFileName(QStringLiteral("/home/u/Kopia zapasowa/"), QStringLiteral("/data/Jan/"),
                                    QDate(2024, 5, 17)),
              QStringLiteral("/home/u/Kopia zapasowa/Jan(2024-05-17).zip"));
    EXPECT_EQ(GetAutoBackupFileName(QStringLiteral("/b"), QStringLiteral("/data/Jan"), QDate(2024, 1, 2)),
              QStringLiteral("/b/Jan(2024-01-02).zip"));
    // The extension counts in any case, so .BAK means the own format; an unknown one such as .zp
    // does not.
    EXPECT_TRUE(IsOwnFormatBackupName(QStringLiteral("/x/K.BAK")));
    EXPECT_FALSE(IsOwnFormatBackupName(QStringLiteral("/x/K.zp")));
    EXPECT_FALSE(IsOwnFormatBackupName(QStringLiteral("/x/K.zip")));
}

struct DueCase
{
    const char *name;
    TBackupType type;
    // An invalid date stands for a backup that was never made, which makes one due.
    QDateTime last;
    QDate today;
    bool due;
};

class BackupDueOnClose : public ::testing::TestWithParam<DueCase>
{
};

TEST_P(BackupDueOnClose, FollowsTypeAndWholeDays)
{
    const DueCase c = GetParam();
    // Today is passed in, so the result does not depend on the clock of the machine.
    EXPECT_EQ(IsBackupDueOnClose(c.type, c.last, c.today), c.due);
}

const QDate kToday(2024, 5, 17);

// Two whole days must lie between the last backup and the start of today. From 15 May 00:00 to 17
// May 00:00 there are two; from 15 May 15:00 there are 33 hours, which is one whole day, so
// nothing is due. Where the clocks go forward on 31 March 2024, the span from 30 March to 1 April
// lasts 47 hours and must still count as two days. A last date in the future is not due.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupDueOnClose,
    ::testing::Values(
        DueCase{"Yesterday", btOnExit, QDateTime(QDate(2024, 5, 16), QTime(0, 0)), kToday, false},
        DueCase{"TwoDaysAgo", btOnExit, QDateTime(QDate(2024, 5, 15), QTime(0, 0)), kToday, true},
        DueCase{"TwoDaysAgoAfternoon", btOnExit, QDateTime(QDate(2024, 5, 15), QTime(15, 0)), kToday, false},
        DueCase{"AcrossClockChange", btOnExit, QDateTime(QDate(2024, 3, 30), QTime(0, 0)), QDate(2024, 4, 1),
                true},
        DueCase{"Never", btOnExit, QDateTime(), kToday, true},
        DueCase{"InTheFuture", btOnExit, QDateTime(QDate(2024, 6, 1), QTime(0, 0)), kToday, false},
        DueCase{"OtherType", btEveryday, QDateTime(QDate(2020, 1, 1), QTime(0, 0)), kToday, false}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(BackupDaily, RunsOnceInItsMinute)
{
    const QTime at(14, 30);
    // Five seconds past the set time still counts, as hours and minutes alone have to match.
    const QDateTime now(kToday, QTime(14, 30, 5));
    const QDateTime weekAgo(kToday.addDays(-7), QTime(0, 0));
    const QDateTime today(kToday, QTime(0, 0));
    // Within the minute, the backup is held back only when the last date is today and the final
    // flag is set; the four checks run through all the combinations.
    EXPECT_TRUE(IsDailyBackupDue(btEveryday, at, now, weekAgo, false));
    EXPECT_TRUE(IsDailyBackupDue(btEveryday, at, now, weekAgo, true)); // old file name, old date
    EXPECT_FALSE(IsDailyBackupDue(btEveryday, at, now, today, true));  // made in this minute already
    EXPECT_TRUE(IsDailyBackupDue(btEveryday, at, now, today, false));
    // One minute later it is no longer due, even with the last backup a week old: a missed minute
    // is not made up for.
    EXPECT_FALSE(IsDailyBackupDue(btEveryday, at, QDateTime(kToday, QTime(14, 31)), weekAgo, false));
    EXPECT_FALSE(IsDailyBackupDue(btOnExit, at, now, weekAgo, false));
}

} // namespace
