/*
 * Lets the user pick an address book entry and copies the five parts of its home or work address
 * into the row being edited. The preview and the copy both read the current row of
 * FDM.AddressList, to which the search box is bound, and the copy writes to FDM.AddressBook.
 * CopyToHome has to be set before the dialog is shown, since showEvent reads it to preselect the
 * source.
 */
#include "contacts/ui/address_list_dlg.h"

#include "contacts/address_book_rows.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/dialog_texts.h"
#include "datastore/doc_dm.h"
#include "platform/ui/user_interface.h"

using namespace zv::contacts;
using namespace zv::contacts::ui;

namespace {
// Column name endings, completed by a "home_" or "work_" prefix, as in "home_post_code". Their
// order must match the edit lists in showAddresses, which are paired with them by index.
const char *const kParts[] = {"street", "post_code", "city", "province", "country"};
}

TAddressListDlg::TAddressListDlg(TDocDM &dm, QWidget *owner) : QDialog(owner), FDM(dm)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    EnsureOpen(dm.AddressList);
    Search->SetDataSet(&dm.AddressList);
    Search->SetKeyField1(kSearchName);
    Search->SetKeyField2(kDisplayName);
    connect(Search, &QLineEdit::textChanged, this, [this] { showAddresses(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        if (OKBtnClick())
            accept();
    });
}

void TAddressListDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FDM.AddressList.First();
    if (!CopyToHome)
        WorkRadio->setChecked(true);
    Search->clear();
    // Called directly because clear() emits no textChanged when the box is already empty, and the
    // preview would then stay stale.
    showAddresses();
    Search->setFocus();
}

void TAddressListDlg::showAddresses()
{
    const QList<QLineEdit *> home{HomeStreet, HomePostCode, HomeCity, HomeProvince, HomeCountry};
    const QList<QLineEdit *> work{WorkStreet, WorkPostCode, WorkCity, WorkProvince, WorkCountry};
    const bool row = !FDM.AddressList.IsEmpty();
    for (int i = 0; i < 5; ++i) {
        const QString part = QLatin1String(kParts[i]);
        home[i]->setText(row ? FDM.AddressList.FieldByName(QStringLiteral("home_") + part).AsString()
                             : QString());
        work[i]->setText(row ? FDM.AddressList.FieldByName(QStringLiteral("work_") + part).AsString()
                             : QString());
    }
}

bool TAddressListDlg::OKBtnClick()
{
    // The copy takes the current list row, so a failed search has to stop here or an unrelated
    // address would be copied.
    if (!Search->LocateText(Search->text())) {
        zv::ui::messageBox(QStringLiteral("Szukany element nie istnieje."), zv::ui::Icon::Error);
        return false;
    }
    // With the home button checked and CopyToHome false, "home_city" is copied to "work_city".
    const QString from = HomeRadio->isChecked() ? QStringLiteral("home_") : QStringLiteral("work_");
    const QString to = CopyToHome ? QStringLiteral("home_") : QStringLiteral("work_");
    TZvTable &book = FDM.AddressBook;
    try {
        // A row already being edited keeps its pending changes. Nothing here posts the row, so
        // saving is left to the caller.
        if (!editing(book))
            book.Edit();
        for (const char *part : kParts)
            book.FieldByName(to + QLatin1String(part))
                .SetValue(FDM.AddressList.FieldByName(from + QLatin1String(part)).Value());
    } catch (...) {
        ShowCurrentError("copying an address");
        return false;
    }
    return true;
}

bool ExecuteAddressCopy(TDocDM &dm, QWidget *owner)
{
    TAddressListDlg dlg(dm, owner);
    return dlg.exec() == QDialog::Accepted;
}
