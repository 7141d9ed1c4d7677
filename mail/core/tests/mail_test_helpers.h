#pragma once

// Helpers shared by the mail library's tests: an identity's tables in a
// temporary folder, decoded part bytes, messages kept in memory, and clients
// pointed at a server on 127.0.0.1.

#include "datastore/database_classes.h"
#include "datastore/identity_tables.h"
#include "mail/core/db_message.h"
#include "mail/core/message.h"
#include "mail/core/tls_client.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace zv::test {

// An identity's tables, made from their definitions in a temporary folder,
// with an "Attachments" folder for part files.
class IdentityDb
{
public:
    explicit IdentityDb(const QStringList &tables, const QString &sessionName = QString())
        : session(std::make_unique<TZvSession>(sessionName))
    {
        ApplySessionSettings(*session, false, false);
        db = std::make_unique<TZvDatabase>(session.get(), QStringLiteral("DocDB"));
        db->SetDirectory(dir.path());
        for (const QString &name : tables)
            db->CreateTable(IdentityTableDef(name));
        QDir(dir.path()).mkdir(QStringLiteral("Attachments"));
    }

    TZvTable &Open(const QString &name)
    {
        owned.push_back(std::make_unique<TZvTable>(db.get(), name));
        owned.back()->Open();
        return *owned.back();
    }

    QString Folder() const { return dir.path() + u'/'; }
    QString AttachmentFolder() const { return Folder() + QStringLiteral("Attachments/"); }

    QTemporaryDir dir;
    std::unique_ptr<TZvSession> session;
    std::unique_ptr<TZvDatabase> db;
    std::vector<std::unique_ptr<TZvTable>> owned;
};

// A test over an identity's message and part tables, with messages that
// store into them.
class StoredMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        messages = &idb.Open(QStringLiteral("mail_messages"));
        parts = &idb.Open(QStringLiteral("message_parts"));
    }
    std::unique_ptr<TIdDBMessage> NewMessage()
    {
        auto m = std::make_unique<TIdDBMessage>();
        m->Messages = messages;
        m->Attachments = parts;
        m->RelatedParts = parts;
        m->AttachmentFolder = idb.AttachmentFolder();
        return m;
    }

    IdentityDb idb{{QStringLiteral("mail_messages"), QStringLiteral("message_parts")}};
    TZvTable *messages = nullptr;
    TZvTable *parts = nullptr;
};

// The decoded content of a part: an attachment's bytes, a text part's body.
inline QByteArray PartBytes(TIdMessagePart *part)
{
    auto *attachment = dynamic_cast<TIdAttachment *>(part);
    if (!attachment)
        return part ? static_cast<TIdText *>(part)->Body().Bytes() : QByteArray("(no part)");
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    attachment->SaveContentToStream(buffer);
    return out;
}

// Attachments read into the message are kept in memory, not in files.
inline void UseMemoryAttachments(TIdMessage &message)
{
    message.OnCreateAttachment = [](TIdMessage &msg, const QStringList &, TIdAttachment *&attachment) {
        attachment = msg.MessageParts().Add<TIdAttachmentMemory>();
    };
}

// A client for a server on 127.0.0.1 with the given connection kind; the
// mode is set before the port, which it may move.
inline void PointAtLoopback(TIdExplicitTLSClient &client, quint16 port, TIdUseTLS tls, int timeoutMs)
{
    client.Host = QStringLiteral("127.0.0.1");
    client.SetUseTLS(tls);
    client.Port = port;
    client.ConnectTimeout = client.ReadTimeout = timeoutMs;
}

} // namespace zv::test

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
