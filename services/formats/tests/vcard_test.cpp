/*
 * Pins how vCards are read and written. Reader tests wrap property lines with card(), feed them
 * through parse() to LoadFromLines and compare the fields that come out; writer tests fill a
 * TIdVCard and check WriteLines or the saved file. sampleCard() ties the two sides together: the
 * same values are read back by our reader, measured as raw file bytes and read by a Python script.
 * Stored cards of three versions and saved fuzz inputs then run through the same reader.
 */
#include "platform/core/clock.h"
#include "services/formats/vcard.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TIdVCard parse(const QString &text)
{
    TIdVCard card;
    // Only LF is a separator here, so a test that wants a folded line puts a blank after its \n
    // and the reader receives the two physical lines separately.
    card.LoadFromLines(text.split(QLatin1Char('\n')));
    return card;
}

QString card(const QString &body, const QString &version = QStringLiteral("2.1"))
{
    // The two-argument arg() fills both places in one pass, so a %1 inside the body would stay as
    // it is.
    return QStringLiteral("BEGIN:VCARD\nVERSION:%1\n%2\nEND:VCARD").arg(version, body);
}

// The inner END:VCARD closes only the nested card: TEL:1 after it still counts, and reading stops
// at the outer END. FN lines before the first BEGIN and in the second block must not replace
// "First".
TEST(VCardReader, OnlyTheFirstBlockIsRead)
{
    TIdVCard c =
        parse(QStringLiteral("FN:Before\nBEGIN:VCARD\nFN:First\nBEGIN:VCARD\nTITLE:Agent\nEND:VCARD\n"
                             "TEL:1\nEND:VCARD\nBEGIN:VCARD\nFN:Second\nEND:VCARD"));
    EXPECT_EQ(c.FullName.FormattedName, QStringLiteral("First"));
    EXPECT_EQ(c.BusinessInfo().Title, QStringLiteral("Agent")); // a nested card's lines count as the outer's
    EXPECT_EQ(c.Telephones().Count(), 1);
}

struct PhoneCase
{
    const char *line;
    TIdPhoneAttributes expected;
};

class VCardPhoneTypes : public testing::TestWithParam<PhoneCase>
{
};

TEST_P(VCardPhoneTypes, ParametersOfEveryVersionGiveTheAttributes)
{
    TIdVCard c = parse(card(QString::fromUtf8(GetParam().line)));
    ASSERT_EQ(c.Telephones().Count(), 1);
    EXPECT_EQ(c.Telephones().GetItem(0).PhoneAttributes, GetParam().expected) << GetParam().line;
    EXPECT_EQ(c.Telephones().GetItem(0).Number, QStringLiteral("123")) << "no parameter leaks into the value";
}

using P = TIdPhoneAttributes;
// A bare TEL, or one with only CHARSET, falls back to voice, but a TYPE that is not known gives
// the empty set, not the default. PREF=1 of version 4 and type=pref of version 3 both set
// tpaPreferred, and with VALUE=uri the "tel:" before the number is dropped.
INSTANTIATE_TEST_SUITE_P(
    All, VCardPhoneTypes,
    testing::Values(
        PhoneCase{"TEL:123", vcardSetOf<P>({tpaVoice})},
        PhoneCase{"TEL;TYPE=CELL:123", vcardSetOf<P>({tpaCellular})},
        PhoneCase{"TEL;HOME;FAX:123", vcardSetOf<P>({tpaHome, tpaFax})},
        PhoneCase{"TEL;HOME,FAX:123", vcardSetOf<P>({tpaHome, tpaFax})},
        PhoneCase{"TEL;TYPE=work,voice:123", vcardSetOf<P>({tpaWork, tpaVoice})},
        PhoneCase{"TEL;TYPE=\"cell,home\":123", vcardSetOf<P>({tpaCellular, tpaHome})},
        PhoneCase{"item1.TEL;type=CELL;type=pref:123", vcardSetOf<P>({tpaCellular, tpaPreferred})},
        PhoneCase{"TEL;VALUE=uri;TYPE=cell;PREF=1:tel:123", vcardSetOf<P>({tpaCellular, tpaPreferred})},
        PhoneCase{"TEL;CHARSET=UTF-8:123", vcardSetOf<P>({tpaVoice})},
        PhoneCase{"TEL;X-CUSTOM=1;TYPE=X-OTHER:123", 0}));

TEST(VCardReader, AddressesOfVersion3And4AreHomeOrWork)
{
    // The parts are positional: two empty ones come before the street, and the empty one after the
    // town is the region. The escaped semicolon in the second address belongs to the street; taken
    // as a separator it would push Warszawa and the postal code one place on.
    TIdVCard c = parse(card(QStringLiteral("ADR;TYPE=HOME:;;Długa 1;Kraków;;30-001;Polska\n"
                                           "ADR;TYPE=work,pref:;;Krótka 2\\; lok. 5;Warszawa;;00-001;\n"
                                           "ADR:;;Bez typu;;;;"),
                            QStringLiteral("3.0")));
    ASSERT_EQ(c.Addresses().Count(), 3);
    const TIdCardAddressItem &home = c.Addresses().GetItem(0);
    EXPECT_EQ(home.AddressAttributes, vcardSetOf<TIdCardAddressAttributes>({tatHome}));
    EXPECT_EQ(home.StreetAddress, QStringLiteral("Długa 1"));
    EXPECT_EQ(home.Locality, QStringLiteral("Kraków"));
    EXPECT_EQ(home.PostalCode, QStringLiteral("30-001"));
    EXPECT_EQ(home.Nation, QStringLiteral("Polska"));
    const TIdCardAddressItem &work = c.Addresses().GetItem(1);
    EXPECT_EQ(work.AddressAttributes, vcardSetOf<TIdCardAddressAttributes>({tatWork, tatPreferred}));
    EXPECT_EQ(work.StreetAddress, QStringLiteral("Krótka 2; lok. 5"));
    // Without a TYPE the address gets the whole default set of four attributes, not an empty one.
    EXPECT_EQ(c.Addresses().GetItem(2).AddressAttributes,
              vcardSetOf<TIdCardAddressAttributes>({tatInternational, tatPostal, tatParcel, tatWork}));
}

TEST(VCardReader, QuotedPrintableValuesAreDecodedInTheirCharsetWithoutParameters)
{
    // A phone's 2.1 card: windows-1250 bytes, a soft break, and a line broken without one.
    TIdVCard c =
        parse(card(QStringLiteral("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C5=BB=C3=B3=C5=82=\n"
                                  "w;Jan\n"
                                  "NOTE;CHARSET=windows-1250;QUOTED-PRINTABLE:Pierwsza=0D=0Adruga =B3=\n"
                                  "=B9ka\n"
                                  "FN;ENCODING=QUOTED-PRINTABLE:Jan=20\n"
                                  " =C5=BB")));
    EXPECT_EQ(c.FullName.SurName, QStringLiteral("Żółw"));
    EXPECT_EQ(c.FullName.FirstName, QStringLiteral("Jan"));
    // The encoded CR LF inside the value starts a new entry in Comments.
    EXPECT_EQ(c.Comments, (QStringList{QStringLiteral("Pierwsza"), QStringLiteral("druga łąka")}));
    EXPECT_EQ(c.FullName.FormattedName, QStringLiteral("Jan Ż"));
}

TEST(VCardReader, EscapesAndFoldedLinesOfVersion3)
{
    // Unfolding removes the line break and the blank after it, so abc and def meet without a
    // space. Escapes have to be told from separators: the comma in "Firma\, S.A." stays in the
    // name, while in NICKNAME the plain comma splits and the escaped one does not.
    TIdVCard c = parse(card(QStringLiteral("NOTE:abc\n def\\nline two\\, with comma\n"
                                           "ORG:Firma\\, S.A.;Dział;;Sekcja\n"
                                           "NICKNAME:Kuba,Jakub\\, Junior\n"
                                           "EMAIL;type=internet;TYPE=pref:a@b.pl\n"
                                           "EMAIL;X400:x@y"),
                            QStringLiteral("3.0")));
    EXPECT_EQ(c.Comments, (QStringList{QStringLiteral("abcdef"), QStringLiteral("line two, with comma")}));
    EXPECT_EQ(c.BusinessInfo().Organization, QStringLiteral("Firma, S.A."));
    // What follows the first part of ORG becomes divisions, and the empty part between the two
    // semicolons is left out.
    EXPECT_EQ(c.BusinessInfo().Divisions, (QStringList{QStringLiteral("Dział"), QStringLiteral("Sekcja")}));
    EXPECT_EQ(c.FullName.NickNames, (QStringList{QStringLiteral("Kuba"), QStringLiteral("Jakub, Junior")}));
    ASSERT_EQ(c.EMailAddresses().Count(), 2);
    EXPECT_TRUE(c.EMailAddresses().GetItem(0).Preferred);
    EXPECT_EQ(c.EMailAddresses().GetItem(0).EMailType, ematInternet);
    EXPECT_EQ(c.EMailAddresses().GetItem(1).EMailType, ematX400);
}

TEST(VCardReader, BirthdayForms)
{
    // Birthdays without a year take the current one, so the clock is held at 2026 to make --0415
    // come out as 15 April 2026 on whatever day the tests run.
    const zv::FixedClock fixed(QDateTime(QDate(2026, 5, 1), QTime(12, 0)));
    const zv::ScopedClock clock(fixed);
    const struct
    {
        const char *value;
        QDateTime expected;
    } cases[] = {
        {"19800415", QDateTime(QDate(1980, 4, 15), QTime(0, 0))},
        {"1980-04-15", QDateTime(QDate(1980, 4, 15), QTime(0, 0))},
        {"--0415", QDateTime(QDate(2026, 4, 15), QTime(0, 0))},
        {"--04-15", QDateTime(QDate(2026, 4, 15), QTime(0, 0))},
        {"19800415T103000", QDateTime(QDate(1980, 4, 15), QTime(10, 30))},
        {"1980-04-15T10:30:15Z", QDateTime(QDate(1980, 4, 15), QTime(10, 30, 15))},
        {"1980-02-30", QDateTime()},
        {"unknown", QDateTime()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        TIdVCard v = parse(card(QStringLiteral("FN:Jan\nBDAY:%1\nTEL:5").arg(QLatin1String(c.value))));
        // Qt treats two invalid QDateTime values as equal, so the unreadable forms can share this
        // comparison.
        EXPECT_EQ(v.BirthDay, c.expected);
        // an unreadable birthday drops only itself
        EXPECT_EQ(v.Telephones().Count(), 1);
    }
}

TEST(VCardReader, NumbersAndEmbeddedObjects)
{
    EXPECT_DOUBLE_EQ(VCardNumber(QStringLiteral("-122.08")), -122.08);
    // The whole part is -0, which as an integer loses its sign, so the minus has to be carried
    // separately for the fraction to come out negative.
    EXPECT_DOUBLE_EQ(VCardNumber(QStringLiteral("-0.5")), -0.5);
    EXPECT_DOUBLE_EQ(VCardNumber(QStringLiteral("2.1")), 2.1);
    EXPECT_DOUBLE_EQ(VCardNumber(QStringLiteral("x.y")), 0);
    TIdVCard c = parse(card(QStringLiteral("GEO:37.386013;-122.082932\nPHOTO;ENCODING=BASE64;TYPE=JPEG:AAAA\n"
                                           " BBBB\nLOGO;VALUE=URI:http://x/logo.png")));
    // Coordinates keep two decimals and are cut, not rounded: 37.386013 gives 37.38, where
    // rounding would give 37.39.
    EXPECT_DOUBLE_EQ(c.Geog.Latitude, 37.38);
    EXPECT_DOUBLE_EQ(c.Geog.Longitude, -122.08);
    EXPECT_TRUE(c.Photo().Base64Encoded);
    EXPECT_EQ(c.Photo().ObjectType, QStringLiteral("JPEG"));
    // A folded line of embedded data becomes an entry of its own; the pieces are not joined into
    // AAAABBBB.
    EXPECT_EQ(c.Photo().EmbeddedData, (QStringList{QStringLiteral("AAAA"), QStringLiteral("BBBB")}));
    EXPECT_EQ(c.Logo().ObjectURL, QStringLiteral("http://x/logo.png"));
}

// Property names in any case and with a group are known; a name outside
// ASCII folds by Unicode's rules (the Kelvin sign is a K), and a name one
// character longer than a known one is none.
TEST(VCardReader, PropertyNamesInTheirForms)
{
    TIdVCard c = parse(card(QStringLiteral("tel;type=cell:1\nitem1.TEL:2\n\u212AEY:AAAA\nx-irmc-luid:7\n"
                                           "X-IRMC-LUIDS:8\nCATEGORIESX:a\nN\u00D3TE:x")));
    ASSERT_EQ(c.Telephones().Count(), 2);
    EXPECT_EQ(c.Telephones().GetItem(0).Number, QStringLiteral("1"));
    EXPECT_EQ(c.Telephones().GetItem(1).Number, QStringLiteral("2"));
    EXPECT_EQ(c.Key().EmbeddedData, QStringList{QStringLiteral("AAAA")});
    EXPECT_EQ(c.LUID, QStringLiteral("7"));
    EXPECT_TRUE(c.Categories.isEmpty());
    EXPECT_TRUE(c.Comments.isEmpty());
}

// The semicolon is also the separator of ADR parts, so this street survives a round trip only if
// it is escaped on writing and unescaped on reading.
QString street() { return QStringLiteral("Chrząszczyżewoszyce 1; m. 2"); }

// The values are chosen to strain the writer: separators inside the prefix, nickname and
// organization, letters outside ASCII, a comment that ends in a backslash, and one of over 80
// characters that has to be broken. Tests compare against these values, some through literals, so
// a change here must be carried over to them.
TIdVCard sampleCard()
{
    TIdVCard c;
    c.FullName.SurName = QStringLiteral("Brzęczyszczykiewicz");
    c.FullName.FirstName = QStringLiteral("Grzegorz");
    c.FullName.Prefix = QStringLiteral("dr;hab.");
    c.FullName.FormattedName = QStringLiteral("Grzegorz Brzęczyszczykiewicz");
    c.FullName.NickNames << QStringLiteral("Grześ, mały");
    c.BusinessInfo().Organization = QStringLiteral("Łódzka Spółka; S.A.");
    TIdCardAddressItem &a = c.Addresses().Add();
    a.AddressAttributes = vcardSetOf<TIdCardAddressAttributes>({tatHome});
    a.StreetAddress = street();
    a.Locality = QStringLiteral("Łękołody");
    a.PostalCode = QStringLiteral("99-999");
    TIdCardPhoneNumber &t = c.Telephones().Add();
    t.PhoneAttributes = vcardSetOf<TIdPhoneAttributes>({tpaHome, tpaCellular});
    t.Number = QStringLiteral("+48 600 100 200");
    c.EMailAddresses().Add().Address = QStringLiteral("grzegorz@example.pl");
    c.BirthDay = QDateTime(QDate(1970, 1, 31), QTime(0, 0));
    c.Comments << QStringLiteral("Pierwsza linia z ; i : i \\")
               << QStringLiteral("Druga: zażółć gęślą jaźń") + QString(80, QLatin1Char('x'));
    return c;
}

TEST(VCardWriter, PlainAsciiCardHasTheFixedLayout)
{
    TIdVCard c;
    c.FullName.SurName = QStringLiteral("Nowak");
    c.FullName.FirstName = QStringLiteral("Jan");
    c.BusinessInfo().Organization = QStringLiteral("Firma");
    TIdCardAddressItem &skipped = c.Addresses().Add();
    // An address marked only as postal, neither home nor work, gets no ADR line; the expected list
    // has just the one for work.
    skipped.AddressAttributes = vcardSetOf<TIdCardAddressAttributes>({tatPostal});
    c.Addresses().Add().AddressAttributes = vcardSetOf<TIdCardAddressAttributes>({tatWork});
    // tpaPreferred is set but not written for a phone: the line is TEL;WORK;FAX. For the e-mail
    // below, the preference does come out as PREF.
    c.Telephones().Add() = {vcardSetOf<TIdPhoneAttributes>({tpaWork, tpaFax, tpaPreferred}),
                            QStringLiteral("1")};
    c.EMailAddresses().Add() = {ematInternet, true, QStringLiteral("a@b.pl")};
    // The value is folded after every 75 characters, the property name not counted: 160 splits
    // into 75, 75 and 10. The folds stay inside one list entry as CR LF and a blank, so an entry
    // of WriteLines can hold several physical lines.
    c.Comments << QString(160, QLatin1Char('n'));
    const QStringList lines = c.WriteLines();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("BEGIN:VCARD"), QStringLiteral("VERSION:2.1"),
                                  QStringLiteral("N:Nowak;Jan;;;"), QStringLiteral("ORG:Firma;"),
                                  QStringLiteral("ADR;WORK:;;;;;;"), QStringLiteral("TEL;WORK;FAX:1"),
                                  QStringLiteral("EMAIL;PREF;INTERNET:a@b.pl"),
                                  QStringLiteral("NOTE:") + QString(75, QLatin1Char('n')) +
                                      QLatin1String("\r\n ") + QString(75, QLatin1Char('n')) +
                                      QLatin1String("\r\n ") + QString(10, QLatin1Char('n')),
                                  QStringLiteral("END:VCARD")}));
}

TEST(VCardWriter, WhatWeWriteWeReadBack)
{
    const TIdVCard c = sampleCard();
    TIdVCard back;
    // Joining and splitting again turns entries with folds inside into physical lines, which is
    // the form LoadFromLines gets from parse(). Passing the list straight on would hand it entries
    // with line breaks in them.
    back.LoadFromLines(c.WriteLines().join(QLatin1String("\r\n")).split(QLatin1String("\r\n")));
    EXPECT_EQ(back.FullName.SurName, c.FullName.SurName);
    EXPECT_EQ(back.FullName.Prefix, c.FullName.Prefix);
    EXPECT_EQ(back.FullName.NickNames, c.FullName.NickNames);
    EXPECT_EQ(back.BusinessInfo().Organization, QStringLiteral("Łódzka Spółka; S.A."));
    EXPECT_EQ(back.Addresses().GetItem(0).StreetAddress, street());
    // Both entries must come back as two, so the break between comments is encoded within the one
    // value and split again on reading.
    EXPECT_EQ(back.Comments, c.Comments);
    EXPECT_EQ(back.BirthDay, c.BirthDay);
}

// Every physical line of the file stays ASCII and within 76 characters.
TEST(VCardWriter, FileIsAsciiWithShortLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.vcf"));
    SaveVCardToFile(sampleCard(), path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    for (const QByteArray &line : bytes.split('\n')) {
        // Splitting at LF leaves the CR on each line that ends in CR LF, hence 77 for 76
        // characters.
        EXPECT_LE(line.size(), 77) << line.constData();
        // Where char is signed, a byte above 127 is negative and would pass a plain comparison
        // with 128; the cast makes it count.
        for (char ch : line)
            EXPECT_TRUE(static_cast<unsigned char>(ch) < 128) << line.constData();
    }
}

TEST(VCardWriter, PythonVobjectReadsOurCards)
{
    // Only a missing interpreter skips the test. A script that ends with an error fails it, with
    // the script's error output in the message.
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.vcf"));
    SaveVCardToFile(sampleCard(), path);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {zv::test::sourceDir() + QStringLiteral("/services/formats/tests/data/vcard_summary.py"), path});
    // The process must have ended before its exit code and output are read; the limit is 60000 ms,
    // so a script that hangs fails the test instead of blocking the run.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    // Output that is no JSON gives an empty object, and Qt returns empty values for missing keys
    // and indexes, so a bad result fails the comparisons below instead of crashing.
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EXPECT_EQ(o.value(QStringLiteral("fn")).toString(), QStringLiteral("Grzegorz Brzęczyszczykiewicz"));
    const QJsonArray n = o.value(QStringLiteral("n")).toArray();
    EXPECT_EQ(n.at(0).toString(), QStringLiteral("Brzęczyszczykiewicz"));
    EXPECT_EQ(n.at(1).toString(), QStringLiteral("Grzegorz"));
    // Index 3 is the prefix, as in the N line itself: surname, first name, middle names, prefix.
    EXPECT_EQ(n.at(3).toString(), QStringLiteral("dr;hab."));
    const QJsonArray adr = o.value(QStringLiteral("adr")).toArray().at(0).toArray();
    // The script's address has an order of its own: street at 0, town at 1 and postal code at 3,
    // unlike the ADR line, where the street is the third part.
    EXPECT_EQ(adr.at(0).toString(), street());
    EXPECT_EQ(adr.at(1).toString(), QStringLiteral("Łękołody"));
    EXPECT_EQ(adr.at(3).toString(), QStringLiteral("99-999"));
    const QJsonArray tel = o.value(QStringLiteral("tel")).toArray().at(0).toArray();
    EXPECT_EQ(tel.at(0).toString(), QStringLiteral("+48 600 100 200"));
    // Arrays compare in order, so CELL has to come before HOME.
    EXPECT_EQ(tel.at(1).toArray(), (QJsonArray{QStringLiteral("CELL"), QStringLiteral("HOME")}));
    EXPECT_EQ(o.value(QStringLiteral("email")).toArray(),
              (QJsonArray{QStringLiteral("grzegorz@example.pl")}));
    // The two comments travel as one NOTE with CR LF between them, and another parser sees them as
    // that single text.
    EXPECT_EQ(o.value(QStringLiteral("note")).toString(), sampleCard().Comments.join(QLatin1String("\r\n")));
    EXPECT_EQ(o.value(QStringLiteral("nickname")).toString(), QStringLiteral("Grześ, mały"));
    EXPECT_EQ(o.value(QStringLiteral("org")).toArray().at(0).toString(),
              QStringLiteral("Łódzka Spółka; S.A."));
}

// Cards as other programs write them, one file per version.
TEST(VCardReader, CardsOfOtherPrograms)
{
    const QString dir = zv::test::sourceDir() + QStringLiteral("/services/formats/tests/data/");
    TIdVCard v21, v30, v40;
    LoadVCardFromFile(v21, dir + QStringLiteral("phone_v21.vcf"));
    LoadVCardFromFile(v30, dir + QStringLiteral("contacts_v30.vcf"));
    LoadVCardFromFile(v40, dir + QStringLiteral("contacts_v40.vcf"));
    // One set of expectations serves all three cards, so the sample files must describe the same
    // person; the trace names the version that failed. A failed ASSERT leaves the whole test, not
    // just this round.
    for (TIdVCard *c : {&v21, &v30, &v40}) {
        SCOPED_TRACE(c->VCardVersion());
        EXPECT_EQ(c->FullName.SurName, QStringLiteral("Wiśniewska"));
        EXPECT_EQ(c->FullName.FirstName, QStringLiteral("Zofia"));
        ASSERT_GE(c->Telephones().Count(), 2);
        // Membership is tested rather than the whole set, because a card may give further types
        // beside this one.
        EXPECT_TRUE(vcardHas(c->Telephones().GetItem(0).PhoneAttributes, tpaCellular));
        EXPECT_EQ(c->Telephones().GetItem(0).Number, QStringLiteral("+48601234567"));
        EXPECT_TRUE(vcardHas(c->Telephones().GetItem(1).PhoneAttributes, tpaWork));
        ASSERT_EQ(c->Addresses().Count(), 1);
        EXPECT_TRUE(vcardHas(c->Addresses().GetItem(0).AddressAttributes, tatHome));
        EXPECT_EQ(c->Addresses().GetItem(0).Locality, QStringLiteral("Gdańsk"));
        EXPECT_EQ(c->EMailAddresses().GetItem(0).Address, QStringLiteral("zofia@example.pl"));
        EXPECT_EQ(c->BirthDay.date(), QDate(1985, 3, 9));
        // Joining with | shows where one entry ends and the next begins: "Ma kota;" and "i psa",
        // with the semicolon kept as text.
        EXPECT_EQ(c->Comments.join(QLatin1Char('|')), QStringLiteral("Ma kota;|i psa"));
    }
    EXPECT_DOUBLE_EQ(v21.VCardVersion(), 2.1);
    EXPECT_DOUBLE_EQ(v40.VCardVersion(), 4.0);
}

TEST(VCardReader, SavedFuzzCasesReadWithoutACrash)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("services/formats/tests/data/fuzz/vcard"));
    // Without this check an empty or misplaced case folder would let the test pass with nothing
    // read.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name.toStdString());
        TIdVCard c;
        // Bytes that are not UTF-8 become replacement characters here, so the reader is given a
        // valid QString whatever the case holds. Nothing is compared: the test passes when
        // reading, and then writing the resulting card, both return.
        c.LoadFromLines(QString::fromUtf8(data).split(QLatin1Char('\n')));
        (void)c.WriteLines();
    }
}

} // namespace
