/*
 * Collects, for each section, the data module's datasets with their data sources and, except for
 * the summary, the selected keys. The `data` and `keys` helpers make the entries, and each
 * function returns them as one view. Entries are matched to the view by position, so their order
 * must follow its definition.
 */
#include "datastore/section_views.h"

#include "foundation/zv_types.h"

namespace {

// Keeps the dataset's own type in the result and finds its data source by the dataset's Name, so a
// renamed dataset must still be known to the data module under that name.
template <typename D> TSectionData<D> data(TDocDM &dm, D &dataSet)
{
    TZvDataSource *source = dm.DataSource(dataSet.Name);
    // Stops here with the dataset's name in the message, since the pointer is dereferenced below.
    if (!source)
        throw EZarvoError(QStringLiteral("The dataset '%1' has no data source").arg(dataSet.Name));
    return {dataSet, *source};
}

// Pairs a selection with the name of its id column; the two must belong together, as nothing here
// compares them.
TSectionKeys keys(TDocDM &dm, TDocDM::TSelection which, const char *keyField)
{
    return {dm.SelectionKeys(which), QLatin1String(keyField)};
}

} // namespace

TSummarySectionView SummarySectionView(TDocDM &dm)
{
    return {data(dm, dm.DayTasks), data(dm, dm.DayAppointm), data(dm, dm.DayAnnivers),
            data(dm, dm.MailFolderCount)};
}

// Where neighbouring datasets share a type, swapped entries would still compile. MailFolderCount
// also feeds the summary.
TMailSectionView MailSectionView(TDocDM &dm)
{
    return {data(dm, dm.Accounts),       data(dm, dm.MailFolders),
            data(dm, dm.MailMessages),   data(dm, dm.Attachments),
            data(dm, dm.RelatedParts),   data(dm, dm.MailFilters),
            data(dm, dm.Signatures),     data(dm, dm.SpamBody),
            data(dm, dm.SpamSubject),    data(dm, dm.WhiteList),
            data(dm, dm.BlackList),      data(dm, dm.MailFolderCount),
            data(dm, dm.MailFolderSize), keys(dm, TDocDM::selMailMessages, "mail_msg_id")};
}

// DayTasks, DayAppointm and DayAnnivers also feed the summary view, so a change to how they are
// filled reaches both sections.
TCalendarSectionView CalendarSectionView(TDocDM &dm)
{
    return {data(dm, dm.DayTasks),
            data(dm, dm.DayAppointm),
            data(dm, dm.DayAnnivers),
            data(dm, dm.MonthTasks),
            data(dm, dm.MonthAppointm),
            data(dm, dm.MonthAnnivers),
            data(dm, dm.Tasks),
            data(dm, dm.Workgroups),
            data(dm, dm.Appointm),
            data(dm, dm.Invitations),
            data(dm, dm.CalCategories),
            data(dm, dm.RepeatEntry),
            keys(dm, TDocDM::selAppointm, "appointm_id")};
}

// Tasks, Workgroups and CalCategories are also part of the calendar view.
TTasksSectionView TasksSectionView(TDocDM &dm)
{
    return {data(dm, dm.SelTasks), data(dm, dm.Tasks), data(dm, dm.Workgroups), data(dm, dm.CalCategories),
            keys(dm, TDocDM::selTasks, "task_id")};
}

TAnniversSectionView AnniversSectionView(TDocDM &dm)
{
    return {data(dm, dm.SelAnnivers), data(dm, dm.Annivers), data(dm, dm.AnniversTypes),
            keys(dm, TDocDM::selAnnivers, "annivers_id")};
}

TAddressSectionView AddressSectionView(TDocDM &dm)
{
    return {data(dm, dm.SelAddress),
            data(dm, dm.PrivContacts),
            data(dm, dm.HomeContacts),
            data(dm, dm.WorkContacts),
            data(dm, dm.Additions),
            data(dm, dm.AddressTasks),
            data(dm, dm.AddressAppointm),
            data(dm, dm.AddressBook),
            data(dm, dm.AddressAnnivers),
            data(dm, dm.Connections),
            data(dm, dm.ContactTypes),
            data(dm, dm.ConnectTypes),
            keys(dm, TDocDM::selAddress, "address_id")};
}

TGroupsSectionView GroupsSectionView(TDocDM &dm)
{
    return {data(dm, dm.Groups), data(dm, dm.AddressList), data(dm, dm.GroupAddresses),
            keys(dm, TDocDM::selGroups, "group_id")};
}

TNotesSectionView NotesSectionView(TDocDM &dm)
{
    return {data(dm, dm.Notes), data(dm, dm.SelNotes), keys(dm, TDocDM::selNotes, "note_id")};
}

// The key column of this section is password_id, not a name derived from the table.
TSafeSectionView SafeSectionView(TDocDM &dm)
{
    return {data(dm, dm.Safe), data(dm, dm.SafeCategories), keys(dm, TDocDM::selSafe, "password_id")};
}

TSMSSectionView SMSSectionView(TDocDM &dm) { return {data(dm, dm.SMS), keys(dm, TDocDM::selSMS, "sms_id")}; }
