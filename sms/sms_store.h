#pragma once

// The SMS table's rows as the SMS windows read and remove them.

#include <QString>

#include <optional>

class TZvDatabase;

struct TQueuedSms
{
    int Type = 0; // zv::sms::Type...
    QString Recipient, Number, Message;
};

// A message still waiting in the queue; none when it is not there (sent or gone).
std::optional<TQueuedSms> QueuedSms(TZvDatabase &db, qint64 smsId);
void DeleteSms(TZvDatabase &db, qint64 smsId);
