/*
 * Pins down the table definitions of an identity, so that a change to their number, order, fields
 * or indexes shows up here. The first tests examine the definitions in memory and check that the
 * longest account password fits its column. The last one creates the tables in a temporary folder,
 * reads their definitions back and runs a few statements on them.
 */
#include "datastore/database_classes.h"
#include "datastore/identity_tables.h"
#include "foundation/stored_password_cipher.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(IdentityTables, ThirtyTwoTablesInTheFixedOrder)
{
    const QStringList &n = IdentityTableNames();
    // Stops the test on a wrong count, because the positions below are read by index.
    ASSERT_EQ(n.size(), 32);
    EXPECT_EQ(n.first(), "safe");
    EXPECT_EQ(n[1], "accounts");
    EXPECT_EQ(n[18], "mail_messages");
    EXPECT_EQ(n[27], "spam_log");
    EXPECT_EQ(n.last(), "workgroups");
    // The index check covers 30 names, which fits the 32 tables less safe and spam_log.
    EXPECT_EQ(IndexCheckOrder().size(), 30);
    EXPECT_FALSE(IndexCheckOrder().contains("safe"));
    EXPECT_FALSE(IndexCheckOrder().contains("spam_log"));
    // The upper-case name must find the table too, so the lookup ignores case.
    EXPECT_EQ(FindIdentityTableDef("MAIL_MESSAGES")->Fields.size(), 50);
    EXPECT_EQ(FindIdentityTableDef("address_book")->Fields.size(), 42);
    // The two lookups treat an unknown name differently: FindIdentityTableDef returns a null
    // pointer, IdentityTableDef throws.
    EXPECT_EQ(FindIdentityTableDef("worm_body"), nullptr);
    EXPECT_THROW(IdentityTableDef("worm_body"), EZvEngineError);
}

TEST(IdentityTables, TimeStampsOnlyWhereTheTablesHaveThem)
{
    for (const char *name : {"contacts", "connections", "invitations", "workgroups", "repeat_entry",
                             "mail_filters", "mail_synchronize", "message_parts", "spam_log", "additions",
                             "group_addresses", "spam_body", "white_list"})
        EXPECT_FALSE(TableHasTimeStamps(name)) << name;
    for (const char *name : {"notes", "accounts", "mail_messages", "sms", "safe"})
        EXPECT_TRUE(TableHasTimeStamps(name)) << name;
    // These tables have no auto-increment field, which AutoIncField() reports as -1.
    for (const char *name : {"spam_body", "spam_subject", "white_list", "black_list"})
        EXPECT_EQ(FindIdentityTableDef(name)->AutoIncField(), -1) << name;
}

TEST(IdentityTables, EveryRequiredIndexIsInItsTable)
{
    for (const QString &t : IndexCheckOrder()) {
        // A null result means that nothing is required of this table, so it is skipped.
        const TRequiredIndexes *r = RequiredIndexesOf(t);
        if (!r)
            continue;
        const TZvTableDef &def = IdentityTableDef(t);
        for (const auto &ix : r->Indexes) {
            const TZvIndexDef *have = def.FindIndex(ix.Name);
            ASSERT_NE(have, nullptr) << qPrintable(t) << " " << qPrintable(ix.Name);
            // Compares the whole index definition, so an index with the right name but other
            // fields or options fails as well.
            EXPECT_EQ(*have, ix) << qPrintable(t) << " " << qPrintable(ix.Name);
        }
        // Where a primary field is named, the table's first index must consist of that field
        // alone, so the order of the Indexes list matters.
        if (!r->PrimaryField.isEmpty()) {
            EXPECT_EQ(def.Indexes.first().FieldNames(), QStringList{r->PrimaryField});
        }
    }
}

// The longest password the account dialogs take fits its column enciphered.
TEST(IdentityTables, StoredPasswordColumnsHoldTheLongestSecret)
{
    // Uses a letter outside ASCII, which takes two bytes in UTF-8 where a plain Latin letter takes
    // one.
    const QString longest(kMaxAccountPasswordLength, QChar(u'ż'));
    const QString stored = EncryptStoredText(longest);
    for (const char *field : {"password_in", "password_out"}) {
        const TZvFieldDef *f = FindIdentityTableDef("accounts")->FindField(field);
        ASSERT_NE(f, nullptr);
        // The column has to hold the enciphered text, not just the password as typed.
        EXPECT_GE(f->Size, stored.size());
    }
    EXPECT_EQ(DecryptStoredText(stored), longest);
}

TEST(IdentityTables, AllTablesCreateAndReadBackOnARealFile)
{
    // Declared first so that the folder is removed only after the database and session are gone.
    QTemporaryDir dir;
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("TablesTest"));
    db.SetDirectory(dir.path());
    for (const auto &def : IdentityTableDefs())
        db.CreateTable(def);
    for (const auto &def : IdentityTableDefs()) {
        const TZvTableDef back = db.ReadTableDef(def.Name);
        EXPECT_EQ(back.Fields, def.Fields) << qPrintable(def.Name);
        // Fields are compared in full, indexes only by their number.
        EXPECT_EQ(back.Indexes.size(), def.Indexes.size()) << qPrintable(def.Name);
        EXPECT_EQ(back.UserMajorVersion, 3);
        EXPECT_EQ(back.LocaleId, 1045);
    }
    // Reserved words as column names work in plain statements.
    db.Execute(QStringLiteral("INSERT INTO mail_filters (name, \"order\", active) VALUES (?, ?, ?)"),
               {QStringLiteral("r"), 1, true});
    // Group names are unique without regard to case, so the second spelling must be refused.
    db.Execute(QStringLiteral("INSERT INTO groups (group_name) VALUES ('Znajomi')"));
    EXPECT_THROW(db.Execute(QStringLiteral("INSERT INTO groups (group_name) VALUES ('ZNAJOMI')")),
                 EZvEngineError);
}
