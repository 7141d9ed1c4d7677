/*
 * Measures the vCard, LDIF and CSV readers on generated files, without a database. For each format
 * runExchangeReadBench writes a file, reads it inside measure, deletes it and compares the records
 * read with those written; runHugeFieldBench follows with files dominated by one field. There
 * hugeFieldRatio takes a writer made by runOf or unitsOf and sets the memory growth against the
 * field instead of the file. Peak memory belongs to the whole process, so reads must run one after
 * another, each with its own baseline. Figures go to stdout as name=value, details and refused
 * fields to stderr.
 */
#include "bench/exchange_read_bench.h"

#include "bench/bench_memory.h"
#include "services/formats/csv_file.h"
#include "services/formats/ldif.h"
#include "services/formats/text_file_reader.h"
#include "services/formats/vcard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <malloc.h>
#include <time.h>

namespace {

// Writes pieces from `piece(n)` until the file has `bytes`; the count of pieces.
int writeFile(const QString &fileName, qint64 bytes, const QByteArray &head,
              const std::function<QByteArray(int)> &piece)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    f.write(head);
    QByteArray batch;
    int n = 0;
    // The position counts what was handed to the file and `batch` what still waits, so together
    // they are the size so far. The loop ends with the piece that reaches `bytes`; the file is
    // longer than asked by less than one piece.
    while (f.pos() + batch.size() < bytes) {
        batch += piece(n++);
        if (batch.size() > (1 << 20)) {
            f.write(batch);
            batch.clear();
        }
    }
    f.write(batch);
    // Pieces are numbered from 0, so the last one is n - 1. Callers compare this count with what
    // the reader finds; -1 from a failed open never equals such a count.
    return n;
}

QByteArray num(int n) { return QByteArray::number(n); }

// A 3.0 card as address books write them; every tenth a 2.1 card of a phone
// with a quoted-printable note and a small folded Base64 photo.
QByteArray card(int n)
{
    if (n % 10 == 9) {
        QByteArray photo = QByteArray(600, char('A' + n % 26)).toBase64();
        QByteArray folded;
        // 600 bytes make 800 characters of Base64: eleven lines of 72 and one of 8. The spaces at
        // the start of a line mark it as a continuation. The empty line that follows the last one
        // in the card closes the photo.
        for (qsizetype at = 0; at < photo.size(); at += 72)
            folded += "  " + photo.mid(at, 72) + "\r\n";
        return "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Nowak=C5=82" +
               num(n) + ";Zofia;;;\r\nTEL;CELL;PREF:+48 601 " + num(100000 + n) +
               "\r\nNOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Spotkanie w =C5=81odzi,=0D=0A=\r\nw "
               "pi=C4=85tek.\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n" +
               folded + "\r\nEND:VCARD\r\n";
    }
    // In ORG the escaped comma belongs to the company's name, while the semicolon separates the
    // department, one of 40. Both kinds of card carry a telephone, which runExchangeReadBench
    // relies on to count them.
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kowalski" + num(n) + ";Jan;;;\r\nFN:Jan Kowalski" + num(n) +
           "\r\nORG:Firma\\, spółka;Dział " + num(n % 40) + "\r\nTITLE:Kierownik\r\nTEL;TYPE=CELL:+48 600 " +
           num(100000 + n) + "\r\nTEL;TYPE=WORK,VOICE:12 345 67 89\r\nEMAIL;TYPE=INTERNET:jan" + num(n) +
           "@example.pl\r\nADR;TYPE=HOME:;;Długa " + num(n) +
           ";Kraków;;30-001;Polska\r\nNOTE:Pierwsza "
           "linia\\nDruga linia notatki\\, z przecinkiem\r\nBDAY:1980-06-24\r\nEND:VCARD\r\n";
}

// A Mozilla address-book entry, every fifth with a Base64 name and a folded
// description.
QByteArray ldifEntry(int n)
{
    QByteArray out =
        "dn: cn=Jan Kowalski " + num(n) + ",mail=jan" + num(n) +
        "@example.pl\r\nobjectclass: top\r\nobjectclass: person\r\nobjectclass: "
        "organizationalPerson\r\nobjectclass: inetOrgPerson\r\nobjectclass: mozillaAbPersonAlpha\r\n"
        "givenName: Jan\r\nsn: Kowalski" +
        num(n) + "\r\n";
    // Entries 4, 9, 14 and so on. The fold in the description falls inside a word, after its first
    // letter: a reader must drop the line break and exactly one space, or the word comes out
    // split.
    if (n % 5 == 4)
        out +=
            "cn:: " + ("Łukasz Żółć " + num(n)).toBase64() +
            "\r\ndescription: Dłuższy opis osoby, który nie mieści się w jednym wierszu i dlatego jest z\r\n "
            "awinięty na kolejny wiersz.\r\n";
    else
        out += "cn: Jan Kowalski " + num(n) + "\r\n";
    // The nickname is in every entry because the check after reading counts entries by it. The
    // empty line at the end separates the entry from the next.
    return out + "mail: jan" + num(n) + "@example.pl\r\nmozillaNickname: janek" + num(n) +
           "\r\ntelephoneNumber: 12 345 67 89\r\nmobile: +48 600 " + num(100000 + n) +
           "\r\nmozillaHomeStreet: Długa " + num(n) +
           "\r\nmozillaHomeLocalityName: Kraków\r\nmozillaHomePostalCode: 30-001\r\no: Firma\r\nou: Dział " +
           num(n % 40) + "\r\ntitle: Kierownik\r\nmodifytimestamp: 0Z\r\n\r\n";
}

// An address row; every seventh with quoted values (a comma, a quote, a
// line break).
QByteArray csvRow(int n)
{
    // Rows 6, 13, 20 and so on. The value spans two lines of the file and holds a comma, so seven
    // rows take eight lines, and a reader that splits at every line break or comma gets a wrong
    // count.
    const QByteArray note = n % 7 == 6 ? "\"Uwagi: \"\"pilne\"\", dwa\r\nwiersze\"" : "brak";
    return "Jan,Kowalski" + num(n) + ",Jan Kowalski " + num(n) + ",jan" + num(n) + "@example.pl,+48 600 " +
           num(100000 + n) + ",Długa " + num(n) + ",Kraków,30-001,Polska,Firma,Dział " + num(n % 40) + "," +
           note + "\r\n";
}

struct Figures
{
    // Millions of bytes per second of elapsed time.
    double mbPerS = 0;
    // Peak memory growth over the file's size: 1.0 means the read needed as much extra memory as
    // the file is long.
    double peakRatio = 0;
    double cpuMbPerS = 0; // by this thread's processor time, for a busy machine
};

// Time the calling thread spent on a processor, in nanoseconds. Waiting and the work of other
// threads are left out, so a read that handed work to another thread would look cheaper here than
// it is.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Figures measure(const QString &fileName, const std::function<void()> &read)
{
    const qint64 size = QFileInfo(fileName).size();
    malloc_trim(0); // memory freed by the steps before is not counted as this read's
    const bool reset = resetPeakMemory();
    // Memory in use now if the peak could be reset, else the old peak. In the second case a read
    // that stays below an earlier maximum shows a growth of 0.
    const double before = reset ? residentMemoryMiB() : peakMemoryMiB();
    QElapsedTimer t;
    const qint64 cpuStart = threadCpuNs();
    t.start();
    read();
    const qint64 ns = t.nsecsElapsed();
    // At least one nanosecond, so the division below has no zero divisor; the elapsed time and the
    // size get the same treatment.
    const qint64 cpuNs = std::max<qint64>(threadCpuNs() - cpuStart, 1);
    const double grown = std::max(0.0, peakMemoryMiB() - before) * 1024 * 1024;
    // The values must follow the order of the fields in Figures: elapsed speed, peak ratio,
    // processor speed. 80,000,000 bytes in 2 seconds give 40 MB/s, and a growth of 8,000,000 bytes
    // gives a ratio of 0.10.
    return {double(size) / 1e6 / (double(std::max<qint64>(ns, 1)) / 1e9),
            grown / double(std::max<qint64>(size, 1)), double(size) / 1e6 / (double(cpuNs) / 1e9)};
}

// A file whose one field is `field` bytes (the largest in it), written by
// `write`; the peak growth of `read` over that field's size.
double hugeFieldRatio(const QString &fileName, qint64 field, const std::function<void(QFile &)> &write,
                      const std::function<void()> &read)
{
    {
        // The inner block closes the file, and so flushes it, before measure asks for its size and
        // reads it.
        QFile f(fileName);
        if (!f.open(QIODevice::WriteOnly))
            return -1;
        write(f);
    }
    const Figures fig = measure(fileName, read);
    // Multiplying by the file's size gives back the growth in bytes, which is then divided by the
    // field alone. A growth of 300 MB on a file of 101 MB with a field of 100 MB gives 3.00.
    const double ratio = fig.peakRatio * double(QFileInfo(fileName).size()) / double(field);
    QFile::remove(fileName);
    return ratio;
}

// A writer of `head`, `bytes` of `c` (a piece at a time) and `tail`.
std::function<void(QFile &)> runOf(const QByteArray &head, qint64 bytes, char c, const QByteArray &tail)
{
    // Captures copies: the returned function runs after runOf has ended, when references to its
    // parameters could point to temporaries that are gone.
    return [=](QFile &f) {
        f.write(head);
        // One buffer of 1 MiB serves all writes, so making a field of 100 MB does not itself take
        // that much memory. The last write is shortened, and the run is exactly `bytes` long.
        const QByteArray piece(1 << 20, c);
        for (qint64 left = bytes; left > 0; left -= piece.size())
            f.write(piece.constData(), std::min<qint64>(left, piece.size()));
        f.write(tail);
    };
}

// A writer of `head`, about `bytes` of `unit` repeated and `tail`.
std::function<void(QFile &)> unitsOf(const QByteArray &head, qint64 bytes, const QByteArray &unit,
                                     const QByteArray &tail)
{
    return [=](QFile &f) {
        f.write(head);
        QByteArray batch;
        // Goes on until `bytes` is reached, so the result can be longer by less than one unit: 100
        // bytes of a 76-byte unit give two units, 152 bytes. A caller that must stay under a limit
        // has to allow for that.
        for (qint64 written = 0; written < bytes; written += unit.size()) {
            batch += unit;
            if (batch.size() > (1 << 20)) {
                f.write(batch);
                batch.clear();
            }
        }
        f.write(batch + tail);
    };
}

// One huge field per reader, about 100 MB times the scale: a vCard NOTE on
// one line, one folded into short lines and one of many short lines, a
// folded PHOTO, an LDIF value, a CSV row of separators. Prints
// "huge_field_peak_ratio=R", the highest peak growth over the largest field,
// and the fields left out.
bool runHugeFieldBench(const QString &folder, double scale)
{
    // At least 1 MiB, so that one field still dominates the file at small scales: 0.02 gives
    // 2,000,000 bytes, while 0.001 would give 100,000 and is raised to 1,048,576.
    const qint64 field = std::max<qint64>(qint64(100e6 * scale), 1 << 20);
    QStringList refused;
    double worst = 0;
    const QString vcf = folder + QStringLiteral("/huge.vcf");
    // The reader is made inside the measured call, so its buffers count towards the peak. Refused
    // fields are collected after the last card, since a low ratio may come from a field that was
    // left out and not from a thrifty read.
    const auto readCards = [&] {
        TVCardFileReader reader(vcf);
        TIdVCard c;
        while (reader.Next(c)) {
        }
        refused << reader.Refused();
    };
    const double note =
        hugeFieldRatio(vcf, field,
                       runOf("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nowak;Jan;;;\r\nNOTE:", field, 'n',
                             "\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Lis;Ewa;;;\r\nEND:VCARD\r\n"),
                       readCards);
    const QByteArray cardHead = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nowak;Jan;;;\r\n";
    const double folded = hugeFieldRatio(
        vcf, field,
        unitsOf(cardHead + "NOTE:x\r\n", field, " " + QByteArray(73, 'f') + "\r\n", "END:VCARD\r\n"),
        readCards);
    const double photo = hugeFieldRatio(vcf, field,
                                        unitsOf(cardHead + "PHOTO;ENCODING=b;TYPE=JPEG:x\r\n", field,
                                                " " + QByteArray(73, 'P') + "\r\n", "END:VCARD\r\n"),
                                        readCards);
    // The \n here is the two-character escape of a vCard, not a line break in the file. The note
    // has many lines once decoded, yet stands on one physical line.
    const double lines = hugeFieldRatio(
        vcf, field,
        unitsOf(cardHead + "NOTE:", field, "Oddzwonić w sprawie umowy najmu lokalu przy ulicy Długiej\\n",
                "\r\nEND:VCARD\r\n"),
        readCards);
    const QString ldif = folder + QStringLiteral("/huge.ldif");
    const double value = hugeFieldRatio(
        ldif, field, runOf("dn: cn=A\r\ncn: A\r\ndescription: ", field, 'd', "\r\n\r\ndn: cn=B\r\ncn: B\r\n"),
        [&] {
            TLdifFileReader reader(ldif);
            TZvLDifItem item;
            while (reader.Next(item)) {
            }
            refused << reader.Refused();
        });
    const QString csv = folder + QStringLiteral("/huge.csv");
    // Each comma starts another empty field: 2,000,000 of them after "1," make a row of 2,000,002
    // fields. This shows the cost per field, where the other cases show the cost per byte of text.
    const double row = hugeFieldRatio(csv, field, runOf("a,b\r\n1,", field, ',', "\r\n2,3\r\n"), [&] {
        TZvCsvData data;
        data.LoadFromFile(csv);
        refused << data.Refused;
    });
    worst = std::max({note, folded, photo, lines, value, row});
    std::printf("huge_field_peak_ratio=%.2f\n", worst);
    // Fields just under the limit are read whole: what they cost is what a
    // file that is let in costs.
    const qint64 near = kMaxImportFieldBytes - 1024;
    const double nearNote =
        hugeFieldRatio(vcf, near, runOf(cardHead + "NOTE:", near, 'n', "\r\nEND:VCARD\r\n"), readCards);
    // Asks for one unit less than `near`, because unitsOf may run over by up to 75 bytes of its
    // 76-byte unit. The repeated lines thus stay below `near`.
    const double nearPhoto = hugeFieldRatio(vcf, near,
                                            unitsOf(cardHead + "PHOTO;ENCODING=b;TYPE=JPEG:x\r\n", near - 76,
                                                    " " + QByteArray(73, 'P') + "\r\n", "END:VCARD\r\n"),
                                            readCards);
    const double nearValue = hugeFieldRatio(
        ldif, near, runOf("dn: cn=A\r\ncn: A\r\ndescription: ", near, 'd', "\r\n\r\ndn: cn=B\r\ncn: B\r\n"),
        [&] {
            TLdifFileReader reader(ldif);
            TZvLDifItem item;
            while (reader.Next(item)) {
            }
            refused << reader.Refused();
        });
    // Plain letters instead of separators: a single long value, so the ratio is that of stored
    // text and not of many fields.
    const double nearCsv = hugeFieldRatio(csv, near, runOf("a,b\r\n1,", near, 'c', "\r\n2,3\r\n"), [&] {
        TZvCsvData data;
        data.LoadFromFile(csv);
        refused << data.Refused;
    });
    std::printf("near_limit_field_peak_ratio=%.2f\n", std::max({nearNote, nearPhoto, nearValue, nearCsv}));
    std::fprintf(stderr,
                 "near-limit field peak ratios: vCard note %.2f, vCard photo %.2f, LDIF %.2f, CSV %.2f\n",
                 nearNote, nearPhoto, nearValue, nearCsv);
    std::fprintf(stderr,
                 "huge field peak ratios: vCard note %.2f, vCard folded %.2f, LDIF %.2f, CSV row %.2f\n",
                 note, folded, value, row);
    std::fprintf(stderr, "huge field peak ratios: vCard photo %.2f, vCard note of short lines %.2f\n", photo,
                 lines);
    for (const QString &r : std::as_const(refused))
        std::fprintf(stderr, "%s\n", qPrintable(r));
    std::fflush(stdout);
    return worst >= 0;
}

} // namespace

bool runExchangeReadBench(const QString &folder, double scale)
{
    // About 80 MB at scale 1 and 1.6 MB at 0.02. The floor of 100,000 bytes makes sure that each
    // file has records at any scale.
    const qint64 bytes = std::max<qint64>(qint64(80e6 * scale), 100000);
    bool ok = true;
    double peak = 0;

    const QString vcf = folder + QStringLiteral("/read.vcf");
    const int cards = writeFile(vcf, bytes, {}, card);
    // A card counts only if a telephone was read from it. A reader that finds all cards but loses
    // their numbers therefore fails the comparison too.
    int cardsRead = 0;
    const Figures v = measure(vcf, [&] {
        TVCardFileReader reader(vcf);
        TIdVCard c;
        while (reader.Next(c))
            cardsRead += c.Telephones().Count() > 0;
    });
    QFile::remove(vcf);
    if (cardsRead != cards) {
        std::fprintf(stderr, "vCard reader: %d of %d cards\n", cardsRead, cards);
        ok = false;
    }

    // Both passes of the import: the kind of file, then the records.
    const QString ldif = folder + QStringLiteral("/read.ldif");
    const int entries = writeFile(ldif, bytes, "version: 1\r\n\r\n", ldifEntry);
    int entriesRead = 0;
    // The kind is asked for after the first pass has reached the end, and FillAddressObject needs
    // it for each record, so the passes cannot be merged. Speed is the file's size over the time
    // of both: 80 MB passed over twice in 2 seconds counts as 40 MB/s.
    const Figures l = measure(ldif, [&] {
        TLdifFileReader reader(ldif);
        TZvLDifItem item;
        while (reader.Next(item)) {
        }
        const TLDIFFileType kind = reader.Typ();
        reader.Rewind();
        TZvAddressObject a;
        while (reader.Next(item)) {
            TZvLDifCollection::FillAddressObject(&item, kind, a);
            entriesRead += !a.Nickname.isEmpty();
        }
    });
    QFile::remove(ldif);
    if (entriesRead != entries) {
        std::fprintf(stderr, "LDIF reader: %d of %d entries\n", entriesRead, entries);
        ok = false;
    }

    const QString csv = folder + QStringLiteral("/read.csv");
    const int rows = writeFile(
        csv, bytes, "imie,nazwisko,nazwa,email,komorka,ulica,miasto,kod,kraj,firma,dzial,uwagi\r\n", csvRow);
    // Declared outside the measured call, because the rows are checked after it.
    TZvCsvData data;
    const Figures c = measure(csv, [&] { data.LoadFromFile(csv); });
    QFile::remove(csv);
    // Looks at the last row by column name, so a quoted value that shifted or swallowed rows on
    // the way is likely to show. Value is called only when the counts agree, which keeps rows - 1
    // a valid index.
    if (data.RecordCount() != rows || data.Value(rows - 1, QStringLiteral("komorka")).isEmpty()) {
        std::fprintf(stderr, "CSV reader: %d of %d rows\n", data.RecordCount(), rows);
        ok = false;
    }

    std::printf("read_vcard_mb_per_s=%.1f\n", v.mbPerS);
    std::printf("read_ldif_mb_per_s=%.1f\n", l.mbPerS);
    std::printf("read_csv_mb_per_s=%.1f\n", c.mbPerS);
    peak = std::max({v.peakRatio, l.peakRatio, c.peakRatio});
    std::printf("peak_ratio=%.2f\n", peak);
    std::fprintf(stderr, "peak ratios: vCard %.2f, LDIF %.2f, CSV %.2f\n", v.peakRatio, l.peakRatio,
                 c.peakRatio);
    std::fprintf(stderr, "MB per processor second: vCard %.1f, LDIF %.1f, CSV %.1f\n", v.cpuMbPerS,
                 l.cpuMbPerS, c.cpuMbPerS);
    std::fflush(stdout);
    // The field cases stand first in the condition, so they run and print their figures even after
    // a wrong record count; that count still makes the result false.
    return runHugeFieldBench(folder, scale) && ok;
}
