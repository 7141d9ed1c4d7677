/*
 * Gives mail dialog tests a fresh database in a temporary folder, opened through the same calls a
 * document needs, and short helpers to read it with SQL. A derived fixture must call this SetUp
 * before its own work and this TearDown after it, since the data module lives between the two.
 */
#pragma once

// A real identity opened by a document data module, with the scripted user
// interface, for the account and rule dialog tests.

#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "mail/core/mail_store_services.h"
#include "mail/ui/account_rows_link.h"
#include "platform/db/query.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/test_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zv::test {

class MailUiIdentityTest : public ::testing::Test
{
protected:
    // The order matters: program folder and store services come first, then the database is
    // created, and only an existing one can be opened as an identity. The account link is global,
    // so its value is kept for TearDown.
    void SetUp() override
    {
        SetProgramFolder(programDir());
        InstallMailStoreServices();
        folder = dir.path() + QStringLiteral("/Jan/");
        dm = std::make_unique<TDocDM>();
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
        saved = AccountRowsLink();
    }
    void TearDown() override
    {
        AccountRowsLink() = saved;
        dm.reset();
    }

    // Turns each result row into one string with its cells joined by "|", so two columns 1 and Jan
    // read "1|Jan". No rows give an empty list.
    QStringList rows(const QString &sql)
    {
        TZvQuery q(&dm->DocDB, sql);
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
    // The texts of the questions asked so far.
    QStringList questions() const
    {
        QStringList out;
        for (const auto &r : script->records())
            if (r.kind == zv::ui::ScriptedUserInterface::Kind::Question)
                out << r.text;
        return out;
    }
    // Returns the first column of the first row. An empty result gives an invalid QVariant, which
    // toInt() reads as 0.
    QVariant value(const QString &sql)
    {
        TZvQuery q(&dm->DocDB, sql);
        q.Open();
        return q.IsEmpty() ? QVariant() : q.Fields(0).Value();
    }

    QTemporaryDir dir;
    QString folder;
    ScriptedUi script;
    std::unique_ptr<TDocDM> dm;
    TAccountRowsLink saved;
};

} // namespace zv::test
