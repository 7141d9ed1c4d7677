// print_bench: the printouts' speed on a large identity, written to PDF
// files in a temporary folder.
//   address_book_20000   the detailed address book          goal < 10 s
//   phone_list_20000     the phone list                     goal < 3 s
//   calendar_month       a month of appointments            goal < 500 ms
//   preview_first_page   the preview shown with its page    goal < 300 ms
// ZV_KEEP_PRINTS=1 keeps the PDF files (their folder is named on stderr), to
// compare the printouts of two builds.
// The last line, `baseline_ms=N`, is an empty window shown, timed in the same run.

#include "bench/bench_baseline.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/program_ini.h"
#include "printing/address_layouts.h"
#include "printing/list_layouts.h"
#include "printing/print_dm.h"
#include "printing/ui/print_preview_dlg.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Fills the identity's tables in the folder, which must already exist because there are only
// inserts here. It works through a session of its own that ends on return, so the rows are
// committed before the first timed printout reads them.
void fill(const QString &folder, int persons)
{
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("FillDB"));
    db.SetDirectory(folder);
    // One transaction spans all the inserts, which spares a commit per row. An exception on the
    // way leaves before Commit is reached.
    db.StartTransaction();
    for (int i = 0; i < persons; ++i) {
        // The initial runs through A to Z and the number keeps names distinct: i = 27 gives
        // "Bowalski27". The printouts thus get people under every letter once there are 26.
        const QString last = QStringLiteral("%1owalski%2").arg(QChar(u'A' + i % 26)).arg(i);
        // The ids are computed, not read back, so default_phone_id can name a contact inserted
        // only afterwards. Person i gets address i + 1, phone 2i + 1 and e-mail 2i + 2: for i = 1
        // that is address 2 with contacts 3 and 4. Changing one formula means changing the others.
        db.Execute(QStringLiteral("INSERT INTO address_book (address_id, first_name, last_name, search_name, "
                                  "display_name, job_title, firm, home_street, home_post_code, home_city, "
                                  "home_country, work_street, work_city, default_phone_id) "
                                  "VALUES (?, ?, ?, ?, ?, 'kierownik', 'Żuraw S.A.', 'Polna 1', '00-950', "
                                  "'Warszawa', 'Polska', 'Biurowa 5', 'Kraków', ?)"),
                   {i + 1, QStringLiteral("Jan"), last, last + QStringLiteral(", Jan"),
                    QStringLiteral("Jan ") + last, 2 * i + 1});
        db.Execute(
            QStringLiteral("INSERT INTO contacts (contact_id, address_id, kind, contact_type_id, number, "
                           "description) VALUES (?, ?, 'P', 1, ?, 'komórka')"),
            {2 * i + 1, i + 1, QStringLiteral("600 %1").arg(i)});
        db.Execute(
            QStringLiteral("INSERT INTO contacts (contact_id, address_id, kind, contact_type_id, number) "
                           "VALUES (?, ?, 'W', 2, ?)"),
            {2 * i + 2, i + 1, QStringLiteral("jan%1@example.pl").arg(i)});
    }
    // Steps of 8640 seconds (2 h 24 min) make ten appointments a day: i = 10 falls on 2 March at
    // 08:00, and the last, i = 299, early on 31 March. All 300 stay inside the month that main
    // asks for.
    const QDateTime base(QDate(2026, 3, 1), QTime(8, 0));
    for (int i = 0; i < 300; ++i)
        db.Execute(QStringLiteral("INSERT INTO appointments (appointm_date, place, subject, description) "
                                  "VALUES (?, 'Sala 2', ?, '<p>Omówić <b>plan</b> kwartału</p>')"),
                   {base.addSecs(qint64(i) * 8640).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                    QStringLiteral("Spotkanie %1").arg(i)});
    db.Commit();
}

void report(const char *name, qint64 ms, int pages)
{
    std::printf("%s ms=%lld pages=%d\n", name, static_cast<long long>(ms), pages);
    // Flushed at once, so finished results are out even if a later printout fails.
    std::fflush(stdout);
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
    // Text that is not a number converts to 0 and is raised to 1, so there is at least one person.
    const int persons = qMax(1, parser.value(personsOption).toInt());

    SetProgramFolder(QApplication::applicationDirPath());
    if (!QFile::exists(TemplateFileName())) {
        std::fprintf(stderr, "Zarvo.new is missing beside the benchmark\n");
        return 1;
    }
    try {
        // Declared before doc, so the folder is removed only after doc is destroyed.
        QTemporaryDir dir;
        if (!qEnvironmentVariableIsEmpty("ZV_KEEP_PRINTS")) {
            dir.setAutoRemove(false);
            std::fprintf(stderr, "prints kept in %s\n", qPrintable(dir.path()));
        }
        const QString folder = dir.path() + QStringLiteral("/Bench/");
        TDocDM doc;
        if (!doc.CreateDatabase(folder) || !doc.OpenIdentity(QStringLiteral("Bench"), folder, false))
            return 1;
        fill(folder, persons);
        TPrintOptions options;
        options.HeaderText = QStringLiteral("Książka adresowa");
        const QByteArray suffix = QByteArray::number(persons);
        // The time covers the build, with its database query, and the writing of the PDF. A failed
        // write throws, which ends the whole run with exit code 1.
        auto run = [&](const QByteArray &name,
                       const std::function<std::unique_ptr<zv::print::TReport>()> &build) {
            QElapsedTimer timer;
            timer.start();
            std::unique_ptr<zv::print::TReport> printout = build();
            if (!printout->WritePdf(dir.filePath(QString::fromLatin1(name) + QStringLiteral(".pdf"))))
                throw std::runtime_error("the PDF file could not be written");
            report(name.constData(), timer.elapsed(), printout->PageCount());
        };
        run("address_book_" + suffix, [&] {
            // dm is destroyed when this lambda returns, before WritePdf runs, so the report must
            // not depend on it.
            TPrintDM dm(doc.Session, folder);
            return TAddressLayout::Build(options, dm.OpenAddressBook({}));
        });
        run("phone_list_" + suffix, [&] {
            TPrintDM dm(doc.Session, folder);
            return TPhoneListLayout::Build(options, dm.OpenAddressBook({{}, {}, false}));
        });
        run("calendar_month", [&] {
            TPrintDM dm(doc.Session, folder);
            // These dates must match the month used in fill, or the calendar has no appointments
            // to lay out.
            return TCalendarLayout::Build(options,
                                          dm.OpenAppointments(QDate(2026, 3, 1), QDate(2026, 3, 31)));
        });
        {
            QElapsedTimer timer;
            timer.start();
            TPrintDM dm(doc.Session, folder);
            std::unique_ptr<zv::print::TReport> printout =
                TCalendarLayout::Build(options, dm.OpenAppointments(QDate(2026, 3, 1), QDate(2026, 3, 31)));
            // The dialog is given the report itself, so it is declared after it and destroyed
            // first.
            TPrintPreviewDlg preview(*printout);
            preview.show();
            // Painting happens inside this call. No event loop runs here, so after show() alone
            // the clock could stop before the page was drawn.
            preview.grab(); // the first page painted
            report("preview_first_page", timer.elapsed(), printout->PageCount());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Reached only when every printout succeeded, so output without the baseline line means a
    // failed run.
    bench::printBaselineMs(bench::baselineWindowMs());
    return 0;
}
