// The message composer on a large identity: 20,000 contacts (--contacts N),
// each with an e-mail and a phone. Measures what the user waits for: the
// window shown (created, database opened, address book read, laid out and
// exposed), the completion list after typing three letters into a
// recipient cell, and saving a message with a 10 MB attachment (--attachment-mib).
// Output: open_ms=N complete_ms=N save_ms=N, then peak_mib=M. The browser
// engine is started first, as the program does once its main window is up.
// The last line, `baseline_ms=N`, is an empty window shown, timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_memory.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/program_ini.h"
#include "mail/ui/msg_edit_form.h"
#include "services/html/browser_engine.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCommandLineParser>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <cstdio>

namespace {

void fill(TZvDatabase &db, int contacts)
{
    QRandomGenerator rng(7);
    const QStringList first{"Anna",  "Łucja", "Jan",    "Piotr", "Zofia",
                            "Marek", "Iga",   "Bożena", "Ewa",   "Olaf"};
    const QStringList stems{"Kow", "Now", "Wiś", "Wój", "Kam", "Lew",
                            "Zie", "Szy", "Woź", "Dąb", "Koz", "Jan"};
    const QStringList ends{"alski", "ak", "niewska", "cik", "iński", "andowski", "ieliński", "mańska"};
    db.StartTransaction();
    db.Execute(QStringLiteral("INSERT INTO accounts (account_type, default_account, account_name, from_name, "
                              "from_address) VALUES ('M', 1, 'Praca', 'Jan Kowalski', 'jan@example.pl')"));
    for (int i = 0; i < contacts; ++i) {
        const QString last =
            stems.at(int(rng.bounded(stems.size()))) + ends.at(int(rng.bounded(ends.size())));
        const QString name = first.at(int(rng.bounded(first.size())));
        db.Execute(QStringLiteral("INSERT INTO address_book (search_name, display_name) VALUES (?, ?)"),
                   {last + QStringLiteral(" ") + name + QString::number(i),
                    name + u' ' + last + QString::number(i)});
        const qint64 id = db.LastIdentity();
        db.Execute(
            QStringLiteral("INSERT INTO contacts (address_id, contact_type_id, number) VALUES (?, 1, ?)"),
            {id, QStringLiteral("600%1").arg(i, 6, 10, QLatin1Char('0'))});
        db.Execute(
            QStringLiteral("INSERT INTO contacts (address_id, contact_type_id, number) VALUES (?, 3, ?)"),
            {id, QStringLiteral("osoba%1@example.com").arg(i)});
        db.Execute(QStringLiteral("UPDATE address_book SET default_e_mail_id = ? WHERE address_id = ?"),
                   {db.LastIdentity(), id});
    }
    for (int g = 0; g < 50; ++g) {
        db.Execute(QStringLiteral("INSERT INTO groups (group_name) VALUES (?)"),
                   {QStringLiteral("Grupa %1").arg(g)});
        const qint64 group = db.LastIdentity();
        for (int m = 0; m < 20 && g * 20 + m < contacts; ++m)
            db.Execute(QStringLiteral("INSERT INTO group_addresses (group_id, address_id) VALUES (?, ?)"),
                       {group, g * 20 + m + 1});
    }
    db.Commit();
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("contacts"), QStringLiteral("Contacts in the address book."),
                      QStringLiteral("n"), QStringLiteral("20000")});
    parser.addOption({QStringLiteral("attachment-mib"), QStringLiteral("Size of the attachment."),
                      QStringLiteral("m"), QStringLiteral("10")});
    parser.process(app);
    const int contacts = parser.value(QStringLiteral("contacts")).toInt();
    const int mib = parser.value(QStringLiteral("attachment-mib")).toInt();

    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Jan/");
    TDocDM dm;
    if (!dm.CreateDatabase(folder) || !dm.OpenIdentity(QStringLiteral("Jan"), folder, false)) {
        std::fprintf(stderr, "cannot make the identity\n");
        return 1;
    }
    fill(dm.DocDB, contacts);
    // The program starts the browser engine once its window is up.
    if (!zv::browser::WaitForEngine(60000))
        std::fprintf(stderr, "the browser engine did not start\n");

    QElapsedTimer t;
    t.start();
    TMsgEditForm *form = TMsgEditForm::CreateMessageEditor(dm, mmtNew, 0, 2);
    form->LoadContent(QString(), {}, 0, QString());
    form->show();
    if (!QTest::qWaitForWindowExposed(form))
        return 1;
    const double openMs = ms(t);

    // Typing "kow" into the recipient cell, as the user does, until the
    // completion list shows.
    auto *grid = form->findChild<QTableWidget *>(QStringLiteral("RecipientsGrid"));
    grid->setCurrentCell(0, 1);
    grid->editItem(grid->item(0, 1));
    auto *edit = grid->findChild<QLineEdit *>(QStringLiteral("RecipAddrEdit"));
    if (!edit)
        return 1;
    QCompleter *completer = form->RecipientCompleter();
    t.restart();
    QTest::keyClicks(edit, QStringLiteral("kow"));
    const bool shown =
        contacts == 0 || QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 5000);
    const double completeMs = ms(t);
    if (!shown || completer->completionCount() == 0)
        return 1;
    QTest::keyClick(edit, Qt::Key_Escape);

    const QString name = QStringLiteral("duzy.bin");
    QFile big(form->Message().WorkFolder() + name);
    if (!big.open(QIODevice::WriteOnly))
        return 1;
    QByteArray chunk(1 << 20, 'x');
    for (int i = 0; i < mib; ++i) {
        chunk[0] = char(i);
        big.write(chunk);
    }
    big.close();
    form->AddAttachmentFile(name, QStringLiteral("application/octet-stream"));
    form->AddRecipient(1, QString(), QStringLiteral("anna@example.com"));
    form->SetSubjectText(QStringLiteral("Duży załącznik"));
    t.restart();
    if (!form->SaveMessage(4, false))
        return 1;
    const double saveMs = ms(t);

    std::printf("open_ms=%lld complete_ms=%lld save_ms=%lld\npeak_mib=%.1f\n",
                static_cast<long long>(openMs + 0.5), static_cast<long long>(completeMs + 0.5),
                static_cast<long long>(saveMs + 0.5), peakMemoryMiB());
    form->SetModified(false);
    delete form;
    bench::printBaselineMs(bench::baselineWindowMs());
    return 0;
}
