/*
 * Checks that CSV text is parsed and written without losing a character, using three kinds of
 * evidence. Hand-written texts pin down the parsing rules, a Python script reads our file and
 * writes one for us to load, and saved fuzz inputs are parsed, written and parsed again. The
 * Python test starts from one shared table of awkward values, and the rows Python reports are fed
 * back to it for the return trip.
 */
#include "services/formats/csv_file.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

QString oracle()
{
    return zv::test::sourceDir() + QStringLiteral("/services/formats/tests/data/csv_oracle.py");
}

// Values that only survive correct quoting, and one longer than any column.
const QStringList kTricky{
    QStringLiteral("plain"),      QStringLiteral("a,b"),
    QStringLiteral("say \"hi\""), QStringLiteral("two\r\nlines"),
    QStringLiteral("lf\nonly"),   QString(),
    QStringLiteral(" padded "),   QStringLiteral("Zażółć gęślą jaźń; ") + QString(100, QLatin1Char('x'))};

// The constant "k" in the first column keeps the empty value on a line of its own ("k,"), since a
// line with nothing on it would not count as a record.
TZvCsvData trickyData()
{
    TZvCsvData d;
    d.Columns = {QStringLiteral("nazwa"), QStringLiteral("wartość")};
    for (const QString &v : kTricky)
        d.Rows << QStringList{QStringLiteral("k"), v};
    return d;
}

TEST(CsvFile, QuotedFieldsSpanLinesAndKeepEveryCharacter)
{
    TZvCsvData d;
    // The blank line gives no record, a doubled quote gives one quote, and the line break inside
    // quotes stays in the value. Record 2 ends at a bare LF right after a comma, so its third
    // field is empty; "last,," gives three fields at the end of the text.
    d.Parse(QStringLiteral("a,b,c\r\n1,\"x,y\",\"he said \"\"no\"\"\"\r\n\r\n2,\"multi\r\nline\",\nlast,,"));
    EXPECT_EQ(d.Columns, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    ASSERT_EQ(d.RecordCount(), 3);
    EXPECT_EQ(d.Rows.at(0),
              (QStringList{QStringLiteral("1"), QStringLiteral("x,y"), QStringLiteral("he said \"no\"")}));
    EXPECT_EQ(d.Rows.at(1), (QStringList{QStringLiteral("2"), QStringLiteral("multi\r\nline"), QString()}));
    EXPECT_EQ(d.Rows.at(2), (QStringList{QStringLiteral("last"), QString(), QString()}));
    // Column names are found without regard to case, and an unknown name gives an empty string.
    EXPECT_EQ(d.Value(0, QStringLiteral("B")), QStringLiteral("x,y"));
    EXPECT_EQ(d.Value(0, QStringLiteral("missing")), QString());

    TZvCsvData one;
    one.Parse(QStringLiteral("jedna\r\n\r\n\"\"\r\nx\r\n"));
    EXPECT_EQ(one.Rows,
              (QList<QStringList>{{QString()}, {QStringLiteral("x")}})); // an empty line is no record

    TZvCsvData semi;
    // Both settings must be in place before Parse, which reads by them.
    semi.Separator = QLatin1Char(';');
    semi.HasHeader = false;
    semi.Parse(QStringLiteral("a;\"b;c\""));
    EXPECT_TRUE(semi.Columns.isEmpty());
    EXPECT_EQ(semi.Rows.at(0), (QStringList{QStringLiteral("a"), QStringLiteral("b;c")}));
}

TEST(CsvFile, PythonCsvAgreesBothWays)
{
    if (!QFile::exists(kPython))
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.csv"));
    trickyData().SaveToFile(ours);
    QProcess r;
    r.start(kPython, {oracle(), QStringLiteral("read"), ours});
    ASSERT_TRUE(r.waitForFinished(60000));
    ASSERT_EQ(r.exitCode(), 0) << r.readAllStandardError().constData();
    const QJsonArray rows = QJsonDocument::fromJson(r.readAllStandardOutput()).array();
    // Python returns the header as row 0, so value i is found in row i + 1.
    ASSERT_EQ(rows.size(), kTricky.size() + 1);
    for (int i = 0; i < kTricky.size(); ++i)
        EXPECT_EQ(rows.at(i + 1).toArray().at(1).toString(), kTricky.at(i)) << i;

    const QString theirs = dir.filePath(QStringLiteral("theirs.csv"));
    QProcess w;
    w.start(kPython, {oracle(), QStringLiteral("write"), theirs});
    w.write(QJsonDocument(rows).toJson());
    // Closing the input lets a script that reads to its end finish.
    w.closeWriteChannel();
    ASSERT_TRUE(w.waitForFinished(60000));
    ASSERT_EQ(w.exitCode(), 0) << w.readAllStandardError().constData();
    TZvCsvData back;
    ASSERT_TRUE(back.LoadFromFile(theirs));
    EXPECT_EQ(back.Columns, trickyData().Columns);
    EXPECT_EQ(back.Rows, trickyData().Rows);
}

} // namespace

namespace {

// What we write reads back as the same rows.
TEST(CsvFile, SavedFuzzCasesRoundTrip)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("services/formats/tests/data/fuzz/csv"));
    // Without this check an empty case folder would pass with nothing tested.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name.toStdString());
        TZvCsvData csv;
        csv.Parse(QString::fromUtf8(data));
        TZvCsvData again;
        again.Parse(csv.ToText());
        EXPECT_EQ(again.Columns, csv.Columns);
        EXPECT_EQ(again.Rows, csv.Rows);
    }
}

} // namespace
