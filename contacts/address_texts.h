#pragma once

#include <QString>

// Texts the address-book datasets compute from a row.

// The postal address of one place as the card shows it: street, then post
// code, city and "(woj. province)", then country, the lines ended by LF CR
// (in that order). Empty parts are left out with their blank; the line
// breaks are always written.
QString PostalAddressText(const QString &street, const QString &postCode, const QString &city,
                          const QString &province, const QString &country);

// A contact in the person's lists: the number, with " (description)" when
// there is one.
QString ContactListText(const QString &number, const QString &description);

// A number in the dial, SMS and mail lists: kind "H" adds " (Dom)", "W"
// " (Praca)", "P" nothing.
QString ContactKindText(const QString &number, const QString &kind);

// A mail addressee as a new person of the address book: the display name
// split at its first blank into first and last name, or without one the
// mailbox (before '@') split at its first '.'. A part that comes out empty
// leaves a single name, used as both search and display name.
struct TMailAddresseeName
{
    QString first_name;
    QString last_name;
    QString search_name;
    QString display_name;
    bool single = false;
};
TMailAddresseeName NameOfMailAddressee(const QString &address, const QString &displayName);

// The caller's message when a person's row cannot be put into edit state.
QString RecordLockedText();
