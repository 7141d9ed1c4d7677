#include "foundation/charset.h"
#include "foundation/zv_types.h"
#include "services/formats/csv_file.h"
#include "services/formats/ldif.h"
#include "services/formats/text_file_reader.h"
#include "services/formats/vcard.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The reader's piece; the cases put their hard spots on its bounds.
constexpr qsizetype kPiece = 1 << 20;

QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("file.txt"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// The lines of the whole file read at once.
QStringList wholeFileLines(const QByteArray &bytes)
{
    QString text = zv::decodeTextFileBytes(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    return text.split(u'\n');
}

struct PieceCase
{
    const char *name;
    QByteArray bytes;
};

class TextFileReaderPieces : public ::testing::TestWithParam<PieceCase>
{
};

TEST_P(TextFileReaderPieces, LinesAreTheLinesOfTheWholeFile)
{
    QTemporaryDir dir;
    const QByteArray &bytes = GetParam().bytes;
    TTextFileReader reader(writeFile(dir, bytes));
    QStringList lines;
    QStringView line;
    while (reader.NextLine(line))
        lines << line.toString();
    const QStringList expected = wholeFileLines(bytes);
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_TRUE(lines == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, TextFileReaderPieces,
    ::testing::Values(PieceCase{"CrLfAcrossTheBound", QByteArray(kPiece - 1, 'x') + "\r\nsecond\r\n"},
                      PieceCase{"LongerThanTwoPieces", "first\n" + QByteArray(kPiece * 5 / 2, 'y') + "\nend"},
                      PieceCase{"Utf8SequenceAcrossTheBound", QByteArray(kPiece - 1, 'a') + "żółw\nźdźbło\n"},
                      PieceCase{"Windows1250ByteOnlyAfterTheFirstPiece", "\xEF\xBB\xBF"
                                                                         "za\xBF\xF3\xB3\xE6\n" +
                                                                             QByteArray(kPiece, 'b') +
                                                                             "\n\xB3\xF3"
                                                                             "d\x9F"},
                      PieceCase{"LoneCrLines", "a\rb\r\rc"}, PieceCase{"Empty", QByteArray()},
                      PieceCase{"ControlCharactersAndEndsAtEveryPlace",
                                [] {
                                    // characters just below and above CR, line ends at every place of a word
                                    QByteArray out;
                                    for (int n = 0; n < 60; ++n)
                                        out += QByteArray(n % 9, 'x') + (n % 2 ? "\t\x0c" : "\x0e") +
                                               QByteArray(n % 5, 'y') +
                                               (n % 3 == 0   ? "\r\n"
                                                : n % 3 == 1 ? "\n"
                                                             : "\r");
                                    return out;
                                }()}),
    [](const auto &c) { return std::string(c.param.name); });

// The charset test agrees with QStringDecoder on the whole file, for a
// sequence at the start and one cut by the bound of the first piece.
TEST(TextFileReader, Utf8TestAgreesWithTheDecoder)
{
    const QByteArray sequences[] = {"\xC5\x82",
                                    "\xE2\x82\xAC",
                                    "\xF0\x9F\x98\x80",
                                    "\xF4\x8F\xBF\xBF",
                                    "\xED\x9F\xBF",
                                    "\xEF\xBF\xBE",
                                    "\xC0\xAF",
                                    "\xC1\xBF",
                                    "\xE0\x9F\xBF",
                                    "\xED\xA0\x80",
                                    "\xF0\x8F\xBF\xBF",
                                    "\xF4\x90\x80\x80",
                                    "\xF5\x80\x80\x80",
                                    "\xFF",
                                    "\x80",
                                    "\xC5\x82\x82",
                                    "\xE2\x82x",
                                    "\xF0\x9F\x98x",
                                    "\xE2\x82",
                                    "\xF0\x9F",
                                    "\xE0\x80",
                                    "\xE2x"};
    QTemporaryDir dir;
    for (const QByteArray &sequence : sequences) {
        for (const QByteArray &before : {QByteArray("a"), QByteArray(kPiece - 1, 'a')}) {
            for (const QByteArray &after : {QByteArray(), QByteArray("\nend")}) {
                const QByteArray bytes = before + sequence + after;
                QStringDecoder decoder(QStringConverter::Utf8);
                const QString text = decoder(bytes);
                const TTextFileReader reader(writeFile(dir, bytes));
                EXPECT_EQ(reader.IsUtf8(), !decoder.hasError())
                    << sequence.toHex(' ').constData() << " after " << before.size() << " bytes, "
                    << after.size() << " after it";
            }
        }
    }
}

TEST(TextFileReader, LdifLinesEndOnlyWithLf)
{
    QTemporaryDir dir;
    TTextFileReader reader(writeFile(dir, QByteArray(kPiece, 'x') + "\ra\r\nb\rc\n"));
    reader.SetCrEndsLines(false);
    QStringList lines;
    QStringView line;
    while (reader.NextLine(line))
        lines << line.toString();
    EXPECT_EQ(lines, (QStringList{QString(kPiece, u'x') + QStringLiteral("\ra"), QStringLiteral("b\rc"),
                                  QString()}));
    EXPECT_THROW(TTextFileReader(dir.filePath(QStringLiteral("missing"))), EZarvoError);
}

TEST(CsvFileReader, QuotedValueAcrossPiecesAndTheCharsetOfTheWholeFile)
{
    QTemporaryDir dir;
    const QByteArray big(kPiece, 'q');
    const QString path = writeFile(dir, "nazwa,opis\r\nk,\"" + big + "\r\n\"\"cytat\"\", dalej\"\r\n" +
                                            QByteArray(kPiece - 3, 'r') +
                                            ",\r\n\r\n\xB3\xF3"
                                            "d\x9F,ko\xB3o\r\n");
    TZvCsvData csv;
    ASSERT_TRUE(csv.LoadFromFile(path));
    EXPECT_EQ(csv.Columns, (QStringList{QStringLiteral("nazwa"), QStringLiteral("opis")}));
    ASSERT_EQ(csv.RecordCount(), 3);
    EXPECT_EQ(csv.Rows.at(0), (QStringList{QStringLiteral("k"), QString::fromLatin1(big) +
                                                                    QStringLiteral("\r\n\"cytat\", dalej")}));
    EXPECT_EQ(csv.Rows.at(1), (QStringList{QString(kPiece - 3, u'r'), QString()}));
    EXPECT_EQ(csv.Value(2, QStringLiteral("opis")), QStringLiteral("koło"));
    EXPECT_EQ(csv.Rows.value(2, 0), QStringLiteral("łódź"));
    EXPECT_FALSE(csv.LoadFromFile(dir.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(csv.RecordCount(), 3); // nothing read, nothing lost
}

TEST(VCardFileReader, CardsOneAtATimeAsBlocksEndedByEndLines)
{
    QTemporaryDir dir;
    const QByteArray note = "NOTE:" + QByteArray(kPiece, 'n') + "\r\n";
    const QString path = writeFile(dir, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nowak;Jan;;;\r\n" + note +
                                            "END:VCARD\r\n"
                                            "śmieci\r\n"
                                            "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:"
                                            "=C5=81ucja;Anna\r\nTEL;CELL:600\r\nEND:VCARD\r\n"
                                            "end:vcard\r\n"
                                            "BEGIN:VCARD\r\nN:Bez;Końca\r\n");
    TVCardFileReader reader(path);
    TIdVCard card;
    ASSERT_TRUE(reader.Next(card));
    EXPECT_EQ(card.FullName.SurName, QStringLiteral("Nowak"));
    EXPECT_EQ(card.Comments.value(0).size(), kPiece);
    ASSERT_TRUE(reader.Next(card));
    EXPECT_EQ(card.FullName.SurName, QStringLiteral("Łucja"));
    EXPECT_EQ(card.Comments.size(), 0); // cleared between cards
    ASSERT_EQ(card.Telephones().Count(), 1);
    ASSERT_TRUE(reader.Next(card)); // a block without a card gives an empty one
    EXPECT_TRUE(card.FullName.SurName.isEmpty());
    EXPECT_FALSE(reader.Next(card)); // no end, no card
}

// One zone serves the whole read: the dates of every card are local
// date-times, also around the changes of the clock.
TEST(VCardFileReader, DatesOfEveryCardAreLocal)
{
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, "BEGIN:VCARD\r\nBDAY:1980-06-24\r\nREV:20261025T023000\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nBDAY:19960101\r\nREV:20260329T023000\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nREV:2040-10-28T02:30:00Z\r\nEND:VCARD\r\n");
    TVCardFileReader reader(path);
    TIdVCard card;
    ASSERT_TRUE(reader.Next(card));
    EXPECT_EQ(card.BirthDay, QDateTime(QDate(1980, 6, 24), QTime(0, 0)));
    // the hour that came twice: its later, winter instant
    EXPECT_EQ(card.Revision, QDateTime(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC));
    ASSERT_TRUE(reader.Next(card));
    EXPECT_EQ(card.BirthDay, QDateTime(QDate(1996, 1, 1), QTime(0, 0)));
    EXPECT_FALSE(card.Revision.isValid()); // the hour the clocks skipped
    ASSERT_TRUE(reader.Next(card));
    EXPECT_EQ(card.Revision, QDateTime(QDate(2040, 10, 28), QTime(1, 30), Qt::UTC));
}

TEST(LdifFileReader, EntriesOneAtATimeAndTheKindOfTheWholeFile)
{
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, "version: 1\r\n\r\ndn: cn=A\r\ncn: A\r\nhomeLocation: Kra\r\n k\xC3\xB3w\r\n"
                       "# komentarz\r\n  dalej komentarza\r\n\r\n"
                       "dn: cn=B\r\ncn:: " +
                           QByteArray("Łucja").toBase64() + "\r\nxbatFavourite: 1\r\n");
    TLdifFileReader reader(path);
    TZvLDifItem item;
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Value(QStringLiteral("homeLocation")), QStringLiteral("Kraków"));
    EXPECT_EQ(reader.Typ(), ldifUnknown);
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Value(QStringLiteral("cn")), QStringLiteral("Łucja"));
    EXPECT_TRUE(item.Value(QStringLiteral("homeLocation")).isEmpty());
    EXPECT_FALSE(reader.Next(item));
    EXPECT_EQ(reader.Typ(), ldifTheBat);
    reader.Rewind();
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Value(QStringLiteral("dn")), QStringLiteral("cn=A"));
}

// Lines longer than a piece come in pieces: a piece that begins with a
// blank or "#" is no folded or comment line, a long comment stays one, and a
// long value unfolds as the whole-text parser unfolds it.
TEST(LdifFileReader, LongLinesAsTheTextParserReadsThem)
{
    // pieces end where the file's reads end, at multiples of a piece
    QByteArray text = "dn: cn=A\r\ndescription: ";
    text += QByteArray(2 * kPiece - text.size(), 'd') + " ";
    text += QByteArray(3 * kPiece - text.size(), 'e') + "#\r\n  dalej\r\n";
    text += "# " + QByteArray(kPiece, 'k') + "\r\n cn: nie\r\ncn: A\r\nmail: " + QByteArray(2 * kPiece, 'm') +
            "\n\ndn: cn=B\ncn: B\n";
    QTemporaryDir dir;
    TLdifFileReader reader(writeFile(dir, text));
    TZvLDIF whole;
    whole.LoadFromText(QString::fromLatin1(text));
    ASSERT_EQ(whole.Coll().Count(), 2);
    TZvLDifItem item;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(reader.Next(item));
        for (int k = 0; k < TZvLDifItem::kPropertyCount; ++k)
            EXPECT_TRUE(item.Value(k) == whole.Coll().GetItem(i).Value(k)) << i << " " << k;
    }
    EXPECT_FALSE(reader.Next(item));
    EXPECT_EQ(whole.Coll().GetItem(0).Value(QStringLiteral("cn")), QStringLiteral("A"));
    EXPECT_EQ(whole.Coll().GetItem(0).Value(QStringLiteral("description")).size(), 3 * kPiece - 16);
}

// A line past the limit is never held whole: its head is a line of its own,
// marked as cut, and the lines around it are whole. A character is not cut.
TEST(TextFileReader, LineOverTheLimitGivesOnlyItsHead)
{
    QTemporaryDir dir;
    const QByteArray head = QByteArray(TTextFileReader::kCutLineHead - 1, 'h') + "ż";
    const QByteArray bytes =
        "a\r\n" + head + QByteArray(3 * kPiece, 'x') + "\r" + "\nb\r\n" + head + QByteArray(2 * kPiece, 'y');
    TTextFileReader reader(writeFile(dir, bytes));
    reader.SetLineLimit(kPiece);
    QStringList lines;
    QList<bool> cut;
    QStringView line;
    while (reader.NextLine(line)) {
        lines << line.toString();
        cut << reader.LineCut();
    }
    const QString kept = QString(TTextFileReader::kCutLineHead - 1, u'h');
    EXPECT_EQ(lines, (QStringList{QStringLiteral("a"), kept, QStringLiteral("b"), kept}));
    EXPECT_EQ(cut, (QList<bool>{false, true, false, true}));
    EXPECT_EQ(reader.Position(), bytes.size());
}

// Asked to, the reader hands out a line longer than a piece in pieces that
// together are the line: none held whole, a line end never split.
TEST(TextFileReader, LongLinesInPiecesMakeTheWholeLines)
{
    const QByteArray cases[] = {"first\n" + QByteArray(kPiece * 5 / 2, 'y') + "\r\nż\nend",
                                // a CR as the last byte of a read, its LF in the next one
                                "first\n" + QByteArray(2 * kPiece - 7, 'y') + "\r\nnext\r\n",
                                QByteArray(kPiece - 1, 'a') + "żółw" + QByteArray(kPiece, 'b') + "\n",
                                QByteArray(3 * kPiece, 'z')};
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.size());
        QTemporaryDir dir;
        TTextFileReader reader(writeFile(dir, bytes));
        reader.SetLineLimit(kPiece);
        reader.SetLongLinesInPieces(true);
        QStringList lines;
        bool goesOn = false;
        QStringView line;
        while (reader.NextLine(line)) {
            EXPECT_LE(line.size(), 2 * kPiece);
            EXPECT_FALSE(reader.LineCut());
            if (goesOn)
                lines.last() += line;
            else
                lines << line.toString();
            goesOn = reader.LineGoesOn();
        }
        const QStringList expected = wholeFileLines(bytes);
        ASSERT_EQ(lines.size(), expected.size());
        EXPECT_TRUE(lines == expected);
        EXPECT_EQ(reader.Position(), bytes.size());
    }
}

// The reader gives each card what the parser of the whole block gives:
// folded values unfolded as they are read, also one longer than a piece
// with escapes, an embedded object's lines, a quoted-printable value over
// lines, a line without a name.
TEST(VCardFileReader, CardsAsTheBlockParserReadsThem)
{
    QByteArray longNote = "NOTE:" + QByteArray(kPiece, 'n') + "\\nDruga\\, linia\r\n";
    for (int i = 0; i < 3; ++i)
        longNote += " " + QByteArray(kPiece / 2, char('a' + i)) + "\r\n";
    const QByteArray cards[] = {
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nowak;Jan;;;\r\n" + longNote + "TEL;TYPE=CELL:600\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jan\r\n  Nowak\r\nitem1.NOTE:Pierwsza\\n\r\n druga\r\n"
        "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n BBBB\r\n CCCC\r\nX-INNE:x\r\n y\r\n"
        "CATEGORIES:praca,\r\n dom\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:Spotkanie w =C5=81odzi,=0D=0A=\r\nw "
        "pi=C4=85tek.\r\nORG:Firma\r\nbez nazwy\r\n dalej\r\nTITLE:Kierownik\r\n zmiany\r\nEND:VCARD\r\n",
        // quoted-printable lines joined by each rule, and where they are not
        "BEGIN:VCARD\r\nVERSION:2.1\r\nPHOTO;ENCODING=QUOTED-PRINTABLE:AB=\r\nCD\r\n"
        "NOTE;CHARSET=UTF-8;QUOTED-PRINTABLE:Pierwsza=0D=0A=\r\n  druga =\r\nbez dwukropka\r\n"
        " trzecia: z dwukropkiem=\r\nczwarta\r\nFN;X=QUOTED-PRINTABLE:Jan=\r\nNowak\r\nEND:VCARD\r\n",
        // a huge one, held on its own and decoded where it stands
        "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" +
            QByteArray("Zapis =C5=BC=C3=B3=C5=82ty=0D=0A=\r\n").repeated(kPiece / 20) +
            "koniec\r\nTITLE:Kierownik\r\nEND:VCARD\r\n"};
    for (const QByteArray &bytes : cards) {
        SCOPED_TRACE(bytes.left(80).toStdString());
        QTemporaryDir dir;
        const QString path = writeFile(dir, bytes);
        TVCardFileReader reader(path);
        TIdVCard read;
        ASSERT_TRUE(reader.Next(read));
        TIdVCard whole;
        LoadVCardFromFile(whole, path);
        EXPECT_TRUE(read.Comments == whole.Comments);
        EXPECT_EQ(read.FullName.FormattedName, whole.FullName.FormattedName);
        EXPECT_EQ(read.FullName.SurName, whole.FullName.SurName);
        EXPECT_EQ(read.Photo().EmbeddedData, whole.Photo().EmbeddedData);
        EXPECT_EQ(read.Categories, whole.Categories);
        EXPECT_EQ(read.BusinessInfo().Organization, whole.BusinessInfo().Organization);
        EXPECT_EQ(read.BusinessInfo().Title, whole.BusinessInfo().Title);
        EXPECT_EQ(read.Telephones().Count(), whole.Telephones().Count());
        EXPECT_FALSE(reader.Next(read));
    }
}

// A note of many lines past a megabyte: the lines from the second megabyte
// on are one, ended by LF, so joined by LF they give the note, also when a
// CR LF stands across the split. A folded photo past a megabyte: its lines
// there are one, so put together they give its data, and a folded URL of
// an object is unfolded.
TEST(VCardFileReader, HugeNoteAndPhotoGiveTheirWholeText)
{
    QByteArray manyLines, expected;
    for (int n = 0; n < 150000; ++n) {
        manyLines += "Linia " + QByteArray::number(n) + "\\n";
        expected += "Linia " + QByteArray::number(n) + "\n";
    }
    const QByteArray notes[][2] = {
        {manyLines + "koniec", expected + "koniec"},
        {QByteArray(kPiece - 1, 'a') + "\\nb\\n\\nc", QByteArray(kPiece - 1, 'a') + "\nb\n\nc"}};
    for (const auto &[note, text] : notes) {
        QTemporaryDir dir;
        const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nowak;Jan;;;\r\nNOTE:" + note +
                                "\r\nLOGO;VALUE=URI:http://example.pl/\r\n logo.png\r\nEND:VCARD\r\n";
        TVCardFileReader reader(writeFile(dir, card));
        TIdVCard read;
        ASSERT_TRUE(reader.Next(read));
        EXPECT_TRUE(read.Comments.join(QLatin1Char('\n')) == QString::fromLatin1(text));
        EXPECT_GT(read.Comments.size(), 1);
        EXPECT_EQ(read.Logo().ObjectURL, QStringLiteral("http://example.pl/logo.png"));
    }
    QByteArray photo = "BEGIN:VCARD\r\nVERSION:3.0\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n";
    for (int n = 0; n < 20000; ++n)
        photo += " " + QByteArray(72, char('A' + n % 26)) + " \r\n";
    QTemporaryDir dir;
    const QString path = writeFile(dir, photo + "END:VCARD\r\n");
    TVCardFileReader reader(path);
    TIdVCard read;
    ASSERT_TRUE(reader.Next(read));
    TIdVCard whole;
    LoadVCardFromFile(whole, path);
    EXPECT_EQ(whole.Photo().EmbeddedData.size(), 20001);
    EXPECT_LT(read.Photo().EmbeddedData.size(), whole.Photo().EmbeddedData.size());
    EXPECT_TRUE(read.Photo().EmbeddedData.join(QString()) == whole.Photo().EmbeddedData.join(QString()));
    EXPECT_EQ(read.Photo().EmbeddedData.value(1), whole.Photo().EmbeddedData.value(1));
}

// A property line `head` with `bytes` of `c` folded into lines of 70.
QByteArray foldedOver(const QByteArray &head, char c, qsizetype bytes, const QByteArray &lineEnd)
{
    QByteArray out = head + QByteArray(70, c) + lineEnd;
    for (qsizetype n = 0; n < bytes / 70; ++n)
        out += " " + QByteArray(70, c) + lineEnd;
    return out;
}

// A field above the import's limit: its card keeps the rest, the next cards
// are read, and the field is reported. One long line and one folded field.
TEST(VCardFileReader, FieldOverTheLimitIsLeftOutAndReported)
{
    QTemporaryDir dir;
    const qsizetype over = kMaxImportFieldBytes + kPiece;
    const QByteArray folded = foldedOver("PHOTO;ENCODING=b;TYPE=JPEG:", 'P', over, "\r\n");
    const QString path =
        writeFile(dir, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nowak;Jan;;;\r\nNOTE:" + QByteArray(over, 'n') +
                           "\r\nTEL;TYPE=CELL:600\r\nEND:VCARD\r\n"
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lis;Ewa;;;\r\n" +
                           folded + "EMAIL:ewa@example.pl\r\nEND:VCARD\r\n");
    TVCardFileReader reader(path);
    TIdVCard card;
    ASSERT_TRUE(reader.Next(card));
    EXPECT_EQ(card.FullName.SurName, QStringLiteral("Nowak"));
    EXPECT_TRUE(card.Comments.isEmpty());
    EXPECT_EQ(card.Telephones().Count(), 1);
    ASSERT_TRUE(reader.Next(card));
    EXPECT_EQ(card.FullName.SurName, QStringLiteral("Lis"));
    EXPECT_TRUE(card.Photo().EmbeddedData.isEmpty());
    EXPECT_EQ(card.EMailAddresses().Count(), 1);
    EXPECT_FALSE(reader.Next(card));
    EXPECT_EQ(reader.Refused(),
              (QStringList{QStringLiteral("karta 1: pominięto pole NOTE, dłuższe niż 16 MB."),
                           QStringLiteral("karta 2: pominięto pole PHOTO, dłuższe niż 16 MB.")}));
}

// Parameters that run past the limit before their ":" make the long property
// the refused one: its first piece is not a line of the name before it.
TEST(VCardFileReader, PropertyWithParametersOverTheLimitIsTheOneRefused)
{
    QTemporaryDir dir;
    QByteArray params;
    params.reserve(2'000'000 * 10);
    for (int i = 0; i < 2'000'000; ++i)
        params += ";TYPE=CELL";
    const QString path = writeFile(dir, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nowak;Jan;;;\r\nTEL" + params +
                                            ":600\r\nEMAIL:jan@example.pl\r\nEND:VCARD\r\n");
    TVCardFileReader reader(path);
    TIdVCard card;
    ASSERT_TRUE(reader.Next(card));
    EXPECT_EQ(card.FullName.SurName, QStringLiteral("Nowak"));
    EXPECT_EQ(card.FullName.FirstName, QStringLiteral("Jan"));
    EXPECT_EQ(card.Telephones().Count(), 0);
    EXPECT_EQ(card.EMailAddresses().Count(), 1);
    EXPECT_FALSE(reader.Next(card));
    EXPECT_EQ(reader.Refused(),
              QStringList{QStringLiteral("karta 1: pominięto pole TEL, dłuższe niż 16 MB.")});
}

// A line over the limit after an e-mail, whose first pieces hold no ":":
// a property's long name (with or without its value), also after a
// quoted-printable value, or text. That line is refused and named, never
// the e-mail before it.
struct LongLineCase
{
    const char *name;
    QByteArray email, longLine;
};

void PrintTo(const LongLineCase &c, std::ostream *os) { *os << c.name; }

class VCardLongLineAfterEMail : public ::testing::TestWithParam<LongLineCase>
{
};

TEST_P(VCardLongLineAfterEMail, IsTheOneRefused)
{
    const LongLineCase &c = GetParam();
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Nowak;Jan;;;\r\n" + c.email + "\r\n" + c.longLine +
                           "\r\nTEL;CELL:600\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Lis;Ewa;;;\r\nEND:VCARD\r\n");
    TVCardFileReader reader(path);
    TIdVCard card;
    ASSERT_TRUE(reader.Next(card));
    EXPECT_EQ(card.FullName.SurName, QStringLiteral("Nowak"));
    ASSERT_EQ(card.EMailAddresses().Count(), 1);
    EXPECT_EQ(card.EMailAddresses().GetItem(0).Address, QStringLiteral("jan@example.pl"));
    EXPECT_EQ(card.Telephones().Count(), 1);
    ASSERT_TRUE(reader.Next(card));
    EXPECT_EQ(card.FullName.SurName, QStringLiteral("Lis"));
    EXPECT_FALSE(reader.Next(card));
    const QString named = QString::fromLatin1(c.longLine.left(40)).trimmed();
    EXPECT_EQ(reader.Refused(),
              QStringList{QStringLiteral("karta 1: pominięto pole %1, dłuższe niż 16 MB.").arg(named)});
}

QByteArray overTheLimit(const QByteArray &unit)
{
    return unit.repeated((kMaxImportFieldBytes + kPiece) / unit.size());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, VCardLongLineAfterEMail,
    ::testing::Values(
        LongLineCase{"Name", "EMAIL:jan@example.pl", "X-" + overTheLimit("NAZWA") + ":wartość"},
        LongLineCase{"NameAlone", "EMAIL;INTERNET:jan@example.pl", "X-" + overTheLimit("NAZWA")},
        LongLineCase{"NameAfterQuotedPrintable", "EMAIL;ENCODING=QUOTED-PRINTABLE:jan=40example.pl",
                     "X-" + overTheLimit("NAZWA") + ":wartość"},
        LongLineCase{"Text", "EMAIL:jan@example.pl", overTheLimit("ala ma kota ")}),
    [](const ::testing::TestParamInfo<LongLineCase> &param) { return std::string(param.param.name); });

TEST(LdifFileReader, ValueOverTheLimitIsLeftOutAndReported)
{
    QTemporaryDir dir;
    const qsizetype over = kMaxImportFieldBytes + kPiece;
    const QByteArray folded = foldedOver("description: ", 'd', over, "\n");
    const QString path = writeFile(dir, "dn: cn=A\ncn: A\ndescription:: " + QByteArray(over, 'Q') +
                                            "\nmail: a@example.pl\n\ndn: cn=B\n" + folded + "cn: B\n");
    TLdifFileReader reader(path);
    TZvLDifItem item;
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Value(QStringLiteral("cn")), QStringLiteral("A"));
    EXPECT_EQ(item.Value(QStringLiteral("mail")), QStringLiteral("a@example.pl"));
    EXPECT_TRUE(item.Value(QStringLiteral("description")).isEmpty());
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Value(QStringLiteral("cn")), QStringLiteral("B"));
    EXPECT_TRUE(item.Value(QStringLiteral("description")).isEmpty());
    EXPECT_FALSE(reader.Next(item));
    EXPECT_EQ(reader.Refused(),
              (QStringList{QStringLiteral("wpis 1: pominięto pole description, dłuższe niż 16 MB."),
                           QStringLiteral("wpis 2: pominięto pole description, dłuższe niż 16 MB.")}));
}

// A record too big for the limit, by one quoted value across lines or by a
// line of separators, is left out; the records around it are read.
TEST(CsvFileReader, RecordOverTheLimitIsLeftOutAndReported)
{
    QTemporaryDir dir;
    const qsizetype over = kMaxImportFieldBytes + kPiece;
    QByteArray quoted = "\"";
    for (qsizetype n = 0; n < over / 1000; ++n)
        quoted += QByteArray(998, 'q') + "\r\n";
    quoted += "\"";
    const QString path =
        writeFile(dir, "nazwa,opis\r\na,1\r\nb," + quoted + "\r\nc,3\r\n" + QByteArray(over, ',') +
                           "\r\nd,\"4\"\r\n" + QByteArray(over / 3, ',') + "\r\ne,5\r\n");
    TZvCsvData csv;
    ASSERT_TRUE(csv.LoadFromFile(path));
    ASSERT_EQ(csv.RecordCount(), 4);
    EXPECT_EQ(csv.Rows.at(0), (QStringList{QStringLiteral("a"), QStringLiteral("1")}));
    EXPECT_EQ(csv.Rows.at(1), (QStringList{QStringLiteral("c"), QStringLiteral("3")}));
    EXPECT_EQ(csv.Rows.at(2), (QStringList{QStringLiteral("d"), QStringLiteral("4")}));
    EXPECT_EQ(csv.Rows.at(3), (QStringList{QStringLiteral("e"), QStringLiteral("5")}));
    EXPECT_EQ(csv.Refused,
              (QStringList{QStringLiteral("wiersz 3: pominięto pole opis, dłuższe niż 16 MB."),
                           QStringLiteral("wiersz 5: pominięto pole dłuższe niż 16 MB."),
                           QStringLiteral("wiersz 7: pominięto pole nr 4194306, dłuższe niż 16 MB.")}));
}

} // namespace
