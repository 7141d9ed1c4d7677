/*
 * Trains the spam filter on stored messages and looks after the data around it: sender lists, spam
 * log, word table and old spam. TrainMessage loads one row into the shared AntiSpam object, learns
 * from it, updates black_list and white_list and then edits the row itself. The pruning methods
 * take their periods from DM.Settings, which may be null and then counts as 0. Several methods
 * write straight to DocDB by SQL, so they follow with InvalidateDataSets or a refresh to let open
 * tables see the change. The wizard pair uses a non-empty spam_body as the sign that the offer was
 * already answered.
 */
#include "datastore/address_book_reads.h"
#include "foundation/settings.h"
#include "mail/core/doc_mail.h"
#include "mail/core/logging.h"
#include "platform/core/clock.h"
#include "platform/db/sql_statement.h"
#include "platform/ui/user_interface.h"
#include "services/mime/mail_strings.h"

#include <QRegularExpression>
#include <QScopeGuard>

using namespace zv::mail;

namespace {

// The pattern tries \r\n before the single characters, so a Windows line end makes one break and
// not two: "a\r\nb" gives "a" and "b". Empty text gives an empty list, where split would give one
// empty string.
QStringList textLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    return text.isEmpty() ? QStringList() : text.split(lineBreak);
}

bool inList(TZvDatabase &db, const char *table, const QString &address)
{
    // A table name cannot be a bound parameter, so it is put into the text; the callers here pass
    // fixed literals. Only the address is bound. A valid result means that a row was found.
    return zv::db::queryValue(db.Handle(),
                              QStringLiteral("SELECT 1 FROM %1 WHERE lower(email)=lower(?) LIMIT 1")
                                  .arg(QLatin1String(table)),
                              {address})
        .isValid();
}

void addToList(TZvDatabase &db, const char *table, const QString &address)
{
    // Looking first keeps a list from gaining a second row for an address that differs only in
    // letter case.
    if (address.isEmpty() || inList(db, table, address))
        return;
    db.Execute(QStringLiteral("INSERT INTO %1 (email) VALUES (?)").arg(QLatin1String(table)), {address});
}

void removeFromList(TZvDatabase &db, const char *table, const QString &address)
{
    db.Execute(QStringLiteral("DELETE FROM %1 WHERE lower(email)=lower(?)").arg(QLatin1String(table)),
               {address});
}

} // namespace

void TDocMail::PrepareAntiSpam()
{
    AntiSpam.SpamBody = &DM.SpamBody;
    AntiSpam.SpamSub = &DM.SpamSubject;
    AntiSpam.OpenTables();
}

// The stored flag picks the step. Null means never trained, so counts are only added; the opposite
// verdict relearns, which moves the counts across; the same verdict does nothing, so marking a
// message twice does not count it twice.
void TDocMail::learn(bool asSpam, const QVariant &spam, bool relearn)
{
    const bool untrained = !spam.isValid() || spam.isNull();
    if (asSpam) {
        if (untrained)
            AntiSpam.LearnSpam();
        else if (!spam.toBool())
            AntiSpam.RelearnAsSpam();
    } else {
        if (untrained)
            AntiSpam.LearnHam();
        else if (spam.toBool())
            AntiSpam.RelearnAsHam();
    }
    if (!relearn)
        return;
    const int threshold = DM.Settings ? DM.Settings->AntiSpamScore : 0;
    // Teaches the message again until its score lies on the wanted side of the threshold, three
    // rounds at most, so a stubborn message cannot hold the loop. With threshold 50 and spam
    // scores of 40, 48 and 55 it learns twice and leaves in the third round.
    for (int round = 0; round < 3; ++round) {
        const double score = AntiSpam.Score();
        if (asSpam) {
            if (score > threshold)
                break;
            if (score < threshold)
                AntiSpam.LearnSpam();
        } else {
            if (score < threshold)
                break;
            if (score > threshold)
                AntiSpam.LearnHam();
        }
    }
}

// Tries the folder row that is current now, then looks the name up, and creates the folder only
// when both fail. The last path refreshes MailFolders, so callers must not rely on that table's
// state from before the call.
int TDocMail::spamFolderForTraining()
{
    TZvTable &folders = DM.MailFolders;
    if (folders.Active() && !folders.IsEmpty() &&
        folders.FieldByName(QStringLiteral("folder_name")).AsString() == kSpamFolderName)
        return folders.FieldByName(QStringLiteral("folder_id")).AsInteger();
    // The binary collation makes the name match exactly, letter case included; with several such
    // folders the lowest id wins.
    const QVariant id =
        zv::db::queryValue(DM.DocDB.Handle(),
                           QStringLiteral("SELECT folder_id FROM mail_folders WHERE folder_name=? COLLATE "
                                          "BINARY ORDER BY folder_id LIMIT 1"),
                           {kSpamFolderName});
    if (id.isValid())
        return id.toInt();
    const QString now = zv::db::dateTimeToText(zv::now());
    DM.DocDB.Execute(
        QStringLiteral("INSERT INTO mail_folders (created_on, last_modify, folder_type, folder_name, "
                       "parent_folder, picture_id) VALUES (?, ?, 'L', ?, ?, ?)"),
        {now, now, kSpamFolderName, kLocalFolders, kNewFolderPicture});
    // Has to follow the insert directly on the same connection, as another insert would change the
    // id it returns.
    SpamFolderId =
        int(zv::db::queryValue(DM.DocDB.Handle(), QStringLiteral("SELECT last_insert_rowid()")).toLongLong());
    if (folders.Active()) {
        DM.DocDB.InvalidateDataSets();
        folders.Refresh();
    }
    return SpamFolderId;
}

// Works on the current row of messages. The learning runs before the edit at the end because it
// needs the old value of the spam field, which the edit overwrites.
void TDocMail::TrainMessage(bool asSpam, TZvDataSet &messages, bool relearn)
{
    TIdEMailAddressItem from;
    from.SetText(messages.FieldByName(QStringLiteral("from")).AsString());
    const QString address = from.Address();

    PrepareAntiSpam();
    AntiSpam.HeaderLines = textLines(messages.FieldByName(QStringLiteral("headers")).AsString());
    AntiSpam.BodyLines = textLines(messages.FieldByName(QStringLiteral("body")).AsString());
    // Anything other than "P" is treated as HTML, an empty format too.
    AntiSpam.BodyIsHtml =
        messages.FieldByName(QStringLiteral("body_format")).AsString() != QLatin1String("P");
    AntiSpam.SubjectLine = messages.FieldByName(QStringLiteral("subject")).AsString();
    AntiSpam.PrepareMessage();
    learn(asSpam, messages.FieldByName(QStringLiteral("spam")).Value(), relearn);

    const TZvSettings *s = DM.Settings;
    // Each setting rules its own list in both directions. The sender leaves the opposite list
    // before joining the new one, so with both settings on an address does not end up in both.
    if (!address.isEmpty() && s) {
        if (asSpam) {
            if (s->AutoUpdateWhiteList)
                removeFromList(DM.DocDB, "white_list", address);
            if (s->AutoUpdateBlackList)
                addToList(DM.DocDB, "black_list", address);
        } else {
            if (s->AutoUpdateBlackList)
                removeFromList(DM.DocDB, "black_list", address);
            if (s->AutoUpdateWhiteList)
                addToList(DM.DocDB, "white_list", address);
        }
    }

    // Both values are read before the edit changes them: the unread counter and the way back need
    // the folder that the message came from.
    const int folder = messages.FieldByName(QStringLiteral("folder_id")).AsInteger();
    const bool unread = !messages.FieldByName(QStringLiteral("read")).AsBoolean();
    // Found before the edit: creating the folder re-reads the folder list.
    const int spamFolder = asSpam && s && s->MoveSpamIfMarked ? spamFolderForTraining() : 0;
    const bool showingSpam =
        DM.MailFolders.Active() && !DM.MailFolders.IsEmpty() &&
        DM.MailFolders.FieldByName(QStringLiteral("folder_name")).AsString() == kSpamFolderName;
    messages.Edit();
    // The counter drops only for a message that really was unread, and for its old folder, as
    // folder_id is still to be changed.
    if (asSpam && unread) {
        messages.FieldByName(QStringLiteral("read")).SetAsBoolean(true);
        DecrementUnread(folder);
    }
    messages.FieldByName(QStringLiteral("spam")).SetAsBoolean(asSpam);
    if (spamFolder) {
        // Remembers the origin, and keeps one already stored. A message from folder 2 moved to
        // spam folder 9 gets delete_folder 2; unmarked while the spam folder is the current one,
        // it returns to 2 and the field is cleared.
        if (messages.FieldByName(QStringLiteral("delete_folder")).IsNull())
            messages.FieldByName(QStringLiteral("delete_folder")).SetAsInteger(folder);
        messages.FieldByName(QStringLiteral("folder_id")).SetAsInteger(spamFolder);
    } else if (!asSpam && s && s->MoveSpamIfMarked && showingSpam &&
               !messages.FieldByName(QStringLiteral("delete_folder")).IsNull()) {
        messages.FieldByName(QStringLiteral("folder_id"))
            .SetAsInteger(messages.FieldByName(QStringLiteral("delete_folder")).AsInteger());
        messages.FieldByName(QStringLiteral("delete_folder")).Clear();
    }
    messages.Post();
}

void TDocMail::AddToWhiteList(const QString &address)
{
    addToList(DM.DocDB, "white_list", ExtractEMailAddress(address));
}

// Setting 2 blocks images for everyone and 1 allows them only for contacts and white-listed
// senders. Any other value, as well as absent settings, shows them.
bool TDocMail::CanShowImages(const QString &sender)
{
    const QString address = ExtractEMailAddress(sender);
    const int block = DM.Settings ? DM.Settings->BlockExtImages : 0;
    if (block == 2)
        return false;
    if (block != 1)
        return true;
    // With either table closed the sender counts as unknown, so the images stay hidden.
    if (!DM.AllContacts.Active() || !DM.WhiteList.Active())
        return false;
    return IsContactNumber(DM.DocDB, address) || inList(DM.DocDB, "white_list", address);
}

void TDocMail::SpamLogCalcFields(TZvDataSet &log)
{
    const QString address = ExtractEMailAddress(log.FieldByName(QStringLiteral("msg_from")).AsString());
    int icon = 255;
    // The white list is asked first, so an address in both lists gets icon 16. An address in
    // neither keeps 255.
    if (inList(DM.DocDB, "white_list", address))
        icon = 16;
    else if (inList(DM.DocDB, "black_list", address))
        icon = 17;
    log.FieldByName(QStringLiteral("icon_index")).SetAsInteger(icon);
}

void TDocMail::DeleteSpamLogEntry(TZvDataSet &log)
{
    const int account = log.FieldByName(QStringLiteral("account_id")).AsInteger();
    const QString uid = log.FieldByName(QStringLiteral("uid")).AsString();
    // The message is flagged as deleted only when its account has remove_deleted set, and only in
    // the row with the lowest id for that uid. The log entry itself goes in every case.
    if (account != 0 && !uid.isEmpty() &&
        zv::db::queryValue(DM.DocDB.Handle(),
                           QStringLiteral("SELECT 1 FROM accounts WHERE account_id=? AND remove_deleted=1"),
                           {account})
            .isValid())
        DM.DocDB.Execute(QStringLiteral("UPDATE mail_synchronize SET deleted=1 WHERE id=(SELECT id FROM "
                                        "mail_synchronize WHERE uid=? ORDER BY id LIMIT 1)"),
                         {uid});
    log.Delete();
}

void TDocMail::PruneSpamLog()
{
    if (!DM.MailSynchronize.Active())
        return;
    DM.MailSynchronize.Refresh();
    // With 0 days the limit is the present moment, so every entry logged before now goes.
    const int days = DM.Settings ? DM.Settings->LogExpireDays : 0;
    TZvQuery q(&DM.DocDB, QStringLiteral("SELECT * FROM spam_log WHERE log_date<:log_date"));
    // DeleteSpamLogEntry deletes through this query, which therefore has to be editable.
    q.RequestLive = true;
    q.ParamByName(QStringLiteral("log_date")).SetAsDateTime(zv::now().addDays(-days));
    q.Open();
    // Each pass removes the first row, so the result shrinks until it is empty; the loop depends
    // on that deletion.
    while (!q.IsEmpty()) {
        q.First();
        DeleteSpamLogEntry(q);
    }
    q.Close();
    DM.DocDB.InvalidateDataSets();
}

void TDocMail::SetSpamLogSenderSkip(const QString &address, bool blocked)
{
    // Log entries with a null or empty uid are left out, so they cannot match synchronization rows
    // that have no uid either.
    DM.DocDB.Execute(
        QStringLiteral("UPDATE mail_synchronize SET \"read\"=? WHERE uid IN (SELECT uid FROM spam_log "
                       "WHERE from_address=? AND uid IS NOT NULL AND uid<>'')"),
        {blocked, address});
    DM.DocDB.InvalidateDataSets();
    if (DM.MailSynchronize.Active())
        DM.MailSynchronize.Refresh();
}

void TDocMail::PruneSpamWords()
{
    constexpr qint64 limit = 50000;
    TZvDatabase &db = DM.DocDB;
    // The cheap test on the whole table comes first: a table within the limit cannot hold more
    // weak words than that.
    if (zv::db::queryValue(db.Handle(), QStringLiteral("SELECT COUNT(*) FROM spam_body")).toLongLong() <=
        limit)
        return;
    // Weak words were seen at most once on each side. The first condition spares the totals row,
    // which starts at 1 and 1 and would otherwise match. Of 60000 words with 55000 weak ones 5000
    // stay; with only 45000 weak ones nothing is deleted.
    const QString weak = QStringLiteral("word<>'' AND spam<=1 AND ham<=1");
    if (zv::db::queryValue(db.Handle(), QStringLiteral("SELECT COUNT(*) FROM spam_body WHERE ") + weak)
            .toLongLong() <= limit)
        return;
    db.Execute(QStringLiteral("DELETE FROM spam_body WHERE ") + weak);
    db.InvalidateDataSets();
}

void TDocMail::DeleteOldSpam()
{
    zv::ui::BusyCursor busy;
    const int days = DM.Settings ? DM.Settings->DeleteSpamPeriod : 0;
    const std::vector<qint64> ids =
        SelectIds(QStringLiteral("SELECT mail_msg_id FROM mail_messages WHERE spam=1 AND received_date<?"),
                  {zv::db::dateTimeToText(zv::now().addDays(-days))});
    const qint64 n = qint64(ids.size());
    // A splash that is already up belongs to the caller: its text is updated below, but it is not
    // closed here.
    const bool ownSplash = !DM.SplashVisible() && n > 100;
    if (ownSplash)
        DM.ShowSplash(QStringLiteral("Usuwanie niechcianej poczty..."), n);
    // Runs on every way out, so the splash closes and the lists are refreshed even if a deletion
    // throws.
    const auto close = qScopeGuard([this, ownSplash] {
        if (ownSplash)
            DM.CloseSplash();
        RefreshMailLists();
    });
    // In slices so the splash moves; each message is deleted once.
    constexpr size_t slice = 500;
    // The last slice takes what is left: 1200 ids go as 500, 500 and 200.
    for (size_t from = 0; from < ids.size(); from += slice) {
        const size_t count = std::min(slice, ids.size() - from);
        DeleteMessagesById(
            std::vector<qint64>(ids.begin() + qsizetype(from), ids.begin() + qsizetype(from + count)), false);
        if (DM.SplashVisible()) {
            DM.ShowSplash(QStringLiteral("Usuwanie niechcianej poczty... (%1/%2)").arg(from + count).arg(n),
                          n);
        }
    }
}

void TDocMail::OfferAntiSpamWizard()
{
    if (!DM.Settings || !DM.Settings->AntiSpamActive)
        return;
    if (!DM.MailMessages.Active() || DM.MailMessages.IsEmpty())
        return;
    // One row is enough to stop the offer, whether it came from training or from an earlier
    // refusal recorded by RunAntiSpamWizard.
    if (zv::db::queryValue(DM.DocDB.Handle(), QStringLiteral("SELECT 1 FROM spam_body LIMIT 1")).isValid())
        return;
    RunAntiSpamWizard();
}

void TDocMail::RunAntiSpamWizard()
{
    TDocMailHooks &hooks = DocMailHooks();
    if (hooks.StopMailTimer)
        hooks.StopMailTimer();
    // Covers each return below, so mail checking resumes after a refusal too. The setting is read
    // only then, which lets a change made in the wizard count.
    const auto restart = qScopeGuard([this, &hooks] {
        if (DM.Settings && DM.Settings->CheckNewMail && hooks.StartMailTimer)
            hooks.StartMailTimer();
    });
    if (DM.Host && DM.Host->MailTransferBusy()) {
        // Leaving here records nothing, so the wizard can be offered again.
        if (!DM.Host->ConfirmCloseDispatcher())
            return;
        if (hooks.StopAllTransfers)
            hooks.StopAllTransfers();
    }
    // Without a registered dialog the result is the same as a refusal.
    const bool ok = hooks.RunAntiSpamWizardDialog ? hooks.RunAntiSpamWizardDialog(DM) : false;
    if (!ok &&
        !zv::db::queryValue(DM.DocDB.Handle(), QStringLiteral("SELECT 1 FROM spam_body LIMIT 1")).isValid()) {
        // The totals row alone: the offer does not come again.
        DM.DocDB.Execute(QStringLiteral("INSERT INTO spam_body (word, spam, ham) VALUES ('', 1, 1)"));
        DM.DocDB.InvalidateDataSets();
    }
}

void TDocMail::RunSpamTrainer(bool asSpam, bool currentOnly)
{
    if (DocMailHooks().RunSpamTrainerDialog)
        DocMailHooks().RunSpamTrainerDialog(DM, asSpam, currentOnly);
}
