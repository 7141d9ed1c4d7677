/*
 * Checks, on a database created from the program's template, that installing the SMS services
 * makes the document's SMS table show codes as texts. The installed services are global state, so
 * the test saves them first and puts them back at the end.
 */
#include "sms/sms_services.h"

#include "datastore/doc_dm.h"
#include "datastore/doc_dm_services.h"
#include "datastore/identity_database.h"
#include "foundation/program_ini.h"
#include "platform/db/table.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The SMS list of a real identity shows its codes as the texts of the view.
TEST(SmsServices, SmsListShowsStatusAndTypeTexts)
{
    SetProgramFolder(zv::test::programDir());
    ASSERT_TRUE(QFile::exists(TemplateFileName())) << "the build makes Zarvo.new";
    const TDocDMServices before = InstalledDocDMServices();
    InstallSmsServices();
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Jan/");
    {
        // The inner scope destroys the document before the services are restored and the temporary
        // directory is deleted.
        TDocDM dm;
        ASSERT_TRUE(dm.CreateDatabase(folder));
        ASSERT_TRUE(dm.OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm.DocDB.Execute(QStringLiteral("INSERT INTO sms (sms_type, status) VALUES (7, 4)"));
        TZvTable &sms = dm.SMS;
        if (!sms.Active())
            sms.Open();
        // The row was inserted by SQL, not through this table, so an already open table has to be
        // read again.
        sms.Refresh();
        sms.First();
        ASSERT_FALSE(sms.Eof());
        EXPECT_EQ(sms.FieldByName(QStringLiteral("Status_text")).AsString(), QStringLiteral("Doręczony"));
        EXPECT_EQ(sms.FieldByName(QStringLiteral("SMS_type_text")).AsString(), QStringLiteral("PRO"));
    }
    InstalledDocDMServices() = before;
}

} // namespace
