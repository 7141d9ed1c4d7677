/*
 * Each test gets a new identity on disk in a temporary folder, opened through a TDocDM that is
 * given the stub host's settings. The writing helpers send plain SQL through dm->DocDB and hand
 * back the new row's id, which person and group use to link further rows. Afterwards rows turns
 * the sms table, and texts the records of the scripted UI, into string lists that a test can
 * compare.
 */
#pragma once

// A real identity opened by the data module, with the SMS section's views
// shown on a recording host, and helpers that write persons, groups and
// messages the way the program does.

#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/program_ini.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "sms/sms_services.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/section_host_stub.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zv::test {

class SmsIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(programDir());
        // A failed ASSERT ends SetUp; gtest then skips the test body but still runs TearDown,
        // where dm may be null, which reset accepts.
        ASSERT_TRUE(QFile::exists(TemplateFileName())) << "the build makes Zarvo.new";
        InstallSmsServices();
        folder = dir.path() + QStringLiteral("/Jan/");
        host.settings.SetDefaults();
        dm = std::make_unique<TDocDM>();
        dm->Settings = &host.settings;
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
    }
    // dm holds a raw pointer to host.settings, so it goes while host and the temporary folder
    // still exist.
    void TearDown() override { dm.reset(); }

    qint64 insert(const QString &sql, const QVariantList &values = {})
    {
        dm->DocDB.Execute(sql, values);
        // Read straight after the insert, before another one can replace the id.
        return dm->DocDB.LastIdentity();
    }
    // A person; with a mobile number that is its default phone.
    int person(const QString &name, const QString &mobile = QString())
    {
        // The person is written first because the contact row needs its id; the contact's id then
        // goes back into default_phone_id. Without a mobile number only the address_book row is
        // written.
        const int id =
            int(insert(QStringLiteral("INSERT INTO address_book(search_name, display_name) VALUES(?, ?)"),
                       {name, name}));
        if (!mobile.isEmpty()) {
            const qint64 contact =
                insert(QStringLiteral("INSERT INTO contacts(address_id, kind, contact_type_id, "
                                      "number) VALUES(?, 'P', 1, ?)"),
                       {id, mobile});
            dm->DocDB.Execute(
                QStringLiteral("UPDATE address_book SET default_phone_id = ? WHERE address_id = ?"),
                {contact, id});
        }
        return id;
    }
    int group(const QString &name, const QList<int> &members)
    {
        // The group comes first, as each link row carries its id. An empty member list leaves a
        // group without links.
        const int id = int(insert(QStringLiteral("INSERT INTO groups(group_name) VALUES(?)"), {name}));
        for (int m : members)
            insert(QStringLiteral("INSERT INTO group_addresses(group_id, address_id) VALUES(?, ?)"), {id, m});
        return id;
    }
    qint64 message(const char *state, int status, const QString &number, int type = 1)
    {
        // Recipient and text are fixed and sent_date is not set, so rows differ only by the four
        // arguments and their id.
        return insert(QStringLiteral("INSERT INTO sms(state, status, number, recipient, message, sms_type) "
                                     "VALUES(?, ?, ?, 'Anna', 'Cześć', ?)"),
                      {QString::fromLatin1(state), status, number, type});
    }
    // "recipient|number|type|state|status|message|sent_date" of every row, by id.
    QStringList rows(const QString &columns =
                         QStringLiteral("recipient, number, sms_type, state, status, message, sent_date"))
    {
        // The column list is pasted in as SQL, not bound. After message("Q", 1, ...) on an empty
        // table, rows("state, status") gives the single entry "Q|1".
        TZvQuery q(&dm->DocDB, QStringLiteral("SELECT %1 FROM sms ORDER BY sms_id").arg(columns));
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList cells;
            for (int i = 0; i < q.FieldCount(); ++i)
                cells << q.Fields(i).AsString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto &r : ui->records())
            out << r.text;
        return out;
    }

    QTemporaryDir dir;
    QString folder;
    ScriptedUi ui;
    SectionHostStub host;
    std::unique_ptr<TDocDM> dm;
};

} // namespace zv::test
