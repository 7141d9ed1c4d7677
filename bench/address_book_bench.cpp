// The address book on a large identity: 20,000 persons (--persons N) with
// three contacts each (a mobile, an e-mail and a work phone), names spread
// over every initial of the letter bar. Measures what the user waits for:
// opening the section, each letter of the letter bar, typing a three-letter
// find text, moving to a person (its contacts, notes, tasks and
// appointments are read again) and filing a typed mail addressee. Each
// operation runs several times; the slowest run counts. Then the same on
// the section view: a letter clicked and the next person's card shown.
// Output, one line per operation: OP ms=N (milliseconds, rounded).
// The last line, `baseline_ms=N`, is an empty window shown, timed in the same run.

#include "bench/address_book_bench_dialogs.h"
#include "bench/bench_baseline.h"
#include "contacts/contacts_services.h"
#include "contacts/doc_address_book.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

void MeasureAddressView(TDocDM &dm, const std::function<void(const QString &, double)> &report);

namespace {

constexpr int kRuns = 5;
constexpr int kScreenRows = 40;
const QString kAlphabet = QStringLiteral("ABCĆDEFGHIJKLŁMNOÓPQRSŚTUVWXYZŹŻ");

void report(const QString &op, double ms)
{
    std::printf("%s ms=%lld\n", op.toUtf8().constData(), static_cast<long long>(ms + 0.5));
    std::fflush(stdout);
}

// The slowest of several runs of an operation, in milliseconds.
double slowest(const std::function<void()> &op)
{
    double worst = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        op();
        worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
    return worst;
}

void fill(const QString &folder, int persons)
{
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("FillDB"));
    db.SetDirectory(folder);
    QRandomGenerator rng(17);
    const QStringList first{"Anna",  "Łucja", "Żaneta", "Ewa",    "Jan",   "Ćwirek", "Ścibor",
                            "Piotr", "Zofia", "Olaf",   "Ósemka", "Marek", "Iga",    "Bożena"};
    const QStringList stems{"owski", "ecka", "alik", "iński", "uszka", "ak", "ewicz", "ór"};
    db.StartTransaction();
    for (int i = 0; i < persons; ++i) {
        // Initials of every letter, in either case now and then.
        QString last = kAlphabet.at(int(rng.bounded(kAlphabet.size()))) +
                       stems.at(int(rng.bounded(stems.size()))) + QString::number(i % 97);
        if (i % 11 == 0)
            last = last.toLower();
        const QString name = first.at(int(rng.bounded(first.size())));
        db.Execute(
            QStringLiteral("INSERT INTO address_book (first_name, last_name, search_name, display_name, "
                           "home_city, work_street) VALUES (?, ?, ?, ?, 'Kraków', 'Długa 1')"),
            {name, last, last + QStringLiteral(", ") + name, name + QLatin1Char(' ') + last});
        const qint64 id = db.LastIdentity();
        db.Execute(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES "
                                  "(?, 'P', 1, ?)"),
                   {id, QStringLiteral("600%1").arg(i, 6, 10, QLatin1Char('0'))});
        const qint64 phone = db.LastIdentity();
        db.Execute(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES "
                                  "(?, 'P', 3, ?)"),
                   {id, QStringLiteral("osoba%1@example.pl").arg(i)});
        const qint64 mail = db.LastIdentity();
        db.Execute(
            QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number, description) "
                           "VALUES (?, 'W', 5, ?, 'sekretariat')"),
            {id, QStringLiteral("12 %1").arg(i, 7, 10, QLatin1Char('0'))});
        db.Execute(QStringLiteral("UPDATE address_book SET default_phone_id=?, default_e_mail_id=? "
                                  "WHERE address_id=?"),
                   {phone, mail, id});
    }
    db.Commit();
}

// What the grid shows after a move: the first screen of names, read by row
// position as a grid reads them (the cursor stays).
void readScreen(TZvQuery &list)
{
    QString text;
    const int field = list.FieldByName(QStringLiteral("search_name")).Index();
    const int rows = std::min(kScreenRows, list.RecordCount());
    for (int i = 0; i < rows; ++i)
        text += list.DisplayTextAt(i, field);
    if (list.RecordCount() > 0 && text.isEmpty())
        throw EZarvoError(QStringLiteral("the list shows nothing"));
}

void measure(const QString &folder, int persons)
{
    TDocDM dm;
    if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false))
        throw EZarvoError(QStringLiteral("the identity does not open"));
    dm.OpenDocument();
    TDocAddressBook &book = DocAddressBook(dm);

    report(QStringLiteral("open_section"), slowest([&] {
               dm.AddressSection.Close();
               if (!dm.AddressSection.Open())
                   throw EZarvoError(QStringLiteral("the section does not open"));
               readScreen(dm.SelAddress);
           }));
    if (dm.SelAddress.RecordCount() != persons)
        throw EZarvoError(QStringLiteral("the list does not hold every person"));

    for (const QChar letter : kAlphabet)
        report(QStringLiteral("letter_") + letter, slowest([&] {
                   book.FilterAddressList(QString(letter));
                   readScreen(dm.SelAddress);
               }));

    // The find box: the first character filters, each character moves to
    // the first name beginning with the text typed so far.
    report(QStringLiteral("find_text"), slowest([&] {
               book.FilterAddressList(QStringLiteral("K"));
               for (const char *typed : {"k", "ka", "kal"})
                   if (!dm.SelAddress.Locate(QStringLiteral("search_name"), QString::fromLatin1(typed),
                                             loCaseInsensitive | loPartialKey))
                       dm.SelAddress.Locate(QStringLiteral("display_name"), QString::fromLatin1(typed),
                                            loCaseInsensitive | loPartialKey);
           }));

    book.FilterAddressList(QString());
    QRandomGenerator rng(5);
    report(QStringLiteral("person_details"), slowest([&] {
               dm.SelAddress.SetRecNo(1 + int(rng.bounded(persons)));
               if (dm.PrivContacts.RecordCount() != 2 || dm.WorkContacts.RecordCount() != 1)
                   throw EZarvoError(QStringLiteral("the person's contacts are missing"));
               (void)dm.PrivContacts.FieldByName(QStringLiteral("contact_calc")).AsString();
           }));

    int typed = 0;
    report(QStringLiteral("add_email"), slowest([&] {
               ++typed;
               book.AddEMailToAddressBook(QStringLiteral("nowy.adresat%1@example.pl").arg(typed),
                                          QStringLiteral("Nowy Adresat%1").arg(typed));
           }));
    MeasureAddressView(dm, report);
    if (!dm.CloseIdentity(true))
        throw EZarvoError(QStringLiteral("identity not closed"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption personsOption(QStringLiteral("persons"),
                                           QStringLiteral("Persons in the identity."), QStringLiteral("N"),
                                           QStringLiteral("20000"));
    parser.addOption(personsOption);
    parser.addHelpOption();
    parser.process(app);
    const int persons = std::max(1, parser.value(personsOption).toInt());

    SetProgramFolder(QApplication::applicationDirPath());
    if (!QFile::exists(TemplateFileName())) {
        std::fprintf(stderr, "Zarvo.new is missing beside the benchmark\n");
        return 1;
    }
    InstallContactsServices();
    try {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/Bench/");
        {
            TDocDM maker;
            if (!maker.CreateDatabase(folder))
                return 1;
        }
        fill(folder, persons);
        measure(folder, persons);
        MeasureAddressDialogs(folder, persons, report);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    bench::printBaselineMs(bench::baselineWindowMs());
    return 0;
}
