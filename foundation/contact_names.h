#pragma once

#include <QString>

// The name fields of an address-book row ("address_book") that make its
// display name and its search name.
struct TContactNameFields
{
    QString nickname;
    QString prefix;
    QString first_name;
    QString second_name;
    QString last_name;
    QString suffix;
    QString firm;
    QString department;
};

// Styles 0..12 (nickname, "first last", "last, first", ..., firm, department);
// any other style gives an empty text.
QString FormatContactName(const TContactNameFields &row, int style);
// Style 0, else 6, else 11.
QString BuildSearchName(const TContactNameFields &row);
// Style 9, else 0, else 11.
QString BuildDisplayName(const TContactNameFields &row);

// What a new address-book row gets from one typed name: "Last, First",
// "First Last..." or a nickname.
struct TTypedContact
{
    QString nickname;
    QString first_name;
    QString last_name;
    QString search_name;
    QString display_name;
};
TTypedContact ContactFromTypedName(const QString &typed);
