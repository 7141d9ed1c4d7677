/*
 * Checks the Base64, quoted-printable, uuencode, xxencode and BinHex codecs against fixed vectors,
 * by round trips and, where the tools are installed, against other programs. Decoders are driven
 * either in one go through decodeWith or in steps: StartDecoding with the output buffer,
 * DecodePiece for each part, then FinishDecoding. Damaged input is covered too, since some
 * decoders return what they can while BinHex raises an exception. The comparisons with outside
 * programs are skipped when those are not found.
 */
#include "services/mime/id_exception.h"
#include "services/mime/transfer_codecs.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Takes a temporary, so each call starts with a new decoder and nothing is left over from the text
// before.
QByteArray decodeWith(TIdDecoder &&decoder, QByteArrayView text) { return DecodeTextWith(decoder, text); }

// A repeatable pattern starting 11, 48, 85. The factor 37 is odd, so the first 256 bytes are all
// different and longer samples contain each byte value.
QByteArray sampleBytes(int n)
{
    QByteArray data;
    for (int i = 0; i < n; ++i)
        data.append(static_cast<char>((i * 37 + 11) & 0xFF));
    return data;
}

} // namespace

// RFC 4648 section 10.
struct Base64Vector
{
    const char *plain;
    const char *encoded;
};

class Base64Rfc4648 : public ::testing::TestWithParam<Base64Vector>
{
};

TEST_P(Base64Rfc4648, EncodesAndDecodes)
{
    const auto &v = GetParam();
    EXPECT_EQ(EncodeBase64(v.plain), QByteArray(v.encoded));
    EXPECT_EQ(DecodeBase64(v.encoded), QByteArray(v.plain));
}

INSTANTIATE_TEST_SUITE_P(Vectors, Base64Rfc4648,
                         ::testing::Values(Base64Vector{"", ""}, Base64Vector{"f", "Zg=="},
                                           Base64Vector{"fo", "Zm8="}, Base64Vector{"foo", "Zm9v"},
                                           Base64Vector{"foob", "Zm9vYg=="},
                                           Base64Vector{"fooba", "Zm9vYmE="},
                                           Base64Vector{"foobar", "Zm9vYmFy"}));

TEST(Base64, LineByLineDecoderAcceptsPiecesOfAnyLength)
{
    const QByteArray data = sampleBytes(1000);
    const QByteArray text = EncodeBase64(data);
    QByteArray out;
    TIdDecoderMIMELineByLine decoder;
    decoder.StartDecoding(&out);
    // Pieces of 5 and 3 characters alternate, so they end inside the groups of four that Base64 is
    // made of and the decoder has to keep the rest for the next call. In the loop header i moves
    // by the old step before the step changes.
    for (qsizetype i = 0, step = 5; i < text.size(); i += step, step = step == 5 ? 3 : 5)
        decoder.DecodePiece(QByteArrayView(text).sliced(i, std::min(step, text.size() - i)));
    decoder.FinishDecoding();
    EXPECT_EQ(out, data);
}

TEST(Base64, BadInputDecodesWhatItCanWithoutFailing)
{
    // Garbage characters are skipped; a missing fill is made up at the end.
    EXPECT_EQ(decodeWith(TIdDecoderMIMELineByLine(), "Zm9v YmFy!!\r\nZg"), QByteArray("foobarf"));
    EXPECT_EQ(decodeWith(TIdDecoderMIMELineByLine(), "===="), QByteArray());
    // One character carries only six bits, too few for a byte, so nothing comes out.
    EXPECT_EQ(decodeWith(TIdDecoderMIMELineByLine(), "Z"), QByteArray());
}

// RFC 2045 6.7 and the encoder's own rules.
struct QpCase
{
    const char *name;
    QByteArray plain;
    QByteArray encoded;
};

class QuotedPrintableEncoding : public ::testing::TestWithParam<QpCase>
{
};

TEST_P(QuotedPrintableEncoding, Encodes)
{
    const auto &c = GetParam();
    EXPECT_EQ(TIdEncoderQuotedPrintable().Encode(c.plain), c.encoded);
    // and decodes back to the same bytes
    EXPECT_EQ(decodeWith(TIdDecoderQuotedPrintable(), c.encoded), c.plain);
}

// A blank or tab before a line end is written as a code, because the decoder drops bare ones
// there. A dot is coded at the start of a line only. Text without a final line end gets a soft
// break, so that decoding does not add one. The long line is cut after 70 characters, leaving 30
// for the next.
INSTANTIATE_TEST_SUITE_P(
    Rules, QuotedPrintableEncoding,
    ::testing::Values(QpCase{"TrailingBlank", "abc \r\n", "abc=20\r\n"},
                      QpCase{"TrailingTab", "abc\t\r\n", "abc=09\r\n"},
                      QpCase{"LeadingDot", ".hidden\r\n", "=2Ehidden\r\n"},
                      QpCase{"EqualsAndHighBytes", "a=b \xb1\xea\r\n", "a=3Db =B1=EA\r\n"},
                      QpCase{"NoFinalLineEnd", "abc", "abc=\r\n"},
                      QpCase{"EmptyLines", "\r\n\r\n", "\r\n\r\n"},
                      QpCase{"LongLine", QByteArray(100, 'a') + "\r\n",
                             QByteArray(70, 'a') + "=\r\n" + QByteArray(30, 'a') + "\r\n"}),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST(QuotedPrintable, DecoderRules)
{
    EXPECT_EQ(decodeWith(TIdDecoderQuotedPrintable(), "=3D"), QByteArray("="));
    EXPECT_EQ(decodeWith(TIdDecoderQuotedPrintable(), "soft=\r\nbreak\r\n"), QByteArray("softbreak\r\n"));
    EXPECT_EQ(decodeWith(TIdDecoderQuotedPrintable(), "blank=20\r\nnext"), QByteArray("blank \r\nnext"));
    // Bare blanks before a line end are treated as padding and dropped, unlike the coded one
    // above.
    EXPECT_EQ(decodeWith(TIdDecoderQuotedPrintable(), "padding   \r\n"), QByteArray("padding\r\n"));
    // The literal is split because "c" and "a" are hex digits and would otherwise be read as part
    // of the \xe9 escape.
    EXPECT_EQ(decodeWith(TIdDecoderQuotedPrintable(), "lower=e9case"), QByteArray("lower\xe9"
                                                                                  "case"));
    // An equals sign at the very end is a soft break with nothing after it and leaves no character
    // behind.
    EXPECT_EQ(decodeWith(TIdDecoderQuotedPrintable(), "end="), QByteArray("end"));
}

// The first character gives the number of bytes in the line. In uuencode it is the count plus 32,
// so 45 gives 77, "M", and 1 gives 33, "!". In xxencode the count picks a character from that
// format's own alphabet, where place 45 is "h".
TEST(Uuencode, LineLengthCharacters)
{
    EXPECT_EQ(TIdEncoderUUE().Encode(sampleBytes(45)).at(0), 'M');
    EXPECT_EQ(TIdEncoderUUE().Encode(sampleBytes(1)).at(0), '!');
    EXPECT_EQ(TIdEncoderXXE().Encode(sampleBytes(45)).at(0), 'h');
}

TEST(Uuencode, RoundTripsEveryLineLength)
{
    // 45 bytes make a full line. Lengths that do not divide by three matter most, since only the
    // count at the front tells the decoder how many padding bytes to drop; 0 covers the empty
    // line.
    for (int n = 0; n <= 45; ++n) {
        const QByteArray data = sampleBytes(n);
        EXPECT_EQ(decodeWith(TIdDecoderUUE(), TIdEncoderUUE().Encode(data)), data) << n;
        EXPECT_EQ(decodeWith(TIdDecoderXXE(), TIdEncoderXXE().Encode(data)), data) << n;
    }
}

// The same bytes through sharutils' uuencode, decoded by us, and ours through uudecode.
TEST(Uuencode, AgreesWithSharutils)
{
    const QString uuencode = QStandardPaths::findExecutable(QStringLiteral("uuencode"));
    const QString uudecode = QStandardPaths::findExecutable(QStringLiteral("uudecode"));
    if (uuencode.isEmpty() || uudecode.isEmpty())
        GTEST_SKIP() << "sharutils is not installed";
    QTemporaryDir dir;
    const QByteArray data = sampleBytes(1000);
    QProcess p;
    p.start(uuencode, {QStringLiteral("plik.bin")});
    p.write(data);
    // Closing the input lets uuencode see the end of the data; otherwise it would wait for more
    // and the test would time out.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished());
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    ASSERT_TRUE(lines.first().startsWith("begin "));
    QByteArray ours;
    TIdDecoderUUE decoder;
    decoder.StartDecoding(&ours);
    // Starts after the "begin" line and stops at "end". The lone backquote is the line of zero
    // length that closes the data, so it is not passed on.
    for (qsizetype i = 1; i < lines.size() && lines[i] != "end"; ++i)
        if (lines[i] != "`" && !lines[i].isEmpty())
            decoder.DecodePiece(lines[i]);
    decoder.FinishDecoding();
    EXPECT_EQ(ours, data);

    QByteArray encoded = "begin 644 plik.bin\n";
    // One encoded line holds at most 45 bytes, so 1000 bytes make 22 full lines and a last one of
    // 10.
    for (qsizetype i = 0; i < data.size(); i += 45)
        encoded += TIdEncoderUUE().Encode(data.mid(i, 45)) + "\n";
    encoded += "`\nend\n";
    QProcess d;
    // The -o option overrides the name in the "begin" line, so no plik.bin is written to the
    // working directory.
    d.start(uudecode, {QStringLiteral("-o"), QStringLiteral("/dev/stdout")});
    d.write(encoded);
    d.closeWriteChannel();
    ASSERT_TRUE(d.waitForFinished());
    EXPECT_EQ(d.readAllStandardOutput(), data);
}

TEST(BinHex, RoundTripsAndRunLengthMarkerIsEscaped)
{
    QByteArray data = sampleBytes(300);
    // 0x90 is the byte that marks a run in BinHex, so as data it must be escaped or the decoder
    // would take the next byte as a repeat count.
    data.append(QByteArray(10, '\x90'));
    const QByteArray encoded = TIdEncoderBinHex4().EncodeFile(QStringLiteral("plik.bin"), data);
    EXPECT_TRUE(encoded.startsWith("(This file must be converted with BinHex 4.0)\r\n:"));
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes
    // before the length is checked.
    for (const QByteArray &line : encoded.split('\n'))
        EXPECT_LE(line.trimmed().size(), 64);
    EXPECT_EQ(decodeWith(TIdDecoderBinHex4(), encoded), data);
}

TEST(BinHex, MissingColonsRaise)
{
    try {
        decodeWith(TIdDecoderBinHex4(), "no colon here");
        // FAIL leaves the whole test, so the second case is not tried if the first raises nothing.
        FAIL();
    } catch (const EIdMissingColon &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Block passed to TIdDecoderBinHex4.Decode is missing a starting colon :"));
    }
    try {
        // The starting colon is present here, so the decoder gets past the first check and must
        // notice that the closing one is absent.
        decodeWith(TIdDecoderBinHex4(), ":abc");
        FAIL();
    } catch (const EIdMissingColon &e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("Block passed to TIdDecoderBinHex4.Decode is missing a terminating colon :"));
    }
}

TEST(BinHex, DecodesRunLengthCompressionAndTruncatedData)
{
    // A file made by another encoder with 0x90 runs: "a" then 0x90 0x05 = five a's.
    const QByteArray header = QByteArray("\x01x\x00", 3) + "    " + "    " + QByteArray(2, '\0') +
                              QByteArray("\x00\x00\x00\x05", 4) + QByteArray(4, '\0') + QByteArray(2, '\0');
    const QByteArray packed = header + QByteArray("a\x90\x05", 3) + QByteArray(4, '\0');
    QByteArray padded = packed;
    // Three bytes become four characters, so the input is filled up to whole groups.
    while (padded.size() % 3)
        padded.append('\0');
    TIdEncoderBinHex4 encoder;
    QByteArray text = ":";
    // EncodeFile would write its own header and escape the 0x90, so the prepared bytes go in
    // through EncodeInto and the colons are added by hand.
    encoder.EncodeInto(padded, text, false);
    text += ":";
    EXPECT_EQ(decodeWith(TIdDecoderBinHex4(), text), QByteArray("aaaaa"));
    // Cut short: whatever data is there comes out, nothing more.
    EXPECT_LE(decodeWith(TIdDecoderBinHex4(), text.left(30) + ":").size(), 5);
}

// Our BinHex files read by a second implementation (Convert::BinHex, Perl).
TEST(BinHex, AgreesWithConvertBinHex)
{
    QProcess probe;
    probe.start(QStringLiteral("perl"), {QStringLiteral("-MConvert::BinHex"), QStringLiteral("-e1")});
    // The first test catches a perl that cannot be started, the second a perl without the module.
    if (!probe.waitForFinished() || probe.exitCode() != 0)
        GTEST_SKIP() << "libconvert-binhex-perl is not installed";
    QTemporaryDir dir;
    // The 300 marker bytes in a row are more than a single repeat count, which fits in one byte,
    // could cover.
    const QByteArray data = sampleBytes(5000) + QByteArray(300, '\x90');
    const QString hqx = dir.filePath(QStringLiteral("plik.hqx"));
    QFile f(hqx);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // saved as a text file with LF line ends, which is what that reader takes
    f.write(TIdEncoderBinHex4().EncodeFile(QStringLiteral("plik.bin"), data).replace("\r\n", "\n"));
    f.close();
    QProcess p;
    p.setStandardInputFile(hqx);
    p.start(QStringLiteral("perl"),
            {QStringLiteral("-MConvert::BinHex"), QStringLiteral("-e"),
             QStringLiteral("my $h = Convert::BinHex->open(FH => \\*STDIN) or die; $h->read_header;"
                            "binmode STDOUT; print $h->filename, \"\\n\"; print join('', $h->read_data);")});
    ASSERT_TRUE(p.waitForFinished());
    const QByteArray out = p.readAllStandardOutput();
    // The script prints the name from the header on a line of its own and then the data, so one
    // comparison checks both.
    EXPECT_EQ(out, "plik.bin\n" + data) << p.readAllStandardError().constData();

    // and a file it makes, decoded by us
    const QString bin = dir.filePath(QStringLiteral("src.bin"));
    QFile s(bin);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(data);
    s.close();
    QProcess e;
    // The path of the data file is passed as an argument and read from $ARGV[0], which avoids
    // quoting it inside the script. The resource part is set to empty, so only the data has to
    // come back.
    e.start(QStringLiteral("perl"), {QStringLiteral("-MConvert::BinHex"), QStringLiteral("-e"),
                                     QStringLiteral("my $h = Convert::BinHex->new; $h->filename('src.bin');"
                                                    "$h->data(Path => $ARGV[0]); $h->resource(Data => '');"
                                                    "$h->encode(\\*STDOUT);"),
                                     bin});
    ASSERT_TRUE(e.waitForFinished());
    EXPECT_EQ(decodeWith(TIdDecoderBinHex4(), e.readAllStandardOutput()), data)
        << e.readAllStandardError().constData();
}
