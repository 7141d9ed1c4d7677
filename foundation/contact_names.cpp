/*
 * Builds the display and search names of an address-book contact and splits a typed name into
 * fields. FormatContactName turns a style number into text, with some styles built by calling it
 * again for a simpler one; the two Build functions try styles in turn until one is not empty.
 * ContactFromTypedName uses none of this and goes by the first comma or space in the typed text.
 */
#include "foundation/contact_names.h"

#include "foundation/text_utils.h"

QString FormatContactName(const TContactNameFields &row, int style)
{
    // A field of blanks counts as empty, so it brings no separator either.
    TContactNameFields r = row;
    for (QString *f : {&r.nickname, &r.prefix, &r.first_name, &r.second_name, &r.last_name, &r.suffix,
                       &r.firm, &r.department})
        if (IsBlank(*f))
            f->clear();
    const QString sp = QStringLiteral(" ");
    const QString comma = QStringLiteral(", ");
    auto J = [](const QString &prefix, const QString &part, const QString &sep, bool paren = false) {
        return JoinNameParts(prefix, part, sep, paren);
    };
    switch (style) {
    case 0:
        return r.nickname;
    case 1:
        return J(r.first_name, r.last_name, sp);
    case 2:
        return J(r.last_name, r.first_name, comma);
    // Styles 3, 4, 7, 8 and 10 are styles 1, 2, 5, 6 and 9 with the nickname joined on, so a
    // change to a base style shows in its partner too.
    case 3:
        return J(FormatContactName(r, 1), r.nickname, sp, true);
    case 4:
        return J(FormatContactName(r, 2), r.nickname, sp, true);
    case 5:
        return J(J(r.first_name, r.second_name, sp), r.last_name, sp);
    case 6:
        return J(J(r.last_name, r.first_name, comma), r.second_name, sp);
    case 7:
        return J(FormatContactName(r, 5), r.nickname, sp, true);
    case 8:
        return J(FormatContactName(r, 6), r.nickname, sp, true);
    case 9:
        return J(J(J(J(r.prefix, r.first_name, sp), r.second_name, sp), r.last_name, sp), r.suffix, sp);
    case 10:
        return J(FormatContactName(r, 9), r.nickname, sp, true);
    case 11:
        return r.firm;
    case 12:
        return r.department;
    default:
        return {};
    }
}

QString BuildSearchName(const TContactNameFields &row)
{
    QString s = FormatContactName(row, 0);
    if (s.isEmpty())
        s = FormatContactName(row, 6);
    if (s.isEmpty())
        s = FormatContactName(row, 11);
    return s;
}

// Unlike the search name, this prefers the full name to the nickname.
QString BuildDisplayName(const TContactNameFields &row)
{
    QString s = FormatContactName(row, 9);
    if (s.isEmpty())
        s = FormatContactName(row, 0);
    if (s.isEmpty())
        s = FormatContactName(row, 11);
    return s;
}

TTypedContact ContactFromTypedName(const QString &typed)
{
    TTypedContact c;
    // The comma is tested first because "Last, First" also holds a space. Its comma is at 4,
    // giving last_name "Last", first_name "First" and display_name "First Last".
    if (const qsizetype comma = typed.indexOf(QLatin1Char(',')); comma >= 0) {
        c.last_name = TrimBlanks(typed.left(comma));
        c.first_name = TrimBlanks(typed.mid(comma + 1));
        c.display_name = c.first_name + QLatin1Char(' ') + c.last_name;
        c.search_name = typed;
    } else if (const qsizetype space = typed.indexOf(QLatin1Char(' ')); space >= 0) {
        // Only the first space splits: "First Mid Last" gives last_name "Mid Last" and search_name
        // "Mid Last, First".
        c.first_name = typed.left(space);
        c.last_name = typed.mid(space + 1);
        c.display_name = typed;
        c.search_name = c.last_name + QStringLiteral(", ") + c.first_name;
    } else {
        c.nickname = typed;
        c.display_name = typed;
        c.search_name = typed;
    }
    return c;
}
