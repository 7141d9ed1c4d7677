// The copy of another identity into the open one. Records are matched by
// names and addresses, never by ids; every link is re-resolved by name in the
// destination, and a missing target gives an empty link.
#include "exchange/imp_exp_dm.h"

#include "exchange/imp_exp_rows.h"
#include "exchange/logging.h"
#include "foundation/dataset_helpers.h"
#include "foundation/stored_password_cipher.h"
#include "foundation/zv_types.h"
#include "platform/core/error.h"
#include "platform/db/savepoint.h"
#include "platform/ui/user_interface.h"
#include "services/formats/mail_filter.h"
#include "services/mime/email_address.h"
#include "services/mime/html_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <initializer_list>
#include <tuple>

using namespace zv::impexp;
using zv::db::TZvSavepoint;

namespace {

// The id of a person differs between the two identities, so a link to a person travels in two
// steps: the source address_id gives a search_name, and that search_name gives the address_id in
// the destination.
const QString kAddressId = QStringLiteral("address_id");
const QString kSearchName = QStringLiteral("search_name");

// Rows of a table whose field equals the value (a filtered view).
void filterBy(TZvTable &table, const QString &field, qint64 value)
{
    // The condition compares a number, so the value needs no quoting: field address_id and value 5
    // give "address_id = 5".
    table.SetFilter(QStringLiteral("%1 = %2").arg(field).arg(value));
    table.SetFiltered(true);
    // Callers start their loops directly on Eof() and Next() without calling First() themselves.
    // The filter stays on the table until the next filterBy, so a table used this way shows only
    // the last chosen parent's rows.
    table.First();
}

// Work that keeps what it did also when it stops on an error, in one
// transaction instead of one commit per row.
template <typename F> auto keepingWork(TZvDatabase &db, F work)
{
    // The per-row savepoints of copyOneRow nest inside this one, so a single bad row can be undone
    // while the rows around it stay.
    TZvSavepoint savepoint(db);
    try {
        // The result is held in a variable, so the work must return a value. Callers with nothing
        // to report therefore end their lambda with return 0.
        auto result = work();
        savepoint.Release();
        return result;
    } catch (...) {
        // A savepoint left unreleased would undo the work. Releasing it here keeps the rows copied
        // before the error, and the rethrow still lets the caller end the step.
        savepoint.Release();
        throw;
    }
}

// One row copied in its own savepoint: a row that fails is rolled back,
// logged with `notCopied` and skipped. True when the row was copied.
template <typename F> bool copyOneRow(TZvDatabase &db, const char *notCopied, F copyRow)
{
    // Everything copyRow writes belongs to this one unit, child rows included: a group with its
    // members or a message with its parts comes in whole or not at all.
    TZvSavepoint row(db);
    try {
        copyRow();
        // The release has to come before the return, because leaving the scope without it rolls
        // the row back, which is what happens on the way into the catch.
        row.Release();
        return true;
    } catch (const zv::Error &e) {
        // Only zv::Error is turned into a skipped row. Any other exception passes through to
        // keepingWork and on to the caller.
        qCWarning(zvLogExchange) << "Identity copy:" << notCopied << e.text();
        return false;
    }
}

// A table of a version-2 identity, read with its older layout.
bool isVersion2(const TZvTable &table) { return table.TableDef.UserMajorVersion == 2; }

// A secret of a version-2 table (raw cipher bytes, one per character) in the
// form the current tables keep.
QString restoredSecret(const TZvField &legacy)
{
    // The stored text holds one cipher byte per character, so toLatin1 gives the bytes back one
    // for one. A conversion to UTF-8 would turn each character above 127 into two bytes and spoil
    // the decryption.
    const QString text = legacy.AsString();
    // An empty secret stays empty instead of becoming the encrypted form of an empty text.
    // Otherwise the value is decrypted with the old cipher and encrypted again with the current
    // one.
    return text.isEmpty() ? QString() : EncryptStoredText(DecryptLegacyText(text.toLatin1()));
}

// A version-2 description: its first line is the subject; a single line up
// to `limit` characters leaves no body, anything longer stays whole as HTML.
std::pair<QString, QString> subjectAndBody(const QString &description, int limit)
{
    QString text = description;
    // Line ends are unified only for finding the subject. The body is made from the untouched
    // description.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString subject = description.isEmpty() ? QString() : lines.first();
    // With a limit of 100, a single line of 100 characters becomes the subject alone. A single
    // line of 101 characters becomes the subject and is repeated in the body, and so does a short
    // first line followed by a second one. The subject itself is not cut to the limit.
    if (description.isEmpty() || (lines.size() == 1 && subject.size() <= limit))
        return {subject, QString()};
    // The whole description goes into the body, first line included, so the text reads complete
    // even without the subject.
    return {subject, PlainTextToHtml(description)};
}

// For links found by name. The copied row starts with the id of the source, which in the
// destination could belong to an unrelated record, so a link that was not found must be cleared
// and not merely left alone.
void setOrClear(TZvDataSet &row, const QString &field, const QVariant &value)
{
    if (value.isNull())
        row.FieldByName(field).Clear();
    else
        row.FieldByName(field).SetValue(value);
}

} // namespace

// Builds the closing message from the counts. Each arg call fills the lowest place marker still
// open, so the order of the calls must follow the numbers in the text: Accounts goes to %1 and SMS
// to %11. A new counter needs a new marker and a call at the matching position.
QString TImpExpDM::CopySummaryText(const TCopyCounts &c)
{
    return QStringLiteral(
               "Zaimportowano :\n\rkonta pocztowe : %1,\n\rwiadomości : %2,\n\rreguły wiadomości : %3,"
               "\n\rzadania : %4,\n\rspotkania : %5,\n\rrocznice : %6,\n\radresy : %7,\n\rgrupy : %8,"
               "\n\rnotatki : %9,\n\rsejf : %10,\n\rsms'y : %11.")
        .arg(c.Accounts)
        .arg(c.Messages)
        .arg(c.Rules)
        .arg(c.Tasks)
        .arg(c.Appointments)
        .arg(c.Anniversaries)
        .arg(c.Addresses)
        .arg(c.Groups)
        .arg(c.Notes)
        .arg(c.Safe)
        .arg(c.SMS);
}

namespace {

// The dictionaries merged by their key before anything refers to them.
const std::tuple<const char *, const char *, const char *> kDictionaries[] = {
    {"cal_categories", "cal_category", "Import kategorii kalendarza..."},
    {"contact_types", "contact_type", "Import rodzajów kontaktów..."},
    {"annivers_types", "annivers_type", "Import rodzajów rocznic..."},
    {"connect_types", "connect_type", "Import rodzajów koneksji..."},
    {"safe_categories", "category", "Import kategorii sejfu..."},
};

// A part of the copy that stands on its own: chosen, counted, and logged
// when it stops.
struct TCopyStep
{
    // Pointers to members let one loop in CopyIdentity serve different parts: it reads the choice
    // flag through Chosen, calls the method through Copy and stores the result through Count.
    bool TImpExpDM::TCopyChoice::*Chosen;
    int TImpExpDM::TCopyCounts::*Count;
    // Used only in the log line when the step stops. It is a bare pointer, so it must point at
    // text that outlives the step, such as a literal.
    const char *What;
    int (TImpExpDM::*Copy)();
};

} // namespace

// Compares two paths after bringing both to the same form, so that a relative path, a ".." part, a
// symbolic link or a trailing slash does not hide that they name the same folder.
bool TImpExpDM::IsOwnIdentityFolder(const QString &folder) const
{
    const auto canonical = [](const QString &path) {
        const QFileInfo info(path);
        // canonicalFilePath resolves links but gives an empty string for a path that does not
        // exist, which would make two different missing folders look equal. Missing paths are
        // therefore compared by their cleaned absolute form.
        return info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    };
    // A blank path is refused first, because turning it into an absolute path could yield the
    // current directory, which might happen to be the identity folder.
    return !folder.trimmed().isEmpty() && canonical(folder) == canonical(FIdentityFolder);
}

QString TImpExpDM::OwnIdentityFolderText(const QString &folder)
{
    return QStringLiteral("Folder %1 należy do otwartej tożsamości. Dane można zaimportować tylko z innej "
                          "tożsamości.")
        .arg(folder);
}

// Runs the whole copy and returns the counts. The order of the steps matters: dictionaries and
// people come first because later steps find them by name in the destination, and groups come
// before the rules that mention them. A zv::Error in one step is logged and the following steps
// still run, except inside the mail block.
TImpExpDM::TCopyCounts TImpExpDM::CopyIdentity(const QString &folder, const TCopyChoice &choice)
{
    TCopyCounts counts;
    // Copied into itself, every row would come in a second time.
    if (IsOwnIdentityFolder(folder)) {
        zv::ui::messageBox(OwnIdentityFolderText(folder), zv::ui::Icon::Error);
        return counts;
    }
    zv::ui::BusyCursor busy;
    // The source may still be open from an earlier run on another folder, so it is closed before
    // SourceFolder changes.
    SrcDB.Close();
    // SourceFolder is kept with exactly one form of ending, a slash, whichever way the caller
    // wrote it. CopyMail later looks for the attachment files below it.
    SourceFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    FPasswordRequests = 0;
    DstDB.Open();
    // If the source does not open, no step runs, and the summary is still shown with the counts as
    // they started.
    if (OpenSource()) {
        // Runs one step and turns a zv::Error into a log line. Both return statements must give
        // the same type, so each step passed in has to return an int.
        auto guarded = [](const char *what, auto step) {
            try {
                return step();
            } catch (const zv::Error &e) {
                qCWarning(zvLogExchange) << "Identity copy:" << what << "stopped:" << e.text();
            }
            // A stopped step reports 0 here, whatever number of rows it had already kept in the
            // destination.
            return 0;
        };
        guarded("dictionaries", [this] {
            // Table and key names are plain ASCII, while the captions hold Polish letters and so
            // need fromUtf8. An error that leaves MergeDictionary ends the loop, and the
            // dictionaries after it are not merged.
            for (const auto &[table, key, caption] : kDictionaries)
                MergeDictionary(QLatin1String(table), QLatin1String(key), QString::fromUtf8(caption));
            // Nothing is counted for the dictionaries. The value is there because guarded needs an
            // int.
            return 0;
        });
        // Each chosen step gets its own guarded call, so one that stops does not keep the next
        // from running. The count of a step that was not chosen is left untouched.
        const auto copyEach = [&](std::initializer_list<TCopyStep> steps) {
            for (const TCopyStep &s : steps)
                if (choice.*s.Chosen)
                    counts.*s.Count = guarded(s.What, [this, &s] { return (this->*s.Copy)(); });
        };
        // Addresses go before groups because CopyGroups looks its members up by search name among
        // the people already in the destination. Tasks, appointments and anniversaries further
        // down depend on the same people.
        copyEach({{&TCopyChoice::Addresses, &TCopyCounts::Addresses, "addresses", &TImpExpDM::CopyAddresses},
                  {&TCopyChoice::Groups, &TCopyCounts::Groups, "groups", &TImpExpDM::CopyGroups}});
        // The mail block: a failure ends the rest of it.
        RecordMapping.clear();
        // These steps share one try because they build on each other: messages find their accounts
        // by name, and rules use the folder mapping left by CopyMail. After a failure, the counts
        // of finished steps stay, while the failed step and those after it add nothing.
        try {
            if (choice.Accounts)
                counts.Accounts = CopyAccounts();
            if (choice.Messages)
                counts.Messages = CopyMail();
            if (choice.Rules)
                counts.Rules = CopyMailFilters();
            if (choice.SpamWords)
                CopySpamWords();
            if (choice.WhiteList)
                CopyWhiteList();
            if (choice.BlackList)
                CopyBlackList();
        } catch (const zv::Error &e) {
            qCWarning(zvLogExchange) << "Identity copy: the mail copy stopped:" << e.text();
        }
        // The mapping holds ids of this one source only. Emptying it before and after the mail
        // block keeps the ids of one identity from being applied to another.
        RecordMapping.clear();
        copyEach({{&TCopyChoice::Tasks, &TCopyCounts::Tasks, "tasks", &TImpExpDM::CopyTasks},
                  {&TCopyChoice::Appointments, &TCopyCounts::Appointments, "appointments",
                   &TImpExpDM::CopyAppointments},
                  {&TCopyChoice::Anniversaries, &TCopyCounts::Anniversaries, "anniversaries",
                   &TImpExpDM::CopyAnniversaries},
                  {&TCopyChoice::Notes, &TCopyCounts::Notes, "notes", &TImpExpDM::CopyNotes},
                  {&TCopyChoice::Safe, &TCopyCounts::Safe, "safe", &TImpExpDM::CopySafe},
                  {&TCopyChoice::SMS, &TCopyCounts::SMS, "SMS", &TImpExpDM::CopySMS}});
    }
    // Closed on both paths, also when OpenSource failed.
    SrcDB.Close();
    zv::ui::messageBox(CopySummaryText(counts), zv::ui::Icon::Information);
    return counts;
}

// Adds the source rows whose key is not yet in the destination and leaves the existing ones as
// they are. The later steps translate their type and category links through these keys, so the
// rows must be in place before those steps run. Returns the number of rows added.
int TImpExpDM::MergeDictionary(const QString &table, const QString &keyField, const QString &caption)
{
    if (!SrcDB.TableExists(table)) // safe categories came after version 2
        return 0;
    auto src = openTable(SrcDB, table);
    auto dst = openTable(DstDB, table);
    StepProgress progress(caption, src->RecordCount());
    int added = 0;
    keepingWork(DstDB, [&] {
        for (src->First(); !src->Eof(); src->Next()) {
            progress.step();
            const QString key = src->FieldByName(keyField).AsString();
            // The lookup runs against the growing destination, so a key that occurs twice in the
            // source is added once.
            if (!lookup(*dst, keyField, key, keyField, true).isNull())
                continue;
            try {
                appendCopy(*src, *dst);
                ++added;
            } catch (const zv::Error &e) {
                qCWarning(zvLogExchange) << "Identity copy: a" << table << "row was not added:" << e.text();
                // After a failed append the destination is read again, so that the next lookup
                // works on what the table really holds.
                dst->Refresh();
            }
        }
        return 0;
    });
    return added;
}

// Copies the people that the destination does not know by search name, each with its contacts and
// additions, and then the connections between people. A person already present is skipped along
// with these child rows, so existing entries are not altered. An error in a row ends the loop, and
// the people copied so far stay.
int TImpExpDM::CopyAddresses()
{
    auto src = openTable(SrcDB, QStringLiteral("address_book"));
    auto srcContacts = openTable(SrcDB, QStringLiteral("contacts"));
    auto srcAdditions = openTable(SrcDB, QStringLiteral("additions"));
    auto dst = openTable(DstDB, QStringLiteral("address_book"));
    auto dstContacts = openTable(DstDB, QStringLiteral("contacts"));
    auto dstAdditions = openTable(DstDB, QStringLiteral("additions"));
    StepProgress progress(QStringLiteral("Import adresów..."), src->RecordCount());
    const int added = keepingWork(DstDB, [&] {
        int count = 0;
        for (src->First(); !src->Eof(); src->Next()) {
            progress.step();
            if (!lookup(*dst, kSearchName, src->FieldByName(kSearchName).Value(), kAddressId, true).isNull())
                continue;
            // Every field of the person, the later ones (NIP, PESEL, ...) included.
            const qint64 newId = appendCopy(*src, *dst, [](TZvDataSet &row) {
                // The default phone and e-mail point at contact rows, which get new ids only after
                // the person exists. Both links are emptied here and set again below, otherwise
                // the new person would point at contacts by their source ids.
                row.FieldByName(QStringLiteral("default_phone_id")).Clear();
                row.FieldByName(QStringLiteral("default_e_mail_id")).Clear();
            });
            const qint64 srcId = src->FieldByName(kAddressId).AsLargeInt();
            const QVariant srcPhone = src->FieldByName(QStringLiteral("default_phone_id")).Value();
            const QVariant srcEMail = src->FieldByName(QStringLiteral("default_e_mail_id")).Value();
            QVariant newPhone, newEMail;
            // Contacts of one person are copied under the new address_id. Say person 5 has default
            // phone contact 12: when the loop reaches contact 12 and its copy gets id 40, newPhone
            // becomes 40. One contact may match both defaults.
            for (filterBy(*srcContacts, kAddressId, srcId); !srcContacts->Eof(); srcContacts->Next()) {
                const qint64 contactId = appendCopy(*srcContacts, *dstContacts, [&](TZvDataSet &row) {
                    row.FieldByName(kAddressId).SetValue(newId);
                });
                const QVariant srcContact = srcContacts->FieldByName(QStringLiteral("contact_id")).Value();
                // The null test keeps an unset default from being compared with a contact id at
                // all.
                if (!srcPhone.isNull() && srcContact == srcPhone)
                    newPhone = contactId;
                if (!srcEMail.isNull() && srcContact == srcEMail)
                    newEMail = contactId;
            }
            for (filterBy(*srcAdditions, kAddressId, srcId); !srcAdditions->Eof(); srcAdditions->Next())
                appendCopy(*srcAdditions, *dstAdditions,
                           [&](TZvDataSet &row) { row.FieldByName(kAddressId).SetValue(newId); });
            // The person is written a second time only when at least one default was found among
            // the contacts. Otherwise both links stay empty.
            if (!newPhone.isNull() || !newEMail.isNull()) {
                // Edit works on the current row, so the cursor is first placed on the new person.
                // The row is left alone if it cannot be found.
                if (dst->Locate(kAddressId, newId)) {
                    dst->Edit();
                    if (!newPhone.isNull())
                        dst->FieldByName(QStringLiteral("default_phone_id")).SetValue(newPhone);
                    if (!newEMail.isNull())
                        dst->FieldByName(QStringLiteral("default_e_mail_id")).SetValue(newEMail);
                    dst->Post();
                }
            }
            ++count;
        }
        return count;
    });
    // Connections join two people, so they wait until the people are in. They have their own try
    // because an error passing out of this method would make CopyIdentity report 0 addresses
    // although the people were copied.
    try {
        CopyConnections();
    } catch (const zv::Error &e) {
        qCWarning(zvLogExchange) << "Identity copy: the connections stopped:" << e.text();
    }
    return added;
}

// Copies the links between people. The type and both persons are translated from source id to name
// to destination id, and each row has its own savepoint, so a failing connection is logged and the
// next one follows.
int TImpExpDM::CopyConnections()
{
    auto src = openTable(SrcDB, QStringLiteral("connections"));
    auto srcTypes = openTable(SrcDB, QStringLiteral("connect_types"));
    auto srcPeople = openTable(SrcDB, QStringLiteral("address_book"));
    auto dst = openTable(DstDB, QStringLiteral("connections"));
    auto dstTypes = openTable(DstDB, QStringLiteral("connect_types"));
    auto dstPeople = openTable(DstDB, QStringLiteral("address_book"));
    StepProgress progress(QStringLiteral("Import koneksji..."), src->RecordCount());
    // Reads the link from the current row of src, so it is only valid inside the loop below. A
    // person who was already in the destination before the copy is found the same way as one just
    // added.
    auto person = [&](const QString &field) {
        const QVariant name = lookup(*srcPeople, kAddressId, src->FieldByName(field).Value(), kSearchName);
        return lookup(*dstPeople, kSearchName, name, kAddressId, true);
    };
    int added = 0;
    keepingWork(DstDB, [&] {
        for (src->First(); !src->Eof(); src->Next()) {
            progress.step();
            if (copyOneRow(DstDB, "a connection was not added:", [&] {
                    const QVariant type = lookup(*srcTypes, QStringLiteral("connect_type_id"),
                                                 src->FieldByName(QStringLiteral("connect_type_id")).Value(),
                                                 QStringLiteral("connect_type"));
                    const QVariant dstType = lookup(*dstTypes, QStringLiteral("connect_type"), type,
                                                    QStringLiteral("connect_type_id"), true);
                    const QVariant a1 = person(QStringLiteral("address1_id"));
                    const QVariant a2 = person(QStringLiteral("address2_id"));
                    appendCopy(*src, *dst, [&](TZvDataSet &r) {
                        // All three links are overwritten, found or not, so no source id remains
                        // in the new row.
                        setOrClear(r, QStringLiteral("connect_type_id"), dstType);
                        setOrClear(r, QStringLiteral("address1_id"), a1);
                        setOrClear(r, QStringLiteral("address2_id"), a2);
                    });
                }))
                ++added;
        }
        return 0;
    });
    return added;
}

// Merges groups by name. A group that the destination already has is used as it is and receives
// the source members; a missing one is appended first. The result counts the groups handled,
// existing ones included, and not only the new ones.
int TImpExpDM::CopyGroups()
{
    auto src = openTable(SrcDB, QStringLiteral("groups"), QStringLiteral("group_id"));
    auto srcMembers = openTable(SrcDB, QStringLiteral("group_addresses"));
    auto srcPeople = openTable(SrcDB, QStringLiteral("address_book"));
    auto dst = openTable(DstDB, QStringLiteral("groups"));
    auto dstMembers = openTable(DstDB, QStringLiteral("group_addresses"));
    auto dstPeople = openTable(DstDB, QStringLiteral("address_book"));
    StepProgress progress(QStringLiteral("Import grup..."), src->RecordCount());
    int processed = 0;
    keepingWork(DstDB, [&] {
        for (src->First(); !src->Eof(); src->Next()) {
            progress.step();
            // The group and its members share one savepoint, so an error on one member also takes
            // back the group row and the members added before it.
            if (copyOneRow(DstDB, "a group was not copied:", [&] {
                    QVariant groupId = lookup(*dst, QStringLiteral("group_name"),
                                              src->FieldByName(QStringLiteral("group_name")).Value(),
                                              QStringLiteral("group_id"), true);
                    if (groupId.isNull())
                        groupId = appendCopy(*src, *dst);
                    // The filter uses the source group_id, while the new member rows get groupId,
                    // the id in the destination. Example: source group 3 found there as group 9
                    // means that members are read with 3 and written with 9.
                    for (filterBy(*srcMembers, QStringLiteral("group_id"),
                                  src->FieldByName(QStringLiteral("group_id")).AsLargeInt());
                         !srcMembers->Eof(); srcMembers->Next()) {
                        const QVariant name = lookup(
                            *srcPeople, kAddressId, srcMembers->FieldByName(kAddressId).Value(), kSearchName);
                        const QVariant person = lookup(*dstPeople, kSearchName, name, kAddressId, true);
                        appendCopy(*srcMembers, *dstMembers, [&](TZvDataSet &r) {
                            r.FieldByName(QStringLiteral("group_id")).SetValue(groupId);
                            setOrClear(r, kAddressId, person);
                        });
                    }
                }))
                ++processed;
        }
        return 0;
    });
    return processed;
}

// Copies the mail accounts that the destination does not have by name, together with their
// mail_synchronize rows. An account with a known name keeps its settings, and copied messages
// still attach to it, because CopyMail finds accounts by name as well.
int TImpExpDM::CopyAccounts()
{
    auto src = openTable(SrcDB, QStringLiteral("accounts"));
    auto srcSync = openTable(SrcDB, QStringLiteral("mail_synchronize"));
    auto dst = openTable(DstDB, QStringLiteral("accounts"));
    auto dstSync = openTable(DstDB, QStringLiteral("mail_synchronize"));
    // The layout is told by the source's messages table.
    auto srcMessagesDef = openTable(SrcDB, QStringLiteral("mail_messages"));
    StepProgress progress(QStringLiteral("Import ustawień kont pocztowych..."), src->RecordCount());
    return keepingWork(DstDB, [&] {
        int added = 0;
        for (src->First(); !src->Eof(); src->Next()) {
            progress.step();
            if (!lookup(*dst, QStringLiteral("account_name"),
                        src->FieldByName(QStringLiteral("account_name")).Value(),
                        QStringLiteral("account_id"), true)
                     .isNull())
                continue;
            const bool legacy = isVersion2(*srcMessagesDef);
            const qint64 newId = appendCopy(*src, *dst, [&](TZvDataSet &r) {
                // Passwords of a current-layout source are already in the stored form and are
                // taken over unchanged. Running restoredSecret on them would decrypt them with the
                // wrong cipher.
                if (!legacy)
                    return;
                for (const char *secret : {"password_in", "password_out"})
                    r.FieldByName(QLatin1String(secret))
                        .SetAsString(restoredSecret(src->FieldByName(QLatin1String(secret))));
            });
            // The synchronization rows follow their account: read by the source account_id,
            // written with the new one.
            for (filterBy(*srcSync, QStringLiteral("account_id"),
                          src->FieldByName(QStringLiteral("account_id")).AsLargeInt());
                 !srcSync->Eof(); srcSync->Next())
                appendCopy(*srcSync, *dstSync, [&](TZvDataSet &r) {
                    r.FieldByName(QStringLiteral("account_id")).SetValue(newId);
                });
            ++added;
        }
        return added;
    });
}

// Copies folders, messages and message parts, and returns the number of messages copied. It also
// fills RecordMapping from source folder ids to destination folder ids, which CopyMailFilters
// reads afterwards.
int TImpExpDM::CopyMail()
{
    auto srcFolders = openTable(SrcDB, QStringLiteral("mail_folders"), QStringLiteral("folder_id"));
    auto dstFolders = openTable(DstDB, QStringLiteral("mail_folders"));
    auto srcMessages = openTable(SrcDB, QStringLiteral("mail_messages"));
    auto srcParts = openTable(SrcDB, QStringLiteral("message_parts"));
    auto srcAccounts = openTable(SrcDB, QStringLiteral("accounts"));
    auto dstMessages = openTable(DstDB, QStringLiteral("mail_messages"));
    auto dstParts = openTable(DstDB, QStringLiteral("message_parts"));
    auto dstAccounts = openTable(DstDB, QStringLiteral("accounts"));
    const QString folderId = QStringLiteral("folder_id");

    // 1. Folders: the standard folders (ids below 8) map to themselves.
    QList<qint64> added;
    keepingWork(DstDB, [&] {
        for (srcFolders->First(); !srcFolders->Eof(); srcFolders->Next()) {
            const qint64 id = srcFolders->FieldByName(folderId).AsLargeInt();
            // Folder 7 stays 7 and no row is written for it; folder 8 is the first that is
            // appended as a new folder. Mapping the low ids too lets the code below translate each
            // folder through one table, with no special case.
            if (id < 8) {
                RecordMapping.insert(id, id);
                continue;
            }
            const qint64 newId = appendCopy(*srcFolders, *dstFolders);
            RecordMapping.insert(id, newId);
            // Only the folders created here are repointed in the second pass, so folders that were
            // in the destination before are not edited.
            added << newId;
        }
        // 2. Their parent and delete folders point at the copies.
        for (qint64 id : std::as_const(added)) {
            if (!dstFolders->Locate(folderId, id))
                continue;
            dstFolders->Edit();
            for (const char *link : {"parent_folder", "delete_folder"}) {
                TZvField &f = dstFolders->FieldByName(QLatin1String(link));
                // The copy still holds the source id at this point, which is the key of the
                // mapping. An empty link stays empty, and a link to a folder below 8 keeps its
                // number.
                if (!f.IsNull() && RecordMapping.contains(f.AsLargeInt()))
                    f.SetValue(RecordMapping.value(f.AsLargeInt()));
            }
            dstFolders->Post();
        }
        // keepingWork needs a value, and the result of this pass is the mapping itself.
        return 0;
    });

    // 3. Messages folder by folder; a message that fails is skipped.
    const bool legacy = isVersion2(*srcMessages);
    int copied = 0;
    // Each folder gets its own progress caption and its own outer savepoint, so the messages of
    // finished folders are already kept when a later folder stops.
    for (srcFolders->First(); !srcFolders->Eof(); srcFolders->Next()) {
        const qint64 srcFolder = srcFolders->FieldByName(folderId).AsLargeInt();
        // The first pass has entered the folders of this same table, so 0 is only the fallback for
        // an id that is not there.
        const qint64 dstFolder = RecordMapping.value(srcFolder, 0);
        filterBy(*srcMessages, folderId, srcFolder);
        StepProgress progress(QStringLiteral("Import wiadomości pocztowych (%1)...")
                                  .arg(srcFolders->FieldByName(QStringLiteral("folder_name")).AsString()),
                              srcMessages->RecordCount());
        keepingWork(DstDB, [&] {
            // filterBy has already moved to the first message of the folder.
            for (; !srcMessages->Eof(); srcMessages->Next()) {
                progress.step();
                if (copyOneRow(DstDB, "a message was skipped:", [&] {
                        // An account id means nothing in the other identity, so the account is
                        // carried over by its name. It may be one that CopyAccounts just added or
                        // one that was there before.
                        const QVariant accountName =
                            lookup(*srcAccounts, QStringLiteral("account_id"),
                                   srcMessages->FieldByName(QStringLiteral("account_id")).Value(),
                                   QStringLiteral("account_name"));
                        const QVariant account = lookup(*dstAccounts, QStringLiteral("account_name"),
                                                        accountName, QStringLiteral("account_id"), true);
                        const TZvField &srcDelete = srcMessages->FieldByName(QStringLiteral("delete_folder"));
                        // The delete folder goes through the same mapping as the message's own
                        // folder, but an unknown one becomes an empty link instead of 0.
                        const QVariant deleteFolder =
                            !srcDelete.IsNull() && RecordMapping.contains(srcDelete.AsLargeInt())
                                ? QVariant(RecordMapping.value(srcDelete.AsLargeInt()))
                                : QVariant();
                        const qint64 newMessage = appendCopy(*srcMessages, *dstMessages, [&](TZvDataSet &r) {
                            setOrClear(r, QStringLiteral("account_id"), account);
                            r.FieldByName(folderId).SetValue(dstFolder);
                            setOrClear(r, QStringLiteral("delete_folder"), deleteFolder);
                            // What follows converts fields of the version-2 layout. Newer messages
                            // already have them in the right form.
                            if (!legacy)
                                return;
                            // The older uid carried the size after ",S=".
                            QString uid = srcMessages->FieldByName(QStringLiteral("uid")).AsString();
                            // A uid such as "abc,S=1234" becomes "abc"; one without the marker is
                            // kept whole.
                            const qsizetype size = uid.indexOf(QLatin1String(",S="));
                            if (size >= 0)
                                uid.truncate(size);
                            r.FieldByName(QStringLiteral("uid")).SetAsString(uid);
                            TIdEMailAddressList recipients;
                            recipients.SetAddressText(
                                srcMessages->FieldByName(QStringLiteral("recipients")).AsString());
                            // The sort text is taken from the first recipient: the name if there
                            // is one, otherwise the address. With no recipient in the list the
                            // field is left as it was copied.
                            if (recipients.Count() > 0) {
                                const TIdEMailAddressItem *first = recipients.GetItem(0);
                                r.FieldByName(QStringLiteral("recipient_sort"))
                                    .SetAsString(first->Name().isEmpty() ? first->Address() : first->Name());
                            }
                        });
                        // 4. Parts, with their contents as files named by the new ids.
                        filterBy(*srcParts, QStringLiteral("mail_msg_id"),
                                 srcMessages->FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt());
                        for (; !srcParts->Eof(); srcParts->Next()) {
                            // The part row has to be written before its file, because the file is
                            // named after the new id. The attachment field is emptied since the
                            // content lives in that file: a part that gets id 57 is stored as
                            // 57.dat.
                            const qint64 newPart = appendCopy(*srcParts, *dstParts, [&](TZvDataSet &r) {
                                r.FieldByName(QStringLiteral("mail_msg_id")).SetValue(newMessage);
                                r.FieldByName(QStringLiteral("attachment")).Clear();
                            });
                            const QString target =
                                QDir(FAttachmentsFolder).filePath(QStringLiteral("%1.dat").arg(newPart));
                            TZvField &content = srcParts->FieldByName(QStringLiteral("attachment"));
                            const QByteArray bytes = content.AsBytes();
                            // The content can come from two places. If the source row carries the
                            // bytes itself, they are written to the file; if the field is empty,
                            // the source identity may have the content as a file under the part's
                            // old id.
                            if (!bytes.isEmpty()) {
                                SaveBlobToFile(content, target);
                            } else {
                                const QString stored =
                                    QDir(SourceFolder)
                                        .filePath(
                                            QStringLiteral("Attachments/%1.dat")
                                                .arg(srcParts->FieldByName(QStringLiteral("attachment_id"))
                                                         .AsLargeInt()));
                                // A part without a stored file simply gets none, and a file
                                // already present under the new name is not overwritten.
                                if (QFile::exists(stored) && !QFile::exists(target))
                                    QFile::copy(stored, target);
                            }
                        }
                    }))
                    ++copied;
            }
            return 0;
        });
    }
    return copied;
}

// Copies the rules whose name the destination does not have. Expression and action are stored as
// text with ids inside, so each rule is parsed, its account, group and folder ids are translated,
// and the text is written out again. It relies on accounts, groups and folders having been copied
// earlier.
int TImpExpDM::CopyMailFilters()
{
    auto src = openTable(SrcDB, QStringLiteral("mail_filters"));
    auto srcAccounts = openTable(SrcDB, QStringLiteral("accounts"));
    auto srcGroups = openTable(SrcDB, QStringLiteral("groups"));
    auto srcFolders = openTable(SrcDB, QStringLiteral("mail_folders"));
    auto dst = openTable(DstDB, QStringLiteral("mail_filters"));
    auto dstAccounts = openTable(DstDB, QStringLiteral("accounts"));
    auto dstGroups = openTable(DstDB, QStringLiteral("groups"));
    auto dstFolders = openTable(DstDB, QStringLiteral("mail_folders"));
    StepProgress progress(QStringLiteral("Import reguł wiadomości..."), src->RecordCount());
    // Translates an id kept as text: id to name in the source, name to id in the destination.
    // Account "4" named Praca that is number 11 in the destination becomes "11". If either lookup
    // finds nothing the result is "0".
    auto repoint = [](TZvTable &from, TZvTable &to, const QString &idField, const QString &nameField,
                      const QString &value) {
        const QVariant name = lookup(from, idField, value.toLongLong(), nameField);
        const QVariant id = lookup(to, nameField, name, idField, true);
        return id.isNull() ? QStringLiteral("0") : id.toString();
    };
    return keepingWork(DstDB, [&] {
        int added = 0;
        for (src->First(); !src->Eof(); src->Next()) {
            progress.step();
            if (!lookup(*dst, QStringLiteral("name"), src->FieldByName(QStringLiteral("name")).Value(),
                        QStringLiteral("name"), true)
                     .isNull())
                continue;
            TMailFilterDescr rule;
            // Only the parsing is covered here, so an unreadable rule is skipped. An error while
            // appending a rule leaves the method and ends the mail block.
            try {
                rule.Expression().SetExpressionText(
                    src->FieldByName(QStringLiteral("expression")).AsString());
                rule.SetActionText(src->FieldByName(QStringLiteral("action")).AsString());
            } catch (const zv::Error &e) {
                qCWarning(zvLogExchange)
                    << "Identity copy: a rule that cannot be read was skipped:" << e.text();
                continue;
            }
            for (int i = 0; i < rule.Expression().ClauseCount(); ++i) {
                TFilterClause *c = rule.Expression().GetClause(i);
                // The field is tested before the operator, so a clause on the account is
                // translated as an account whatever its operator is. Clauses of other kinds keep
                // their value.
                if (c->Field == ffAccount)
                    c->Value = repoint(*srcAccounts, *dstAccounts, QStringLiteral("account_id"),
                                       QStringLiteral("account_name"), c->Value);
                else if (c->Operator == foInGroup)
                    c->Value = repoint(*srcGroups, *dstGroups, QStringLiteral("group_id"),
                                       QStringLiteral("group_name"), c->Value);
            }
            // Only moving and copying are given a new target; with other actions TargetFolderId is
            // not touched.
            if (rule.ActionCode == faMoveTo || rule.ActionCode == faCopyTo) {
                const qint64 target = rule.TargetFolderId;
                // The mapping is the exact answer when CopyMail has run. It is empty when messages
                // were not chosen, and then the folder is sought by name, standard folders
                // included.
                if (RecordMapping.contains(target)) {
                    rule.TargetFolderId = static_cast<int>(RecordMapping.value(target));
                } else if (srcFolders->Locate(QStringLiteral("folder_id"), target)) {
                    const QVariant same =
                        lookup(*dstFolders, QStringLiteral("folder_name"),
                               srcFolders->FieldByName(QStringLiteral("folder_name")).Value(),
                               QStringLiteral("folder_id"));
                    // A folder of the same name is reused, otherwise the source folder is created
                    // now. It is not entered in RecordMapping; a later rule with the same target
                    // finds it by name.
                    rule.TargetFolderId =
                        same.isNull() ? static_cast<int>(appendCopy(
                                            *srcFolders, *dstFolders,
                                            [](TZvDataSet &r) {
                                                // The original parent may not exist in the
                                                // destination, so the new folder is placed under
                                                // folder 2, one of the low ids that CopyMail treats
                                                // as equal in both identities. The delete folder is
                                                // emptied for the same reason.
                                                r.FieldByName(QStringLiteral("parent_folder")).SetValue(2);
                                                r.FieldByName(QStringLiteral("delete_folder")).Clear();
                                            }))
                                      : same.toInt();
                } else {
                    // The source has no such folder either, so the rule keeps its action with
                    // target 0.
                    rule.TargetFolderId = 0;
                }
            }
            appendCopy(*src, *dst, [&](TZvDataSet &r) {
                // The other columns of the rule come over unchanged; these two must be written
                // from the parsed rule, or the translated ids would be lost.
                r.FieldByName(QStringLiteral("expression")).SetAsString(rule.Expression().ExpressionText());
                r.FieldByName(QStringLiteral("action")).SetAsString(rule.ActionText());
            });
            ++added;
        }
        return added;
    });
}

// The destination's word lists are replaced, in one transaction: a failure
// leaves the lists as they were.
void TImpExpDM::CopySpamWords()
{
    auto srcBody = openTable(SrcDB, QStringLiteral("spam_body"));
    auto srcSubject = openTable(SrcDB, QStringLiteral("spam_subject"));
    auto dstBody = openTable(DstDB, QStringLiteral("spam_body"));
    auto dstSubject = openTable(DstDB, QStringLiteral("spam_subject"));
    StepProgress progress(QStringLiteral("Import..."), srcBody->RecordCount() + srcSubject->RecordCount());
    // Not keepingWork, because that would keep a half-filled list after an error. Without the
    // Release at the end, the deletions and insertions are undone together for both tables.
    TZvSavepoint all(DstDB);
    for (auto [src, dst] :
         {std::pair{srcBody.get(), dstBody.get()}, std::pair{srcSubject.get(), dstSubject.get()}}) {
        dst->First();
        // Delete moves on to the following row by itself, so the loop needs no Next(); adding one
        // would leave every second word in place.
        while (!dst->Eof())
            dst->Delete();
        for (src->First(); !src->Eof(); src->Next()) {
            progress.step();
            appendCopy(*src, *dst);
        }
    }
    all.Release();
}

namespace {

// Shared by the white and the black list. Entries are matched by e-mail only, so an address
// already listed keeps its row, and one that occurs twice in the source comes in once. The first
// error ends the list, and the entries added before it stay.
int copyAddressList(TZvDatabase &srcDb, TZvDatabase &dstDb, const QString &table, const QString &caption)
{
    auto src = openTable(srcDb, table);
    auto dst = openTable(dstDb, table);
    StepProgress progress(caption, src->RecordCount());
    return keepingWork(dstDb, [&] {
        int added = 0;
        for (src->First(); !src->Eof(); src->Next()) {
            progress.step();
            const QVariant email = src->FieldByName(QStringLiteral("email")).Value();
            if (!lookup(*dst, QStringLiteral("email"), email, QStringLiteral("email"), true).isNull())
                continue;
            appendCopy(*src, *dst);
            ++added;
        }
        return added;
    });
}

} // namespace

// Called from the mail block of CopyIdentity, which does not use the returned count. An error here
// also prevents the black list from being copied.
int TImpExpDM::CopyWhiteList()
{
    return copyAddressList(SrcDB, DstDB, QStringLiteral("white_list"),
                           QStringLiteral("Import białej listy..."));
}

int TImpExpDM::CopyBlackList()
{
    return copyAddressList(SrcDB, DstDB, QStringLiteral("black_list"),
                           QStringLiteral("Import czarnej listy..."));
}

namespace {

// Tasks and appointments: the category by name, no recurrence, and the
// people of the workgroup (invitations) by search name.
int copyCalendarEntries(TZvDatabase &srcDb, TZvDatabase &dstDb, const QString &table, const QString &idField,
                        const QString &membersTable, const QString &caption)
{
    auto src = openTable(srcDb, table);
    auto srcMembers = openTable(srcDb, membersTable);
    auto srcCategories = openTable(srcDb, QStringLiteral("cal_categories"));
    auto srcPeople = openTable(srcDb, QStringLiteral("address_book"));
    auto dst = openTable(dstDb, table);
    auto dstMembers = openTable(dstDb, membersTable);
    auto dstCategories = openTable(dstDb, QStringLiteral("cal_categories"));
    auto dstPeople = openTable(dstDb, QStringLiteral("address_book"));
    StepProgress progress(caption, src->RecordCount());
    const bool legacy = isVersion2(*src);
    return keepingWork(dstDb, [&] {
        int rows = 0;
        for (src->First(); !src->Eof(); src->Next()) {
            progress.step();
            const QVariant category = lookup(*srcCategories, QStringLiteral("cal_category_id"),
                                             src->FieldByName(QStringLiteral("cal_category_id")).Value(),
                                             QStringLiteral("cal_category"));
            // Works because the calendar categories were merged by name before this step. A
            // category missing on either side leaves the link empty.
            const QVariant dstCategory = lookup(*dstCategories, QStringLiteral("cal_category"), category,
                                                QStringLiteral("cal_category_id"), true);
            const qint64 newId = appendCopy(*src, *dst, [&](TZvDataSet &r) {
                // Version-2 entries come in without a category even if a name was found.
                setOrClear(r, QStringLiteral("cal_category_id"), legacy ? QVariant() : dstCategory);
                // The series that repeat_id refers to is not copied, so the link would point at a
                // foreign record. Each entry becomes a single one.
                r.FieldByName(QStringLiteral("repeat_id")).Clear();
                if (!legacy)
                    return;
                // Older entries have only a description, which is divided into the two current
                // fields. A single line of up to 256 characters ends up as a subject with an empty
                // description.
                const auto [subject, body] =
                    subjectAndBody(src->FieldByName(QStringLiteral("description")).AsString(), 256);
                r.FieldByName(QStringLiteral("subject")).SetAsString(subject);
                r.FieldByName(QStringLiteral("description")).SetAsString(body);
            });
            for (filterBy(*srcMembers, idField, src->FieldByName(idField).AsLargeInt()); !srcMembers->Eof();
                 srcMembers->Next()) {
                const QVariant name =
                    lookup(*srcPeople, kAddressId, srcMembers->FieldByName(kAddressId).Value(), kSearchName);
                const QVariant person = lookup(*dstPeople, kSearchName, name, kAddressId, true);
                appendCopy(*srcMembers, *dstMembers, [&](TZvDataSet &r) {
                    // The member row is tied to the copied entry, while the person is found again
                    // by search name. A person missing from the destination leaves a member row
                    // with an empty address.
                    r.FieldByName(idField).SetValue(newId);
                    setOrClear(r, kAddressId, person);
                });
            }
            ++rows;
        }
        return rows;
    });
}

} // namespace

int TImpExpDM::CopyTasks()
{
    return copyCalendarEntries(SrcDB, DstDB, QStringLiteral("tasks"), QStringLiteral("task_id"),
                               QStringLiteral("workgroups"), QStringLiteral("Import zadań..."));
}

int TImpExpDM::CopyAppointments()
{
    return copyCalendarEntries(SrcDB, DstDB, QStringLiteral("appointments"), QStringLiteral("appointm_id"),
                               QStringLiteral("invitations"), QStringLiteral("Import spotkań..."));
}

// Copies each anniversary with its person and type translated by name. Unlike tasks and
// appointments, each row has its own savepoint, so a failing one is logged and left out while the
// rest continue.
int TImpExpDM::CopyAnniversaries()
{
    auto src = openTable(SrcDB, QStringLiteral("anniversaries"), QStringLiteral("annivers_id"));
    auto srcTypes = openTable(SrcDB, QStringLiteral("annivers_types"));
    auto srcPeople = openTable(SrcDB, QStringLiteral("address_book"));
    auto dst = openTable(DstDB, QStringLiteral("anniversaries"));
    auto dstTypes = openTable(DstDB, QStringLiteral("annivers_types"));
    auto dstPeople = openTable(DstDB, QStringLiteral("address_book"));
    StepProgress progress(QStringLiteral("Import rocznic..."), src->RecordCount());
    return keepingWork(DstDB, [&] {
        int added = 0;
        for (src->First(); !src->Eof(); src->Next()) {
            progress.step();
            if (copyOneRow(DstDB, "an anniversary was not added:", [&] {
                    const QVariant name =
                        lookup(*srcPeople, kAddressId, src->FieldByName(kAddressId).Value(), kSearchName);
                    const QVariant person = lookup(*dstPeople, kSearchName, name, kAddressId, true);
                    const QVariant type = lookup(*srcTypes, QStringLiteral("annivers_type_id"),
                                                 src->FieldByName(QStringLiteral("annivers_type_id")).Value(),
                                                 QStringLiteral("annivers_type"));
                    const QVariant dstType = lookup(*dstTypes, QStringLiteral("annivers_type"), type,
                                                    QStringLiteral("annivers_type_id"), true);
                    appendCopy(*src, *dst, [&](TZvDataSet &r) {
                        setOrClear(r, kAddressId, person);
                        setOrClear(r, QStringLiteral("annivers_type_id"), dstType);
                    });
                }))
                ++added;
        }
        return added;
    });
}

namespace {

// Plain copy of a table with no matching against existing rows. The optional adjust gets the
// current source row and the new row, so that it can change values before the row is stored. The
// first error ends the copy; the rows before it stay.
int copyAll(TZvDatabase &srcDb, TZvDatabase &dstDb, const QString &table, const QString &caption,
            const std::function<void(TZvDataSet &src, TZvDataSet &dst)> &adjust = {})
{
    auto src = openTable(srcDb, table);
    auto dst = openTable(dstDb, table);
    StepProgress progress(caption, src->RecordCount());
    return keepingWork(dstDb, [&] {
        int rows = 0;
        for (src->First(); !src->Eof(); src->Next()) {
            progress.step();
            appendCopy(*src, *dst, [&](TZvDataSet &r) {
                // An empty std::function throws when it is called, so tables that need no changes,
                // such as sms, must skip the call.
                if (adjust)
                    adjust(*src, r);
            });
            ++rows;
        }
        return rows;
    });
}

} // namespace

int TImpExpDM::CopyNotes()
{
    return copyAll(SrcDB, DstDB, QStringLiteral("notes"), QStringLiteral("Import notatek..."),
                   [](TZvDataSet &src, TZvDataSet &dst) {
                       // copyAll hands over the row of a table it opened itself, so the data set
                       // behind src is a TZvTable and the downcast holds. This callback must not
                       // be used with another kind of data set.
                       if (!isVersion2(static_cast<TZvTable &>(src)))
                           return;
                       // The old note is one text. A single line of up to 100 characters becomes
                       // the subject and leaves the note itself empty; anything longer stays whole
                       // in the note as HTML.
                       const auto [subject, body] =
                           subjectAndBody(src.FieldByName(QStringLiteral("note")).AsString(), 100);
                       dst.FieldByName(QStringLiteral("subject")).SetAsString(subject);
                       dst.FieldByName(QStringLiteral("note")).SetAsString(body);
                   });
}

// Copies the entries of the safe. Old entries need their password converted and have no category
// to translate; current ones keep the password as stored and get their category by name.
int TImpExpDM::CopySafe()
{
    // Version-2 identities have no safe categories.
    auto srcCategories = SrcDB.TableExists(QStringLiteral("safe_categories"))
                             ? openTable(SrcDB, QStringLiteral("safe_categories"))
                             : nullptr;
    auto dstCategories = openTable(DstDB, QStringLiteral("safe_categories"));
    return copyAll(SrcDB, DstDB, QStringLiteral("safe"), QStringLiteral("Import sejfu..."),
                   [&](TZvDataSet &src, TZvDataSet &dst) {
                       // Also covers a source without the category table, so past this point
                       // srcCategories is never null and can be dereferenced.
                       if (!srcCategories || isVersion2(static_cast<TZvTable &>(src))) {
                           dst.FieldByName(QStringLiteral("password"))
                               .SetAsString(restoredSecret(src.FieldByName(QStringLiteral("password"))));
                           return;
                       }
                       const QVariant name = lookup(*srcCategories, QStringLiteral("category_id"),
                                                    src.FieldByName(QStringLiteral("category_id")).Value(),
                                                    QStringLiteral("category"));
                       setOrClear(dst, QStringLiteral("category_id"),
                                  lookup(*dstCategories, QStringLiteral("category"), name,
                                         QStringLiteral("category_id"), true));
                   });
}

// Messages hold no links that need translating here, so the rows are appended without an adjust
// function.
int TImpExpDM::CopySMS()
{
    return copyAll(SrcDB, DstDB, QStringLiteral("sms"), QStringLiteral("Import archiwum SMS"));
}
