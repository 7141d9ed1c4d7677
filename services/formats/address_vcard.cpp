#include "services/formats/address_vcard.h"

#include "foundation/zv_types.h"
#include "platform/db/database.h"
#include "platform/db/sql_statement.h"
#include "services/formats/vcard.h"

#include <QSaveFile>

namespace {

QString text(const zv::db::Statement &st, int column) { return st.ColumnAuto(column).toString(); }

} // namespace

namespace {

TIdVCard addressCard(TZvDatabase &db, int addressId)
{
    TIdVCard card;
    const QString personSql = QStringLiteral(
        "SELECT first_name, second_name, last_name, prefix, suffix, nickname, display_name, search_name, "
        "firm, department, job_title, default_e_mail_id, home_street, home_post_code, home_city, "
        "home_province, home_country, work_street, work_post_code, work_city, work_province, work_country "
        "FROM address_book WHERE address_id = ?");
    zv::db::Statement person = db.Prepare(personSql);
    person.Bind(1, addressId);
    if (!person.Step())
        throw EZarvoError(QStringLiteral("Szukany element nie istnieje."));
    card.FullName.FirstName = text(person, 0);
    if (!text(person, 1).isEmpty())
        card.FullName.OtherNames << text(person, 1);
    card.FullName.SurName = text(person, 2);
    card.FullName.Prefix = text(person, 3);
    card.FullName.Suffix = text(person, 4);
    if (!text(person, 5).isEmpty())
        card.FullName.NickNames << text(person, 5);
    card.FullName.FormattedName = text(person, 6);
    card.FullName.SortName = text(person, 7);
    card.BusinessInfo().Organization = text(person, 8);
    if (!text(person, 9).isEmpty())
        card.BusinessInfo().Divisions << text(person, 9);
    card.BusinessInfo().Title = text(person, 10);
    const qint64 defaultEMail = person.ColumnInt64(11);
    for (int base : {12, 17}) {
        TIdCardAddressItem item;
        item.StreetAddress = text(person, base);
        item.PostalCode = text(person, base + 1);
        item.Locality = text(person, base + 2);
        item.Region = text(person, base + 3);
        item.Nation = text(person, base + 4);
        if ((item.StreetAddress + item.PostalCode + item.Locality + item.Region + item.Nation).isEmpty())
            continue;
        item.AddressAttributes =
            static_cast<TIdCardAddressAttributes>(1u << (base == 12 ? tatHome : tatWork));
        card.Addresses().Add() = item;
    }

    // Contact types: 1 mobile, 2 pager, 3 e-mail, 4 web page, 6 fax; 5 and
    // the user's own types are voice numbers.
    const QString contactSql = QStringLiteral("SELECT contact_id, contact_type_id, number, kind FROM "
                                              "contacts WHERE address_id = ? ORDER BY contact_id");
    zv::db::Statement contacts = db.Prepare(contactSql);
    contacts.Bind(1, addressId);
    while (contacts.Step()) {
        const QString number = text(contacts, 2);
        if (number.isEmpty())
            continue;
        const qint64 type = contacts.ColumnInt64(1);
        if (type == 3) {
            TIdVCardEMailItem &mail = card.EMailAddresses().Add();
            mail.Address = number;
            mail.Preferred = contacts.ColumnInt64(0) == defaultEMail;
        } else if (type == 4) {
            card.URLs << number;
        } else {
            TIdCardPhoneNumber &phone = card.Telephones().Add();
            phone.Number = number;
            const QString kind = text(contacts, 3);
            const TIdPhoneAttribute what = type == 1   ? tpaCellular
                                           : type == 2 ? tpaPager
                                           : type == 6 ? tpaFax
                                                       : tpaVoice;
            unsigned attributes = 1u << what;
            if (kind == QLatin1String("H"))
                attributes |= 1u << tpaHome;
            else if (kind == QLatin1String("W"))
                attributes |= 1u << tpaWork;
            phone.PhoneAttributes = static_cast<TIdPhoneAttributes>(attributes);
        }
    }

    // The person's notes, one after another.
    zv::db::Statement notes = db.Prepare(
        QStringLiteral("SELECT addition_entry FROM additions WHERE address_id = ? ORDER BY addition_id"));
    notes.Bind(1, addressId);
    while (notes.Step())
        if (const QString note = text(notes, 0); !note.trimmed().isEmpty())
            card.Comments << note;
    return card;
}

} // namespace

void WriteAddressVCard(TZvDatabase &db, int addressId, const QString &fileName)
{
    WriteAddressVCards(db, {addressId}, fileName);
}

void WriteAddressVCards(TZvDatabase &db, const QList<int> &addressIds, const QString &fileName)
{
    // As SaveVCardToFile writes one card.
    QStringList lines;
    for (const int id : addressIds)
        lines << addressCard(db, id).WriteLines();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EZarvoError(QStringLiteral("Nie można utworzyć pliku %1.").arg(fileName));
    for (const QString &line : std::as_const(lines))
        file.write(line.toUtf8() + "\r\n");
    if (!file.commit())
        throw EZarvoError(QStringLiteral("Nie można zapisać pliku %1.").arg(fileName));
}
