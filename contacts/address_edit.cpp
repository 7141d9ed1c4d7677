/*
 * Runs the editing of one person as a database transaction that stays open between calls.
 * BeginEditAddress or BeginNewAddress starts it, takes a record lock and points the details at the
 * address table. A successful PostAddress commits, CancelAddress rolls back, and both then bind
 * the details to the list again. FEditOpen and FEditLock carry the state between calls, and the
 * scroll hook asks the view to end the edit before the list moves. Failures are kept in FLastError
 * and FLastErrorCode.
 */
#include "contacts/doc_address_book.h"

#include "contacts/address_book_rows.h"
#include "contacts/address_texts.h"
#include "contacts/logging.h"
#include "datastore/doc_dm.h"
#include "foundation/zv_types.h"
#include "platform/db/engine_error.h"
#include "platform/ui/user_interface.h"

#include <QScopeGuard>

using namespace zv::contacts;

void TDocAddressBook::BindAddressDetails(TZvDataSource *master)
{
    // On the list the scroll handler reads them, never the list as master.
    TZvDataSource *list = FDM.DataSource(QStringLiteral("dsSelAddress"));
    for (TZvQuery *q : {&FDM.PrivContacts, &FDM.HomeContacts, &FDM.WorkContacts, &FDM.Additions})
        q->SetDataSource(master == list ? nullptr : master);
    FDM.AddressAnnivers.SetMasterSource(master);
    FDM.Connections.SetMasterSource(master);
}

void TDocAddressBook::rebindToList() { BindAddressDetails(FDM.DataSource(QStringLiteral("dsSelAddress"))); }

// Key 0 means that no handler is registered, so repeating a call with the same value neither adds
// a second handler nor removes one twice.
void TDocAddressBook::setBeforeScrollHook(bool on)
{
    if (on && FBeforeScrollKey == 0)
        FBeforeScrollKey = FDM.SelAddress.BeforeScroll.Add([this](TZvDataSet &) {
            if (AddressView)
                AddressView->EndAddressEdit();
        });
    else if (!on && FBeforeScrollKey != 0) {
        FDM.SelAddress.BeforeScroll.Remove(FBeforeScrollKey);
        FBeforeScrollKey = 0;
    }
}

// Call it only from a catch block: the bare throw raises the current exception again to sort it by
// type, and without one the program would terminate. Only a zv::Error supplies a code; others
// leave 0.
void TDocAddressBook::noteError(const char *what)
{
    try {
        throw;
    } catch (const zv::Error &e) {
        FLastError = e.text();
        FLastErrorCode = e.code();
    } catch (...) {
        FLastError = zv::currentExceptionText();
        FLastErrorCode = 0;
    }
    qCWarning(zvLogContacts) << what << "failed:" << FLastError;
}

void TDocAddressBook::clearError()
{
    FLastError.clear();
    FLastErrorCode = 0;
}

bool TDocAddressBook::BeginEditAddress()
{
    clearError();
    TDocDM &dm = FDM;
    TZvTable &book = dm.AddressBook;
    dm.AddressSection.SaveBookmarks();
    // Runs on success and on failure, after the catch block. The hook is set only once the
    // bookmarks are restored, so that a move of the list during the restore cannot end the edit
    // just begun.
    auto restore = qScopeGuard([&] {
        dm.AddressSection.RestoreBookmarks();
        if (FEditOpen)
            setBeforeScrollHook(true);
    });
    const int addressId =
        dm.SelAddress.Active() && !dm.SelAddress.IsEmpty() ? intOf(dm.SelAddress, kAddressId) : 0;
    gotoId(book, kAddressId, addressId);
    BindAddressDetails(dm.DataSource(QStringLiteral("dsAddressBook")));
    bool started = false;
    try {
        // The result of gotoId is not tested above; this comparison catches a person deleted
        // meanwhile, when the book stands on another row.
        if (book.IsEmpty() || intOf(book, kAddressId) != addressId)
            throw EZvEngineError(ZV_ERR_NOCURRENTREC,
                                 QStringLiteral("The person %1 no longer exists").arg(addressId));
        dm.DocDB.StartTransaction();
        started = true;
        FEditLock = std::make_unique<zv::db::TZvRecordLock>(dm.DocDB, book.TableName, addressId);
        book.Edit();
        FEditOpen = true;
        return true;
    } catch (...) {
        noteError("opening an address edit");
        FEditLock.reset();
        book.Cancel();
        if (started)
            dm.DocDB.Rollback();
        book.Refresh();
        reopenSelAddress();
        if (!book.IsEmpty())
            locateSelAddress(intOf(book, kAddressId));
        rebindToList();
        return false;
    }
}

void TDocAddressBook::BeginEditAddressOrRaise()
{
    zv::ui::BusyCursor busy;
    if (BeginEditAddress()) {
        if (AddressView)
            AddressView->SetEditOpen(true);
        return;
    }
    if (AddressView)
        AddressView->RefreshView();
    throw EZarvoError(RecordLockedText());
}

// Posts an empty row at once, because the lock and the detail queries need its id, and then
// reopens it for editing. The row lives only in the open transaction, so a rollback removes it.
bool TDocAddressBook::BeginNewAddress()
{
    clearError();
    TDocDM &dm = FDM;
    TZvTable &book = dm.AddressBook;
    if (dm.SelAddress.Active() && !dm.SelAddress.IsEmpty())
        gotoId(book, kAddressId, intOf(dm.SelAddress, kAddressId));
    BindAddressDetails(dm.DataSource(QStringLiteral("dsAddressBook")));
    bool ok = false;
    bool started = false;
    try {
        dm.DocDB.StartTransaction();
        started = true;
        book.Append();
        book.Post();
        const int addressId = intOf(book, kAddressId);
        FEditLock = std::make_unique<zv::db::TZvRecordLock>(dm.DocDB, book.TableName, addressId);
        for (TZvQuery *q : {&dm.PrivContacts, &dm.HomeContacts, &dm.WorkContacts, &dm.Additions}) {
            // Closed and opened again so that the queries run with the new person's id.
            q->Close();
            q->ParamByName(kAddressId).SetAsInteger(addressId);
            q->Open();
        }
        book.Edit();
        FEditOpen = true;
        ok = true;
    } catch (...) {
        noteError("opening a new address");
        FEditLock.reset();
        book.Cancel();
        if (started)
            dm.DocDB.Rollback();
        reopenSelAddress();
        rebindToList();
    }
    if (!book.IsEmpty())
        locateSelAddress(intOf(book, kAddressId));
    return ok;
}

bool TDocAddressBook::PostAddress()
{
    zv::ui::BusyCursor busy;
    TDocDM &dm = FDM;
    TZvTable &book = dm.AddressBook;
    clearError();
    if (editing(dm.Connections))
        dm.Connections.Post();
    // Taken off first, because reopening and repositioning the list below would otherwise ask the
    // view to end the edit while it is being saved.
    setBeforeScrollHook(false);
    try {
        book.Post();
        dm.DocDB.Commit(true);
        dm.Doc.FlushAll();
    } catch (...) {
        // The edit stays open so that the user can correct it or cancel; the
        // reason is shown, not lost.
        noteError("saving an address edit");
        // If Post succeeded and Commit failed, the row is no longer in edit state and has to be
        // put back into it.
        if (!book.IsEmpty() && !editing(book))
            book.Edit();
        if (FEditOpen)
            setBeforeScrollHook(true);
        zv::ui::messageBox(FLastError, zv::ui::Icon::Error);
        return false;
    }
    FEditLock.reset();
    FEditOpen = false;
    dm.AddressSection.SaveBookmarks();
    if (AddressView && AddressView->LetterFilterOn()) {
        // The filter follows the saved name: "Abc" switches it to "A", an empty name to "#".
        const QString name = book.IsEmpty() ? QString() : book.FieldByName(kSearchName).AsString();
        AddressView->ApplyLetterFilter(name.isEmpty() ? QStringLiteral("#") : name.left(1));
    } else {
        reopenSelAddress();
    }
    rebindToList();
    dm.AddressSection.RestoreBookmarks();
    AddressKeys().Clear();
    if (!book.IsEmpty()) {
        const int addressId = intOf(book, kAddressId);
        if (gotoId(dm.SelAddress, kAddressId, addressId))
            AddressKeys().AddKey(addressId);
    }
    return true;
}

// Pending field changes are dropped before the rollback, and the lock is released after it. For a
// new person the rollback also removes the row that BeginNewAddress posted.
void TDocAddressBook::CancelAddress()
{
    TDocDM &dm = FDM;
    if (editing(dm.Connections))
        dm.Connections.Cancel();
    setBeforeScrollHook(false);
    dm.AddressBook.Cancel();
    dm.DocDB.Rollback();
    FEditLock.reset();
    FEditOpen = false;
    clearError();
    dm.AddressSection.SaveBookmarks();
    reopenSelAddress();
    rebindToList();
    dm.AddressSection.RestoreBookmarks();
}
