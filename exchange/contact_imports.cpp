// Contact lists, LDIF address books and vCard files into the address book,
// one transaction a file; the vCard and Windows Address Book exports.
#include "exchange/contact_rows.h"
#include "exchange/imp_exp_dm.h"
#include "exchange/imp_exp_rows.h"
#include "exchange/logging.h"
#include "exchange/windows_address_book.h"
#include "foundation/charset.h"
#include "foundation/text_utils.h"
#include "foundation/zv_types.h"
#include "platform/core/error.h"
#include "platform/db/savepoint.h"
#include "platform/ui/user_interface.h"
#include "services/formats/address_vcard.h"
#include "services/formats/ldif.h"
#include "services/formats/vcard.h"

#include <QFile>

#include <functional>
#include <utility>

using namespace zv::impexp;

namespace {

// Address book columns that hold the default contacts. ContactRows::SetDefault puts the name
// straight into its SQL text, so each value has to stay the name of a real column.
const QString kDefaultPhone = QStringLiteral("default_phone_id");
const QString kDefaultEMail = QStringLiteral("default_e_mail_id");

// Reads the whole file into memory and gives its lines without their ends, whichever of CRLF, LF
// or CR they use. One empty piece after a closing line end is dropped, so "a", CRLF, "b", CRLF
// gives two lines and an empty file gives none. Blank lines elsewhere stay and keep their place,
// which keeps the row numbers of an error report true to the file. A file that cannot be opened
// throws.
QStringList readLines(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EZarvoError(QStringLiteral("Nie można otworzyć pliku %1.").arg(fileName));
    QString text = zv::decodeTextFileBytes(f.readAll());
    // The pair goes first. If a lone CR were replaced before it, each CRLF would turn into two
    // line ends and put an empty row after each real one.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The flat record of an LDIF entry as one person; its comment is taken over
// (a huge one is then written without a copy).
void storeAddressObject(ContactRows &rows, TZvAddressObject &a)
{
    // The person's fields have to be set before PostPerson, which writes them, and the contacts
    // and the note have to follow it, because they are stored under the address_id it obtains.
    rows.BeginPerson();
    rows.Set("nickname", a.Nickname);
    rows.Set("first_name", a.FirstName);
    rows.Set("second_name", a.SecondName);
    rows.Set("last_name", a.LastName);
    rows.Set("home_street", a.HomeStreet);
    rows.Set("home_post_code", a.HomePostCode);
    rows.Set("home_city", a.HomeCity);
    rows.Set("home_province", a.HomeProvince);
    rows.Set("home_country", a.HomeCountry);
    rows.Set("firm", a.FirmName);
    rows.Set("job_title", a.JobTitle);
    rows.Set("department", a.Department);
    rows.Set("work_street", a.WorkStreet);
    rows.Set("work_post_code", a.WorkPostCode);
    rows.Set("work_city", a.WorkCity);
    rows.Set("work_province", a.WorkProvince);
    rows.Set("work_country", a.WorkCountry);
    // No search name is passed, so PostPerson builds one from the fields set above; an empty
    // DisplayName is built in the same way.
    rows.PostPerson({}, a.DisplayName);
    // AddContact gives 0 for an empty number and SetDefault ignores 0, so an entry without a cell
    // phone gets no default phone here. The home and work phones below are stored but not offered
    // as the default.
    rows.SetDefault(kDefaultPhone, rows.AddContact(QStringLiteral("P"), 1, a.CellPhone));
    rows.AddContact(QStringLiteral("P"), 2, a.Pager);
    rows.SetDefault(kDefaultEMail, rows.AddContact(QStringLiteral("P"), 3, a.EMail));
    rows.AddContact(QStringLiteral("P"), 4, a.Homepage);
    rows.AddContact(QStringLiteral("H"), 5, a.HomePhone);
    rows.AddContact(QStringLiteral("H"), 6, a.HomeFax);
    rows.AddContact(QStringLiteral("W"), 5, a.WorkPhone);
    rows.AddContact(QStringLiteral("W"), 6, a.WorkFax);
    rows.AddNote(QStringLiteral("Uwagi"), std::exchange(a.Comment, {}));
}

// A name value of a card: "CHARSET=UTF-8:" in front of it marks the card's
// name values as UTF-8 read as windows-1250 bytes.
QString cardName(const QString &value, bool &utf8)
{
    // The flag belongs to the caller and stays set once a prefix was met, so a later value without
    // the prefix is converted too. This makes the order of the calls within one card matter.
    static const QString prefix = QStringLiteral("CHARSET=UTF-8:");
    QString v = value;
    if (v.startsWith(prefix, Qt::CaseInsensitive)) {
        v.remove(0, prefix.size());
        utf8 = true;
    }
    if (utf8) {
        // Turning the text back into windows-1250 bytes recovers what the file held. "Ĺ‚", for
        // example, gives the bytes C5 82, which read as UTF-8 are "ł". When the bytes are not
        // valid UTF-8 the value is kept as it was, and plain ASCII comes out unchanged.
        const QByteArray bytes = zv::toWin1250(v);
        if (IsValidUtf8(bytes))
            v = QString::fromUtf8(bytes);
    }
    return v.trimmed();
}

// The note's lines joined by LF. The last line (the rest of a huge note is
// one) is taken over and the others put in front of it, so that a huge note
// is not held twice.
QString takeNote(QStringList &lines)
{
    if (lines.isEmpty())
        return {};
    // With the lines "a", "b", "c" the note starts as "c" and "a", "b" with their line ends are
    // put before it. The caller's list ends up empty.
    QString note = std::exchange(lines.last(), {});
    lines.removeLast();
    if (!lines.isEmpty())
        note.prepend(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    lines.clear();
    return note;
}

void storeCard(ContactRows &rows, TIdVCard &card)
{
    // One flag for the whole card, handed to cardName for each name value in turn. There is no
    // search for a known person here, so a card imported twice makes two people.
    bool utf8 = false;
    const TIdVCardName &n = card.FullName;
    rows.BeginPerson();
    if (!n.NickNames.isEmpty())
        rows.Set("nickname", CapitalizeWords(cardName(n.NickNames.constFirst(), utf8)));
    rows.Set("prefix", cardName(n.Prefix, utf8));
    rows.Set("first_name", CapitalizeWords(cardName(n.FirstName, utf8)));
    if (!n.OtherNames.isEmpty())
        rows.Set("second_name", CapitalizeWords(cardName(n.OtherNames.constFirst(), utf8)));
    rows.Set("last_name", CapitalizeWords(cardName(n.SurName, utf8)));
    rows.Set("suffix", cardName(n.Suffix, utf8));
    const QString sortName = cardName(n.SortName, utf8);
    const QString formatted = cardName(n.FormattedName, utf8);
    // Fills one of the two address groups of the row. Set leaves out empty parts, so those columns
    // are not named in the INSERT.
    const auto address = [&rows](bool work, const TIdCardAddressItem &a) {
        rows.Set(work ? "work_street" : "home_street", a.StreetAddress);
        rows.Set(work ? "work_post_code" : "home_post_code", a.PostalCode);
        rows.Set(work ? "work_city" : "home_city", a.Locality);
        rows.Set(work ? "work_province" : "home_province", a.Region);
        rows.Set(work ? "work_country" : "home_country", a.Nation);
    };
    // The row has room for one home and one work address, so the first of each is taken and later
    // ones are passed over. An address marked as both fills the home fields while they are free,
    // otherwise the work fields. One with neither mark is not stored.
    bool home = false, work = false;
    for (int i = 0; i < card.Addresses().Count(); ++i) {
        const TIdCardAddressItem &a = card.Addresses().GetItem(i);
        if (!home && vcardHas(a.AddressAttributes, tatHome)) {
            address(false, a);
            home = true;
        } else if (!work && vcardHas(a.AddressAttributes, tatWork)) {
            address(true, a);
            work = true;
        }
    }
    rows.Set("job_title", card.BusinessInfo().Title);
    rows.Set("firm", card.BusinessInfo().Organization);
    rows.Set("department", card.BusinessInfo().Divisions.join(QLatin1Char('\n')));
    // An empty name is passed on as empty so that PostPerson builds it from the fields. The
    // contacts below need the address_id this call sets.
    rows.PostPerson(sortName.isEmpty() ? QString() : CapitalizeWords(sortName),
                    formatted.isEmpty() ? QString() : CapitalizeWords(formatted));

    qint64 firstVoice = 0, preferred = 0;
    for (int i = 0; i < card.Telephones().Count(); ++i) {
        const TIdCardPhoneNumber &t = card.Telephones().GetItem(i);
        const TIdPhoneAttributes at = t.PhoneAttributes;
        // A number marked both home and work counts as home; one with neither mark goes under "P".
        const QString kind = vcardHas(at, tpaHome)   ? QStringLiteral("H")
                             : vcardHas(at, tpaWork) ? QStringLiteral("W")
                                                     : QStringLiteral("P");
        // The first matching mark decides, so a cellular number that is also marked as fax is
        // stored as type 1. A number with none of the three marks gets type 5.
        const int type = vcardHas(at, tpaCellular) ? 1
                         : vcardHas(at, tpaPager)  ? 2
                         : vcardHas(at, tpaFax)    ? 6
                                                   : 5;
        const qint64 id = rows.AddContact(kind, type, t.Number);
        // An empty number gives id 0, which leaves the variable at 0, so the next number can still
        // take the place. Pagers and faxes are not considered here.
        if (!firstVoice && (type == 1 || type == 5))
            firstVoice = id;
        if (!preferred && vcardHas(at, tpaPreferred))
            preferred = id;
    }
    // A number marked preferred wins whatever its type; without one the first of type 1 or 5 is
    // used. For a fax, then a home phone, neither preferred, the home phone becomes the default.
    // With neither found the id is 0 and nothing is written.
    rows.SetDefault(kDefaultPhone, preferred ? preferred : firstVoice);
    qint64 firstMail = 0;
    for (int i = 0; i < card.EMailAddresses().Count(); ++i) {
        const TIdVCardEMailItem &e = card.EMailAddresses().GetItem(i);
        if (e.EMailType != ematInternet)
            continue;
        const qint64 id = rows.AddContact(QStringLiteral("P"), 3, e.Address);
        if (!firstMail)
            firstMail = id;
    }
    // The first Internet address that is not empty becomes the default; addresses of other kinds
    // were not stored at all.
    rows.SetDefault(kDefaultEMail, firstMail);
    for (const QString &url : std::as_const(card.URLs))
        rows.AddContact(QStringLiteral("P"), 4, url);
    if (card.BirthDay.isValid())
        rows.AddBirthday(card.BirthDay.date());
    rows.AddNote(QStringLiteral("Uwagi"), takeNote(card.Comments));
}

// Runs `row` for rows 0..count-1 in one transaction (committed early for a
// writer that waits): true added a person,
// false skipped one. The first row that fails is undone alone and ends the
// run; the rows before it stay, and the report names the failed one.
bool runRows(TZvDatabase &db, int count, const QString &step, TImpExpDM::TImportReport &report,
             const std::function<bool(int)> &row)
{
    // The outer savepoint holds the whole run and the inner one a single row. That split is what
    // lets a failed row be undone while the rows before it stay.
    StepProgress progress(QStringLiteral("Import..."), count);
    zv::db::TZvSavepoint all(db);
    zv::db::TZvRepeatedSavepoint each(db);
    for (int i = 0; i < count; ++i) {
        progress.step();
        each.Begin();
        try {
            (row(i) ? report.Added : report.Skipped)++;
            each.Release();
        } catch (const zv::Error &e) {
            // Only the failed row is undone. It was counted neither as added nor as skipped, since
            // the exception left row(i) before the counter was reached.
            each.Rollback();
            // Rows are counted from 0 but reported from 1: a failure at i = 2 with the step
            // "wiersz %1" reads "wiersz 3: " and the error text.
            report.FailedStep = step.arg(i + 1) + QStringLiteral(": ") + e.text();
            qCWarning(zvLogExchange) << "import stopped at" << step.arg(i + 1) << ":" << e.text();
            // Leaving the loop rather than throwing leads on to the release below, which keeps the
            // finished rows.
            break;
        }
        // Called between rows, after the row's own savepoint is released, so an early commit
        // cannot split a person from its contacts.
        all.LetWaitingWritersIn();
    }
    all.Release();
    return report.FailedStep.isEmpty();
}

} // namespace

bool TImpExpDM::ImportGaduGaduFile(const QString &fileName)
{
    Report = {};
    try {
        const QStringList lines = readLines(fileName);
        DstDB.Open();
        ContactRows rows(DstDB);
        // The row function returns false for a line it passes over, which counts as skipped and
        // does not end the run.
        return runRows(DstDB, int(lines.size()), QStringLiteral("wiersz %1"), Report, [&](int i) {
            // Every field ends at a ";": the text after the last one is no field.
            QStringList f = lines[i].split(u';');
            f.removeLast();
            // At least eight closed fields are needed, so the indexes 0 to 7 used below exist. A
            // line with seven or fewer, a blank one included, is skipped.
            if (f.size() <= 7)
                return false;
            QString number, email;
            // The number's place is not fixed: the first field from index 6 on that starts with a
            // digit is taken, and the field right after it is the e-mail. If field 6 is empty and
            // field 7 is a number, the e-mail comes from field 8. With no such field both stay
            // empty.
            for (qsizetype k = 6; k < f.size(); ++k) {
                if (!f[k].isEmpty() && f[k].at(0).isDigit()) {
                    number = f[k];
                    email = f.value(k + 1); // a number in the last field has no e-mail
                    break;
                }
            }
            // The lookup goes to the database being written, so a person repeated within the same
            // file is skipped the second time.
            if (rows.Exists(f[3], f[1], f[0]))
                return false;
            rows.BeginPerson();
            rows.Set("nickname", f[2]);
            rows.Set("first_name", f[0]);
            rows.Set("last_name", f[1]);
            rows.PostPerson({}, f[3]);
            rows.SetDefault(kDefaultPhone, rows.AddContact(QStringLiteral("P"), 1, f[4]));
            rows.SetDefault(kDefaultEMail, rows.AddContact(QStringLiteral("P"), 3, email));
            // The contact type is found by its name and added when missing. The addition belongs
            // to this row's savepoint and is undone with it if the row fails.
            if (!number.isEmpty())
                rows.AddContact(QStringLiteral("P"), int(rows.ContactType(QStringLiteral("Gadu-Gadu"))),
                                number);
            return true;
        });
    } catch (const zv::Error &e) {
        Report.FailedStep = e.text();
        qCWarning(zvLogExchange) << "contact list import failed:" << e.text();
        return false;
    }
}

bool TImpExpDM::ImportLdifFile(const QString &fileName)
{
    Report = {};
    try {
        // The file's kind decides the fields of every entry and is known only
        // at its end: a first pass finds it and counts, the second stores.
        TLdifFileReader ldif(fileName);
        TZvLDifItem item;
        // The count from the first pass sets both the length of the progress and the number of
        // calls runRows makes, so entries added to the file after that pass are not read.
        int count = 0;
        while (ldif.Next(item))
            ++count;
        const TLDIFFileType kind = ldif.Typ();
        ldif.Rewind();
        DstDB.Open();
        ContactRows rows(DstDB);
        const bool ok = runRows(DstDB, count, QStringLiteral("wpis %1"), Report, [&](int) {
            // An entry missing on the second pass counts as skipped.
            if (!ldif.Next(item)) // the file became shorter meanwhile
                return false;
            TZvAddressObject a;
            TZvLDifCollection::FillAddressObject(&item, kind, a);
            item = TZvLDifItem(); // the record alone holds the values
            if (rows.Exists(a.DisplayName, a.LastName, a.FirstName))
                return false;
            storeAddressObject(rows, a);
            return true;
        });
        // Set after the run whether it ended well or stopped at an entry; runRows has by then put
        // its own failure into Report.
        Report.Refused = ldif.Refused();
        return ok;
    } catch (const zv::Error &e) {
        Report.FailedStep = e.text();
        qCWarning(zvLogExchange) << "LDIF import failed:" << e.text();
        return false;
    }
}

bool TImpExpDM::ImportVCardFile(const QString &fileName)
{
    Report = {};
    // The value to report if the reading fails later. It moves only when the outer savepoint has
    // really been committed.
    int kept = 0; // cards committed early for another writer: they stay after a failure
    try {
        TVCardFileReader cards(fileName);
        DstDB.Open();
        ContactRows rows(DstDB);
        zv::db::TZvSavepoint all(DstDB);
        zv::db::TZvRepeatedSavepoint each(DstDB);
        int cardNo = 0;
        TIdVCard card;
        // A failure of the reader itself is thrown outside the inner try, so it ends the import,
        // while a card that cannot be stored is only skipped.
        while (cards.Next(card)) {
            ++cardNo;
            each.Begin();
            try {
                storeCard(rows, card);
                each.Release();
                ++Report.Added;
            } catch (const zv::Error &e) {
                // Undoes the person together with the contacts already written for this card, then
                // goes on with the next one. Here a failed card counts as skipped, unlike in
                // runRows, where the first failure ends the run.
                each.Rollback();
                ++Report.Skipped;
                qCWarning(zvLogExchange) << "vCard import: card" << cardNo << "skipped:" << e.text();
            }
            if (all.LetWaitingWritersIn())
                kept = Report.Added;
        }
        all.Release();
        Report.Refused = cards.Refused();
        return true;
    } catch (const zv::Error &e) {
        Report.FailedStep = e.text();
        qCWarning(zvLogExchange) << "vCard import failed:" << e.text();
        // The cards since the last early commit are undone with the outer savepoint, so the count
        // goes back to those that stay. If 60 cards were in at the last commit and reading fails
        // after 80, the report says 60; without an early commit it says 0.
        Report.Added = kept;
        return false;
    }
}

bool TImpExpDM::ImportWabFile(const QString &fileName)
{
    Report = {};
    try {
        TWab wab;
        wab.FileName = fileName;
        wab.Open();
        return true;
    } catch (const zv::Error &e) {
        Report.FailedStep = e.text();
        return false;
    }
}

bool TImpExpDM::ExportVCard(qint64 addressId, const QString &fileName)
{
    return ExportVCards({addressId}, fileName);
}

bool TImpExpDM::ExportVCards(const QList<qint64> &addressIds, const QString &fileName)
{
    // The cards are written from DstDB, the same database the imports fill. A failure is logged
    // and returned as false, and Report is left as it was.
    try {
        DstDB.Open();
        QList<int> ids;
        for (const qint64 id : addressIds)
            ids << int(id);
        WriteAddressVCards(DstDB, ids, fileName);
        return true;
    } catch (const zv::Error &e) {
        qCWarning(zvLogExchange) << "vCard export failed:" << e.text();
        return false;
    }
}

bool TImpExpDM::ExportWabFile(const QString &fileName)
{
    try {
        TWab wab;
        wab.FileName = fileName;
        wab.OpenAddressBook();
        return true;
    } catch (const zv::Error &e) {
        Report.FailedStep = e.text();
        return false;
    }
}
