/*
 * Checks reading and writing of LDIF address files. Texts are loaded into a collection of entries,
 * whose values are looked up by attribute name or turned into address objects according to the
 * program the file seems to come from. Writing is checked through a Python script that reads our
 * file and then writes its own from the same entries for us to load. Broken input must end in an
 * EZarvoError with the entries read so far still usable, which the fuzz cases rely on.
 */
#include "foundation/zv_types.h"
#include "services/formats/ldif.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

const QString kPythonLdif = QStringLiteral("/usr/bin/python3");

QString ldifOracle()
{
    return zv::test::sourceDir() + QStringLiteral("/services/formats/tests/data/ldif_oracle.py");
}

TZvLDIF load(const QString &text)
{
    TZvLDIF l;
    l.LoadFromText(text);
    return l;
}

TEST(LdifReader, EntriesStartAtDnAndValuesKeepEverythingAfterTheSeparator)
{
    // What stands before the first dn is dropped. Repeated object classes are kept under numbered
    // names, so "c", the fifth, is objectclass5. Only the first colon separates, which leaves
    // "Note: more words" whole, and the blank after it is optional. A continuation line loses one
    // leading space; the second one stays and parts "is" from "folded". A double colon marks
    // Base64, and an option such as ;lang-pl is not part of the name.
    const TZvLDIF l =
        load(QStringLiteral("version: 1\ncn: before any entry\n\n"
                            "dn: cn=Jan Nowak,mail=jan@example.pl\n"
                            "objectclass: top\nobjectclass: person\nobjectclass: a\nobjectclass: b\n"
                            "objectclass: c\nobjectclass: d\nobjectclass: e\n"
                            "cn: Jan Nowak\ndescription: Note: more words\nmail:jan@example.pl\n"
                            "# a comment\n#  folded comment\n"
                            "comment: long comment that is\n  folded\n\n\n"
                            "dn: cn=Second\ncn:: WmR6aXPFgmF3IMW7w7PFgnc=\nsn;lang-pl: Żółw\n"));
    ASSERT_EQ(l.Coll().Count(), 2);
    const TZvLDifItem &first = l.Coll().GetItem(0);
    EXPECT_EQ(first.Value(QStringLiteral("objectclass1")), QStringLiteral("top"));
    EXPECT_EQ(first.Value(QStringLiteral("objectclass5")), QStringLiteral("c"));
    EXPECT_EQ(first.Value(QStringLiteral("description")), QStringLiteral("Note: more words"));
    EXPECT_EQ(first.Value(QStringLiteral("mail")), QStringLiteral("jan@example.pl"));
    EXPECT_EQ(first.Value(QStringLiteral("comment")), QStringLiteral("long comment that is folded"));
    const TZvLDifItem &second = l.Coll().GetItem(1);
    EXPECT_EQ(second.Value(QStringLiteral("cn")), QStringLiteral("Zdzisław Żółw"));
    EXPECT_EQ(second.Value(QStringLiteral("sn")), QStringLiteral("Żółw"));
    // No attribute name here points to a known program, so the kind stays unknown.
    EXPECT_EQ(l.Typ(), ldifUnknown);
}

TEST(LdifReader, FileKindDecidesTheFieldsOfTheRecord)
{
    const QString entry = QStringLiteral("dn: cn=X\ncn: X\no: Firma Sp. z o.o.\ntitle: Kierownik\n"
                                         "homepostalcode: 00-001\nhomelocation: Warszawa\n"
                                         "mozillahomepostalcode: 11-111\nmozillahomelocalityname: Łódź\n"
                                         "uid: nick-bat\nxmozillanickname: nick-moz\nhomephone: 22\n");
    // The same entry is read as three kinds. An unknown kind leaves these four fields empty
    // although the entry has values for them, while the firm and display name are filled for every
    // kind. The last case has the marks of both programs and must count as Mozilla.
    const struct
    {
        const char *kindLine;
        TLDIFFileType kind;
        const char *postCode, *city, *nickname, *homePhone;
    } cases[] = {
        {"", ldifUnknown, "", "", "", ""},
        {"xbatfavourite: 1\n", ldifTheBat, "00-001", "Warszawa", "nick-bat", "22"},
        {"xbatfavourite: 1\nmozillasecondemail: a@b\n", ldifMozilla, "11-111", "Łódź", "nick-moz", "22"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kindLine);
        // xmozillanickname names "mozilla" too: the kind line comes after it only where wanted
        QString text = entry;
        // These names contain "mozilla" and would decide the kind by themselves, so they are taken
        // out for the other two cases.
        if (c.kind != ldifMozilla)
            text.remove(QStringLiteral("xmozillanickname: nick-moz\n"))
                .remove(QStringLiteral("mozillahomepostalcode: 11-111\n"))
                .remove(QStringLiteral("mozillahomelocalityname: Łódź\n"));
        const TZvLDIF l = load(text + QLatin1String(c.kindLine));
        EXPECT_EQ(l.Typ(), c.kind);
        TZvAddressObject a;
        // A leftover value shows that ZvItem empties the object before filling it: the entry has
        // no comment, so the field must end up empty.
        a.Comment = QStringLiteral("cleared first");
        l.ZvItem(0, a);
        EXPECT_EQ(a.HomePostCode, QString::fromUtf8(c.postCode));
        EXPECT_EQ(a.HomeCity, QString::fromUtf8(c.city));
        EXPECT_EQ(a.Nickname, QString::fromUtf8(c.nickname));
        EXPECT_EQ(a.HomePhone, QString::fromUtf8(c.homePhone));
        EXPECT_EQ(a.FirmName, QStringLiteral("Firma Sp. z o.o."));
        EXPECT_EQ(a.DisplayName, QStringLiteral("X"));
        EXPECT_EQ(a.Comment, QString());
    }
}

TEST(LdifReader, ABrokenBase64ValueStopsTheFileAndKeepsTheEntriesBefore)
{
    TZvLDIF l;
    // The value "abc" has three characters, which is not a whole Base64 group. Entry B already
    // exists from its dn line when the error is raised, so two entries remain and C is never
    // reached.
    EXPECT_THROW(l.LoadFromText(QStringLiteral("dn: cn=A\ncn: A\n\ndn: cn=B\ncn:: abc\n\ndn: cn=C\n")),
                 EZarvoError);
    EXPECT_EQ(l.Coll().Count(), 2);
    // A file that cannot be opened raises an error too; it is not read as an empty one.
    EXPECT_THROW(l.LoadFromFile(QStringLiteral("/nonexistent/file.ldif")), EZarvoError);
}

// Names with blanks before the colon, options, letters outside ASCII that
// lower to ASCII ones (the Kelvin sign is a k) or a name of many letters are
// read by the same rules as plain ones; a broken Base64 value stops the file
// also where its attribute is not kept.
TEST(LdifReader, AttributeNamesInEveryForm)
{
    // The Kelvin sign lowers to k, so that name becomes mozillaworkurl and its value is found
    // under workurl. The 80-letter name and the final "sn" without a colon must pass without an
    // error or an extra entry.
    const TZvLDIF l = load(QStringLiteral("dn: cn=A\nCN : Jan\nmozillaWor\u212AUrl: http://example.pl\n"
                                          "GIVENNAME;lang-pl: Ewa\n") +
                           QString(80, QLatin1Char('o')) + QStringLiteral(": x\nsn\n"));
    ASSERT_EQ(l.Coll().Count(), 1);
    const TZvLDifItem &item = l.Coll().GetItem(0);
    EXPECT_EQ(item.Value(QStringLiteral("cn")), QStringLiteral("Jan"));
    EXPECT_EQ(item.Value(QStringLiteral("workurl")), QStringLiteral("http://example.pl"));
    EXPECT_EQ(item.Value(QStringLiteral("givenName")), QStringLiteral("Ewa"));
    // The attribute name alone is enough to settle the kind.
    EXPECT_EQ(l.Typ(), ldifMozilla);
    TZvLDIF broken;
    EXPECT_THROW(broken.LoadFromText(QStringLiteral("dn: cn=A\nx-other:: abc\n")), EZarvoError);
}

// Holds values that cannot all be written as plain text: letters outside ASCII in the dn and cn, a
// value starting with a colon, and a line break followed by a long run of letters. Being a
// function, it gives the tests a fresh copy to compare with.
TZvLDIF sample()
{
    TZvLDIF l;
    TZvLDifItem &a = l.Coll().Add();
    a.SetValue(QStringLiteral("dn"), QStringLiteral("cn=Łucja Żak,mail=lucja@example.pl"));
    // The numbers exist only in memory; the file gets two objectclass lines, which Python reports
    // as one list of two values.
    a.SetValue(QStringLiteral("objectclass1"), QStringLiteral("top"));
    a.SetValue(QStringLiteral("objectclass2"), QStringLiteral("person"));
    a.SetValue(QStringLiteral("cn"), QStringLiteral("Łucja Żak"));
    a.SetValue(QStringLiteral("mail"), QStringLiteral("lucja@example.pl"));
    a.SetValue(QStringLiteral("o"), QStringLiteral(":colon first"));
    a.SetValue(QStringLiteral("description"),
               QStringLiteral("Two lines\nsecond: with a colon ") + QString(100, QLatin1Char('z')));
    TZvLDifItem &b = l.Coll().Add();
    b.SetValue(QStringLiteral("dn"), QStringLiteral("cn=Plain"));
    b.SetValue(QStringLiteral("cn"), QStringLiteral("Plain"));
    return l;
}

TEST(LdifWriter, NothingToWriteWritesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.ldif"));
    // With no entries the call returns false and does not leave an empty file behind.
    EXPECT_FALSE(TZvLDIF().SaveToFile(path));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(LdifWriter, PythonLdifReadsWhatWeWriteAndWeReadWhatItWrites)
{
    if (!QFile::exists(kPythonLdif))
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.ldif"));
    ASSERT_TRUE(sample().SaveToFile(ours));
    QProcess p;
    p.start(kPythonLdif, {ldifOracle(), QStringLiteral("read"), ours});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QJsonArray entries = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    ASSERT_EQ(entries.size(), 2);
    // Python gives each entry as a pair: the dn, then an object that maps an attribute name to the
    // list of its values.
    EXPECT_EQ(entries.at(0).toArray().at(0).toString(), QStringLiteral("cn=Łucja Żak,mail=lucja@example.pl"));
    const QJsonObject attrs = entries.at(0).toArray().at(1).toObject();
    EXPECT_EQ(attrs.value(QStringLiteral("cn")).toArray().at(0).toString(), QStringLiteral("Łucja Żak"));
    EXPECT_EQ(attrs.value(QStringLiteral("o")).toArray().at(0).toString(), QStringLiteral(":colon first"));
    EXPECT_EQ(attrs.value(QStringLiteral("description")).toArray().at(0).toString(),
              sample().Coll().GetItem(0).Value(QStringLiteral("description")));
    EXPECT_EQ(attrs.value(QStringLiteral("objectclass")).toArray(),
              (QJsonArray{QStringLiteral("top"), QStringLiteral("person")}));

    // and back: a file Python writes (Base64, folding) reads as the same values
    const QString theirs = dir.filePath(QStringLiteral("theirs.ldif"));
    QProcess w;
    w.start(kPythonLdif, {ldifOracle(), QStringLiteral("write"), theirs});
    // Sends back what Python read from our file, so the return trip depends on the checks above
    // having passed.
    w.write(QJsonDocument(entries).toJson());
    w.closeWriteChannel();
    ASSERT_TRUE(w.waitForFinished(60000));
    ASSERT_EQ(w.exitCode(), 0) << w.readAllStandardError().constData();
    TZvLDIF back;
    ASSERT_TRUE(back.LoadFromFile(theirs));
    ASSERT_EQ(back.Coll().Count(), 2);
    // Lookups go by the plain attribute name, and a failure prints which one differed.
    for (const char *property : {"dn", "cn", "o", "description", "mail"})
        EXPECT_EQ(back.Coll().GetItem(0).Value(QLatin1String(property)),
                  sample().Coll().GetItem(0).Value(QLatin1String(property)))
            << property;
}

} // namespace

namespace {

TEST(LdifReader, SavedFuzzCasesReadWithoutACrash)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("services/formats/tests/data/fuzz/ldif"));
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name.toStdString());
        TZvLDIF l;
        // An EZarvoError is an accepted outcome for these inputs. An exception of another type is
        // not caught here and fails the test.
        try {
            l.LoadFromText(QString::fromUtf8(data));
        } catch (const EZarvoError &) {
        }
        // Runs after a failed load as well, so entries left half read also go through the
        // conversion and the writer. The results are not compared; the calls only have to return.
        TZvAddressObject a;
        for (int i = 0; i < l.Coll().Count(); ++i)
            l.ZvItem(i, a);
        (void)l.ToText();
    }
}

} // namespace
