/*
 * Tests the password cipher from the bottom up: Blowfish, SHA-1, MD5 and Base64 against published
 * vectors, then the stored texts that rest on them. Small helpers reduce the cipher and hash
 * classes to bytes in, bytes out, so that the cases can compare plain values. One stored text test
 * moves the program folder, which the other tests in the process share, and must put it back. The
 * last test hands the same key and texts to a Python script and expects identical results.
 */
#include "foundation/stored_password_cipher.h"

#include "foundation/charset.h"
#include "foundation/program_ini.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// fromHex skips characters that are not hex digits, so a mistyped vector turns into shorter bytes
// and not into an error.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// One whole start, update, finish cycle. HashFinish gets only a pointer, so the buffer must
// already hold the 20 bytes (160 bits) of the digest.
QByteArray sha1(const QByteArray &data)
{
    TDCP_sha1 hash;
    hash.HashStart();
    hash.HashUpdate(data.constData(), std::size_t(data.size()));
    QByteArray digest(20, '\0');
    hash.HashFinish(digest.data());
    return digest;
}

// Takes one block of exactly 8 bytes. Every call also decrypts its own result, so each vector
// tests both directions. The check has to be an EXPECT: a gtest ASSERT does not compile in a
// function that returns a value.
QByteArray blowfishEcb(const QByteArray &key, const QByteArray &plain)
{
    TDCP_blowfish bf;
    bf.KeySetup(key.constData(), int(key.size() * 8), nullptr);
    QByteArray out(8, '\0');
    bf.EncryptBlock(plain.constData(), out.data());
    QByteArray back(8, '\0');
    bf.DecryptBlock(out.constData(), back.data());
    EXPECT_EQ(back, plain);
    return out;
}

// --- Blowfish: Eric Young's test set ------------------------------------

struct EcbCase
{
    // Hex digits; cipher must be in upper case, because the computed side is upper-cased before
    // the comparison.
    const char *key, *plain, *cipher;
};

class BlowfishEcb : public testing::TestWithParam<EcbCase>
{
};

TEST_P(BlowfishEcb, MatchesPublishedVector)
{
    const EcbCase &c = GetParam();
    EXPECT_EQ(blowfishEcb(hex(c.key), hex(c.plain)).toHex().toUpper(), QByteArray(c.cipher));
}

INSTANTIATE_TEST_SUITE_P(EricYoung, BlowfishEcb,
                         testing::Values(EcbCase{"0000000000000000", "0000000000000000", "4EF997456198DD78"},
                                         EcbCase{"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
                                         EcbCase{"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
                                         EcbCase{"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
                                         EcbCase{"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
                                         EcbCase{"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
                                         EcbCase{"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
                                         EcbCase{"7CA110454A1A6E57", "01A1D6D039776742",
                                                 "59C68245EB05282B"}));

// One 24-byte key is cut to its first n bytes while the plain block stays the same, so expected[n
// - 1] belongs to n key bytes: expected[0] is the result for the single byte F0.
TEST(Blowfish, VariableKeyLengthsMatchPublishedSetKeyVectors)
{
    const QByteArray key = hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char *expected[] = {"F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
                              "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
                              "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
                              "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
                              "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
                              "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
    for (int n = 1; n <= 24; ++n)
        EXPECT_EQ(blowfishEcb(key.left(n), hex("FEDCBA9876543210")).toHex().toUpper(),
                  QByteArray(expected[n - 1]))
            << n << " key bytes";
}

TEST(Blowfish, CbcMatchesPublishedVector)
{
    TDCP_blowfish bf;
    const QByteArray key = hex("0123456789ABCDEFF0E1D2C3B4A59687");
    const QByteArray iv = hex("FEDCBA9876543210");
    bf.KeySetup(key.constData(), 128, iv.constData());
    // The explicit length keeps the four closing zero bytes; without it the text would end at the
    // first of them. 28 characters and 4 zeros make 32 bytes, four whole blocks.
    QByteArray data("7654321 Now is the time for \0\0\0\0", 32);
    QByteArray out(32, '\0');
    bf.EncryptCbc(data.constData(), out.data(), 32);
    EXPECT_EQ(out.toHex().toUpper(),
              QByteArray("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
    // Encrypting has moved the chain on to the last cipher block. Decrypting must start from the
    // initial vector again, or the first 8 bytes would come out wrong.
    bf.RestartChain();
    QByteArray back(32, '\0');
    bf.DecryptCbc(out.constData(), back.data(), 32);
    EXPECT_EQ(back, data);
}

// Sizes are in bits: a block of 64 is 8 bytes and the longest key of 448 is 56 bytes. The order
// matters, since the first EncryptBlock has to run before any key is set.
TEST(Blowfish, ErrorsCarryTheirTexts)
{
    TDCP_blowfish bf;
    EXPECT_EQ(bf.Algorithm(), QStringLiteral("Blowfish"));
    EXPECT_EQ(bf.BlockSize(), 64);
    EXPECT_EQ(bf.MaxKeySize(), 448);
    char block[8] = {};
    try {
        bf.EncryptBlock(block, block);
        // Reached only if the call above did not throw. FAIL returns from the test and is no
        // exception itself, so the catch below does not see it.
        FAIL() << "no exception";
    } catch (const EDCP_blockcipher &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Blowfish: Not initialized"));
    }
    // 64 bytes are more than the 57 that the longest size tried here, 456 bits, would read.
    const char key[64] = {};
    // No key at all, a size that is not whole bytes, and the first whole-byte size above the limit
    // of 448.
    for (int bits : {0, 12, 456}) {
        try {
            bf.KeySetup(key, bits, nullptr);
            FAIL() << "no exception for " << bits;
        } catch (const EDCP_blockcipher &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Blowfish: Invalid key size - %1").arg(bits));
        }
    }
    EXPECT_NO_THROW(bf.KeySetup(key, 448, nullptr));
    // Wipe takes the object back to the state before KeySetup, so even restarting the chain must
    // raise again.
    bf.Wipe();
    EXPECT_FALSE(bf.Initialized());
    EXPECT_THROW(bf.RestartChain(), EDCP_blockcipher);
}

// --- SHA-1 (FIPS 180-1), MD5 (RFC 1321), Base64 (RFC 4648) -----------------

TEST(Sha1, MatchesFipsVectors)
{
    EXPECT_EQ(sha1("abc").toHex(), QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
    // 56 bytes fill a 64-byte block so far that the padding byte and the 8-byte length no longer
    // fit, which forces a second block.
    EXPECT_EQ(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq").toHex(),
              QByteArray("84983e441c3bd26ebaae4aa1f95129e5e54670f1"));
    EXPECT_EQ(sha1(QByteArray(1000000, 'a')).toHex(), QByteArray("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));
    EXPECT_EQ(sha1("").toHex(), QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
}

TEST(Sha1, UpdatesInPiecesGiveTheSameDigest)
{
    const QByteArray text(200, 'x');
    TDCP_sha1 hash;
    hash.HashStart();
    // 7 does not divide the block size of 64, so pieces straddle block borders: the tenth covers
    // bytes 63 to 69. The last piece starts at 196 and has only 4 bytes, hence the min.
    for (int i = 0; i < 200; i += 7)
        hash.HashUpdate(text.constData() + i, std::size_t(std::min(7, 200 - i)));
    QByteArray digest(20, '\0');
    hash.HashFinish(digest.data());
    EXPECT_EQ(digest, sha1(text));
    // Finishing ends the cycle; the object needs a new HashStart before it can take more data.
    EXPECT_FALSE(hash.Initialized());
}

TEST(Sha1, UseBeforeStartRaises)
{
    TDCP_sha1 hash;
    EXPECT_EQ(hash.Algorithm(), QStringLiteral("SHA1"));
    EXPECT_EQ(hash.HashSize(), 160);
    try {
        hash.HashUpdate("a", 1);
        FAIL() << "no exception";
    } catch (const EDCP_hash &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("SHA1: Not initialized"));
    }
    char digest[20];
    EXPECT_THROW(hash.HashFinish(digest), EDCP_hash);
}

// The digest comes back as upper-case hex. The last text has 80 characters and so needs more than
// one 64-byte block.
TEST(Md5Hex, MatchesRfc1321)
{
    EXPECT_EQ(Md5Hex(QString()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(Md5Hex(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(Md5Hex(QStringLiteral(
                  "12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
              QStringLiteral("57EDF4A22BE3C955AC49DA2E2107B67A"));
}

TEST(Base64, MatchesRfc4648)
{
    // The lengths 0 to 6 meet each remainder of a division by 3, and so two, one and no padding
    // signs.
    const std::pair<const char *, const char *> vectors[] = {{"", ""},
                                                             {"f", "Zg=="},
                                                             {"fo", "Zm8="},
                                                             {"foo", "Zm9v"},
                                                             {"foob", "Zm9vYg=="},
                                                             {"fooba", "Zm9vYmE="},
                                                             {"foobar", "Zm9vYmFy"}};
    for (const auto &[plain, coded] : vectors) {
        EXPECT_EQ(Base64EncodeText(plain), QLatin1String(coded));
        EXPECT_EQ(Base64DecodeText(QLatin1String(coded)), QByteArray(plain));
    }
    // Covers the two codes that are neither letters nor digits: FB FF splits into 62, 63 and 60,
    // which are '+', '/' and '8'.
    EXPECT_EQ(Base64EncodeText(hex("FBFF")), QStringLiteral("+/8="));
}

// The 4 bytes expected from "Zg==Zg==" are 3 from the first group, where '=' counts as 63 like any
// unknown character, and 1 from the last group, where it is padding.
TEST(Base64, DecodingIsLenient)
{
    // Every unknown character counts as 63, like '/'.
    EXPECT_EQ(Base64DecodeText(QStringLiteral("ab c")), Base64DecodeText(QStringLiteral("ab/c")));
    EXPECT_EQ(Base64DecodeText(QStringLiteral("ab\nc")), Base64DecodeText(QStringLiteral("ab/c")));
    // '=' inside the text is not padding.
    EXPECT_EQ(Base64DecodeText(QStringLiteral("Zg==Zg==")).size(), 4);
    // Leniency ends at the length: three characters are no whole group of four, and that raises.
    try {
        Base64DecodeText(QStringLiteral("Zm9"));
        FAIL() << "no exception";
    } catch (const EZarvoError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Base64: Incorrect string format"));
    }
}

// --- Stored texts -----------------------------------------------------------

struct StoredCase
{
    // Becomes the last part of the gtest case name, so it must be unique and consist of letters
    // and digits.
    const char *name;
    QString plain;
    // Four characters for each started group of 3 bytes, counted in windows-1250. The Polish case
    // has 17 characters and 17 bytes, so 6 groups and 24 characters; 17 leaves 2 over, hence one
    // '='.
    int storedLength;
    const char *ending; // the stored text's padding
};

class StoredText : public testing::TestWithParam<StoredCase>
{
};

// The decoded size must equal the windows-1250 size, so the cipher may not round a text up to
// whole 8-byte blocks.
TEST_P(StoredText, RoundTripsWithoutGrowing)
{
    const StoredCase &c = GetParam();
    const QString stored = EncryptStoredText(c.plain);
    EXPECT_EQ(stored.size(), c.storedLength);
    EXPECT_EQ(Base64DecodeText(stored).size(), zv::toWin1250(c.plain).size());
    if (!stored.isEmpty()) {
        // Counts the '=' signs by removing them from a copy, because remove changes the string it
        // is called on.
        const int padding = int(stored.size() - QString(stored).remove(QLatin1Char('=')).size());
        EXPECT_EQ(padding, int(strlen(c.ending))) << qPrintable(stored);
    }
    EXPECT_EQ(DecryptStoredText(stored), c.plain);
    EXPECT_EQ(EncryptStoredText(c.plain), stored) << "fixed key and vector";
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredText,
                         testing::Values(StoredCase{"empty", QString(), 0, ""},
                                         StoredCase{"one", QStringLiteral("a"), 4, "=="},
                                         StoredCase{"two", QStringLiteral("ab"), 4, "="},
                                         StoredCase{"three", QStringLiteral("abc"), 4, ""},
                                         StoredCase{"polish", QStringLiteral("zażółć gęślą jaźń"), 24, "="},
                                         StoredCase{"long", QString(100, QLatin1Char('p')), 136, "=="}),
                         [](const testing::TestParamInfo<StoredCase> &p) {
                             return std::string(p.param.name);
                         });

// Five characters are no whole number of Base64 groups, yet here the result is an empty text and
// no exception. A caller therefore cannot tell such a text from a stored empty one.
TEST(StoredText, WrongLengthDecryptsToEmptyWithoutError)
{
    EXPECT_EQ(DecryptStoredText(QStringLiteral("abcde")), QString());
    EXPECT_EQ(DecryptStoredText(QString()), QString());
}

// Decrypting does not notice a wrong key. It returns some other text, so the absence of an
// exception says nothing about the key.
TEST(StoredText, OtherKeyGivesOtherBytesWithoutError)
{
    const QString stored = EncryptBase64Text(QStringLiteral("tajne"), QStringLiteral("klucz1"));
    EXPECT_NE(DecryptBase64Text(stored, QStringLiteral("klucz2")), QStringLiteral("tajne"));
    EXPECT_EQ(DecryptBase64Text(stored, QStringLiteral("klucz1")), QStringLiteral("tajne"));
}

// Each byte depends on itself and the bytes before it. "password1" and "password2" differ only at
// index 8, so their first 8 bytes agree; "Xassword1" differs from the very first byte.
TEST(StoredText, CipherFeedbackReachesOnlyLaterBytes)
{
    const QByteArray a = Base64DecodeText(EncryptStoredText(QStringLiteral("password1")));
    const QByteArray b = Base64DecodeText(EncryptStoredText(QStringLiteral("password2")));
    const QByteArray c = Base64DecodeText(EncryptStoredText(QStringLiteral("Xassword1")));
    EXPECT_EQ(a.left(8), b.left(8));
    EXPECT_NE(a.at(8), b.at(8));
    EXPECT_NE(a.at(0), c.at(0));
    EXPECT_EQ(a.size(), 9);
}

TEST(StoredText, LegacyRawBytesDecrypt)
{
    // Undoing the Base64 layer leaves the bare cipher bytes. There are 5, not 6, because "ł" is
    // one byte in windows-1250 but two in UTF-8.
    const QByteArray raw = Base64DecodeText(EncryptBase64Text(QStringLiteral("hasło"), LegacyTextKey()));
    EXPECT_EQ(raw.size(), 5);
    EXPECT_EQ(DecryptLegacyText(raw), QStringLiteral("hasło"));
    EXPECT_EQ(DecryptRawText(raw, LegacyTextKey()), QStringLiteral("hasło"));
}

TEST(StoredText, KeyTextsHaveTheirShapeAndComeFromTheProgramIni)
{
    const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(StoredTextKey()).hasMatch()) << qPrintable(StoredTextKey());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{8}$")).match(LegacyTextKey()).hasMatch());

    // Both values must be read before the folder is switched, as they are what the end of the test
    // returns to.
    const QString shipped = StoredTextKey();
    const QString before = GetProgramFolder();
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("Zarvo.ini")));
    // Stops the test before the folder is switched, so a failure here leaves nothing to restore.
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[cipher]\nstoredtextkey={00000000-0000-0000-0000-000000000001}\n");
    // Closing flushes the file; the key lookup below reads it from disk.
    ini.close();
    SetProgramFolder(dir.path());
    EXPECT_EQ(StoredTextKey(), QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    // The new ini holds a single entry, for the other key, and the legacy key must still have its
    // eight characters.
    EXPECT_EQ(LegacyTextKey().size(), 8);
    // Without this, later tests would look in a folder that is deleted when dir goes out of scope.
    SetProgramFolder(before);
    EXPECT_EQ(StoredTextKey(), shipped);
}

// The whole construction checked against a second implementation.
TEST(StoredText, MatchesIndependentImplementation)
{
    const QString script = zv::test::sourceDir() + QStringLiteral("/foundation/tests/cfb8_reference.py");
    // 1, 18, 37 and 7 bytes: shorter than a block, and longer without being a multiple of 8. The
    // euro sign is a character that windows-1250 has and Latin-1 lacks.
    const QStringList plains = {QStringLiteral("a"), QStringLiteral("Hasło do skrzynki!"),
                                QString(37, QLatin1Char('z')), QStringLiteral("ĄąŚśŹź€")};
    // The script gets the key first, then each text as hex of its windows-1250 bytes, which keeps
    // the encoding of command line arguments out of the comparison.
    QStringList args = {script, StoredTextKey()};
    for (const QString &p : plains)
        args << QString::fromLatin1(zv::toWin1250(p).toHex());
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), args);
    // Also false when the interpreter cannot be started, not only after 30 seconds.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData()
                                    << "\n(needs python3-pycryptodome, scripts/deps.d)";
    // One result per line, in the order of the arguments. Skipping empty parts drops the piece
    // after the last line break, but would also drop the result of an empty text, so plains must
    // not contain one.
    const QStringList expected =
        QString::fromLatin1(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Must stop the test, since the loop indexes expected by the positions in plains.
    ASSERT_EQ(expected.size(), plains.size());
    for (int i = 0; i < plains.size(); ++i)
        EXPECT_EQ(EncryptStoredText(plains[i]), expected[i]) << i;
}

} // namespace
