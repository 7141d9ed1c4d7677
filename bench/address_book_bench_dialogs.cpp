/*
 * Times two contact dialogs on an identity that already holds persons: opening the editor, then
 * saving new entries from the wizard. One TDocDM is opened first, serves both measurements and is
 * closed last, so the wizard adds its entries only after the editor runs are done. A failed step
 * throws EZarvoError, and figures not yet reported are then lost.
 */
#include "bench/address_book_bench_dialogs.h"

#include "contacts/doc_address_book.h"
#include "contacts/ui/address_edit_dlg.h"
#include "contacts/ui/address_wizard_dlg.h"
#include "datastore/doc_dm.h"
#include "platform/core/error.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>

namespace {

constexpr int kDialogRuns = 5;

// Returns the longest run in milliseconds: runs of 2,500,000 and 4,000,000 ns give 4.0. An
// exception from op passes straight through.
double slowestOf(const std::function<void()> &op)
{
    double worst = 0;
    for (int run = 0; run < kDialogRuns; ++run) {
        QElapsedTimer t;
        t.start();
        op();
        worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
    return worst;
}

} // namespace

void MeasureAddressDialogs(const QString &folder, int persons,
                           const std::function<void(const QString &op, double ms)> &report)
{
    TDocDM dm;
    if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false))
        throw EZarvoError(QStringLiteral("the identity does not open"));
    dm.OpenDocument();
    if (!dm.AddressSection.Open())
        throw EZarvoError(QStringLiteral("the section does not open"));
    TDocAddressBook &book = DocAddressBook(dm);
    // The fixed seed picks the same persons in every execution, which keeps figures comparable.
    QRandomGenerator rng(11);

    // From the edit's start until the editor shows the person's names,
    // contacts, default lists and groups.
    report(QStringLiteral("open_editor"), slowestOf([&] {
               // bounded(persons) gives 0 to persons - 1, so the record number runs from 1 to
               // persons.
               dm.SelAddress.SetRecNo(1 + int(rng.bounded(persons)));
               if (!book.BeginEditAddress())
                   throw EZarvoError(book.LastError());
               {
                   // The inner block destroys the dialog before CancelAddress ends the edit; both
                   // count in the time.
                   TAddressEditDlg dlg(dm);
                   dlg.show();
                   if (dlg.SearchName->currentText().isEmpty() || dlg.PrivGrid->model()->rowCount() == 0)
                       throw EZarvoError(QStringLiteral("the editor shows no person"));
                   // The qualified call runs QDialog's own done, bypassing any override in the
                   // editor class.
                   dlg.QDialog::done(QDialog::Rejected);
               }
               book.CancelAddress();
           }));

    // "Zakończ" on a full entry: the checks, the questions' look-ups and
    // the write in one transaction.
    int made = 0;
    double worst = 0;
    // Timed by hand rather than through slowestOf, because building and filling the wizard must
    // stay off the clock.
    for (int run = 0; run < 5; ++run) {
        TAddressWizardDlg wizard(dm);
        ++made;
        wizard.FirstLastName->setText(QStringLiteral("Nowa Osoba%1").arg(made));
        wizard.PrivCellPhone->setText(QStringLiteral("600 000 %1").arg(made));
        wizard.PrivEmail->setText(QStringLiteral("nowa%1@example.pl").arg(made));
        wizard.HomePhone->setText(QStringLiteral("58 000 %1").arg(made));
        wizard.WorkEmail->setText(QStringLiteral("praca%1@example.pl").arg(made));
        wizard.HomeCity->setText(QStringLiteral("Gdańsk"));
        wizard.Note->setPlainText(QStringLiteral("Uwagi do wpisu"));
        wizard.AnniversCheck->setChecked(true);
        QElapsedTimer t;
        t.start();
        if (!wizard.WizardFinishButtonClick())
            throw EZarvoError(QStringLiteral("the wizard did not write the entry"));
        worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
    report(QStringLiteral("wizard_save"), worst);
    if (!dm.CloseIdentity(true))
        throw EZarvoError(QStringLiteral("identity not closed"));
}
