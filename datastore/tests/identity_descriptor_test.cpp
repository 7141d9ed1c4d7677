/*
 * Checks how the version 3 and version 2 descriptors are laid out, validated and shared between
 * openers. The usual path is to create a file, open it, set fields, write the header, and then
 * look at the raw bytes or reopen it. Damage cases edit those bytes directly and recompute the
 * sums where the sums are not the subject. For the open modes the program starts itself a second
 * time, and that process holds the descriptor until its standard input closes.
 */
#include "datastore/identity_descriptor.h"
#include "datastore/tests/test_helpers.h"
#include "datastore/tests/version2_folder.h"
#include "foundation/charset.h"
#include "foundation/day_count.h"
#include "foundation/stored_password_cipher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace zv::test;

namespace {

// The tests tell causes apart by these exact texts: kOpenError when the file is absent or held by
// someone else, kDamaged when it was reached but its bytes were rejected, and kCreateError when it
// could not be made.
const QString kOpenError = QStringLiteral("Nie można otworzyć bazy danych.\n\r"
                                          "(Niepoprawne hasło dostępu lub tożsamość wymaga naprawy)");
const QString kDamaged = QStringLiteral("Plik zarvo.db jest uszkodzony.");
const QString kCreateError = QStringLiteral("Nie można utworzyć bazy danych.");

// Reads a little-endian number starting from its highest byte: 15 04 00 00 in hex gives 0x0415,
// which is 1045. Without the quint8 cast a byte from 0x80 up could be sign-extended and spoil the
// higher bits.
quint32 u32At(const QByteArray &b, int offset)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | quint8(b.at(offset + i));
    return v;
}

// The reverse of u32At, lowest byte first whatever the byte order of the machine.
void putU32(QByteArray &b, int offset, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + i] = char((v >> (8 * i)) & 0xFF);
}

// Uses the descriptor's own ByteSum over the first `count` bytes. The tests therefore check where
// the sums are stored and which bytes they cover, not the summing itself.
quint32 sum(const QByteArray &b, int count) { return TZvDBDescr3::ByteSum(b.constData(), size_t(count)); }

// Turns a thrown EZarvoError into its message, and an empty string means that nothing was thrown.
// Other exception types pass through and fail the test.
template <typename F> QString errorOf(F &&f)
{
    try {
        f();
    } catch (const EZarvoError &e) {
        return e.Message();
    }
    return QString();
}

class DescriptorTest : public ::testing::Test
{
protected:
    QString file() const { return dir.filePath(QStringLiteral("zarvo_db.dat")); }
    // A descriptor with every field set, closed.
    void makeFull(const QString &password = QStringLiteral("tajne"))
    {
        TZvDBDescr3 d;
        d.FileName = file();
        // CreateFile leaves the descriptor closed, so Open has to follow before the header can be
        // written.
        d.CreateFile();
        d.Open();
        d.DBOwner = QStringLiteral("Józef Żółć");
        d.SetDBPassword(password);
        d.SetLastBackup(QDateTime(QDate(2023, 5, 17), QTime(18, 30)));
        // A new file has this flag set, so clearing it shows that the value really came from
        // WriteHeader.
        d.LargeFileSupport = false;
        ASSERT_TRUE(d.WriteHeader());
    }

    QTemporaryDir dir;
};

// Fixes the byte layout, which has to stay as it is for existing files to remain readable. The
// fields follow one another without gaps: the password starts at 26 and takes 37 bytes, so the
// owner starts at 63, and its 42 bytes put the locale at 105.
TEST_F(DescriptorTest, NewFileHasTheClearedFieldsInTheLaidOutBytes)
{
    TZvDBDescr3 d;
    d.FileName = file();
    d.CreateFile();
    EXPECT_FALSE(d.Active());
    const QByteArray b = readAll(file());
    ASSERT_EQ(b.size(), 134);
    EXPECT_EQ(b.left(16), QByteArray("Zarvo Tessarium\0", 16));
    EXPECT_EQ(b.mid(16, 10), QByteArray("3.0\0\0\0\0\0\0\0", 10));
    const QByteArray stored = b.mid(26, 37);
    EXPECT_EQ(stored.at(36), '\0');
    // An empty password is stored as 25 encrypted spaces, which fill 36 characters, with a zero
    // byte after them. Trimming on the way back turns it into an empty string again.
    EXPECT_EQ(stored.left(36), EncryptStoredText(QString(25, QLatin1Char(' '))).toLatin1());
    EXPECT_EQ(b.mid(63, 42), QByteArray(42, '\0'));
    EXPECT_EQ(u32At(b, 105), 1045u);
    EXPECT_EQ(b.mid(109, 16), QByteArray(16, '\0'));
    // The first sum covers bytes 0 to 124. The second, at 130, covers 0 to 129 and so includes the
    // first sum and the flag.
    EXPECT_EQ(u32At(b, 125), sum(b, 125));
    EXPECT_EQ(b.at(129), 1);
    EXPECT_EQ(u32At(b, 130), sum(b, 130));

    d.Open();
    EXPECT_TRUE(d.Active());
    EXPECT_EQ(d.DBPassword(), QString());
    EXPECT_EQ(d.DBVersion, QStringLiteral("3.0"));
    EXPECT_EQ(d.LocaleId, 1045u);
    EXPECT_TRUE(d.LargeFileSupport);
    // A stored day count of zero is read as no date at all, not as the day from which the count
    // starts.
    EXPECT_FALSE(d.LastBackup().isValid());
    EXPECT_FALSE(d.LastCompact().isValid());
}

TEST_F(DescriptorTest, FieldsWrittenAreReadBack)
{
    makeFull();
    const QByteArray b = readAll(file());
    ASSERT_EQ(b.size(), 134);
    // The owner is stored in Windows-1250, one byte for each character: ten bytes here, then zeros
    // up to 42.
    EXPECT_EQ(b.mid(63, 42), zv::toWin1250(QStringLiteral("Józef Żółć")).leftJustified(42, '\0'));
    EXPECT_EQ(b.at(129), 0);
    const double days = DateTimeToDayCount(QDateTime(QDate(2023, 5, 17), QTime(18, 30)));
    // Whole days are counted from 30 December 1899 and the time is a fraction of a day, so 18:30
    // adds 18.5 / 24.
    EXPECT_DOUBLE_EQ(days, 45063.0 + 18.5 / 24.0);

    TZvDBDescr3 d;
    d.FileName = file();
    d.OpenMode = omReadOnly;
    d.Open();
    EXPECT_EQ(d.DBOwner, QStringLiteral("Józef Żółć"));
    EXPECT_EQ(d.DBPassword(), QStringLiteral("tajne"));
    EXPECT_EQ(d.LastBackup(), QDateTime(QDate(2023, 5, 17), QTime(18, 30)));
    EXPECT_DOUBLE_EQ(d.LastBackupDays(), days);
    EXPECT_FALSE(d.LargeFileSupport);
    EXPECT_FALSE(d.WriteHeader()); // read-only
}

TEST_F(DescriptorTest, PasswordAndOwnerAreCutToTheirFields)
{
    // No file is involved yet: cutting to 25 characters and trimming happen when the password is
    // set, so DBPassword already returns what would be stored.
    TZvDBDescr3 d;
    d.SetDBPassword(QStringLiteral("123456789012345678901234567890"));
    EXPECT_EQ(d.DBPassword(), QStringLiteral("1234567890123456789012345"));
    d.SetDBPassword(QStringLiteral("  ab  "));
    EXPECT_EQ(d.DBPassword(), QStringLiteral("ab"));

    d.FileName = file();
    d.CreateFile();
    d.Open();
    // The owner is cut when it passes through the file. Of 60 characters 41 remain, because the
    // last byte of the field, at 63 + 41 = 104, stays zero.
    d.DBOwner = QString(60, QLatin1Char('x'));
    // The limit counts characters, not UTF-8 bytes: the words and spaces before the capitals take
    // 18, which leaves room for the seven letters A to G.
    d.SetDBPassword(QStringLiteral("zażółć gęślą jaźń ABCDEFGHIJK"));
    ASSERT_TRUE(d.WriteHeader());
    d.Close();
    d.Open();
    EXPECT_EQ(d.DBOwner, QString(41, QLatin1Char('x')));
    EXPECT_EQ(d.DBPassword(), QStringLiteral("zażółć gęślą jaźń ABCDEFG"));
    EXPECT_EQ(readAll(file()).at(104), '\0');
}

// The eight bytes at 117 must survive a write that changes only the owner. Converting them to a
// QDateTime and back could alter the lowest bits, since that type keeps milliseconds.
TEST_F(DescriptorTest, LastCompactIsWrittenBackUnchanged)
{
    makeFull();
    QByteArray b = readAll(file());
    const QByteArray odd = QByteArray::fromHex("123456789abcde40"); // an arbitrary double
    b.replace(117, 8, odd);
    // The sum at 125 has to be renewed first, because the one at 130 also covers its bytes.
    putU32(b, 125, sum(b, 125));
    putU32(b, 130, sum(b, 130));
    writeFile(file(), b);
    TZvDBDescr3 d;
    d.FileName = file();
    d.Open();
    d.DBOwner = QStringLiteral("Nowy");
    ASSERT_TRUE(d.WriteHeader());
    EXPECT_EQ(readAll(file()).mid(117, 8), odd);
}

// One edit to an intact descriptor and the expected outcome of opening it. `apply` may change
// bytes or the length.
struct Damage
{
    const char *name;
    std::function<void(QByteArray &)> apply;
    bool valid;
    bool largeFiles; // when valid
};

class DescriptorDamage : public DescriptorTest, public ::testing::WithParamInterface<Damage>
{
};

TEST_P(DescriptorDamage, OpenAcceptsOrReportsDamage)
{
    makeFull();
    {
        // Large-file support on, so the flag byte tells the cases apart.
        TZvDBDescr3 d;
        d.FileName = file();
        d.Open();
        d.LargeFileSupport = true;
        ASSERT_TRUE(d.WriteHeader());
    }
    QByteArray b = readAll(file());
    GetParam().apply(b);
    writeFile(file(), b);
    TZvDBDescr3 d;
    d.FileName = file();
    const QString error = errorOf([&] { d.Open(); });
    if (GetParam().valid) {
        EXPECT_EQ(error, QString());
        EXPECT_TRUE(d.Active());
        EXPECT_EQ(d.LargeFileSupport, GetParam().largeFiles);
        EXPECT_EQ(d.DBOwner, QStringLiteral("Józef Żółć"));
    } else {
        EXPECT_EQ(error, kDamaged);
        EXPECT_FALSE(d.Active());
        // Closed again: an exclusive open works.
        TZvDBDescr3 other;
        other.FileName = file();
        other.OpenMode = omExclusive;
        // Getting kDamaged here, and not kOpenError, shows that this exclusive open reached the
        // contents. So the failed Open of `d`, which still exists, no longer holds the file.
        EXPECT_EQ(errorOf([&] { other.Open(); }), kDamaged);
    }
}

// The length decides which checks apply. From 134 bytes on both sums must match, and anything
// after them is ignored. With 129 only the first sum is there, and with 125 none, yet both are
// accepted with large-file support off. Lengths of 133 and 130 are rejected although the flag byte
// is present, because the second sum is incomplete, and 124 cuts into the fields themselves.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DescriptorDamage,
    ::testing::Values(
        Damage{"Whole134", [](QByteArray &) {}, true, true},
        Damage{"LongerThan134", [](QByteArray &b) { b.append("extra"); }, true, true},
        Damage{"WrongChecksum2", [](QByteArray &b) { b[131] = char(b[131] + 1); }, false, false},
        Damage{"WrongChecksum1", [](QByteArray &b) { b[126] = char(b[126] + 1); }, false, false},
        Damage{"FlagFlippedWithoutChecksum", [](QByteArray &b) { b[129] = 0; }, false, false},
        Damage{"OwnerChanged", [](QByteArray &b) { b[64] = 'X'; }, false, false},
        Damage{"CutTo133", [](QByteArray &b) { b.truncate(133); }, false, false},
        Damage{"CutTo130", [](QByteArray &b) { b.truncate(130); }, false, false},
        Damage{"CutTo129", [](QByteArray &b) { b.truncate(129); }, true, false},
        Damage{"CutTo129WrongChecksum1",
               [](QByteArray &b) {
                   // Shows that the first sum is still checked when the second is absent: one
                   // flipped bit in it is enough to be rejected.
                   b.truncate(129);
                   b[125] = char(b[125] ^ 1);
               },
               false, false},
        Damage{"CutTo125", [](QByteArray &b) { b.truncate(125); }, true, false},
        Damage{"CutTo124", [](QByteArray &b) { b.truncate(124); }, false, false},
        Damage{"Empty", [](QByteArray &b) { b.clear(); }, false, false},
        Damage{"TagFollowedByACharacter",
               [](QByteArray &b) {
                   // Both sums are renewed, so the rejection can only come from the tag, whose
                   // sixteenth byte has to be zero.
                   b[15] = 'X';
                   putU32(b, 125, sum(b, 125));
                   putU32(b, 130, sum(b, 130));
               },
               false, false},
        Damage{"TagInOtherCase",
               [](QByteArray &b) {
                   // Again with matching sums: the tag is compared with regard to case.
                   b[0] = 'z';
                   putU32(b, 125, sum(b, 125));
                   putU32(b, 130, sum(b, 130));
               },
               false, false}),
    [](const ::testing::TestParamInfo<Damage> &i) { return std::string(i.param.name); });

// Open does not create the file, not even in the modes that may write. CreateFile is the step that
// does.
TEST_F(DescriptorTest, MissingFileCannotBeOpenedInAnyMode)
{
    for (TDBOpenMode mode : {omExclusive, omReadWrite, omReadOnly}) {
        TZvDBDescr3 d;
        d.FileName = file();
        d.OpenMode = mode;
        EXPECT_EQ(errorOf([&] { d.Open(); }), kOpenError);
        EXPECT_FALSE(d.Active());
    }
}

// Creation is refused in read-only mode, while another descriptor has the file open, and when the
// folder does not exist. Once the holder closes, the same call succeeds and the earlier password
// and owner are gone.
TEST_F(DescriptorTest, CreateFileRefusesReadOnlyModeAndAHeldFile)
{
    TZvDBDescr3 d;
    d.FileName = file();
    d.OpenMode = omReadOnly;
    EXPECT_EQ(errorOf([&] { d.CreateFile(); }), kCreateError);
    EXPECT_FALSE(QFile::exists(file()));

    makeFull();
    TZvDBDescr3 holder;
    holder.FileName = file();
    holder.Open();
    TZvDBDescr3 creator;
    creator.FileName = file();
    EXPECT_EQ(errorOf([&] { creator.CreateFile(); }), kCreateError);
    EXPECT_EQ(holder.DBPassword(), QStringLiteral("tajne"));
    holder.Close();
    creator.CreateFile(); // nobody holds it now: replaced by a cleared file
    creator.Open();
    EXPECT_EQ(creator.DBPassword(), QString());
    EXPECT_EQ(creator.DBOwner, QString());

    TZvDBDescr3 nowhere;
    nowhere.FileName = dir.filePath(QStringLiteral("brak/folderu/zarvo_db.dat"));
    EXPECT_EQ(errorOf([&] { nowhere.CreateFile(); }), kCreateError);
}

// ---- open modes between processes ----

// Runs in a second process of this test program (see holdInChild): opens
// the descriptor, reports on stdout and keeps it open until stdin closes.
TEST(DescriptorChildProcess, HoldOpen)
{
    // In an ordinary run the variable is absent and the test passes without doing anything.
    const QByteArray fileName = qgetenv("ZV_DESCR_CHILD_FILE");
    if (fileName.isEmpty())
        return; // only meaningful as the helper process
    const int mode = qEnvironmentVariableIntValue("ZV_DESCR_CHILD_MODE");
    const bool version2 = qEnvironmentVariableIsSet("ZV_DESCR_CHILD_V2");
    std::unique_ptr<TZvDBDescr3> d3;
    std::unique_ptr<TZvDBDescr2> d2;
    QString error;
    // Taken from the descriptor after Open, since opening can change the requested mode to
    // read-only.
    int actualMode = -1;
    if (version2) {
        d2 = std::make_unique<TZvDBDescr2>();
        d2->FileName = QFile::decodeName(fileName);
        d2->OpenMode = TDBOpenMode(mode);
        error = errorOf([&] { d2->Open(); });
        actualMode = d2->OpenMode;
    } else {
        d3 = std::make_unique<TZvDBDescr3>();
        d3->FileName = QFile::decodeName(fileName);
        d3->OpenMode = TDBOpenMode(mode);
        error = errorOf([&] { d3->Open(); });
        actualMode = d3->OpenMode;
    }
    // The leading newline puts the marker on a line of its own after the test framework's output.
    // The flush is needed because output to a pipe is buffered, and the parent would otherwise
    // wait for text that has not been sent.
    std::printf("\n%s %d\n", error.isEmpty() ? "ZV-OPENED" : "ZV-REFUSED", actualMode);
    std::fflush(stdout);
    std::string line;
    // Reads until end of input, which comes when the parent closes its end. `d2` or `d3` stays in
    // scope meanwhile, and that keeps the file open.
    while (std::getline(std::cin, line)) {
    }
}

// Holds a descriptor open from a second process for as long as the object lives or until Release
// is called.
class ChildHolder
{
public:
    // Returns once the child has reported success or refusal. The limit of 20 seconds applies to
    // each wait for output, not to the whole start. A refusal, a timeout and a child that ended
    // early all leave Opened() false, so callers have to check it.
    ChildHolder(const QString &file, TDBOpenMode mode, bool version2 = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZV_DESCR_CHILD_FILE"), file);
        env.insert(QStringLiteral("ZV_DESCR_CHILD_MODE"), QString::number(int(mode)));
        // Set only for version 2, because the child looks at whether the variable exists and not
        // at its value.
        if (version2)
            env.insert(QStringLiteral("ZV_DESCR_CHILD_V2"), QStringLiteral("1"));
        FProcess.setProcessEnvironment(env);
        FProcess.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=DescriptorChildProcess.HoldOpen")});
        QByteArray out;
        while (!out.contains("ZV-OPENED") && !out.contains("ZV-REFUSED")) {
            if (!FProcess.waitForReadyRead(20000))
                break;
            // Output is collected across reads, as a marker may arrive in pieces.
            out += FProcess.readAllStandardOutput();
        }
        FOpened = out.contains("ZV-OPENED");
    }
    ~ChildHolder() { Release(); }
    // Closing the write channel lets the child finish by itself and close its descriptor properly;
    // it is killed only if that takes more than 20 seconds. The last wait makes sure the process
    // is gone on return, so the file is free. A second call, such as the one from the destructor,
    // does nothing.
    void Release()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(20000))
            FProcess.kill();
        FProcess.waitForFinished();
    }
    bool Opened() const { return FOpened; }

private:
    QProcess FProcess;
    bool FOpened = false;
};

// What the other process holds, what this one asks for, whether that succeeds, and the mode the
// descriptor should report afterwards.
struct ModeCase
{
    const char *name;
    TDBOpenMode held;
    TDBOpenMode wanted;
    bool opens;
    TDBOpenMode resulting;
};

class DescriptorOpenModes : public DescriptorTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(DescriptorOpenModes, SecondProcess)
{
    const ModeCase &c = GetParam();
    makeFull();
    ChildHolder child(file(), c.held);
    ASSERT_TRUE(child.Opened());
    TZvDBDescr3 d;
    d.FileName = file();
    d.OpenMode = c.wanted;
    const QString error = errorOf([&] { d.Open(); });
    if (c.opens) {
        EXPECT_EQ(error, QString());
        EXPECT_EQ(d.OpenMode, c.resulting);
        EXPECT_EQ(d.DBPassword(), QStringLiteral("tajne"));
    } else {
        EXPECT_EQ(error, kOpenError);
        EXPECT_EQ(d.OpenMode, c.wanted); // no read-only fallback
    }
    // Closes this process's own hold before the exclusive attempt below, which it would otherwise
    // block. It is called after a refused open too.
    d.Close();
    child.Release();
    // Free again once the other process is gone.
    d.OpenMode = omExclusive;
    EXPECT_EQ(errorOf([&] { d.Open(); }), QString());
}

// Exclusive conflicts with every mode, whichever side holds it. The pairs without it share the
// file, and a read-write request keeps its mode beside a reader.
INSTANTIATE_TEST_SUITE_P(
    Modes, DescriptorOpenModes,
    ::testing::Values(ModeCase{"ExclusiveBlocksReadWrite", omExclusive, omReadWrite, false, omReadWrite},
                      ModeCase{"ExclusiveBlocksReadOnly", omExclusive, omReadOnly, false, omReadOnly},
                      ModeCase{"ExclusiveBlocksExclusive", omExclusive, omExclusive, false, omExclusive},
                      ModeCase{"ReadWriteSharesReadWrite", omReadWrite, omReadWrite, true, omReadWrite},
                      ModeCase{"ReadWriteSharesReadOnly", omReadWrite, omReadOnly, true, omReadOnly},
                      ModeCase{"ReadWriteBlocksExclusive", omReadWrite, omExclusive, false, omExclusive},
                      ModeCase{"ReadOnlyBlocksExclusive", omReadOnly, omExclusive, false, omExclusive},
                      ModeCase{"ReadOnlySharesReadWrite", omReadOnly, omReadWrite, true, omReadWrite}),
    [](const ::testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.name); });

// The child keeps the file open read-write and writes nothing itself. The check is that its hold
// does not stop WriteHeader in this process.
TEST_F(DescriptorTest, TwoWritersInTwoProcessesBothWrite)
{
    makeFull();
    ChildHolder child(file(), omReadWrite);
    ASSERT_TRUE(child.Opened());
    TZvDBDescr3 d;
    d.FileName = file();
    d.Open();
    d.DBOwner = QStringLiteral("Zmieniony");
    EXPECT_TRUE(d.WriteHeader());
}

// Exclusion between two descriptors in one process is a separate matter from the two-process
// cases: some kinds of lock, such as POSIX record locks, belong to the process and do not conflict
// with themselves. The refused descriptor can be opened later without being set up again.
TEST_F(DescriptorTest, ExclusiveOpenAlsoExcludesWithinTheProcess)
{
    makeFull();
    TZvDBDescr3 a;
    a.FileName = file();
    a.OpenMode = omExclusive;
    a.Open();
    TZvDBDescr3 b;
    b.FileName = file();
    b.OpenMode = omReadOnly;
    EXPECT_EQ(errorOf([&] { b.Open(); }), kOpenError);
    a.Close();
    EXPECT_EQ(errorOf([&] { b.Open(); }), QString());
}

TEST_F(DescriptorTest, ReadWriteFallsBackToReadOnlyWhenTheFileIsNotWritable)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind root";
    makeFull();
    // Done after makeFull, which needs to write. Missing write permission makes Open fall back to
    // read-only and report that in OpenMode, whereas a file held by someone else is refused
    // outright. A later WriteHeader then returns false and does not throw.
    QFile::setPermissions(file(), QFileDevice::ReadOwner);
    TZvDBDescr3 d;
    d.FileName = file();
    d.Open();
    EXPECT_TRUE(d.Active());
    EXPECT_EQ(d.OpenMode, omReadOnly);
    EXPECT_FALSE(d.WriteHeader());
}

// ---- version 2 ----

class DescriptorV2Test : public DescriptorTest
{
protected:
    QString file2() const { return dir.filePath(QStringLiteral("zarvo_db")); }
    QString lockFile() const { return dir.filePath(QStringLiteral("lock_db")); }
};

// Opening for writing puts a lock_db file beside the descriptor and Close removes it. A read-only
// open creates none, so the presence of that file tells of a writer.
TEST_F(DescriptorV2Test, ReadsTheVersion2LayoutAndMarksWriters)
{
    const QByteArray b = version2Descriptor(QStringLiteral("haslo2"), QStringLiteral("Właściciel"));
    ASSERT_EQ(b.size(), 95);
    writeFile(file2(), b);
    {
        TZvDBDescr2 d;
        d.FileName = file2();
        d.Open();
        EXPECT_TRUE(d.Active());
        EXPECT_EQ(d.DBPassword(), QStringLiteral("haslo2"));
        EXPECT_EQ(d.DBVersion, QStringLiteral("2.0"));
        EXPECT_EQ(d.DBOwner, QStringLiteral("Właściciel"));
        EXPECT_EQ(d.LocaleId, 1045u);
        EXPECT_EQ(d.LastBackup(), QDateTime(QDate(2008, 3, 1), QTime(12, 0)));
        EXPECT_TRUE(QFile::exists(lockFile()));
        d.Close();
        EXPECT_FALSE(QFile::exists(lockFile()));
    }
    TZvDBDescr2 reader;
    reader.FileName = file2();
    reader.OpenMode = omReadOnly;
    reader.Open();
    EXPECT_FALSE(QFile::exists(lockFile()));
}

// The same descriptor object is used again after each failure, so a failed Open must leave it
// ready for another try. No sum is renewed after the tag is edited, unlike in the version 3 cases.
TEST_F(DescriptorV2Test, SizesAndTag)
{
    QByteArray b = version2Descriptor(QStringLiteral("x"), QStringLiteral("Właściciel"));
    b[15] = '!'; // only 15 characters of the tag count in version 2
    writeFile(file2(), b);
    TZvDBDescr2 d;
    d.FileName = file2();
    EXPECT_EQ(errorOf([&] { d.Open(); }), QString());
    d.Close();

    writeFile(file2(), b.left(94));
    EXPECT_EQ(errorOf([&] { d.Open(); }), kDamaged);
    // The failed open was a writing one, so it has to take away its lock file again.
    EXPECT_FALSE(QFile::exists(lockFile()));

    // `b` still has its full 95 bytes, so this failure is due to the tag and not the length.
    b[3] = 'X';
    writeFile(file2(), b);
    EXPECT_EQ(errorOf([&] { d.Open(); }), kDamaged);

    writeFile(file2(), QByteArray(90, 'Z'));
    EXPECT_EQ(errorOf([&] { d.Open(); }), kDamaged);
}

TEST_F(DescriptorV2Test, ExclusiveHolderInAnotherProcessRefusesReaders)
{
    writeFile(file2(), version2Descriptor(QStringLiteral("x"), QStringLiteral("Właściciel")));
    ChildHolder child(file2(), omExclusive, true);
    ASSERT_TRUE(child.Opened());
    EXPECT_TRUE(QFile::exists(lockFile()));
    TZvDBDescr2 d;
    d.FileName = file2();
    EXPECT_EQ(errorOf([&] { d.Open(); }), kOpenError);
    child.Release();
    // This relies on the child ending normally, since removing the lock file is part of closing
    // the descriptor.
    EXPECT_FALSE(QFile::exists(lockFile()));
}

// The whole part counts days from 30 December 1899 and the fraction is always the time of day, for
// negative values too: -1.25 is 29 December at 06:00, one day back and then a quarter of a day
// forward. NaN and values beyond the range of dates give an invalid QDateTime.
TEST(DayCount, ConvertsBothWays)
{
    EXPECT_DOUBLE_EQ(DateTimeToDayCount(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_DOUBLE_EQ(DateTimeToDayCount(QDateTime(QDate(1900, 1, 1), QTime(6, 0))), 2.25);
    EXPECT_DOUBLE_EQ(DateTimeToDayCount(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    EXPECT_EQ(DayCountToDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(DayCountToDateTime(45063.75), QDateTime(QDate(2023, 5, 17), QTime(18, 0)));
    EXPECT_FALSE(DayCountToDateTime(std::nan("")).isValid());
    EXPECT_FALSE(DayCountToDateTime(1e300).isValid());
}

} // namespace
