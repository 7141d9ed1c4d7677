#pragma once

#include "datastore/doc_dm.h"

// What one section's forms use of the document data module: its datasets,
// each with its data source, so that a form takes its section's view and
// cannot reach into the rest of the module.
template <typename D> struct TSectionData
{
    D &DataSet;
    TZvDataSource &Source;
};

// The ids a section's record grid has selected, and the field they come from.
struct TSectionKeys
{
    TKeyList &KeyList;
    QString KeyField;
};

struct TSummarySectionView
{
    TSectionData<TZvQuery> DayTasks, DayAppointm, DayAnnivers, MailFolderCount;
};

struct TMailSectionView
{
    TSectionData<TZvTable> Accounts, MailFolders, MailMessages, Attachments, RelatedParts, MailFilters,
        Signatures;
    TSectionData<TZvTable> SpamBody, SpamSubject, WhiteList, BlackList;
    TSectionData<TZvQuery> MailFolderCount, MailFolderSize;
    TSectionKeys MessageKeys;
};

struct TCalendarSectionView
{
    TSectionData<TZvQuery> DayTasks, DayAppointm, DayAnnivers, MonthTasks, MonthAppointm, MonthAnnivers;
    TSectionData<TZvTable> Tasks, Workgroups, Appointm, Invitations, CalCategories, RepeatEntry;
    TSectionKeys AppointmKeys;
};

struct TTasksSectionView
{
    TSectionData<TZvQuery> SelTasks;
    TSectionData<TZvTable> Tasks, Workgroups, CalCategories;
    TSectionKeys TaskKeys;
};

struct TAnniversSectionView
{
    TSectionData<TZvQuery> SelAnnivers;
    TSectionData<TZvTable> Annivers, AnniversTypes;
    TSectionKeys AnniversKeys;
};

struct TAddressSectionView
{
    TSectionData<TZvQuery> SelAddress, PrivContacts, HomeContacts, WorkContacts, Additions, AddressTasks,
        AddressAppointm;
    TSectionData<TZvTable> AddressBook, AddressAnnivers, Connections, ContactTypes, ConnectTypes;
    TSectionKeys AddressKeys;
};

struct TGroupsSectionView
{
    TSectionData<TZvTable> Groups, AddressList;
    TSectionData<TZvQuery> GroupAddresses;
    TSectionKeys GroupKeys;
};

struct TNotesSectionView
{
    TSectionData<TZvTable> Notes;
    TSectionData<TZvQuery> SelNotes;
    TSectionKeys NoteKeys;
};

struct TSafeSectionView
{
    TSectionData<TZvTable> Safe, SafeCategories;
    TSectionKeys SafeKeys;
};

struct TSMSSectionView
{
    TSectionData<TZvTable> SMS;
    TSectionKeys SMSKeys;
};

// Views over a module (raise EZarvoError when a dataset has no data source).
TSummarySectionView SummarySectionView(TDocDM &dm);
TMailSectionView MailSectionView(TDocDM &dm);
TCalendarSectionView CalendarSectionView(TDocDM &dm);
TTasksSectionView TasksSectionView(TDocDM &dm);
TAnniversSectionView AnniversSectionView(TDocDM &dm);
TAddressSectionView AddressSectionView(TDocDM &dm);
TGroupsSectionView GroupsSectionView(TDocDM &dm);
TNotesSectionView NotesSectionView(TDocDM &dm);
TSafeSectionView SafeSectionView(TDocDM &dm);
TSMSSectionView SMSSectionView(TDocDM &dm);
