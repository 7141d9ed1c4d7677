#pragma once

// A real identity opened by a data module with the contacts services, and
// helpers that write persons and their rows the way the program does.

#include "contacts/contacts_services.h"
#include "contacts/doc_address_book.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/db/session.h"
#include "platform/ui/scripted_user_interface.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zv::test {

class AddressBookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(programDir());
        ASSERT_TRUE(QFile::exists(TemplateFileName())) << "the build makes Zarvo.new";
        InstallContactsServices();
        folder = dir.path() + QStringLiteral("/Jan/");
        dm = std::make_unique<TDocDM>();
        // A row held elsewhere fails at once instead of after 1.5 s.
        dm->Session.LockRetryCount = 1;
        dm->Session.LockWaitTime = 5;
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
        book = &DocAddressBook(*dm);
    }
    void TearDown() override { dm.reset(); }

    // A person with its names; the id.
    int addPerson(const QString &searchName, const QString &displayName = QString())
    {
        TZvTable &t = dm->AddressList;
        t.Append();
        t.FieldByName(QStringLiteral("search_name")).SetAsString(searchName);
        t.FieldByName(QStringLiteral("display_name"))
            .SetAsString(displayName.isEmpty() ? searchName : displayName);
        t.Post();
        return t.FieldByName(QStringLiteral("address_id")).AsInteger();
    }
    // One row through the shared connection; the new id.
    qint64 insert(const QString &sql, const QVariantList &values = {})
    {
        dm->DocDB.Execute(sql, values);
        return dm->DocDB.LastIdentity();
    }
    // The first column of the first row of a statement with positional values.
    int scalar(const QString &sql, const QVariantList &values = {})
    {
        TZvQuery q(&dm->DocDB, sql);
        for (int i = 0; i < values.size(); ++i)
            q.Params().CreateParam(QStringLiteral("p%1").arg(i)).SetValue(values.at(i));
        q.Open();
        return q.IsEmpty() ? 0 : q.Fields(0).AsInteger();
    }
    void openAddressSection() { ASSERT_TRUE(dm->AddressSection.Open()); }
    // The search names of the address list, in its order.
    QStringList listed()
    {
        QStringList names;
        TZvQuery &l = dm->SelAddress;
        for (l.First(); !l.Eof(); l.Next())
            names << l.FieldByName(QStringLiteral("search_name")).AsString();
        return names;
    }
    void selectInList(int addressId)
    {
        ASSERT_TRUE(dm->SelAddress.Locate(QStringLiteral("address_id"), addressId));
    }

    QTemporaryDir dir;
    QString folder;
    ScriptedUi ui;
    std::unique_ptr<TDocDM> dm;
    TDocAddressBook *book = nullptr;
};

} // namespace zv::test
