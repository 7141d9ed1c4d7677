/*
 * Carries out one SMS task on the thread that calls Run: a balance check, a status refresh, or
 * sending one or all queued rows of the sms table. Each task fills Message and calls
 * sendWithRetry, which asks the gateway and leaves the outcome in Succeeded, Stop, ErrorText and
 * Gate; the task then updates the row from them. Dialogs and notices run through onMain, which
 * holds the worker until they return, so the two sides take turns with these members. Only the
 * cancel flag is atomic, as it may be set while the worker is running.
 */
#include "sms/sms_engine.h"

#include "datastore/identity_tables.h"
#include "foundation/zv_types.h"
#include "platform/core/clock.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "sms/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

namespace {

// A number the gateway can be given: digits there, and the cut of its last
// nine characters accepted.
bool usableNumber(TZvSMS &message, const QString &number, QString &why)
{
    if (!std::any_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); })) {
        why = QStringLiteral("Niepoprawny numer");
        return false;
    }
    // A refused number is turned into text for the user instead of an exception that would end the
    // whole run.
    try {
        message.SetNumber(number);
    } catch (const EZarvoError &e) {
        why = e.Message();
        return false;
    }
    return true;
}

} // namespace

TSMSDM::TSMSDM(Setup setup) : FSetup(std::move(setup))
{
    // The proxy is set before PrepareGate runs, so that hook can still replace it.
    Gate.Proxy = FSetup.Proxy;
    if (FSetup.PrepareGate)
        FSetup.PrepareGate(Gate);
}

// At most 15 significant digits without trailing zeros: 12.50 reads "12.5", and 0.1 + 0.2 reads
// "0.3".
QString TSMSDM::BalanceText(double balance) { return QString::number(balance, 'g', 15); }

void TSMSDM::onMain(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call to the thread it is made from would deadlock, so the function runs
    // directly there. From a worker, the main thread must be running its event loop or the call
    // never returns.
    if (!app || QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

void TSMSDM::Run()
{
    try {
        // Session, database and table are declared in this order so that they are destroyed in
        // reverse, each before the object it was built on.
        TZvSession session;
        session.PrivateDir = QDir::tempPath();
        if (!FSetup.DatabasePassword.isEmpty())
            session.AddPassword(FSetup.DatabasePassword);
        session.Open();
        TZvDatabase database(&session, QStringLiteral("SMSDB"));
        database.SetDirectory(FSetup.IdentityFolder);
        database.Open();
        TZvTable sms(&database, QStringLiteral("sms"));
        sms.Open();
        runMode(sms);
    } catch (const zv::Error &e) {
        qCWarning(zvLogSms) << "the SMS run in mode" << int(RunMode) << "ended on an error:" << e.text();
    } catch (const std::exception &e) {
        qCWarning(zvLogSms) << "the SMS run in mode" << int(RunMode) << "ended on an error:" << e.what();
    }
}

void TSMSDM::runMode(TZvTable &sms)
{
    switch (RunMode) {
    case TSmsRunMode::CheckBalance:
        checkBalance();
        break;
    case TSmsRunMode::RefreshStatuses:
        refreshStatuses(sms);
        break;
    case TSmsRunMode::SendQueue:
        sendQueue(sms);
        break;
    case TSmsRunMode::SendOne:
        // Only a row still queued: one handed over is never sent twice.
        if (sms.Locate(QStringLiteral("sms_id"), SmsId) &&
            sms.FieldByName(QStringLiteral("state")).AsString() == zv::sms::StateQueued)
            sendOne(sms);
        break;
    }
}

// Loads the stored login, or asks for it when allowed to; without one it sets Stop, and
// sendWithRetry returns before any gateway call.
void TSMSDM::ensureCredentials(bool interactive)
{
    onMain([this, interactive] {
        if (Gate.LoadCredentials())
            return;
        if (!interactive || !FSetup.Port->EditCredentials(Gate))
            Stop = true;
    });
}

// Succeeded and Stop are reset for each message, so a Cancel here gives up this message only; the
// queue as a whole ends through Terminate.
void TSMSDM::sendWithRetry(bool interactive)
{
    Succeeded = false;
    Stop = false;
    Gate.Storage = FSetup.Storage;
    ensureCredentials(interactive);
    if (Stop)
        return;
    // Goes round again when showResult sets neither flag, which means the user chose Retry or
    // confirmed new credentials.
    while (!Succeeded && !Stop) {
        ErrorText.clear();
        Stop = false;
        try {
            Succeeded = Gate.Execute(Message);
        } catch (const zv::Error &e) {
            Succeeded = false;
            ErrorText = e.text();
        } catch (const std::exception &e) {
            Succeeded = false;
            ErrorText = QString::fromLocal8Bit(e.what());
        }
        if (!interactive) {
            if (!Succeeded)
                qCDebug(zvLogSms) << "a status call failed; the next refresh asks again";
            return;
        }
        onMain([this] { showResult(); });
    }
}

// Shows the outcome and decides whether the loop goes on: Stop ends it, a plain return after a
// failure means another attempt. An exception's text comes first, because LastFailure describes
// only what Execute itself reported.
void TSMSDM::showResult()
{
    TSmsUserPort &port = *FSetup.Port;
    if (!ErrorText.isEmpty()) {
        port.ShowWarning(ErrorText);
        Stop = true;
        return;
    }
    if (Succeeded) {
        // A status answer needs no notice. After a send this id is still empty, since the new one
        // is put in Gate and not in Message.
        if (!Message.MsgId.isEmpty())
            return;
        const QString balance = BalanceText(Gate.Balance) + QLatin1Char(' ') + Gate.CurrencyCode;
        if (!Message.Number().isEmpty())
            port.ShowNotification(Gate.BalanceKnown ? QStringLiteral("SMS wysłany. Stan konta: ") + balance
                                                    : QStringLiteral("SMS wysłany."));
        else
            port.ShowNotification(QStringLiteral("Stan konta: ") + balance);
        return;
    }
    // A wrong login or blocked access would fail again unchanged, so the account dialog takes the
    // place of the retry question.
    if (Gate.LastFailure == TZvGSMService::Failure::Gateway &&
        TZvGSMService::IsCredentialError(Gate.ErrorCode)) {
        if (!port.EditCredentials(Gate))
            Stop = true;
        return;
    }
    QString text;
    switch (Gate.LastFailure) {
    case TZvGSMService::Failure::Gateway:
        TZvGSMService::GetErrorText(Gate.ErrorCode, text);
        if (text.isEmpty())
            text = QStringLiteral("Bramka SMS zgłosiła błąd %1.").arg(Gate.ErrorCode);
        break;
    case TZvGSMService::Failure::Network:
        text = QStringLiteral("Nie udało się połączyć z bramką SMS: %1").arg(Gate.NetworkError);
        break;
    default:
        text = QStringLiteral("Bramka SMS zwróciła nieczytelną odpowiedź.");
        break;
    }
    if (!port.AskRetry(text))
        Stop = true;
}

// With both the id and the number empty, Execute asks for the balance alone.
void TSMSDM::checkBalance()
{
    Total = 0;
    Sent = 0;
    Message.MsgId.clear();
    Message.SetNumber(QString());
    sendWithRetry(true);
}

void TSMSDM::refreshStatuses(TZvTable &sms)
{
    // The pending rows handed over, by id: a row whose status is no longer
    // pending leaves the filter. Rows without a message id cannot be asked for.
    sms.SetFilter(QStringLiteral("state = 'S' AND (status = 1 OR status = 2) AND msg_id <> ''"));
    sms.SetFiltered(true);
    std::vector<qint64> pending;
    for (sms.First(); !sms.Eof(); sms.Next())
        pending.push_back(*sms.CurrentRowId());
    // The filter is lifted before the updates, so a row whose status changes does not drop out of
    // view while it is being edited.
    sms.SetFiltered(false);
    for (const qint64 id : pending) {
        if (!sms.Locate(QStringLiteral("sms_id"), id))
            continue;
        Message.MsgId = sms.FieldByName(QStringLiteral("msg_id")).AsString();
        Message.SetNumber(QString());
        sendWithRetry(false);
        // The row keeps its pending status, so the next refresh picks it up again.
        if (!Succeeded)
            continue;
        sms.Edit();
        sms.FieldByName(QStringLiteral("status")).SetAsInteger(Gate.StatusCode);
        sms.FieldByName(QStringLiteral("received_date")).SetAsDateTime(Gate.StatusDate);
        sms.Post();
        onMain([this] { FSetup.Port->SmsChanged(); });
    }
}

void TSMSDM::sendQueue(TZvTable &sms)
{
    Total = 0;
    Sent = 0;
    sms.SetFiltered(false);
    // The ids first: a row handed over moves in the table's order.
    std::vector<qint64> queued;
    for (sms.First(); !sms.Eof(); sms.Next())
        if (sms.FieldByName(QStringLiteral("state")).AsString() == zv::sms::StateQueued)
            queued.push_back(*sms.CurrentRowId());
    Total = int(queued.size());
    for (const qint64 id : queued) {
        // Looked up and checked again, because the row may have been removed or handed over since
        // the ids were collected.
        if (!sms.Locate(QStringLiteral("sms_id"), id) ||
            sms.FieldByName(QStringLiteral("state")).AsString() != zv::sms::StateQueued)
            continue;
        onMain([this] { FSetup.Port->ShowProgress(Sent, Total); });
        if (sendOne(sms))
            ++Sent;
        // Tested after a message is done, so a cancel never cuts off one whose row still has to be
        // marked as sent.
        if (TerminateRequested())
            break;
    }
}

// Works on the row the table stands on, so the caller has to locate it first. Returns true only
// when the gateway accepted the message and the row was updated.
bool TSMSDM::sendOne(TZvTable &sms)
{
    const auto field = [&sms](const char *name) -> TZvField & {
        return sms.FieldByName(QString::fromLatin1(name));
    };
    // An id left from an earlier status refresh would make Execute ask for a status instead of
    // sending.
    Message.MsgId.clear();
    QString why;
    const QString number = field("number").AsString();
    if (!usableNumber(Message, number, why)) {
        // Marked so that no later run tries it again, and told; the run goes on.
        sms.Edit();
        field("state").SetAsString(zv::sms::StateFailed);
        field("status").SetAsInteger(zv::sms::StatusRejected);
        sms.Post();
        const QString recipient = field("recipient").AsString();
        const QString who = recipient.isEmpty() ? number : recipient + QStringLiteral(" ") + number;
        onMain([this, why, who] {
            FSetup.Port->ShowWarning(why + QStringLiteral(": ") +
                                     (who.trimmed().isEmpty() ? QStringLiteral("(brak)") : who));
            FSetup.Port->SmsChanged();
        });
        Succeeded = false;
        return false;
    }
    Message.Recipient = field("recipient").AsString();
    Message.Msg = field("message").AsString();
    Message.Signature = field("signature").AsString();
    Message.MsgType = zv::sms::NormalisedType(field("sms_type").AsInteger());
    // A null date becomes an invalid one, for which SendBody leaves out the timestamp.
    Message.SendDate = field("sent_date").IsNull() ? QDateTime() : field("sent_date").AsDateTime();
    Message.AsPhone = field("as_phone").AsBoolean();
    Message.Alert = field("alert").AsBoolean();
    sendWithRetry(true);
    // The row stays queued, so a later run can try it again.
    if (!Succeeded)
        return false;
    // Moving the row out of the queued state is what keeps later runs from sending it twice. The
    // planned date, if there was one, is replaced by the time of handing over.
    sms.Edit();
    field("state").SetAsString(zv::sms::StateSent);
    field("sent_date").SetAsDateTime(zv::now());
    field("msg_id").SetAsString(Gate.MsgId);
    field("price").SetAsCurrency(Gate.Cost);
    field("currency").SetAsString(QStringLiteral("PLN"));
    sms.Post();
    onMain([this] { FSetup.Port->SmsChanged(); });
    return true;
}
