/*
 * Reads accounts, a receipt address and signatures for the composer. Each function prepares its
 * own statement, steps through it and copies the columns into plain values, so the results don't
 * depend on the statement afterwards.
 */
#include "mail/core/composer_queries.h"

#include "platform/db/database.h"
#include "platform/db/sql_statement.h"

std::vector<TSenderAccountRow> ReadSenderAccounts(TZvDatabase &db)
{
    std::vector<TSenderAccountRow> rows;
    zv::db::Statement st =
        db.Prepare(QStringLiteral("SELECT account_id, default_account, from_name, from_address, "
                                  "reply_to_name, reply_to_address FROM accounts WHERE "
                                  "account_type = 'M' ORDER BY account_name"));
    // Columns are read by their place in the SELECT, counted from 0, so the list and these indexes
    // must change together.
    while (st.Step())
        rows.push_back({static_cast<int>(st.ColumnInt64(0)), st.ColumnInt64(1) != 0,
                        st.ColumnAuto(2).toString(), st.ColumnAuto(3).toString(), st.ColumnAuto(4).toString(),
                        st.ColumnAuto(5).toString()});
    return rows;
}

QString ReadReceiptRecipient(TZvDatabase &db, qint64 messageId)
{
    zv::db::Statement st =
        db.Prepare(QStringLiteral("SELECT receipt_recipient FROM mail_messages WHERE mail_msg_id = ?"));
    // Parameters count from 1, unlike columns.
    st.Bind(1, messageId);
    // An unknown message id gives an empty string, just as an empty column does.
    return st.Step() ? st.ColumnAuto(0).toString() : QString();
}

std::vector<TSignatureRow> ReadSignatureRows(TZvDatabase &db)
{
    std::vector<TSignatureRow> rows;
    zv::db::Statement st = db.Prepare(QStringLiteral(
        "SELECT signature_name, text, default_signature FROM signatures ORDER BY signature_id"));
    while (st.Step())
        rows.push_back({st.ColumnAuto(0).toString(), st.ColumnAuto(1).toString(), st.ColumnInt64(2) != 0});
    return rows;
}
