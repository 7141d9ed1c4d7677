/*
 * Exercises TZLBArc2 from outside: archives are written by the class or assembled by
 * rawzlb::build, then reopened, extracted, cut, altered or extended. Every test works in its own
 * temporary folder, so a listing of that folder can show stray or escaped files. Two tests also
 * pass the finished archive to a Python script, which keeps a matching mistake in writer and
 * reader from going unnoticed. Tests that damage bytes usually turn VerifyArchiveCRC off, since
 * otherwise the opening would fail before the deeper checks are reached.
 */
#include "datastore/fuzz/zlb_reader_input.h"
#include "datastore/tests/raw_zlb.h"
#include "datastore/tests/test_helpers.h"
#include "datastore/zlb_archive.h"
#include "testsupport/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <csignal>
#include <limits>
#include <sys/resource.h>

using ::testing::HasSubstr;
using namespace zv::test;

namespace {

// Python's zlib reads the archive on its own; returns its output lines.
QStringList pythonCheck(const QString &archive, int *exitCode)
{
    // A script that does not end normally gives -1, so a caller expecting 0 fails instead of
    // taking a crash for success.
    QProcess p;
    p.start(python3(), {zv::test::sourceDir() + QStringLiteral("/datastore/tests/zlb_check.py"), archive});
    p.waitForFinished(60000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Empty parts are dropped so that the newline after the last line does not count as an extra
    // line; the round-trip test compares the number of lines with the number of files.
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The test framework builds a new fixture for each test, so tmp starts empty and is removed with
// its contents afterwards.
class ZlbArchiveTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QString path(const QString &rel) const { return tmp.filePath(rel); }
    // Finds the archive class's temporary files by their ZLB prefix. The result means something
    // only after a test has pointed TempFolder at tmp.path(); otherwise those files would be made
    // elsewhere.
    QStringList tempLeftovers() const
    {
        return QDir(tmp.path()).entryList({QStringLiteral("ZLB*")}, QDir::Files);
    }
};

TEST_F(ZlbArchiveTest, RoundTripKeepsEveryByteAndPicksTheStorageMode)
{
    // The contents are chosen by how they compress: repeating text shrinks, random bytes do not,
    // and an empty file has nothing to shrink. Each kind also comes in a size above the memory
    // limit, and the last name checks characters outside ASCII.
    const QMap<QString, QByteArray> files{
        {QStringLiteral("empty.txt"), {}},
        {QStringLiteral("text.txt"), textBytes(200 * 1024)},
        {QStringLiteral("random.bin"), randomBytes(100 * 1024, 1)},
        // Above MaxMemoryUsage (1 MB below): compressed straight into the archive.
        {QStringLiteral("big.txt"), textBytes(3 * 1024 * 1024 + 17)},
        {QStringLiteral("bigrandom.bin"), randomBytes(2 * 1024 * 1024, 2)},
        {QStringLiteral("źdźbło.txt"), QByteArray("polska nazwa")},
    };
    QStringList list;
    for (auto it = files.begin(); it != files.end(); ++it) {
        writeFile(path(QStringLiteral("src/") + it.key()), it.value());
        list << path(QStringLiteral("src/") + it.key());
    }
    const QString arc = path(QStringLiteral("a.bak"));
    {
        // The writer lives in its own block so that it is destroyed, and its hold on the file and
        // on temporary files ended, before the leftovers are counted and the archive is read
        // again.
        TZLBArc2 a;
        a.MaxMemoryUsage = 1;
        a.TempFolder = tmp.path();
        QStringList added;
        // The files are added from src/, yet the callback must report an empty path: by default
        // only the bare name is stored.
        a.OnFileAddUpdate = [&](const QString &p, const QString &n) {
            EXPECT_TRUE(p.isEmpty());
            added << n;
        };
        a.CreateArchive(arc);
        a.AddFiles(list);
        EXPECT_EQ(added.size(), files.size());
        ASSERT_EQ(a.FileCount(), files.size());
    }
    EXPECT_TRUE(tempLeftovers().isEmpty());

    TZLBArc2 b;
    b.VerifyFileCRC = true;
    ASSERT_TRUE(b.OpenArchive(arc));
    ASSERT_EQ(b.FileCount(), files.size());
    // IndexOfFile compares the stored path too, which is empty here.
    EXPECT_EQ(b.IndexOfFile(path(QStringLiteral("src/text.txt"))), -1);
    // The entry was added as text.txt, so finding TEXT.txt proves that the lookup ignores case.
    EXPECT_GE(b.IndexOfFile(QStringLiteral("TEXT.txt")), 0);
    for (int i = 0; i < b.FileCount(); ++i) {
        const TZLBEntry &e = b.GetEntry(i);
        // Mode 1 means stored as is and mode 0 means compressed. Random data must fall back to
        // mode 1 with level 0 because compression would not make it smaller, while the text files
        // must stay compressed and end up smaller. The short Polish-named file matches no branch;
        // only its content is checked, below.
        if (e.FileName == u"empty.txt") {
            EXPECT_EQ(e.Mode, 1);
            EXPECT_EQ(e.OccupiedSize(), 0);
        } else if (e.FileName.endsWith(u".bin")) {
            EXPECT_EQ(e.Mode, 1) << e.FileName.toStdString();
            EXPECT_EQ(e.Level, 0);
        } else if (e.FileName == u"text.txt" || e.FileName == u"big.txt") {
            EXPECT_EQ(e.Mode, 0) << e.FileName.toStdString();
            EXPECT_EQ(e.Level, fcDefault);
            EXPECT_LT(e.CompressedSize, e.Size);
        }
    }
    b.ExtractAll(path(QStringLiteral("out")));
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(readAll(path(QStringLiteral("out/") + it.key())), it.value()) << it.key().toStdString();

    int rc = 0;
    const QStringList lines = pythonCheck(arc, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(lines.size(), files.size());
    EXPECT_THAT(lines.join(u'|').toStdString(), HasSubstr("źdźbło.txt"));
}

TEST_F(ZlbArchiveTest, WithoutCompressionEveryFileIsStoredRaw)
{
    writeFile(path(QStringLiteral("t.txt")), textBytes(50000));
    writeFile(path(QStringLiteral("e.txt")), {});
    TZLBArc2 a;
    // The text file would normally be compressed, so mode 1 on it shows that the level setting
    // decides, not the content.
    a.CompressionLevel = fcNone;
    a.CreateArchive(path(QStringLiteral("n.bak")));
    a.AddFiles({path(QStringLiteral("t.txt")), path(QStringLiteral("e.txt"))});
    ASSERT_EQ(a.FileCount(), 2);
    EXPECT_EQ(a.GetEntry(0).Mode, 1);
    EXPECT_EQ(a.GetEntry(1).Mode, 1);
    int rc = 0;
    pythonCheck(path(QStringLiteral("n.bak")), &rc);
    EXPECT_EQ(rc, 0);
}

// A name clash is logged but does not stop the add: both x.txt entries are kept. A missing source
// is logged as well and adds nothing, so three requested paths give two entries and two messages,
// in the order of the list.
TEST_F(ZlbArchiveTest, SameNameFromTwoFoldersGivesTwoEntriesAndOneLoggedError)
{
    writeFile(path(QStringLiteral("a/x.txt")), "one");
    writeFile(path(QStringLiteral("b/x.txt")), "two");
    TZLBArc2 a;
    QStringList errors;
    a.OnErrorLogged = [&](const QString &m) { errors << m; };
    a.CreateArchive(path(QStringLiteral("d.bak")));
    a.AddFiles({path(QStringLiteral("a/x.txt")), path(QStringLiteral("b/x.txt")),
                path(QStringLiteral("missing.txt"))});
    EXPECT_EQ(a.FileCount(), 2);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.at(0),
              path(QStringLiteral("b/x.txt")) + QStringLiteral(" already exists in the archive"));
    EXPECT_EQ(errors.at(1), QStringLiteral("Unable to open archive ") + path(QStringLiteral("missing.txt")));
}

TEST_F(ZlbArchiveTest, AChangedOrAppendedByteFailsTheOpening)
{
    writeFile(path(QStringLiteral("x.txt")), textBytes(1000));
    const QString arc = path(QStringLiteral("c.bak"));
    {
        TZLBArc2 a;
        a.CreateArchive(arc);
        a.AddFiles({path(QStringLiteral("x.txt"))});
    }
    const QByteArray good = readAll(arc);
    QByteArray flipped = good;
    // Flipping one bit keeps the length and the trailer intact, so the message must speak of
    // corruption and not of a cut file.
    flipped[5] = char(flipped[5] ^ 1);
    writeFile(arc, flipped);
    TZLBArc2 b;
    try {
        b.OpenArchive(arc);
        FAIL() << "opened";
    } catch (const EZLBArchiveError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The archive appears to be corrupted"));
    }
    // A failed opening must leave the object with no archive attached. The same object is then
    // used for the next attempts, and the last one, with the good bytes restored, has to succeed.
    EXPECT_TRUE(b.FileName().isEmpty());

    writeFile(arc, good + "!");
    EXPECT_THROW(b.OpenArchive(arc), EZLBArchiveError);
    writeFile(arc, good);
    EXPECT_TRUE(b.OpenArchive(arc));
}

// A copy that stopped early has no trailer of its own: its reason is that
// it is cut short, wherever the cut fell (a newer version keeps its text).
TEST_F(ZlbArchiveTest, ATruncatedArchiveIsReportedAsCutShort)
{
    writeFile(path(QStringLiteral("x.txt")), textBytes(20000));
    writeFile(path(QStringLiteral("y.bin")), randomBytes(20000, 5));
    // Zeros stored without compression make a cut inside the data end in a run of zero bytes. The
    // reader then finds an all-zero block where the trailer should be, which must still be
    // reported as cut short.
    writeFile(path(QStringLiteral("z.bin")), QByteArray(20000, '\0'));
    const QString arc = path(QStringLiteral("c.bak"));
    {
        TZLBArc2 a;
        a.CreateArchive(arc);
        a.AddFiles({path(QStringLiteral("x.txt")), path(QStringLiteral("y.bin"))});
    }
    const QString zeros = path(QStringLiteral("zeros.bak"));
    {
        TZLBArc2 a;
        a.CompressionLevel = fcNone;
        a.CreateArchive(zeros);
        a.AddFiles({path(QStringLiteral("z.bin"))});
    }
    for (const QString &whole : {arc, zeros}) {
        const QByteArray good = readAll(whole);
        // The lengths cover an empty file, one shorter than the 36-byte trailer, one exactly as
        // long, cuts in the data, the loss of just the whole trailer (size - 36), and cuts inside
        // the trailer down to a single missing byte.
        for (qsizetype keep :
             {qsizetype(0), qsizetype(20), qsizetype(36), qsizetype(1000), good.size() / 2, good.size() - 100,
              good.size() - 36, good.size() - 9, good.size() - 8, good.size() - 5, good.size() - 4,
              good.size() - 3, good.size() - 2, good.size() - 1}) {
            SCOPED_TRACE(QStringLiteral("%1 of %2 bytes").arg(keep).arg(good.size()).toStdString());
            const QString cut = path(QStringLiteral("cut.bak"));
            writeFile(cut, good.left(keep));
            TZLBArc2 b;
            try {
                b.OpenArchive(cut);
                ADD_FAILURE() << "opened";
            } catch (const EZLBArchiveError &e) {
                EXPECT_EQ(e.Message(), QStringLiteral("The archive is cut short"));
            }
        }
    }
    QByteArray newer = readAll(arc);
    // The version number starts at byte 8 of the 36-byte trailer. Writing 3 there must give the
    // version message, so the version has to be judged before the file is called cut short or
    // corrupted.
    newer[newer.size() - 36 + 8] = 3;
    writeFile(arc, newer);
    TZLBArc2 c;
    try {
        c.OpenArchive(arc);
        FAIL() << "opened";
    } catch (const EZLBArchiveError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("The archive was created with a different version of ZLBArchive (v3)"));
    }
}

TEST_F(ZlbArchiveTest, AnArchiveAppendedToOtherBytesKeepsThemWhenFilesAreAdded)
{
    // The prefix is 17 + 999 = 1016 bytes long, so ArchiveStart must be 1016 both after opening
    // and after the archive has been rewritten with the added file.
    const QByteArray prefix = "MZ-program-bytes-" + randomBytes(999, 3);
    const QByteArray body = rawzlb::build({{"a.txt", {}, textBytes(5000)}});
    const QString arc = path(QStringLiteral("app.bak"));
    writeFile(arc, prefix + body);
    writeFile(path(QStringLiteral("b.txt")), "bee");

    TZLBArc2 a;
    ASSERT_TRUE(a.OpenArchive(arc));
    EXPECT_EQ(a.ArchiveStart(), prefix.size());
    a.AddFiles({path(QStringLiteral("b.txt"))});
    ASSERT_EQ(a.FileCount(), 2);
    EXPECT_EQ(a.ArchiveStart(), prefix.size());
    EXPECT_TRUE(readAll(arc).startsWith(prefix));

    // A second object reads the result from disk, so the check does not lean on anything the
    // writing object still remembers. Both the old and the new entry must be found behind the
    // prefix.
    TZLBArc2 b;
    b.VerifyFileCRC = true;
    ASSERT_TRUE(b.OpenArchive(arc));
    b.ExtractAll(path(QStringLiteral("out")));
    EXPECT_EQ(readAll(path(QStringLiteral("out/a.txt"))), textBytes(5000));
    EXPECT_EQ(readAll(path(QStringLiteral("out/b.txt"))), QByteArray("bee"));
}

TEST_F(ZlbArchiveTest, UpdateReplacesMatchingEntriesOnlyAndKeepsTheRest)
{
    writeFile(path(QStringLiteral("src/a.txt")), textBytes(3000));
    writeFile(path(QStringLiteral("src/b.txt")), "old b");
    const QString arc = path(QStringLiteral("u.bak"));
    TZLBArc2 a;
    a.CreateArchive(arc);
    a.AddFiles({path(QStringLiteral("src/a.txt")), path(QStringLiteral("src/b.txt"))});

    writeFile(path(QStringLiteral("other/z.txt")), "never added");
    // z.txt has no entry of that name, so the update passes over it and the count stays at two; an
    // update never turns into an add.
    a.UpdateFiles({path(QStringLiteral("other/z.txt"))});
    ASSERT_EQ(a.FileCount(), 2);

    writeFile(path(QStringLiteral("new/B.TXT")), textBytes(7000));
    QStringList updated;
    // The callback is set only now, so the list holds just the second update. B.TXT from another
    // folder matches b.txt regardless of case, and the entry keeps its stored spelling, which is
    // why the file is later extracted as b.txt.
    a.OnFileAddUpdate = [&](const QString &, const QString &n) { updated << n; };
    a.UpdateFiles({path(QStringLiteral("new/B.TXT"))});
    EXPECT_EQ(updated, QStringList{QStringLiteral("b.txt")});
    ASSERT_EQ(a.FileCount(), 2);
    a.VerifyFileCRC = true;
    a.ExtractAll(path(QStringLiteral("out")));
    EXPECT_EQ(readAll(path(QStringLiteral("out/a.txt"))), textBytes(3000));
    EXPECT_EQ(readAll(path(QStringLiteral("out/b.txt"))), textBytes(7000));
    int rc = 0;
    pythonCheck(arc, &rc);
    EXPECT_EQ(rc, 0);
}

TEST_F(ZlbArchiveTest, VersionOneArchivesAreReadButNotChanged)
{
    const QString arc = path(QStringLiteral("v1.bak"));
    writeFile(arc,
              rawzlb::build({{"a.txt", {}, textBytes(4000)}, {"b.bin", {}, randomBytes(300, 4), false}}, 1));
    writeFile(path(QStringLiteral("c.txt")), "c");
    TZLBArc2 a;
    a.VerifyFileCRC = true;
    ASSERT_TRUE(a.OpenArchive(arc));
    EXPECT_TRUE(a.IsVersion1());
    a.ExtractAll(path(QStringLiteral("out")));
    EXPECT_EQ(readAll(path(QStringLiteral("out/a.txt"))), textBytes(4000));
    EXPECT_EQ(readAll(path(QStringLiteral("out/b.bin"))), randomBytes(300, 4));
    const QString refusal =
        QStringLiteral("The specified archive file was created by an older version of ZLBArchive.\r\n"
                       "Please convert this archive before trying to modify/update it");
    // The first pass tries AddFiles and the second UpdateFiles. c.txt is not in the archive, so
    // the update is refused for the version alone, even though it would have replaced nothing.
    for (int update = 0; update < 2; ++update) {
        try {
            update ? a.UpdateFiles({path(QStringLiteral("c.txt"))})
                   : a.AddFiles({path(QStringLiteral("c.txt"))});
            FAIL() << "changed a version-1 archive";
        } catch (const EZLBArchiveError &e) {
            EXPECT_EQ(e.Message(), refusal);
        }
    }
}

TEST_F(ZlbArchiveTest, EntryNamesThatLeaveTheTargetFolderAreRefused)
{
    const QString arc = path(QStringLiteral("evil.bak"));
    // Opening accepts the bad name; the refusal comes at extraction. The good entry before it does
    // not save the call, which still has to raise.
    writeFile(arc, rawzlb::build({{"ok.txt", {}, "fine"}, {"..", {}, "x"}}));
    TZLBArc2 a;
    ASSERT_TRUE(a.OpenArchive(arc));
    EXPECT_THROW(a.ExtractAll(path(QStringLiteral("out"))), EZLBArchiveError);

    // From out/deep, two steps up lead to the temporary folder itself and one step up to out. Both
    // places are checked for evil.txt, so a path that is only partly followed would be noticed
    // too.
    writeFile(arc, rawzlb::build({{"evil.txt", "\\..\\..\\", "x"}}));
    ASSERT_TRUE(a.OpenArchive(arc));
    a.ExtractWithPath = true;
    EXPECT_THROW(a.ExtractAll(path(QStringLiteral("out/deep"))), EZLBArchiveError);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/evil.txt"))));

    // Refused are empty names, the two dot names, anything with a slash or backslash, and drive
    // prefixes. Dots inside a longer name are harmless, so "a..b" and ".hidden" must pass.
    for (const char *bad : {"", ".", "..", "a/b", "a\\b", "C:x", "c:\\w"})
        EXPECT_FALSE(TZLBArc2::IsSafeEntryName(QString::fromUtf8(bad))) << bad;
    for (const char *good : {"1234.dat", "zarvo_db.dat", ".hidden", "a..b"})
        EXPECT_TRUE(TZLBArc2::IsSafeEntryName(QString::fromUtf8(good))) << good;
    // A leading backslash is allowed in a stored path. The refused one goes down one folder and up
    // two, ending above its start.
    EXPECT_TRUE(TZLBArc2::IsSafeEntryPath(QStringLiteral("\\home\\jan\\")));
    EXPECT_FALSE(TZLBArc2::IsSafeEntryPath(QStringLiteral("\\a\\..\\..\\")));
}

TEST_F(ZlbArchiveTest, DamagedDataIsReportedAndLeavesNoHalfFile)
{
    const QString arc = path(QStringLiteral("dmg.bak"));
    QByteArray bytes = rawzlb::build({{"a.txt", {}, textBytes(20000)}});
    bytes[40] = char(bytes[40] ^ 0x55);
    writeFile(arc, bytes);
    TZLBArc2 a;
    // With the archive checksum off the damaged file opens, and the fault has to be caught while
    // the entry is being unpacked.
    a.VerifyArchiveCRC = false;
    a.VerifyFileCRC = true;
    ASSERT_TRUE(a.OpenArchive(arc));
    QDir().mkpath(path(QStringLiteral("out")));
    EXPECT_THROW(a.ExtractFile(path(QStringLiteral("out")), 0), EZLBArchiveError);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/a.txt"))));

    // A trailer that points outside the file.
    writeFile(arc, QByteArray(10, 'x') + QByteArray(36, '\xff'));
    // The archive checksum is still off for this object, so the refusal has to come from checking
    // the trailer's values.
    EXPECT_THROW(a.OpenArchive(arc), EZLBArchiveError);
}

// An offset or a size near 2^63 must not wrap around the bounds check and
// let the reader run past the entry's bytes.
TEST_F(ZlbArchiveTest, EntryBoundsNearTheLimitOfSixtyFourBitsAreCorrupt)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    const struct
    {
        const char *field;
        // The three patched fields are 8 bytes each. An offset of 2^63 - 3 is still a valid
        // positive number, but adding the entry's length to it passes the largest qint64; a check
        // written as offset + size > limit would see a negative sum and let it through.
        int at; // within the second entry
        qint64 value;
    } cases[] = {
        {"compressed size", 520, kMax - 1},
        {"stored size", 528, kMax - 1},
        {"offset", 536, kMax},
        {"offset and size", 536, kMax - 2},
    };
    const QByteArray good =
        rawzlb::build({{"a.txt", {}, "abc", false}, {"b.txt", {}, textBytes(2000)}}, 2, false);
    // The directory ends right before the 36-byte trailer and each entry takes 550 bytes, so this
    // is where the second, last entry begins. A change of either size in the format must be
    // followed here.
    const qsizetype second = good.size() - 36 - 550;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        QByteArray bytes = good;
        // The non-const data() call detaches the copy, so good stays unchanged for the next case.
        qToLittleEndian<qint64>(c.value, bytes.data() + second + c.at);
        const QString arc = path(QStringLiteral("wrap.bak"));
        writeFile(arc, bytes);
        TZLBArc2 a;
        a.VerifyArchiveCRC = false;
        // Opening is expected to succeed: the bounds are checked when an entry's data is used, so
        // both extraction and update must raise. The update names a file that matches nothing, yet
        // it is refused as well.
        ASSERT_TRUE(a.OpenArchive(arc));
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        EXPECT_THROW(a.ExtractToStream(1, sink), EZLBArchiveError);
        EXPECT_TRUE(sink.data().isEmpty());
        EXPECT_THROW(a.UpdateFiles({path(QStringLiteral("none.txt"))}), EZLBArchiveError);
    }
}

// The fuzz target's saved cases: valid archives of both versions and the
// damaged ones it found; each is read to the end without a crash.
TEST_F(ZlbArchiveTest, SavedFuzzCasesReplayWithoutCrashing)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("datastore/tests/data/fuzz_zlb"));
    // Without this a missing data folder would give an empty loop and a passing test.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name.toStdString());
        zv::fuzz::ReadZlbArchive(data, tmp.path());
    }
    // The reader writes each case to input.bak in the given folder. Anything else found there is a
    // leftover or an entry that was extracted to the wrong place.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("input.bak")});
}

TEST_F(ZlbArchiveTest, AWriteFailureRaisesAndTheOldArchiveSurvives)
{
    writeFile(path(QStringLiteral("small.txt")), "small");
    const QString arc = path(QStringLiteral("keep.bak"));
    TZLBArc2 a;
    a.TempFolder = tmp.path();
    a.CreateArchive(arc);
    a.AddFiles({path(QStringLiteral("small.txt"))});
    const QByteArray before = readAll(arc);

    // Random bytes do not compress, so the new archive would need more than 600 KB. The source
    // file is written before the limit is lowered, as it would exceed the limit itself.
    writeFile(path(QStringLiteral("big.bin")), randomBytes(600 * 1024, 5));
    // The process may write no file beyond 256 KB: the new archive cannot
    // be completed.
    std::signal(SIGXFSZ, SIG_IGN);
    // By default the signal ends the process when a write passes the limit; ignored, the write
    // fails with an error the archive class can report. Only the soft limit is lowered, so it can
    // be raised again afterwards.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    lim.rlim_cur = 256 * 1024;
    setrlimit(RLIMIT_FSIZE, &lim);
    // EXPECT rather than ASSERT: a failure here must not leave the test before the old limit is
    // restored.
    EXPECT_THROW(a.AddFiles({path(QStringLiteral("big.bin"))}), EZLBWriteError);
    setrlimit(RLIMIT_FSIZE, &old);

    // The failed add must leave no trace: the file on disk is byte for byte the same, no temporary
    // file remains, and the entry list in memory has dropped the new file.
    EXPECT_EQ(readAll(arc), before);
    EXPECT_TRUE(tempLeftovers().isEmpty());
    EXPECT_EQ(a.FileCount(), 1);
}

} // namespace

namespace {

// Damaged archives of every kind: opening and extracting either works or
// raises the archive's error; nothing crashes, nothing lands outside.
TEST_F(ZlbArchiveTest, MutatedArchivesNeverCrashTheReader)
{
    const QByteArray good = rawzlb::build({{"a.txt", {}, textBytes(3000)},
                                           {"b.bin", {}, randomBytes(500, 9), false},
                                           {"c.txt", "\\p\\", textBytes(100)}});
    const QString arc = path(QStringLiteral("m.bak"));
    // The fixed seed gives the same mutations on every run, so a failing round can be repeated.
    QRandomGenerator gen(42);
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = good;
        // Every fourth round cuts the file at a random length; the others overwrite one to four
        // bytes. A random byte may equal the old one, so a round that opens and extracts normally
        // is a valid result.
        if (round % 4 == 0) {
            bytes.truncate(gen.bounded(bytes.size()));
        } else {
            const int flips = 1 + gen.bounded(4);
            for (int i = 0; i < flips; ++i) {
                // Aim half of the changes at the directory and trailer.
                const int at =
                    gen.bounded(2) ? bytes.size() - 1 - gen.bounded(200) : gen.bounded(bytes.size());
                bytes[at] = char(gen.generate() & 0xff);
            }
        }
        writeFile(arc, bytes);
        TZLBArc2 a;
        // Odd rounds skip the archive checksum, so that altered bytes get past the opening and
        // reach the directory and unpacking code. Truncated rounds are multiples of four and
        // therefore always run with it on.
        a.VerifyArchiveCRC = round % 2 == 0;
        a.VerifyFileCRC = true;
        a.ExtractWithPath = round % 3 == 0;
        try {
            a.OpenArchive(arc);
            a.ExtractAll(path(QStringLiteral("out")));
        } catch (const EZLBArchiveError &) {
        }
    }
    // All rounds share the same out folder. Any further name beside it would mean that an entry
    // escaped its target or that a file was left behind.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("m.bak"), QStringLiteral("out")}));
}

} // namespace
