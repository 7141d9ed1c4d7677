/*
 * Builds display texts from plain strings and keeps no state, so each result depends on the
 * arguments alone. Most functions join parts into one text; NameOfMailAddressee goes the other way
 * and splits a mail addressee into names.
 */
#include "contacts/address_texts.h"

namespace {

const QString kLineEnd = QStringLiteral("\n\r");

} // namespace

QString PostalAddressText(const QString &street, const QString &postCode, const QString &city,
                          const QString &province, const QString &country)
{
    QString text = street + kLineEnd;
    if (!postCode.isEmpty())
        text += postCode + QLatin1Char(' ');
    // The blank stays when no province follows: "00-001" and "Warszawa" give "00-001 Warszawa ".
    if (!city.isEmpty())
        text += city + QLatin1Char(' ');
    if (!province.isEmpty())
        text += QStringLiteral("(woj. ") + province + QLatin1Char(')');
    text += kLineEnd;
    if (!country.isEmpty())
        text += country;
    return text;
}

QString ContactListText(const QString &number, const QString &description)
{
    return description.isEmpty() ? number : number + QStringLiteral(" (") + description + QLatin1Char(')');
}

QString ContactKindText(const QString &number, const QString &kind)
{
    if (kind == QLatin1String("H"))
        return number + QStringLiteral(" (Dom)");
    if (kind == QLatin1String("W"))
        return number + QStringLiteral(" (Praca)");
    // Any kind other than "H" and "W" ends here too, not just "P".
    return number;
}

TMailAddresseeName NameOfMailAddressee(const QString &address, const QString &displayName)
{
    QString source = displayName.trimmed();
    QChar separator = QLatin1Char(' ');
    if (source.isEmpty()) {
        const qsizetype at = address.indexOf(QLatin1Char('@'));
        source = (at < 0 ? address : address.left(at)).trimmed();
        separator = QLatin1Char('.');
    }
    TMailAddresseeName n;
    // Only the first separator counts: "Jan Maria Kowalski" gives the first name "Jan", the last
    // name "Maria Kowalski" and the search name "Maria Kowalski, Jan".
    const qsizetype cut = source.indexOf(separator);
    if (cut >= 0) {
        n.first_name = source.left(cut).trimmed();
        n.last_name = source.mid(cut + 1).trimmed();
    }
    if (n.first_name.isEmpty() || n.last_name.isEmpty()) {
        // "jan.", ".kowalski" or one word: one name for both texts.
        n.first_name.clear();
        n.last_name.clear();
        n.single = true;
        // The source keeps its separator, so "jan." stays "jan." in both names.
        n.search_name = n.display_name = source;
        return n;
    }
    n.search_name = n.last_name + QStringLiteral(", ") + n.first_name;
    n.display_name = n.first_name + QLatin1Char(' ') + n.last_name;
    return n;
}

QString RecordLockedText() { return QStringLiteral("Rekord jest zablokowany."); }
