#pragma once

#include "platform/db/dataset.h"
#include "platform/ui/widgets/skin_manager.h"

class QWidget;
class TAnniversEntryDlg;
class TDocDM;
class TZvDatabase;

// The anniversary editor: shows "Rocznica" for a new row or the current row
// of Annivers and writes it, within a transaction of Database when one is
// set. Every save re-arms the yearly reminder for the current year.
class TAnniversEntry
{
public:
    TAnniversEntry();
    TAnniversEntry(const TAnniversEntry &) = delete;
    TAnniversEntry &operator=(const TAnniversEntry &) = delete;

    // The person may be chosen (off in the address book, where the row
    // belongs to the person shown).
    bool EnablePerson = true;
    // Without one no transaction is used.
    TZvDatabase *Database = nullptr;
    TZvDataSet *Annivers = nullptr;    // anniversaries: the current row is edited
    TZvDataSet *AddressBook = nullptr; // address_book: persons found and added
    TZvDataSet *Types = nullptr;       // annivers_types
    TZvDataSource AnniversSource, PersonsSource, TypesSource;
    // Pictures of the anniversary types (the skin's), may be empty.
    TZvImageList AnniversImages;
    // Owner of the dialog (it stays centred on it), may be null.
    QWidget *Owner = nullptr;

    // Inserts a new row (the table's new-row defaults apply) or edits the
    // current one; true when the user confirmed and the row was posted and
    // committed.
    bool Execute(bool New);

    // The dialog's show handler and its OK handler; SaveDialog closes the
    // dialog with OK only when the row was written.
    void LoadDialog(TAnniversEntryDlg &dlg);
    bool SaveDialog(TAnniversEntryDlg &dlg);

private:
    bool storePerson(TAnniversEntryDlg &dlg);
    void undo(bool started);

    bool FPersonAdded = false;
};

// The calendar and anniversary sections' editor on the data module:
// dm.Annivers within dm.DocDB's transactions, the person chosen from the
// address list. A new row or (isNew false) the current row of dm.Annivers;
// true when the user confirmed and the row was stored.
bool ExecuteAnniversaryEntry(TDocDM &dm, bool isNew, QWidget *owner);

// The editor on any anniversaries dataset of the data module: a new row or
// the current one of `annivers`. With the person fixed (the address book's
// AddressAnnivers of the person shown) the person cannot be chosen and no
// transaction of its own is used: the contact editor may hold one.
bool ExecuteAnniversaryEntry(TDocDM &dm, TZvDataSet &annivers, bool isNew, bool personFixed, QWidget *owner);
