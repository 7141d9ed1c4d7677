// What the spam filter and the incoming rules do to a message the POP3
// worker has just stored: the white, black and country lists, the score,
// and the rules' actions (move, copy, delete, flag, notify, mark as spam).
#include "mail/core/pop3_thread_dm.h"

#include "datastore/database_classes.h"
#include "mail/core/anti_spam.h"
#include "mail/core/db_message.h"
#include "mail/core/doc_mail.h"
#include "mail/core/logging.h"
#include "platform/core/clock.h"
#include "services/formats/mail_filter.h"

#include <QFile>

// The own-address test comes before both lookups, so an own address listed in white_list or among
// the contacts still does not pass. For the rest a white_list row is enough, and contacts count
// only with KnownAsWhiteList set.
bool TPOP3ThreadDM::IsWhiteListed(const QString &address)
{
    if (!FSettings.IncludeWhiteList)
        return false;
    // An own address is easy to forge: it never vouches for a message.
    if (FOwnAddresses.contains(address.trimmed().toLower()))
        return false;
    if (InTable(QStringLiteral("white_list"), QStringLiteral("email"), address))
        return true;
    return FSettings.KnownAsWhiteList && IsContactAddress(address);
}

// A black_list row blocks the sender, and with UnknownAsBlackList so does any address missing from
// the contacts. With IncludeBlackList off neither check runs.
bool TPOP3ThreadDM::IsBlackListed(const QString &address)
{
    if (!FSettings.IncludeBlackList)
        return false;
    if (InTable(QStringLiteral("black_list"), QStringLiteral("email"), address))
        return true;
    return FSettings.UnknownAsBlackList && !IsContactAddress(address);
}

double TPOP3ThreadDM::ComputeSpamScore()
{
    // The scorer reads the word rows straight from the database, so each
    // message already sees what the one before it taught.
    FAntiSpam->AutoLearn = FSettings.AntiSpamAutoLearn;
    // Scoring runs before the lists are consulted, so the scorer also processes messages whose
    // result is then replaced by 0 or 100.
    const double score = FAntiSpam->Score();
    const QString address = FMessage->FromList().Count() > 0 ? FMessage->From().Address() : QString();
    // The white list wins over every test below: a sender found in both tables scores 0, even with
    // a blocked header or country.
    if (IsWhiteListed(address))
        return 0;
    const QString headers = FMessage->RawHeaders().Lines().join(QStringLiteral("\r\n"));
    bool blockedHeader = false;
    // Entries match as case-sensitive substrings of the joined header lines. Empty ones are
    // skipped because every string contains the empty string, so one blank entry would block every
    // message.
    if (FSettings.BlockHeaders)
        for (const QString &h : std::as_const(FSettings.BlockedHeaders))
            if (!h.isEmpty() && headers.contains(h))
                blockedHeader = true;
    // One hit is enough for 100, whatever the scorer said. A message without a character set skips
    // the language test.
    if (IsBlackListed(address) || IsBlockedCountry(address, FSettings.BlockedCountries) ||
        (!FMessage->CharSet().isEmpty() &&
         FSettings.BlockedLanguages.contains(FMessage->CharSet(), Qt::CaseInsensitive)) ||
        blockedHeader)
        return 100;
    return score;
}

// Looks the folder up by name in any letter case and creates it when there is none, which is why
// MarkAsSpam can use the id without asking FolderExists.
int TPOP3ThreadDM::SpamFolderId()
{
    const QVariant id =
        Db().QueryValue(QStringLiteral("SELECT folder_id FROM mail_folders WHERE LOWER(folder_name)='spam'"));
    if (id.isValid() && !id.isNull())
        return id.toInt();
    const QDateTime now = zv::now();
    Db().Execute(
        QStringLiteral("INSERT INTO mail_folders (created_on, last_modify, folder_type, folder_name, "
                       "parent_folder, picture_id) VALUES (?,?,'L','Spam',2,6)"),
        {now, now});
    // Read straight after the INSERT, since a further insert would change the last identity.
    return int(Db().LastIdentity());
}

bool TPOP3ThreadDM::FolderExists(int folderId)
{
    return Db().QueryValue(QStringLiteral("SELECT COUNT(*) FROM mail_folders WHERE folder_id=?"), {folderId})
               .toInt() > 0;
}

bool TPOP3ThreadDM::MoveTo(int messageId, int folderId)
{
    // An unknown folder leaves the row untouched, and the false result lets ApplyIncomingRules go
    // on to the next rule.
    if (!FolderExists(folderId))
        return false;
    // A message moved to the trash remembers where it was, so it can go back.
    if (folderId == zv::mail::kTrash)
        Db().Execute(QStringLiteral("UPDATE mail_messages SET delete_folder=folder_id WHERE mail_msg_id=?"),
                     {messageId});
    // This has to follow the delete_folder update, which reads the old folder_id. A message in
    // folder 12 gets delete_folder 12 first and only then the trash id; in reverse order it would
    // remember the trash.
    Db().Execute(QStringLiteral("UPDATE mail_messages SET folder_id=? WHERE mail_msg_id=?"),
                 {folderId, messageId});
    return true;
}

// Copies in three steps, each needing the ids from the one before: the message row, its part rows
// linked to the new message id, then the part files. If message 7 with part 20 becomes message 50
// with part 90, 20.dat is copied to 90.dat.
bool TPOP3ThreadDM::CopyTo(int messageId, int folderId)
{
    if (!FolderExists(folderId))
        return false;
    // Every data column of the row and of its parts, and the parts' files.
    auto copyRows = [this](const QString &table, const QString &key, const QString &where, const QVariant &id,
                           const QString &setField, const QVariant &setValue,
                           QList<QPair<qint64, qint64>> *ids) {
        TZvQuery q(&Db(), QStringLiteral("SELECT * FROM %1 WHERE %2=:id").arg(table, where));
        q.ParamByName(QStringLiteral("id")).SetValue(id);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList names;
            QStringList marks;
            QVariantList values;
            for (int i = 0; i < q.FieldCount(); ++i) {
                const QString name = q.Fields(i).FieldName();
                // The key column is left out so that the database assigns a new id instead of
                // colliding with the source row.
                if (name.compare(key, Qt::CaseInsensitive) == 0)
                    continue;
                names << QLatin1Char('"') + name + QLatin1Char('"');
                marks << QStringLiteral("?");
                values << (name.compare(setField, Qt::CaseInsensitive) == 0 ? setValue : q.Fields(i).Value());
            }
            // The inserted rows fall outside the SELECT being walked: a copied message has a new
            // mail_msg_id, and copied parts carry that new id rather than the one searched for.
            Db().Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(table, names.join(u','), marks.join(u',')),
                         values);
            if (ids)
                ids->append({q.FieldByName(key).AsLargeInt(), Db().LastIdentity()});
        }
    };
    QList<QPair<qint64, qint64>> message;
    copyRows(QStringLiteral("mail_messages"), QStringLiteral("mail_msg_id"), QStringLiteral("mail_msg_id"),
             messageId, QStringLiteral("folder_id"), folderId, &message);
    // No source row means nothing was copied; going on would call first() on an empty list.
    if (message.isEmpty())
        return false;
    QList<QPair<qint64, qint64>> parts;
    copyRows(QStringLiteral("message_parts"), QStringLiteral("attachment_id"), QStringLiteral("mail_msg_id"),
             messageId, QStringLiteral("mail_msg_id"), message.first().second, &parts);
    for (const auto &[from, to] : std::as_const(parts)) {
        // A file under the new id can only be a killed run's leftover.
        const QString target = FAttachmentFolder + QString::number(to) + QStringLiteral(".dat");
        // QFile::copy does not overwrite an existing file, so the old one has to go first.
        QFile::remove(target);
        QFile::copy(FAttachmentFolder + QString::number(from) + QStringLiteral(".dat"), target);
    }
    return true;
}

void TPOP3ThreadDM::MarkAsSpam(int messageId)
{
    if (FAntiSpam) {
        const QVariant was = Db().QueryValue(
            QStringLiteral("SELECT spam FROM mail_messages WHERE mail_msg_id=?"), {messageId});
        // The stored spam value decides what is taught: NULL means a first lesson, 0 means the
        // message counted as good and is relearned, and 1 teaches nothing, so its words are not
        // counted twice. It must be read before the UPDATE below sets it to 1.
        if (was.isNull())
            FAntiSpam->LearnSpam();
        else if (!was.toBool())
            FAntiSpam->RelearnAsSpam();
    }
    const int folder = SpamFolderId();
    Db().Execute(QStringLiteral("UPDATE mail_messages SET folder_id=?, spam=1 WHERE mail_msg_id=?"),
                 {folder, messageId});
}

QString TPOP3ThreadDM::RuleNotificationText(const QString &actionText)
{
    if (!actionText.isEmpty())
        return actionText;
    QString name;
    // Without a From address the name stays empty, and the text ends after the word before it.
    if (FMessage->FromList().Count() > 0)
        name = FMessage->From().Name().isEmpty() ? FMessage->From().Address() : FMessage->From().Name();
    return QStringLiteral("Wiadomość: ") + FMessage->Subject() + QStringLiteral(" od ") + name;
}

int TPOP3ThreadDM::QueueRuleSms(const QString &text)
{
    // One reading of the clock fills all three date columns, so they agree exactly.
    const QDateTime now = zv::now();
    Db().Execute(QStringLiteral("INSERT INTO sms (created_on, last_modify, sms_type, state, number, message, "
                                "signature, sent_date, status) VALUES (?,?,1,'Q',?,?,'Zarvo Agent',?,1)"),
                 {now, now, FSettings.UserCellPhone, text, now});
    return int(Db().LastIdentity());
}

// Tries the rules in list order and stops at the first that acts. A rule that does not match,
// cannot reach its folder or throws an ordinary exception passes the message to the next one;
// false means that no rule acted.
bool TPOP3ThreadDM::ApplyIncomingRules(int messageId, const TNewMessageRow &row, bool &deleted)
{
    for (const Rule &rule : std::as_const(FRules)) {
        bool acted = false;
        try {
            acted = ApplyRule(messageId, row, rule.Expression, rule.Action, deleted);
        } catch (const EZvEngineError &) {
            // An engine error leaves the loop and reaches the caller, unlike the failures below,
            // which cost only the one rule.
            throw;
        } catch (const std::exception &e) {
            qCWarning(zvLogMail) << "an incoming rule could not run:" << e.what();
        }
        if (acted)
            return true;
    }
    return false;
}

bool TPOP3ThreadDM::ApplyRule(int messageId, const TNewMessageRow &row, const QString &expression,
                              const QString &action, bool &deleted)
{
    TMailFilterDescr rule;
    rule.Expression().SetExpressionText(expression);
    rule.SetActionText(action);
    auto textOf = [this](int field) -> QString {
        switch (field) {
        case ffSender:
            return SenderDisplay();
        case ffRecipient: {
            QStringList parts;
            // Empty lists are skipped so the text has no stray separators: To with A, no Cc and
            // Bcc with B gives "A, B".
            for (const QString &s :
                 {FMessage->Recipients().EMailAddresses(), FMessage->CCList().EMailAddresses(),
                  FMessage->BccList().EMailAddresses()})
                if (!s.isEmpty())
                    parts << s;
            return parts.join(QStringLiteral(", "));
        }
        case ffSubject:
            return FMessage->Subject();
        case ffText:
            return FMessage->JoinedBodyText();
        case ffHeader:
            return FMessage->RawHeaders().Lines().join(QStringLiteral("\r\n"));
        case ffAccount:
            return QString::number(AccountId());
        default:
            return QString();
        }
    };
    FFilterQuery->Close();
    if (!rule.Evaluate(textOf, [this](const TFilterClause &c, const QString &text) {
            return c.MatchesWide(text, FFilterQuery.get());
        }))
        return false;
    // Reached only once the rule has matched, and before its action writes anything.
    OpenRuleSavepoint();
    switch (rule.ActionCode) {
    // Nothing is changed, yet true is returned, so a matching rule of either kind keeps the later
    // rules from running.
    case faNone:
    case faStopProcessing:
        return true;
    case faMoveTo:
        if (!MoveTo(messageId, rule.TargetFolderId))
            return false;
        // Moving to the trash by folder id counts as a deletion, just as faDelete does.
        deleted = rule.TargetFolderId == zv::mail::kTrash;
        return true;
    case faCopyTo:
        return CopyTo(messageId, rule.TargetFolderId);
    case faDelete:
        if (!MoveTo(messageId, zv::mail::kTrash))
            return false;
        deleted = true;
        return true;
    case faDeleteFromServer:
        if (!MoveTo(messageId, zv::mail::kTrash))
            return false;
        deleted = true;
        // Deleted on the server once the stored copy is committed.
        if (!FPendingDeletes.contains(row.MsgNumber))
            FPendingDeletes << row.MsgNumber;
        return true;
    case faSetFlag:
        Db().Execute(QStringLiteral("UPDATE mail_messages SET flagged=1 WHERE mail_msg_id=?"), {messageId});
        return true;
    case faDisplayAlarm: {
        const QString text = RuleNotificationText(rule.ActionArgument);
        if (OnRuleAlarm) {
            auto alarm = OnRuleAlarm;
            // The lambda holds copies of the handler and the text, not this, so the call on the
            // main thread does not reach into the worker object.
            RunOnMainThread([alarm, text] { alarm(text); });
        }
        return true;
    }
    case faSendSms: {
        // Messages and started programs share this one counter. With a limit of 3, two SMS and one
        // program use it up. Past the limit the rule still counts as having acted, so later rules
        // stay skipped.
        if (FRuleLaunches >= MaxRuleLaunches)
            return true;
        ++FRuleLaunches;
        const int smsId = QueueRuleSms(RuleNotificationText(rule.ActionArgument));
        if (OnRuleSms) {
            auto sms = OnRuleSms;
            RunOnMainThread([sms, smsId] { sms(smsId); });
        }
        return true;
    }
    case faRunApplication:
        // A rule starts its program with no message data, a few times a run.
        if (FRuleLaunches < MaxRuleLaunches) {
            // Counted before the start, so an attempt that fails still uses up one launch.
            ++FRuleLaunches;
            StartRuleApplication(rule.ActionArgument);
        }
        return true;
    case faSpam:
        MarkAsSpam(messageId);
        return true;
    // An unknown action code counts as not acted, and the next rule gets its turn.
    default:
        return false;
    }
}
