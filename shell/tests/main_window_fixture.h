#pragma once

#include "datastore/doc_dm.h"
#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "shell/main_form.h"
#include "shell/startup.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The main window with its data module, connected as start-up connects them,
// and one identity "Jan" in a temporary folder; the settings wizard is
// cancelled (its pages are tested on their own).
class MainWindowOverIdentity : public testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        QFile::remove(IdentityListFileName(false));
        form = std::make_unique<TZvMainForm>();
        dm = std::make_unique<TDocDM>();
        zv::shell::ConnectMainForm(*form, *dm);
        form->SettingsWizard = [](TZvMainForm &, bool) { return false; };
        form->FIdentities.FileName = dir.filePath(QStringLiteral("profiles.ini"));
        folder = dir.filePath(QStringLiteral("Jan")) + u'/';
        ASSERT_TRUE(dm->CreateDatabase(folder));
        TZvIdentity *identity = form->FIdentities.Add();
        identity->Name = QStringLiteral("Jan");
        identity->Folder = folder;
    }
    void TearDown() override
    {
        dm->CloseIdentity(true);
        form.reset();
        dm.reset();
    }
    // The identity and its data opened, as after a login.
    void openIdentity()
    {
        ASSERT_TRUE(form->OpenIdentity(QString(), QString(), false));
        dm->OpenDocument();
        ASSERT_TRUE(form->DataOpen());
    }

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<TZvMainForm> form;
    std::unique_ptr<TDocDM> dm;
};
