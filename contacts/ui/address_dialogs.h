#pragma once

#include <QChar>
#include <QString>

class QWidget;
class TDocDM;
class TZvDataSet;
class TZvSectionHost;

// The address book's dialogs as the section view calls them. Each runs
// modally on datasets of the data module the caller has bound.

// The address editor on the entry in edit (the caller ran
// TDocDM::BeginEditAddress and posts or cancels afterwards), opened on
// `page` (0 "Osobiste", 1 "Dom", 2 "Praca", ...); true for OK.
bool ExecuteAddressEditor(TDocDM &dm, int page, QWidget *owner);

// The new-address wizard; true when the entry was written, its id in
// `newAddressId`. A failed write keeps the wizard open with the error shown.
bool ExecuteAddressWizard(TDocDM &dm, QWidget *owner, qint64 *newAddressId);

// One contact row of kind 'P' (private), 'H' (home) or 'W' (work) of the
// bound person: a new row or the current one; true when it was stored.
bool ExecuteContactEntry(TDocDM &dm, QChar kind, bool isNew, QWidget *owner);

// A connection of the bound person to another one, with the reverse
// connection; a new one or the current row of dm.Connections.
bool ExecuteConnectionEdit(TDocDM &dm, bool isNew, QWidget *owner);

// A note of the bound person: a new one or the current row of dm.Additions.
bool ExecuteAdditionEdit(TDocDM &dm, bool isNew, QWidget *owner);

// Copies another entry's home or work address into the edited one.
bool ExecuteAddressCopy(TDocDM &dm, QWidget *owner);

// One action (find, call, SMS, mail) for the current person of `list` (a
// list that is not the address book: a group's members, a task's work
// group); it offers `address_id`, `search_name`, `display_name`,
// `default_phone_id` and `default_e_mail_id`.
void ExecuteAddressAction(TDocDM &dm, TZvDataSet &list, TZvSectionHost &host, QWidget *owner);

// The business card of a vCard file, shown without waiting ("Wizytówka",
// with "Dodaj" to add it to the address book); the host lists it among the
// open windows.
void ShowBusinessCard(TZvSectionHost &host, const QString &vcfFile);
