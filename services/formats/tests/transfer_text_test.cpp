/*
 * Checks that quoted-printable and base64 values decoded inside the QString that holds them give
 * the same text as a decoder run on a copy of the bytes. decodedCopyText builds the expected text,
 * and the parameter lists put escapes and characters across piece edges. The other tests pin the
 * refusals, false or an exception, which leave the string as it was.
 */
#include "foundation/charset.h"
#include "foundation/stored_password_cipher.h"
#include "foundation/zv_types.h"
#include "services/formats/transfer_text.h"
#include "services/mime/transfer_codecs.h"

#include <gtest/gtest.h>

namespace {

// The decoder's pieces are this long; the cases put their hard spots there.
constexpr qsizetype kDecodePiece = 64 * 1024;

// What decoding a copy gives: the bytes, then the charset's text (none:
// UTF-8 when valid, else windows-1250).
QString decodedCopyText(const QByteArray &bytes, const QString &charset)
{
    if (!charset.isEmpty())
        return zv::decodeCharset(charset, bytes);
    bool ok = false;
    // ok goes false on bytes that are not UTF-8, such as B9 in Pi=B9tek; those are read as
    // windows-1250, where B9 is ą.
    const QString utf8 = zv::decodeCharset(QStringLiteral("utf-8"), bytes, &ok);
    return ok ? utf8 : zv::fromWin1250(bytes);
}

struct QuotedCase
{
    const char *name;
    QString value;
    QString charset;
};

void PrintTo(const QuotedCase &c, std::ostream *os) { *os << c.name; }

class QuotedPrintableInPlace : public ::testing::TestWithParam<QuotedCase>
{
};

TEST_P(QuotedPrintableInPlace, GivesTheTextOfADecodedCopy)
{
    const QuotedCase &c = GetParam();
    TIdDecoderQuotedPrintable decoder;
    const QString expected = decodedCopyText(DecodeTextWith(decoder, c.value.toUtf8()), c.charset);
    QString text = QStringLiteral("NOTE;ENCODING=QUOTED-PRINTABLE:") + c.value;
    // The second argument is where the value starts. The property name before it goes too, so text
    // ends up as the decoded value alone.
    ASSERT_TRUE(DecodeQuotedPrintableInPlace(text, text.size() - c.value.size(), c.charset));
    EXPECT_EQ(text, expected);
}

QString spotAt(qsizetype place, const QString &spot, QChar fill = QLatin1Char('a'))
{
    return QString(place, fill) + spot + QString(40, fill);
}

// Counted from the value's start, place 65535 leaves "=" as the last character of a piece, 65534
// parts "=C" from "5", and 65533 parts =C5 from =81, the two bytes of one Ł. In the last case
// three of the character's four bytes end the first piece.
INSTANTIATE_TEST_SUITE_P(
    Values, QuotedPrintableInPlace,
    ::testing::Values(
        QuotedCase{"Utf8", QStringLiteral("Spotkanie w =C5=81odzi,=0D=0Aw pi=C4=85tek."),
                   QStringLiteral("UTF-8")},
        QuotedCase{"NoCharsetUtf8", QStringLiteral("Za=C5=BC=C3=B3=C5=82=C4=87"), {}},
        QuotedCase{"NoCharsetNotUtf8", QStringLiteral("Pi=B9tek =A3=F3d=9F"), {}},
        QuotedCase{"Windows1250", QStringLiteral("Pi=B9tek"), QStringLiteral("windows-1250")},
        QuotedCase{"BlanksStrayAndSoftBreak", QStringLiteral("a =G1 b=3D=\t "), QStringLiteral("utf-8")},
        QuotedCase{"SingleDigit", QStringLiteral("x=4"), QStringLiteral("utf-8")},
        QuotedCase{"Empty", QString(), QStringLiteral("utf-8")},
        QuotedCase{"EscapeAcrossPieces", spotAt(kDecodePiece - 1, QStringLiteral("=C5=81")),
                   QStringLiteral("utf-8")},
        QuotedCase{"EscapeOneBeforeAPiece", spotAt(kDecodePiece - 2, QStringLiteral("=C5=81")), {}},
        QuotedCase{"SequenceAcrossPieces", spotAt(kDecodePiece - 3, QStringLiteral("=C5=81")), {}},
        QuotedCase{"InvalidFarOn", spotAt(3 * kDecodePiece, QStringLiteral("=FF")), {}},
        QuotedCase{"PairFromTheLastByte",
                   QString(kDecodePiece - 9, QLatin1Char('a')) + QStringLiteral("=F0=9F=98=80"),
                   {}}),
    [](const ::testing::TestParamInfo<QuotedCase> &param) { return std::string(param.param.name); });

TEST(QuotedPrintableInPlace, LeavesOtherTextToACopy)
{
    // The first value has characters outside ASCII, the second is ASCII with a charset that is
    // neither UTF-8 nor windows-1250.
    for (const auto &[value, charset] : {std::pair{QStringLiteral("zażółć=20"), QStringLiteral("utf-8")},
                                         std::pair{QStringLiteral("abc=20"), QStringLiteral("iso-8859-2")}}) {
        QString text = value;
        EXPECT_FALSE(DecodeQuotedPrintableInPlace(text, 0, charset)) << charset.toStdString();
        EXPECT_EQ(text, value);
    }
}

class Base64InPlace : public ::testing::TestWithParam<QByteArray>
{
};

TEST_P(Base64InPlace, GivesTheTextOfADecodedCopy)
{
    const QString encoded = QString::fromLatin1(GetParam().toBase64());
    const QString expected = decodedCopyText(Base64DecodeText(encoded), {});
    // Offset 13 is the length of "description::", so the blank before the value and the two after
    // it are handed over and must not reach the text.
    QString text = QStringLiteral("description:: ") + encoded + QStringLiteral("  ");
    DecodeBase64InPlace(text, 13);
    EXPECT_EQ(text, expected);
}

// 65536 / 4 * 3 - 1 = 49151 bytes put the first byte of ł at the end of the first 65536 base64
// characters and its second byte after them.
INSTANTIATE_TEST_SUITE_P(Values, Base64InPlace,
                         ::testing::Values(QByteArray("Zażółć gęślą jaźń"), QByteArray("ab"), QByteArray("a"),
                                           QByteArray(), QByteArray("Pi\xB9tek"),
                                           QByteArray(kDecodePiece / 4 * 3 - 1, 'x') + "łódź",
                                           QByteArray(kDecodePiece, 'y') + "\xFF"));

TEST(Base64InPlace, ALengthThatIsNoGroupsRaisesAndKeepsTheText)
{
    // QUJD is a full group, but RA brings the count without blanks to six, no multiple of four.
    QString text = QStringLiteral("cn:: QUJD RA");
    EXPECT_THROW(DecodeBase64InPlace(text, 4), EZarvoError);
    EXPECT_EQ(text, QStringLiteral("cn:: QUJD RA"));
}

} // namespace
