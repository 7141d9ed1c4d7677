/*
 * Sends the waiting outbox messages of one account on a worker thread. ConnectAndLogin opens the
 * session; DoWork then has SendMessages take the rows one after another, and SendCurrentMessage
 * sends each, marks it sent, runs the outgoing rules on it and files or deletes it. State 'S' in
 * mail_messages keeps an accepted message from going out twice. FFailed links the steps: a refused
 * login or a failed message sets it, and nothing more is sent after that. FSent and FBytesDone
 * feed the status row.
 */
#include "mail/core/smtp_thread_dm.h"

#include "datastore/database_classes.h"
#include "foundation/text_utils.h"
#include "mail/core/db_message.h"
#include "mail/core/doc_mail.h"
#include "mail/core/logging.h"
#include "mail/core/outgoing_message.h"
#include "platform/core/clock.h"
#include "services/formats/mail_filter.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace {

// OutboxIds and OutboxBytes write the same 5 into their SQL, so a change has to reach all three
// places.
constexpr int kOutboxFolder = 5;

} // namespace

TSMTPThreadDM::TSMTPThreadDM(const TMailWorkerSetup &setup, const TZvSettings &settings)
    : TMailWorker(setup, settings)
{
    // Each transfer counts from 0, and its final position is added to FBytesDone when it ends, so
    // the total grows from message to message.
    SMTP.OnWorkBegin = [this](TWorkMode, qint64) { FWorkPosition = 0; };
    SMTP.OnWork = [this](TWorkMode, qint64 count) { WorkProgress(count); };
    SMTP.OnWorkEnd = [this](TWorkMode) { FBytesDone += FWorkPosition; };
    if (!setup.ExtraCaCertificates.isEmpty())
        SMTP.TlsOptions().ExtraCaCertificates = setup.ExtraCaCertificates;
    // Ends with a slash because file names are simply appended to it, as in DeleteStoredMessage.
    FAttachmentFolder = QDir(setup.IdentityFolder).filePath(QStringLiteral("Attachments")) + u'/';
}

TSMTPThreadDM::~TSMTPThreadDM()
{
    // The thread uses SMTP and the other members, so it must have ended before they are destroyed;
    // wait blocks until run has returned.
    Stop();
    wait();
}

void TSMTPThreadDM::run()
{
    // TIdSMTP::SendTo writes this into the "X-Mailer" header, so it has to be set before the pass
    // starts.
    SMTP.MailAgent = QStringLiteral("Zarvo Tessarium 3.20.0");
    RunPass({1, 2, 3});
}

void TSMTPThreadDM::DoWork()
{
    // A refused login sets FFailed but can leave the connection open, so Connected alone is not
    // enough.
    if (!Stopping() && !FFailed && SMTP.Connected())
        SendMessages();
}

// SendMessages makes a new query on each run; ApplyRule needs it for matching and must not run
// after this point.
void TSMTPThreadDM::ReleaseWork() { FFilterQuery.reset(); }

void TSMTPThreadDM::ConnectAndLogin()
{
    SetAction(TextConnecting());
    ApplyTrustedCertificates();
    try {
        SMTP.Connect();
        Detail(TextConnected().arg(HostName()));
    } catch (const EIdSMTPReplyError &e) {
        // A reply error carries the server's own words, which are shown as they are; other
        // failures are put into words by FailureLine.
        ConnectFailed(TextServerReply().arg(e.text().trimmed()));
        return;
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << "SMTP connect failed:" << e.what();
        ConnectFailed(FailureLine(e));
        return;
    }
    if (SMTP.Authenticated() || Stopping())
        return;
    try {
        // A server that offers no login the account can use gets the
        // messages without one and refuses them itself if it wants a login.
        if (!SMTP.EnsureAuthenticated())
            qCInfo(zvLogMail) << "SMTP: no login offered by" << HostName() << "- sending without one";
    } catch (const EIdSMTPReplyError &e) {
        Detail(TextServerReply().arg(e.text().trimmed()));
        Detail(TextBadLogin());
        Detail(TextBroken().arg(HostName()));
        // Only a refusal by the server fills FLoginRefusal and sets FRetryLogin. Other errors,
        // such as a lost connection, just fail the pass in the branch below.
        FLoginRefusal = TextBadLogin() + u'\n' + TextServerReply().arg(e.text().trimmed());
        FRetryLogin = true;
        FFailed = true;
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << "SMTP authentication failed:" << e.what();
        Detail(FailureLine(e));
        Detail(TextBroken().arg(HostName()));
        FFailed = true;
    }
}

// The query tests for NULL on its own, because in SQL state<>'S' is not true for a NULL state and
// such rows would stay unsent.
QList<int> TSMTPThreadDM::OutboxIds()
{
    // Rows the server already accepted are never sent again.
    TZvQuery q(&Db(),
               QStringLiteral("SELECT mail_msg_id FROM mail_messages WHERE account_id=:a AND folder_id=5 "
                              "AND (state IS NULL OR state<>'S') ORDER BY mail_msg_id"));
    q.ParamByName(QStringLiteral("a")).SetAsInteger(AccountId());
    q.Open();
    // The ids are collected before the first message is sent, since sending changes the state and
    // folder that the query selects by.
    QList<int> ids;
    for (q.First(); !q.Eof(); q.Next())
        ids << q.Fields(0).AsInteger();
    return ids;
}

// Must select the same rows as OutboxIds, or the progress would be measured against the wrong
// total.
qint64 TSMTPThreadDM::OutboxBytes()
{
    TZvQuery q(&Db(),
               QStringLiteral("SELECT SUM(size) FROM mail_messages WHERE account_id=:a AND folder_id=5 "
                              "AND (state IS NULL OR state<>'S')"));
    q.ParamByName(QStringLiteral("a")).SetAsInteger(AccountId());
    q.Open();
    return q.IsEmpty() ? 0 : q.Fields(0).AsLargeInt();
}

void TSMTPThreadDM::SendMessages()
{
    FRunTime.start();
    FSent = 0;
    FBytesDone = 0;
    QList<int> ids = OutboxIds();
    FMessageCount = int(ids.size());
    FBytesTotal = OutboxBytes();
    // Reads the members each time it is called, so one function serves both the first status and
    // the update after each message.
    auto counters = [this](TTaskStatusRow &r) {
        r.Message = QStringLiteral("%1/%2").arg(FSent).arg(FMessageCount);
        r.Transfer = FormatByteSize(FBytesDone) + u'/' + FormatByteSize(FBytesTotal);
    };
    UpdateStatus([&](TTaskStatusRow &r) {
        r.Action = QStringLiteral("Wysyłanie poczty...");
        r.Progress = 0;
        counters(r);
    });
    FFilterQuery = std::make_unique<TZvQuery>(&Db());
    for (int id : std::as_const(ids)) {
        if (FFailed)
            break;
        // One failed message ends the pass, but only at the top of the next turn: the status row
        // is still updated and a lost connection still reported.
        if (SendCurrentMessage(id))
            ++FSent;
        else
            FFailed = true;
        UpdateStatus(counters);
        if (!SMTP.Connected()) {
            Detail(TextBroken().arg(HostName()));
            break;
        }
        if (Stopping())
            break;
    }
    const qint64 elapsed = RunMsecs();
    // An empty outbox is not partial, as 0 of 0 were sent, and so it ends at 100 percent.
    const bool partial = FSent < FMessageCount;
    UpdateStatus([&](TTaskStatusRow &r) {
        const qint64 done = partial ? FBytesDone : FBytesTotal;
        // A partial pass shows its share of the bytes: 300 of 1200 give 25, and a total of 0 gives
        // 0 instead of a division by zero. A complete pass shows 100 and the stored total, since
        // the bytes counted during transfer need not add up to the stored sizes.
        r.Progress =
            partial ? (FBytesTotal > 0 ? int(std::lround(double(FBytesDone) / double(FBytesTotal) * 100)) : 0)
                    : 100;
        r.Transfer = FormatByteSize(done) + u'/' + FormatByteSize(FBytesTotal);
        r.EstimatedTime = QTime(0, 0);
        r.ElapsedTime = SpanToTime(elapsed);
        // 5000 bytes in 2000 ms give 2500 per second. A run too short to measure leaves the rate
        // as it was.
        if (elapsed > 0)
            r.CPS = int(std::lround(double(done) / (double(elapsed) / 1000.0)));
    });
    if (partial)
        Detail(QStringLiteral("Wysłano %1/%2 wiadomości. (%3/%4)")
                   .arg(FSent)
                   .arg(FMessageCount)
                   .arg(FormatByteSize(FBytesDone), FormatByteSize(FBytesTotal)));
    else
        Detail(QStringLiteral("Wysłano %1 wiadomości. (%2)")
                   .arg(FMessageCount)
                   .arg(FormatByteSize(FBytesTotal)));
}

// False ends the pass: the row was not found, sending failed, or the message was sent but could
// not be filed. In the last case the row already has state 'S'. A database error while loading the
// message or marking it as sent goes on to the caller.
bool TSMTPThreadDM::SendCurrentMessage(int messageId)
{
    TZvTable messages(&Db(), QStringLiteral("mail_messages"));
    messages.Open();
    if (!messages.Locate(QStringLiteral("mail_msg_id"), messageId))
        return false;
    TZvTable parts(&Db(), QStringLiteral("message_parts"));
    parts.SetIndexName(QStringLiteral("Mail_msg_id"));
    parts.Open();
    // The range applies to the index chosen above and limits the table to the parts of this
    // message.
    parts.SetRange({messageId}, {messageId});
    TIdDBMessage message;
    message.AttachmentFolder = FAttachmentFolder;
    message.SetCharsetIso88592();
    // The message holds pointers to both tables; they are declared before it and so outlive it.
    message.Messages = &messages;
    message.Attachments = &parts;
    message.RelatedParts = &parts;
    bool newId = false;
    try {
        message.LoadFromDatabase();
        // A message stored without an id (a read receipt) gets one here, and
        // its row keeps it.
        newId = message.MessageId().isEmpty();
        if (newId) {
            const QString id = u'<' + TOutgoingMessage::MakeUniqueId(message.From().Address()) + u'>';
            message.SetMessageId(id);
            message.ExtraHeaders().SetHeaderValue(QStringLiteral("Message-ID"), id);
        }
        SMTP.SendMessage(message);
    } catch (const EIdSMTPReplyError &e) {
        Detail(TextServerReply().arg(e.text().trimmed()));
        return false;
    } catch (const EZvEngineError &) {
        // Passed on, so that the handler below does not report a database failure as a sending
        // error.
        throw;
    } catch (const std::exception &e) {
        Detail(QStringLiteral("W trakcie wysyłania wiadomości wystąpił błąd: %1")
                   .arg(QString::fromUtf8(e.what()).trimmed()));
        return false;
    }
    // Accepted by the server: marked sent at once, so that no later failure
    // can ever send it a second time.
    Db().Execute(
        QStringLiteral("UPDATE mail_messages SET state='S', read=1, sent_date=? WHERE mail_msg_id=?"),
        {zv::now(), messageId});
    // Stored only after the message was accepted; one that fails gets a fresh id on the next try.
    if (newId)
        Db().Execute(QStringLiteral("UPDATE mail_messages SET message_id=? WHERE mail_msg_id=?"),
                     {message.MessageId(), messageId});
    try {
        message.AnalyzeContent();
        ApplyOutgoingRules(messageId, message);
        // A rule may have moved the row already, so its folder is read again. Only a message still
        // in the outbox is moved to folder 6 or deleted; one that a rule filed elsewhere stays
        // there.
        TZvQuery still(&Db(), QStringLiteral("SELECT folder_id FROM mail_messages WHERE mail_msg_id=:id"));
        still.ParamByName(QStringLiteral("id")).SetAsInteger(messageId);
        still.Open();
        if (!still.IsEmpty() && still.Fields(0).AsInteger() == kOutboxFolder) {
            still.Close();
            if (FSettings.SaveInSentItems)
                Db().Execute(QStringLiteral("UPDATE mail_messages SET folder_id=6 WHERE mail_msg_id=?"),
                             {messageId});
            else
                DeleteStoredMessage(messageId);
        }
    } catch (const EZvEngineError &e) {
        // Sent, but not moved: say so; the row is marked sent and stays put.
        ReportDatabaseError(e);
        Detail(QStringLiteral("Wysłanej wiadomości nie można przenieść do folderu Wysłane."));
        return false;
    }
    return true;
}

void TSMTPThreadDM::DeleteStoredMessage(int messageId)
{
    // The ids are read before the rows go, because they name the files: id 42 is "42.dat" in the
    // attachment folder. The files are removed last, so a DELETE that raises does not leave rows
    // without their files.
    TZvQuery parts(&Db(), QStringLiteral("SELECT attachment_id FROM message_parts WHERE mail_msg_id=:id"));
    parts.ParamByName(QStringLiteral("id")).SetAsInteger(messageId);
    parts.Open();
    QList<qint64> ids;
    for (parts.First(); !parts.Eof(); parts.Next())
        ids << parts.Fields(0).AsLargeInt();
    parts.Close();
    Db().Execute(QStringLiteral("DELETE FROM message_parts WHERE mail_msg_id=?"), {messageId});
    Db().Execute(QStringLiteral("DELETE FROM mail_messages WHERE mail_msg_id=?"), {messageId});
    for (qint64 id : std::as_const(ids))
        QFile::remove(FAttachmentFolder + QString::number(id) + QStringLiteral(".dat"));
}

bool TSMTPThreadDM::FolderExists(int folderId)
{
    TZvQuery q(&Db(), QStringLiteral("SELECT COUNT(*) FROM mail_folders WHERE folder_id=:id"));
    q.ParamByName(QStringLiteral("id")).SetAsInteger(folderId);
    q.Open();
    // COUNT(*) yields a row even when nothing matches, so no test for an empty result is needed.
    return q.Fields(0).AsInteger() > 0;
}

// Runs the active rules in order until one acts, and returns whether one did. SendCurrentMessage
// ignores the result and looks at the row's folder instead.
bool TSMTPThreadDM::ApplyOutgoingRules(int messageId, TIdDBMessage &message)
{
    // The rules are copied to a list and the query ends with its block, so it is no longer open
    // when the actions write to the database.
    QList<QPair<QString, QString>> rules;
    {
        TZvQuery r(&Db(),
                   QStringLiteral("SELECT expression, action FROM mail_filters WHERE active=1 AND (kind=2 "
                                  "OR kind=3) ORDER BY \"order\", filter_id"));
        r.Open();
        for (r.First(); !r.Eof(); r.Next())
            rules.append({r.Fields(0).AsString(), r.Fields(1).AsString()});
    }
    for (const auto &[expression, action] : std::as_const(rules)) {
        bool acted = false;
        try {
            acted = ApplyRule(messageId, message, expression, action);
        } catch (const EZvEngineError &) {
            // A database error stops all rules. Any other exception costs only the rule that
            // raised it: acted stays false and the next rule is tried.
            throw;
        } catch (const std::exception &e) {
            qCWarning(zvLogMail) << "an outgoing rule could not run:" << e.what();
        }
        if (acted)
            return true;
    }
    return false;
}

// True means that the rule was dealt with and no further one runs. False means that it did not
// match, its target folder does not exist or its action is unknown, and the next rule gets its
// turn.
bool TSMTPThreadDM::ApplyRule(int messageId, TIdDBMessage &message, const QString &expression,
                              const QString &action)
{
    TMailFilterDescr rule;
    rule.Expression().SetExpressionText(expression);
    rule.SetActionText(action);
    auto textOf = [&message](int field) -> QString {
        switch (field) {
        case ffSender:
            // The list is checked first because From() would add an empty sender to a message
            // without one.
            return message.FromList().Count() > 0 ? message.From().Text() : QString();
        case ffRecipient:
            return message.Recipients().EMailAddresses();
        case ffSubject:
            return message.Subject();
        case ffText:
            return message.JoinedBodyText();
        case ffHeader:
            return message.RawHeaders().Lines().join(QStringLiteral("\r\n"));
        default:
            return QString();
        }
    };
    if (!rule.Evaluate(textOf, [this](const TFilterClause &c, const QString &text) {
            return c.Matches(text, FFilterQuery.get());
        }))
        return false;
    auto moveTo = [&](int folderId) {
        // Like the incoming rules: a folder that is gone takes nothing.
        if (!FolderExists(folderId))
            return false;
        // The present folder is noted before folder_id changes; in the other order delete_folder
        // would name the trash itself.
        if (folderId == zv::mail::kTrash)
            Db().Execute(
                QStringLiteral("UPDATE mail_messages SET delete_folder=folder_id WHERE mail_msg_id=?"),
                {messageId});
        Db().Execute(QStringLiteral("UPDATE mail_messages SET folder_id=? WHERE mail_msg_id=?"),
                     {folderId, messageId});
        return true;
    };
    switch (rule.ActionCode) {
    case faNone:
    // Neither changes the row, but both end the rules, so the message is then filed like one that
    // no rule matched.
    case faStopProcessing:
        return true;
    case faMoveTo:
        return moveTo(rule.TargetFolderId);
    case faCopyTo: {
        if (!FolderExists(rule.TargetFolderId))
            return false;
        // The sent copy goes into the folder as a row of its own.
        QStringList cols;
        TZvQuery q(&Db(), QStringLiteral("SELECT * FROM mail_messages WHERE mail_msg_id=:id"));
        q.ParamByName(QStringLiteral("id")).SetAsInteger(messageId);
        q.Open();
        QStringList marks;
        QVariantList values;
        // Takes the columns from the result itself, so the copy carries each of them over and only
        // folder_id differs. It also inherits state 'S', set before the rules run, so OutboxIds
        // skips it whatever its folder.
        for (int i = 0; i < q.FieldCount(); ++i) {
            const QString name = q.Fields(i).FieldName();
            // Left out so that the insert does not repeat the key of the original row.
            if (name == QLatin1String("mail_msg_id"))
                continue;
            cols << QLatin1Char('"') + name + QLatin1Char('"');
            marks << QStringLiteral("?");
            values << (name == QLatin1String("folder_id") ? QVariant(rule.TargetFolderId)
                                                          : q.Fields(i).Value());
        }
        q.Close();
        Db().Execute(QStringLiteral("INSERT INTO mail_messages (%1) VALUES (%2)")
                         .arg(cols.join(u','), marks.join(u',')),
                     values);
        // The original is still in the outbox and is filed by SendCurrentMessage afterwards.
        return true;
    }
    case faDelete:
        // Deleting by rule is a move to the trash, with the old folder noted.
        return moveTo(zv::mail::kTrash);
    case faSetFlag:
        Db().Execute(QStringLiteral("UPDATE mail_messages SET flagged=1 WHERE mail_msg_id=?"), {messageId});
        return true;
    case faDisplayAlarm:
        if (OnRuleAlarm) {
            // The callback and the text are copied, so the lambda depends on nothing in this call
            // when it runs on the main thread.
            auto alarm = OnRuleAlarm;
            const QString text = rule.ActionArgument;
            RunOnMainThread([alarm, text] { alarm(text); });
        }
        return true;
    case faSendSms: {
        // Messages and started applications share this one counter. At the limit the action is
        // skipped, yet the rule still counts as handled.
        if (FRuleLaunches >= MaxRuleLaunches)
            return true;
        ++FRuleLaunches;
        const QDateTime now = zv::now();
        Db().Execute(
            QStringLiteral("INSERT INTO sms (created_on, last_modify, sms_type, state, number, message, "
                           "signature, sent_date, status) VALUES (?,?,1,'Q',?,?,'Zarvo Agent',?,1)"),
            {now, now, FSettings.UserCellPhone, rule.ActionArgument, now});
        // Has to follow the insert directly, before another insert changes the last identity.
        const int smsId = int(Db().LastIdentity());
        if (OnRuleSms) {
            auto sms = OnRuleSms;
            RunOnMainThread([sms, smsId] { sms(smsId); });
        }
        return true;
    }
    case faRunApplication:
        if (FRuleLaunches < MaxRuleLaunches) {
            // Counted before the start, so an attempt that fails uses up a launch too.
            ++FRuleLaunches;
            StartRuleApplication(rule.ActionArgument);
        }
        return true;
    default:
        return false;
    }
}
