/*
 * Turns address-book persons into vCard text and saves it as one file. Each person is read from
 * the database into a card object, whose lines are added to a common list. The file is opened only
 * after the last card is built, so a missing person raises an error before anything is written. A
 * single person goes the same way as a list of one.
 */
#include "services/formats/address_vcard.h"

#include "datastore/address_book_reads.h"
#include "foundation/zv_types.h"
#include "services/formats/vcard.h"

#include <QSaveFile>

namespace {

// Raises when the person does not exist. Values that go into lists are added only when filled, so
// that the card gets no blank entries.
TIdVCard addressCard(TZvDatabase &db, int addressId)
{
    const std::optional<TPersonDetails> person = PersonDetails(db, addressId);
    if (!person)
        throw EZarvoError(QStringLiteral("Szukany element nie istnieje."));
    TIdVCard card;
    card.FullName.FirstName = person->FirstName;
    if (!person->SecondName.isEmpty())
        card.FullName.OtherNames << person->SecondName;
    card.FullName.SurName = person->LastName;
    card.FullName.Prefix = person->Prefix;
    card.FullName.Suffix = person->Suffix;
    if (!person->Nickname.isEmpty())
        card.FullName.NickNames << person->Nickname;
    card.FullName.FormattedName = person->DisplayName;
    card.FullName.SortName = person->SearchName;
    card.BusinessInfo().Organization = person->Firm;
    if (!person->Department.isEmpty())
        card.BusinessInfo().Divisions << person->Department;
    card.BusinessInfo().Title = person->JobTitle;
    for (const auto &[address, attribute] :
         {std::pair{&person->Home, tatHome}, std::pair{&person->Work, tatWork}}) {
        TIdCardAddressItem item;
        item.StreetAddress = address->Street;
        item.PostalCode = address->PostCode;
        item.Locality = address->City;
        item.Region = address->Province;
        item.Nation = address->Country;
        // An address counts as absent when all five parts are empty. A city alone is enough to
        // keep it.
        if ((item.StreetAddress + item.PostalCode + item.Locality + item.Region + item.Nation).isEmpty())
            continue;
        // tatHome and tatWork are bit positions, while the card holds a set of bits, hence the
        // shift.
        item.AddressAttributes = static_cast<TIdCardAddressAttributes>(1u << attribute);
        card.Addresses().Add() = item;
    }

    // Contact types: 1 mobile, 2 pager, 3 e-mail, 4 web page, 6 fax; 5 and
    // the user's own types are voice numbers.
    for (const TPersonContact &contact : PersonContacts(db, addressId)) {
        const QString &number = contact.Number;
        if (number.isEmpty())
            continue;
        const qint64 type = contact.ContactTypeId;
        if (type == 3) {
            TIdVCardEMailItem &mail = card.EMailAddresses().Add();
            mail.Address = number;
            // At most the entry whose id is the person's default is marked, whatever the order of
            // the contacts.
            mail.Preferred = contact.ContactId == person->DefaultEMailId;
        } else if (type == 4) {
            card.URLs << number;
        } else {
            TIdCardPhoneNumber &phone = card.Telephones().Add();
            phone.Number = number;
            const TIdPhoneAttribute what = type == 1   ? tpaCellular
                                           : type == 2 ? tpaPager
                                           : type == 6 ? tpaFax
                                                       : tpaVoice;
            // The kind of line and its place are separate bits of one set: type 6 with Kind "W"
            // gives the fax bit and the work bit. Any other Kind leaves the place open.
            unsigned attributes = 1u << what;
            if (contact.Kind == QLatin1String("H"))
                attributes |= 1u << tpaHome;
            else if (contact.Kind == QLatin1String("W"))
                attributes |= 1u << tpaWork;
            phone.PhoneAttributes = static_cast<TIdPhoneAttributes>(attributes);
        }
    }

    // The person's notes, one after another.
    for (const QString &note : PersonNoteTexts(db, addressId))
        if (!note.trimmed().isEmpty())
            card.Comments << note;
    return card;
}

} // namespace

void WriteAddressVCard(TZvDatabase &db, int addressId, const QString &fileName)
{
    WriteAddressVCards(db, {addressId}, fileName);
}

// The cards keep the order of the ids, and an id given twice is written twice. One missing person
// stops the whole export.
void WriteAddressVCards(TZvDatabase &db, const QList<int> &addressIds, const QString &fileName)
{
    // As SaveVCardToFile writes one card.
    QStringList lines;
    for (const int id : addressIds)
        lines << addressCard(db, id).WriteLines();
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // export leaves an earlier file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EZarvoError(QStringLiteral("Nie można utworzyć pliku %1.").arg(fileName));
    for (const QString &line : std::as_const(lines))
        file.write(line.toUtf8() + "\r\n");
    // The result of each write is not looked at because QSaveFile remembers a failed one and
    // commit() then returns false.
    if (!file.commit())
        throw EZarvoError(QStringLiteral("Nie można zapisać pliku %1.").arg(fileName));
}
