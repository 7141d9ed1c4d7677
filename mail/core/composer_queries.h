#pragma once

#include <QString>

#include <vector>

class TZvDatabase;

// What the message composer reads from the identity's tables.

// A mail account the message can be sent from, by account name.
struct TSenderAccountRow
{
    int AccountId = 0;
    bool Default = false;
    QString FromName, FromAddress, ReplyToName, ReplyToAddress;
};
std::vector<TSenderAccountRow> ReadSenderAccounts(TZvDatabase &db);

// The address a stored message asks its read receipt for; empty: none.
QString ReadReceiptRecipient(TZvDatabase &db, qint64 messageId);

// The signatures in the order they were made.
struct TSignatureRow
{
    QString Name, Text;
    bool Default = false;
};
std::vector<TSignatureRow> ReadSignatureRows(TZvDatabase &db);
