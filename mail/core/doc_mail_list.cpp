/*
 * Turns the mail list's view, folder, account and search text into an SQL condition and, where SQL
 * cannot express the test, a record callback on the MailMessages table. FilterMessages builds
 * both, switches the table over with its controls disabled, then selects the first row. The list
 * of mail for one contact works in a similar way: a coarse condition is rebuilt before each open
 * or refresh, and a record filter then compares parsed addresses. AttachMailDataSetEvents connects
 * these handlers and the functions that format sizes, dates and recipients to the datasets, so it
 * has to run before the lists can show them. The callbacks read members such as MailFilterText,
 * FContactNumbers, FResultIds and ContactAddresses, which must therefore be filled before the rows
 * are filtered.
 */
#include "datastore/address_book_reads.h"
#include "foundation/key_list.h"
#include "foundation/text_utils.h"
#include "mail/core/doc_mail.h"
#include "mail/core/logging.h"
#include "platform/core/clock.h"
#include "platform/db/sql_statement.h"
#include "platform/ui/user_interface.h"

#include <QScopeGuard>

using namespace zv::mail;

namespace {

// Makes an SQL string literal by doubling each single quote inside the text: it's becomes 'it''s'.
// Values from messages and from the search box are put into the filter text through this, so a
// quote in them cannot end the literal early.
QString quoted(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

QString dateLiteral(const QDate &d) { return quoted(d.toString(QStringLiteral("yyyy-MM-dd"))); }

// Lists longer than this stay record filters instead of IN lists: every
// value is bound, and the engine takes at most 999 bound values.
constexpr int kMaxListedValues = 900;

// True for an empty text as well. Letters outside the basic plane are stored as two surrogate
// units, both above 0x7f, so testing unit by unit is enough.
bool isAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

// LIKE's own wildcards in a search text are plain characters: such a text is
// a substring test in program code.
bool hasWildcards(const QString &text) { return text.contains(u'%') || text.contains(u'_'); }

// % and _ in the text are not escaped here. A caller must either test hasWildcards first or check
// the matching rows again in code.
QString pattern(const QString &text) { return quoted(QLatin1Char('%') + text + QLatin1Char('%')); }

// Only the field's side is upper-cased here, so upperText must arrive upper-cased already; a
// lower-case letter in it would never match.
bool containsUpper(const TZvDataSet &ds, const char *field, const QString &upperText)
{
    return ds.FieldByName(QLatin1String(field)).AsString().toUpper().contains(upperText);
}

// Appends to out without clearing it, and lower-cases each address so that callers can compare
// with plain string equality.
void addAddresses(const QString &text, QStringList &out)
{
    TIdEMailAddressList list;
    list.SetAddressText(text);
    for (int i = 0; i < list.Count(); ++i)
        out << list.GetItem(i)->Address().toLower();
}

// The distinct sender texts of the account's folder whose address is one of
// `numbers`, each text parsed once; false when there are more than can be
// listed in a condition.
bool sendersAmongContacts(TZvDatabase &db, int accountId, int folderId, const QSet<QString> &numbers,
                          TIdEMailAddressItem &address, QStringList &friends)
{
    // In the sender index's own order, so that the index alone is read.
    QString sql =
        QStringLiteral("SELECT DISTINCT \"from\" COLLATE PLCS FROM mail_messages WHERE \"from\" IS NOT NULL");
    // Values are added in the same order as their question marks; the binding loop below relies on
    // that, and numbers parameters from 1.
    QVariantList binds;
    if (folderId != kLocalFolders) {
        sql += QStringLiteral(" AND folder_id=?");
        binds << folderId;
    }
    if (accountId != 0) {
        sql += QStringLiteral(" AND account_id=?");
        binds << accountId;
    }
    zv::db::Statement st = db.Prepare(sql);
    for (int i = 0; i < binds.size(); ++i)
        st.Bind(i + 1, binds.at(i));
    while (st.Step()) {
        const QString from = st.Column(0, TZvFieldKind::Memo).toString();
        // The caller's address object serves as scratch space for parsing and is left holding the
        // last sender read.
        address.SetText(from);
        // The whole sender text is kept, not just the address, because the condition built from
        // this list compares the stored column as it stands.
        if (numbers.contains(address.Address().toLower()))
            friends << from;
        // Checked after adding, so 900 texts still pass and the 901st gives up. The list is then
        // incomplete and the caller must not use it.
        if (friends.size() > kMaxListedValues)
            return false;
    }
    return true;
}

// The ids of the search results' rows.
QSet<qint64> resultIds(TZvMemTable &results)
{
    // A closed result table gives an empty set, which the caller turns into a list without rows.
    // Reading an open one leaves its cursor at the end.
    QSet<qint64> ids;
    if (results.Active())
        for (results.First(); !results.Eof(); results.Next())
            ids.insert(results.FieldByName(QStringLiteral("result_id")).AsLargeInt());
    return ids;
}

// "COLUMN IN (values)", or a condition no row meets when there are none.
QString listedCondition(const QString &column, const QStringList &values)
{
    // An empty list must not end up as no condition at all, since that would show the entire
    // folder. The values are inserted as they are, so texts have to be quoted by the caller
    // beforehand.
    return values.isEmpty() ? QStringLiteral("MAIL_MSG_ID<0")
                            : QStringLiteral("%1 IN (%2)").arg(column, values.join(u','));
}

} // namespace

// The row number in the table is the sort column number, and the second index picks the direction:
// column 5 descending gives SubjectDescIndex. A column outside 0 to 6 falls back to 1, the sent
// date, which also keeps the array access in range.
QString TDocMail::GetSortIndexName(int sortColumn, bool descending)
{
    static const char *const names[][2] = {{"PriorityAscIndex", "PriorityDescIndex"},
                                           {"SentDateAscIndex", "SentDateDescIndex"},
                                           {"ReceivedDateAscIndex", "ReceivedDateDescIndex"},
                                           {"FromAscIndex", "FromDescIndex"},
                                           {"RecipientAscIndex", "RecipientDescIndex"},
                                           {"SubjectAscIndex", "SubjectDescIndex"},
                                           {"SizeAscIndex", "SizeDescIndex"}};
    if (sortColumn < 0 || sortColumn > 6)
        sortColumn = 1;
    return QLatin1String(names[sortColumn][descending ? 1 : 0]);
}

// Account 0 and folder kLocalFolders each mean no restriction. Each view either adds a condition
// for the engine or sets a callback that is run on the rows; the callback is used when the text
// holds LIKE wildcards or when a value list is too long. If the table is closed, the new order and
// filter are still set, but nothing is selected and the view is not told.
void TDocMail::FilterMessages(int accountId, int folderId, int view, int sortColumn, bool descending,
                              const QString &text)
{
    CurrentMailFolder = folderId;
    MailSelection().Clear();
    zv::ui::BusyCursor busy;
    TZvTable &m = DM.MailMessages;
    // While this is set, MailMessagesAfterScroll ignores the cursor moves caused by the switch.
    // The restore guard further down clears it.
    FInFilter = true;
    // The grid meets the new list only: not the whole table between two lists.
    m.DisableControls();
    // Guards run in reverse order of declaration, so this one fires after the restore guard: the
    // controls come back when FInFilter is already false and the main window is enabled again.
    const auto enable = qScopeGuard([&m] { m.EnableControls(); });
    // The old filter and callback are dropped first, because the members that an old callback
    // reads are about to be overwritten.
    m.SetFiltered(false);
    m.OnFilterRecord = nullptr;

    QStringList conditions;
    if (accountId != 0)
        conditions << QStringLiteral("ACCOUNT_ID=%1").arg(accountId);
    if (folderId != kLocalFolders)
        conditions << QStringLiteral("FOLDER_ID=%1").arg(folderId);
    const QDate today = zv::today();
    // Stays empty when the conditions alone describe the view; whether it is set also decides
    // about the progress window below.
    std::function<void(TZvDataSet &, bool &)> event;
    // The callback keeps its own copy of the field names because it goes on running after this
    // method returns. The search text is not copied but read from MailFilterText for each row, so
    // that member must be set before filtering is switched on.
    auto searchIn = [this, &event](const std::vector<const char *> &fields) {
        event = [this, fields](TZvDataSet &ds, bool &accept) {
            accept = false;
            for (const char *f : fields)
                if (containsUpper(ds, f, MailFilterText)) {
                    accept = true;
                    return;
                }
        };
    };
    switch (view) {
    case 1:
        // A half-open range covers the whole day whatever the time part: 23:59:59 today is in,
        // midnight tomorrow is out.
        conditions << QStringLiteral("SENT_DATE>=%1 AND SENT_DATE<%2")
                          .arg(dateLiteral(today), dateLiteral(today.addDays(1)));
        break;
    case 2:
        conditions << QStringLiteral("SENT_DATE>=%1 AND SENT_DATE<%2")
                          .arg(dateLiteral(today.addDays(-1)), dateLiteral(today));
        break;
    case 3:
        conditions << QStringLiteral("READ=FALSE");
        break;
    case 4:
        conditions << QStringLiteral("READ=TRUE");
        break;
    case 5:
        conditions << QStringLiteral("FLAGGED=TRUE");
        break;
    case 6:
        conditions << QStringLiteral("ATTACHMENTS=TRUE");
        break;
    case 7: {
        // Kept in a member rather than a local because the fallback callback below looks addresses
        // up in it long after this call has ended.
        FContactNumbers = ContactNumbersLowered(DM.DocDB);
        QStringList friends;
        // On success the matching sender texts become an IN list. With more than 900 of them
        // control goes on to the callback, which parses the sender of each row instead.
        if (sendersAmongContacts(DM.DocDB, accountId, folderId, FContactNumbers, FilterAddress, friends)) {
            QStringList literals;
            for (const QString &f : std::as_const(friends))
                literals << quoted(f);
            conditions << listedCondition(QStringLiteral("FROM"), literals);
            break;
        }
        event = [this](TZvDataSet &ds, bool &accept) {
            FilterAddress.SetText(ds.FieldByName(QStringLiteral("from")).AsString());
            accept = FContactNumbers.contains(FilterAddress.Address().toLower());
        };
        break;
    }
    case 8:
    case 10: {
        const char *sortField = view == 8 ? "FROM_SORT" : "SUBJECT_SORT";
        const char *field = view == 8 ? "FROM" : "SUBJECT";
        // There are three ways to search: the sort column for ASCII text, the folded field for
        // other letters, and the callback for text with wildcards. As a LIKE pattern, a search for
        // "50%" would also accept "500", while the callback looks for the percent sign itself.
        if (!hasWildcards(text)) {
            if (isAscii(text)) {
                // The sort columns are upper-cased already and the engine's
                // LIKE ignores ASCII case: no function call per row.
                conditions << QStringLiteral("%1 LIKE %2").arg(QLatin1String(sortField), pattern(text));
            } else {
                // The whole field, upper-cased with the Polish rules by the engine.
                MailFilterText = text.toUpper();
                conditions
                    << QStringLiteral("UPPER(%1) LIKE UPPER(%2)").arg(QLatin1String(field), pattern(text));
            }
        } else {
            MailFilterText = text.toUpper();
            searchIn({view == 8 ? "from" : "subject"});
        }
        break;
    }
    case 9:
        MailFilterText = text.toUpper();
        if (!hasWildcards(text)) {
            const QString p = pattern(text);
            // The outer brackets are needed because this is joined to the other conditions with
            // AND, which binds tighter than OR. Without them a match in CC_LIST or BCC_LIST would
            // ignore the account and folder.
            conditions << QStringLiteral(
                              "(UPPER(RECIPIENTS) LIKE UPPER(%1) OR UPPER(CC_LIST) LIKE UPPER(%1) OR "
                              "UPPER(BCC_LIST) LIKE UPPER(%1))")
                              .arg(p);
        } else {
            // One matching field out of the three is enough to accept the row.
            searchIn({"recipients", "cc_list", "bcc_list"});
        }
        break;
    case 11: {
        // The ids are copied now, so later changes in the result table do not affect the list
        // until the view is applied again.
        FResultIds = resultIds(DM.Results);
        if (FResultIds.size() <= kMaxListedValues) {
            QStringList ids;
            for (qint64 id : std::as_const(FResultIds))
                ids << QString::number(id);
            conditions << listedCondition(QStringLiteral("MAIL_MSG_ID"), ids);
            break;
        }
        // Used from 901 ids upwards; each row then costs one look-up in the set instead of a bound
        // value per id.
        event = [this](TZvDataSet &ds, bool &accept) {
            accept = FResultIds.contains(ds.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt());
        };
        break;
    }
    default:
        // Any other view number adds nothing, leaving just the account and folder conditions.
        break;
    }
    // Account 2, the inbox and view 3 give "ACCOUNT_ID=2 AND FOLDER_ID=3 AND READ=FALSE". With no
    // conditions the result is an empty string.
    const QString filter = conditions.join(QStringLiteral(" AND "));

    TDocMailHooks &hooks = DocMailHooks();
    // The progress window appears only for views with a callback, and only when its hook is
    // installed.
    const bool progress = bool(event) && bool(hooks.ShowSearchProgress);
    // A guard rather than plain calls at the end, so that the early return for a closed table and
    // an exception also re-enable the main window and end the filtering state.
    const auto restore = qScopeGuard([this, progress, &hooks] {
        if (progress)
            hooks.ShowSearchProgress(false);
        if (hooks.EnableMainWindow)
            hooks.EnableMainWindow(true);
        FInFilter = false;
    });
    if (hooks.EnableMainWindow)
        hooks.EnableMainWindow(false);
    if (progress)
        hooks.ShowSearchProgress(true);

    // The list starts on its first row below: the new order need not be
    // read as far as the row that was current.
    m.SetIndexName(GetSortIndexName(sortColumn, descending), false);
    m.SetFilter(filter);
    // Filter text and callback are both in place before filtering is turned on, so the rows are
    // never filtered by just one of them. Filtering stays off when both are empty.
    m.OnFilterRecord = event;
    m.SetFiltered(!filter.isEmpty() || bool(event));
    if (!m.Active())
        return;
    m.First();
    // The selection was cleared at the start, so afterwards it holds exactly the current row, or
    // nothing when the list is empty.
    if (!m.IsEmpty())
        MailSelection().AddKey(m.FieldByName(QStringLiteral("mail_msg_id")).AsInteger());
    // The scroll events of this switch were ignored because of FInFilter, so the view is told
    // about the new current message directly.
    if (MailView) {
        MailView->AdjustAddressColumn();
        MailView->CurrentMessageChanged();
    }
}

// Each state has a middle number for normal priority, with low one below and high one above. A
// read message of high priority gives 4 + 1 = 5; one both answered and forwarded with low priority
// gives 13 - 1 = 12. Answered and forwarded take precedence over read, so an unread message that
// was answered still gets 7.
int TDocMail::MessageIconIndex(bool read, bool answered, bool forwarded, const QString &priority)
{
    int icon = answered && forwarded ? 13 : answered ? 7 : forwarded ? 10 : read ? 4 : 1;
    if (priority == QLatin1String("L"))
        --icon;
    else if (priority == QLatin1String("H"))
        ++icon;
    return icon;
}

void TDocMail::MailMessagesCalcFields(TZvDataSet &messages)
{
    messages.FieldByName(QStringLiteral("icon_index"))
        .SetAsInteger(MessageIconIndex(messages.FieldByName(QStringLiteral("read")).AsBoolean(),
                                       messages.FieldByName(QStringLiteral("answered")).AsBoolean(),
                                       messages.FieldByName(QStringLiteral("forwarded")).AsBoolean(),
                                       messages.FieldByName(QStringLiteral("priority")).AsString()));
}

// Also attached to opening and refreshing, so it can run while the view is still being built;
// Creating keeps it from touching a half-made view.
void TDocMail::MailMessagesAfterScroll()
{
    if (FInFilter)
        return;
    if (MailView && !MailView->Creating())
        MailView->UpdateMessageActions();
}

QString TDocMail::SizeText(const QVariant &size)
{
    // A missing size shows as blank, whereas a stored 0 is formatted like any other size.
    if (!size.isValid() || size.isNull())
        return QString();
    return FormatByteSize(size.toLongLong());
}

QString TDocMail::SentDateText(const QVariant &date)
{
    if (!date.isValid() || date.isNull())
        return QString();
    const QDateTime d = date.toDateTime();
    if (!d.isValid())
        return QString();
    // Today's messages show only the time and other days only the date. The comparison uses the
    // current day at the moment of display, so the same message changes its text after midnight.
    if (d.date() == zv::today())
        return d.time().toString(QStringLiteral("hh:mm:ss"));
    // A zero date (1899-12-30 and before) shows nothing.
    if (d.date() > QDate(1899, 12, 30))
        return d.date().toString(QStringLiteral("yyyy-MM-dd"));
    return QString();
}

// Shows the name of each recipient, or the address where there is no name, joined with semicolons.
// The result is for display only: the addresses behind the names are lost.
QString TDocMail::RecipientsText(const QString &addresses)
{
    TIdEMailAddressList list;
    list.SetAddressText(addresses);
    QStringList out;
    for (int i = 0; i < list.Count(); ++i) {
        const TIdEMailAddressItem *item = list.GetItem(i);
        out << (item->Name().isEmpty() ? item->Address() : item->Name());
    }
    return out.join(QStringLiteral("; "));
}

QString TDocMail::AttachmentFileNameText(const QString &fileName, qint64 fileSize, bool empty)
{
    // Without this a part list with no rows would show brackets with a size in them for a file
    // that does not exist.
    if (empty)
        return QString();
    return QStringLiteral("%1 (%2)").arg(fileName, FormatByteSize(fileSize));
}

// Fills ContactAddresses from the selected contact's entries, then narrows the AddressMail table
// with a condition the engine can test. It has to run before the rows are read, because
// AddressMailFilterRecord compares against the same list.
void TDocMail::AddressMailBeforeOpen()
{
    ContactAddresses.Clear();
    TZvQuery &emails = DM.EMails;
    emails.Close();
    // With no contact selected the id 0 is used, so the query runs with a defined parameter
    // instead of the one left from the previous contact.
    const QVariant address = DM.SelAddress.Active() && !DM.SelAddress.IsEmpty()
                                 ? DM.SelAddress.FieldValues(QStringLiteral("address_id"))
                                 : QVariant(0);
    emails.ParamByName(QStringLiteral("ADDRESS_ID")).SetAsInteger(address.toInt());
    emails.Open();
    for (emails.First(); !emails.Eof(); emails.Next())
        ContactAddresses.Add()->SetAddress(emails.FieldByName(QStringLiteral("number")).AsString().toLower());
    // The engine keeps only rows that mention an address somewhere (LIKE's
    // wildcards may let more through); the record filter then compares the
    // parsed addresses. Without it every stored message goes through the
    // record filter.
    // The engine's LIKE ignores the case of ASCII letters by itself, so an
    // ASCII address needs no folding of every text; only texts holding one
    // of the two letters whose folded form is ASCII (long s, Kelvin sign)
    // take the folded comparison as well.
    QStringList plain, folded;
    // At most 900 / 4 = 225 addresses are put into patterns. A contact with more gets no prefilter
    // at all below, since a partial one would hide mail of the addresses left out.
    for (int i = 0; i < ContactAddresses.Count() && i < kMaxListedValues / 4; ++i) {
        const QString number = ContactAddresses.GetItem(i)->Address();
        (isAscii(number) ? plain : folded) << pattern(number);
    }
    QStringList any;
    for (const char *field : {"FROM", "RECIPIENTS", "CC_LIST", "BCC_LIST"}) {
        const QLatin1String f(field);
        QStringList foldedTerms;
        for (const QString &p : std::as_const(plain)) {
            any << QStringLiteral("%1 LIKE %2").arg(f, p);
            foldedTerms << QStringLiteral("LOWER(%1) LIKE LOWER(%2)").arg(f, p);
        }
        // Skipped when there are no ASCII addresses, as the empty brackets would not be valid SQL.
        // The folded terms are tied to the two letters by AND, so texts without either letter do
        // not need them.
        if (!foldedTerms.isEmpty())
            any << QStringLiteral("((%1 LIKE %2 OR %1 LIKE %3) AND (%4))")
                       .arg(f, pattern(QString(QChar(0x017f))), pattern(QString(QChar(0x212a))),
                            foldedTerms.join(QStringLiteral(" OR ")));
        for (const QString &p : std::as_const(folded))
            any << QStringLiteral("LOWER(%1) LIKE LOWER(%2)").arg(f, p);
    }
    // No addresses means a condition no row meets; up to 225 give the OR list; beyond that the
    // text stays empty and the record filter alone decides.
    QString prefilter;
    if (ContactAddresses.Count() == 0)
        prefilter = QStringLiteral("MAIL_MSG_ID<0");
    else if (ContactAddresses.Count() <= kMaxListedValues / 4)
        prefilter = any.join(QStringLiteral(" OR "));
    // Runs on each refresh too, where the addresses are often unchanged; the filter is then left
    // alone.
    if (DM.AddressMail.Filter() != prefilter)
        DM.AddressMail.SetFilter(prefilter);
}

// Addresses are compared whole, after parsing: "an@x.pl" is not "jan@x.pl".
bool TDocMail::AddressMailFilterRecord(TZvDataSet &messages)
{
    // A contact without addresses matches no mail, in line with the condition set before opening.
    if (ContactAddresses.Count() == 0)
        return false;
    QSet<QString> wanted;
    for (int i = 0; i < ContactAddresses.Count(); ++i)
        wanted.insert(ContactAddresses.GetItem(i)->Address().toLower());
    // Sender and recipients of all kinds count, so both received and sent mail is found. The first
    // match ends the search.
    for (const char *field : {"from", "recipients", "cc_list", "bcc_list"}) {
        QStringList found;
        addAddresses(messages.FieldByName(QLatin1String(field)).AsString(), found);
        for (const QString &a : std::as_const(found))
            if (wanted.contains(a))
                return true;
    }
    return false;
}

// The flag matters because handlers are added to the event lists, not replaced: a second run would
// make each of them fire twice.
void TDocMail::AttachMailDataSetEvents()
{
    if (FEventsAttached)
        return;
    FEventsAttached = true;
    auto fullText = [](TZvField &f, QString &text, bool) { text = f.AsString(); };
    auto sizeText = [](TZvField &f, QString &text, bool) { text = SizeText(f.Value()); };
    auto dateText = [](TZvField &f, QString &text, bool) { text = SentDateText(f.Value()); };
    auto addressText = [](TZvField &f, QString &text, bool) { text = RecipientsText(f.AsString()); };
    // Labels are converted from UTF-8 because some of them hold Polish letters.
    auto label = [](TZvDataSet &ds, const char *field, const char *text) {
        ds.DeclareField(QLatin1String(field)).DisplayLabel = QString::fromUtf8(text);
    };

    // Both message lists share the same field texts, while the full set of column labels below
    // goes to MailMessages only.
    for (TZvDataSet *ds :
         {static_cast<TZvDataSet *>(&DM.MailMessages), static_cast<TZvDataSet *>(&DM.AddressMail)}) {
        for (const char *f : {"message_id", "content_type", "char_set", "subject"})
            ds->DeclareField(QLatin1String(f)).OnGetText = fullText;
        ds->DeclareField(QStringLiteral("size")).OnGetText = sizeText;
        for (const char *f : {"sent_date", "received_date"})
            ds->DeclareField(QLatin1String(f)).OnGetText = dateText;
        for (const char *f : {"from", "recipients", "cc_list", "bcc_list"})
            ds->DeclareField(QLatin1String(f)).OnGetText = addressText;
    }
    TZvTable &m = DM.MailMessages;
    for (auto [f, t] :
         std::initializer_list<std::pair<const char *, const char *>>{{"message_id", "Id"},
                                                                      {"content_type", "Format"},
                                                                      {"char_set", "Kodowanie"},
                                                                      {"subject", "Temat"},
                                                                      {"size", "Rozmiar"},
                                                                      {"sent_date", "Wysłano"},
                                                                      {"received_date", "Odebrano"},
                                                                      {"from", "Od"},
                                                                      {"recipients", "Do"},
                                                                      {"cc_list", "DW"},
                                                                      {"bcc_list", "UDW"},
                                                                      {"flagged", "F"},
                                                                      {"priority", "P"},
                                                                      {"attachments", "Z"},
                                                                      {"from_sort", "Od"},
                                                                      {"subject_sort", "Temat"},
                                                                      {"parked", "Parkuj"},
                                                                      {"account_name", "Konto"},
                                                                      // Picture columns, named where
                                                                      // the skin has no picture.
                                                                      {"icon_index", "Stan"},
                                                                      {"spam", "Spam"}})
        label(m, f, t);
    // Opening and refreshing use the same handler as scrolling, since they too can change which
    // message is current.
    auto afterScroll = [this](TZvDataSet &) { MailMessagesAfterScroll(); };
    m.AfterOpen.Add(afterScroll);
    m.AfterScroll.Add(afterScroll);
    m.AfterRefresh.Add(afterScroll);

    TZvTable &a = DM.AddressMail;
    a.SetIndexName(QStringLiteral("ReceivedDateDescIndex"));
    label(a, "received_date", "Data");
    a.OnFilterRecord = [this](TZvDataSet &ds, bool &accept) { accept = AddressMailFilterRecord(ds); };
    // Filtering stays on permanently here; switching contacts changes only the address list and
    // the prefilter.
    a.SetFiltered(true);
    a.BeforeOpen.Add([this](TZvDataSet &) { AddressMailBeforeOpen(); });
    // A refresh reads the contact's entries again, so an address added or removed since the list
    // was opened is taken into account.
    a.BeforeRefresh.Add([this](TZvDataSet &) { AddressMailBeforeOpen(); });

    for (TZvTable *parts : {&DM.Attachments, &DM.RelatedParts})
        parts->DeclareField(QStringLiteral("file_name")).OnGetText = [](TZvField &f, QString &text, bool) {
            // The size comes from the dataset the field belongs to, which lets one handler serve
            // both part lists.
            TZvDataSet &ds = f.DataSet();
            text = AttachmentFileNameText(
                f.AsString(), ds.FieldByName(QStringLiteral("file_size")).AsLargeInt(), ds.IsEmpty());
        };
    DM.SpamLog.DeclareField(QStringLiteral("msg_size")).OnGetText = sizeText;

    TZvTable &folders = DM.MailFolders;
    folders.AfterOpen.Add([this](TZvDataSet &) { MailFoldersAfterOpen(); });
    folders.AfterRefresh.Add([this](TZvDataSet &) { MailFoldersAfterRefresh(); });
    // The dataset is handed on so that the handler works on the row about to be deleted, while it
    // can still be read.
    folders.BeforeDelete.Add([this](TZvDataSet &ds) { MailFoldersBeforeDelete(ds); });
}
