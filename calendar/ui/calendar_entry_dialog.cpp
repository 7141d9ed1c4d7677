/*
 * Connects the entry dialog to TCalendarEntry, which loads, stores and deletes tasks and
 * appointments. PrepareCalendarEntryDialog fills the dialog and attaches a Save callback, and the
 * two Execute functions run it modally. The outcome of a save travels through a shared flag, since
 * accepting the dialog does not by itself prove that anything was stored. Deletion bypasses the
 * editor and may ask for a scope.
 */
#include "calendar/ui/calendar_entry_dialog.h"

#include "calendar/calendar_entry.h"
#include "calendar/doc_calendar_operations.h"
#include "calendar/logging.h"
#include "calendar/ui/calendar_entry_dlg.h"
#include "calendar/ui/repeat_action_dlg.h"
#include "datastore/doc_dm.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/program_images.h"

void OpenForLookup(TZvDataSet &ds)
{
    // An already active dataset is left as it is, so callers may call this before each use.
    if (ds.Active())
        return;
    try {
        ds.Open();
    } catch (...) {
        qCWarning(zvLogCalendar) << "opening" << ds.Name << "failed:" << zv::currentExceptionText();
    }
}

namespace {

// Cancelling gives nullopt, which keeps "no choice" apart from every scope number.
std::optional<int> askScope(QWidget *owner, bool isAppointment, bool isDelete)
{
    TRepeatActionDlg dlg(owner);
    dlg.IsAppointment = isAppointment;
    dlg.IsDelete = isDelete;
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.Scope();
}

} // namespace

std::unique_ptr<TCalendarEntryDlg> PrepareCalendarEntryDialog(TDocDM &dm, TCalEntryType type, bool isNew,
                                                              const QString &subject, const QDateTime &start,
                                                              const QTime &duration,
                                                              const QString &description, QWidget *owner,
                                                              std::shared_ptr<bool> stored)
{
    OpenForLookup(dm.AddressList);
    OpenForLookup(dm.CalCategories);
    // Shared with the Save callback below, so the entry that made the state is still alive when OK
    // stores it.
    auto entry = std::make_shared<TCalendarEntry>(CalendarEntryEditor(dm, type));
    auto dlg = std::make_unique<TCalendarEntryDlg>(type, &dm.AddressList, &dm.CalCategories,
                                                   zv::ui::VisibleOwner(owner));
    dlg->FromState(isNew ? entry->NewState(subject, start, duration, description) : entry->LoadState());
    // A raw pointer is enough: the callback belongs to the dialog, and returning the unique_ptr
    // moves ownership without moving the dialog.
    TCalendarEntryDlg *d = dlg.get();
    dlg->Save = [d, entry, isNew, stored] {
        const TCalendarEntryState state = d->ToState();
        const bool ok = entry->Store(isNew, state);
        if (!entry->LastError.isEmpty()) {
            zv::ui::messageBox(entry->LastError, zv::ui::Icon::Error);
            // Nothing was written: the user may try again.
            if (!ok)
                return false;
        }
        // Reached on success, even with a message shown, and also when Store returns false without
        // an error text; then the dialog may close while the flag stays false.
        if (stored)
            *stored = ok;
        return true;
    };
    return dlg;
}

bool ExecuteCalendarEntry(TDocDM &dm, TCalEntryType type, bool isNew, const QString &subject,
                          const QDateTime &start, const QTime &duration, const QString &description,
                          QWidget *owner)
{
    TZvTable &master = type == etAppointm ? dm.Appointm : dm.Tasks;
    // Editing needs a current row to load; a new entry skips this check.
    if (!isNew && (!master.Active() || master.IsEmpty()))
        return false;
    auto stored = std::make_shared<bool>(false);
    std::unique_ptr<TCalendarEntryDlg> dlg =
        PrepareCalendarEntryDialog(dm, type, isNew, subject, start, duration, description, owner, stored);
    return dlg->exec() == QDialog::Accepted && *stored;
}

bool ExecuteCalendarEntryFor(TDocDM &dm, TCalEntryType type, const QList<int> &addressIds, QWidget *owner)
{
    const QDateTime start(zv::today(), QTime(0, 0));
    auto stored = std::make_shared<bool>(false);
    std::unique_ptr<TCalendarEntryDlg> dlg =
        PrepareCalendarEntryDialog(dm, type, true, QString(), start, QTime(0, 0), QString(), owner, stored);
    TCalendarEntryState state =
        CalendarEntryEditor(dm, type).NewState(QString(), start, QTime(0, 0), QString());
    // Members are appended in list order without removing duplicates: ids 4, 9, 4 add three rows.
    for (int id : addressIds) {
        TCalendarEntryState::Member member;
        member.AddressId = id;
        state.Members << member;
    }
    // Replaces the state filled in during preparation, so it must come before exec; Save reads the
    // dialog again on OK.
    dlg->FromState(state);
    return dlg->exec() == QDialog::Accepted && *stored;
}

bool DeleteCalendarEntry(TDocDM &dm, TCalEntryType type, bool confirm, QWidget *owner)
{
    TCalendarEntry entry = CalendarEntryEditor(dm, type);
    entry.AskScope = [owner](bool isAppointment, bool isDelete) {
        return askScope(owner, isAppointment, isDelete);
    };
    return entry.Delete(confirm);
}
