/*
 * Holds the mail document's work on accounts, signatures and filters: values for new rows,
 * deletion, the choice of defaults and the coding of stored passwords. Changes go straight to the
 * database as SQL, past the open data sets, so they are followed by InvalidateDataSets and usually
 * by a Refresh of the table concerned. AttachAccountEvents connects the new-record and password
 * handlers to the tables. The methods that act on "the" account or signature take the row the
 * table currently stands on.
 */
#include "foundation/stored_password_cipher.h"
#include "mail/core/doc_mail.h"
#include "mail/core/logging.h"
#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"

#include <QRegularExpression>

// Gives a new account the standard unencrypted ports, 110 for POP3 and 25 for SMTP, and has both
// passwords prompted for.
void TDocMail::AccountsNewRecord(TZvDataSet &accounts)
{
    auto set = [&accounts](const char *field, const QVariant &value) {
        accounts.FieldByName(QLatin1String(field)).SetValue(value);
    };
    set("port_in", 110);
    set("timeout_in", 60);
    set("authentication_in", 1);
    set("prompt_in", true);
    set("port_out", 25);
    set("timeout_out", 60);
    set("authentication_out", 1);
    set("prompt_out", true);
    set("leave_on_server", false);
    set("remove_expired", false);
    set("expire_days", 30);
    set("remove_deleted", false);
    set("skip", false);
}

// The steps run in one transaction: a failure leaves the account, its
// server list and its messages as they were.
bool TDocMail::DeleteAccount()
{
    TZvTable &accounts = DM.Accounts;
    try {
        // Both values are read before the deletion, because after the refresh the table stands on
        // another row or on none.
        const int id = accounts.FieldByName(QStringLiteral("account_id")).AsInteger();
        const bool wasDefault = accounts.FieldByName(QStringLiteral("default_account")).AsBoolean();
        {
            // Release comes only after all three statements. An exception before it leaves the
            // block with the savepoint unreleased.
            zv::db::TZvSavepoint work(DM.DocDB);
            DM.DocDB.Execute(QStringLiteral("DELETE FROM mail_synchronize WHERE account_id=?"), {id});
            // The messages stay in the mailbox and only lose their link to the account.
            DM.DocDB.Execute(QStringLiteral("UPDATE mail_messages SET account_id=NULL WHERE account_id=?"),
                             {id});
            DM.DocDB.Execute(QStringLiteral("DELETE FROM accounts WHERE account_id=?"), {id});
            work.Release();
        }
        DM.DocDB.InvalidateDataSets();
        accounts.Refresh();
        // The deleted account was the default one, so the row current after the refresh takes
        // over. With no accounts left there is nothing to choose.
        if (wasDefault && !accounts.IsEmpty())
            SetDefaultAccount();
        return true;
    } catch (const std::exception &e) {
        qCWarning(zvLogMail) << "deleting the account failed:" << e.what();
        // The data sets are told to drop what they hold after a failure too.
        DM.DocDB.InvalidateDataSets();
        return false;
    }
}

void TDocMail::SetDefaultAccount()
{
    TZvTable &accounts = DM.Accounts;
    accounts.Refresh();
    if (accounts.IsEmpty())
        return;
    // Taken after the refresh, so the id belongs to a row that still exists.
    const int id = accounts.FieldByName(QStringLiteral("account_id")).AsInteger();
    {
        zv::db::TZvSavepoint work(DM.DocDB);
        // The comparison gives 1 for the matching row and 0 for the others, so one statement sets
        // the new default and clears the old one. With accounts 1, 2 and 3 and id 2 the flags
        // become 0, 1, 0.
        DM.DocDB.Execute(QStringLiteral("UPDATE accounts SET default_account=(account_id=?)"), {id});
        work.Release();
    }
    DM.DocDB.InvalidateDataSets();
    accounts.Refresh();
}

void TDocMail::ForgetPasswords()
{
    // The prompts are switched on together with blanking the passwords, so that the accounts ask
    // for them.
    DM.DocDB.Execute(
        QStringLiteral("UPDATE accounts SET prompt_in=1, password_in='', prompt_out=1, password_out=''"));
    DM.DocDB.InvalidateDataSets();
    if (DM.Accounts.Active())
        DM.Accounts.Refresh();
    // The hook is optional; when it is set, passwords cached elsewhere are dropped as well.
    if (DocMailHooks().ForgetCachedPasswords)
        DocMailHooks().ForgetCachedPasswords();
}

bool TDocMail::HasAccounts()
{
    return zv::db::queryValue(DM.DocDB.Handle(), QStringLiteral("SELECT account_id FROM accounts LIMIT 1"))
        .isValid();
}

// BINARY makes the comparison exact, so an address that differs only in letter case is not the
// user's own.
bool TDocMail::IsOwnAddress(const TIdEMailAddressItem &item)
{
    return zv::db::queryValue(
               DM.DocDB.Handle(),
               QStringLiteral("SELECT account_id FROM accounts WHERE from_address=? COLLATE BINARY LIMIT 1"),
               {item.Address()})
        .isValid();
}

void TDocMail::SetDefaultSignature()
{
    TZvTable &signatures = DM.Signatures;
    if (signatures.IsEmpty())
        return;
    // The current signature becomes the default for new messages and for replies at once, and the
    // other rows lose both flags.
    const int id = signatures.FieldByName(QStringLiteral("signature_id")).AsInteger();
    DM.DocDB.Execute(
        QStringLiteral(
            "UPDATE signatures SET default_signature=(signature_id=?), default_reply=(signature_id=?)"),
        {id, id});
    DM.DocDB.InvalidateDataSets();
    signatures.Refresh();
}

void TDocMail::LoadDefaultSignature(QStringList &lines)
{
    if (!DM.Signatures.Active())
        DM.Signatures.Open();
    // Reads the database and not the table's current row. Should several signatures carry the
    // flag, the lowest id wins.
    const QVariant text = zv::db::queryValue(
        DM.DocDB.Handle(),
        QStringLiteral(
            "SELECT text FROM signatures WHERE default_signature=1 ORDER BY signature_id LIMIT 1"));
    lines.clear();
    if (text.isValid() && !text.isNull()) {
        // The pair \r\n stands first in the pattern so that it counts as one break and not two.
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
        lines = text.toString().split(lineBreak);
        // A closing line break leaves an empty last piece: "A\r\nB\r\n" splits into "A", "B" and
        // "". It is dropped, and an empty text likewise ends as no lines.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
}

void TDocMail::MailFiltersNewRecord(TZvDataSet &filters)
{
    filters.FieldByName(QStringLiteral("active")).SetAsBoolean(true);
    filters.FieldByName(QStringLiteral("kind")).SetAsInteger(1);
    filters.FieldByName(QStringLiteral("expression"))
        .SetAsString(QStringLiteral("ANY\nSENDER IN-GROUP \"0\""));
    filters.FieldByName(QStringLiteral("action")).SetAsString(QStringLiteral("MOVE-TO 2"));
}

void TDocMail::AttachAccountEvents()
{
    // A second call would add the new-record handlers again, and they would run twice for each new
    // row.
    if (FAccountEventsAttached)
        return;
    FAccountEventsAttached = true;
    DM.Accounts.OnNewRecord.Add([this](TZvDataSet &ds) { AccountsNewRecord(ds); });
    for (const char *f : {"password_in", "password_out"}) {
        TZvField &field = DM.Accounts.DeclareField(QLatin1String(f));
        // The field holds the encrypted text. Reading it through OnGetText decrypts and writing
        // through OnSetText encrypts, while AsString gives the stored form.
        field.OnGetText = [](TZvField &fld, QString &text, bool) {
            text = DecryptStoredText(fld.AsString());
        };
        field.OnSetText = [](TZvField &fld, const QString &text) {
            fld.SetAsString(EncryptStoredText(text));
        };
    }
    DM.MailFilters.OnNewRecord.Add([this](TZvDataSet &ds) { MailFiltersNewRecord(ds); });
    for (const char *f : {"expression", "action"})
        DM.MailFilters.DeclareField(QLatin1String(f)).OnGetText = [](TZvField &fld, QString &text, bool) {
            text = fld.AsString();
        };
}
