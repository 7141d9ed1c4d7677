/*
 * Checks how TDocMail keeps account, password and signature rows, on the database of a test
 * identity. The tests write rows by SQL and make one the current row of its table, because the
 * methods under test act on that row. They then read the outcome back mostly by SQL, so it shows
 * what was really stored. The fixture builds a new identity for each test, so no rows carry over.
 */
#include "mail/core/tests/mail_identity.h"

#include "foundation/stored_password_cipher.h"

namespace {

using zv::test::MailIdentity;
using zv::test::MessageRow;

class AccountRowsTest : public ::testing::Test
{
protected:
    int addDefault(const char *name, bool isDefault)
    {
        const int account =
            id.addAccount(name, false, QStringLiteral("%1@example.pl").arg(QLatin1String(name)));
        id.db().Execute("UPDATE accounts SET default_account=? WHERE account_id=?", {isDefault, account});
        return account;
    }
    // Gives 0 when no account is the default, since an invalid value converts to 0.
    int defaultAccount()
    {
        return id.value("SELECT account_id FROM accounts WHERE default_account=1").toInt();
    }
    void current(int account)
    {
        // The rows were inserted by SQL, so the open table has to be read again before Locate can
        // find them.
        id.dm->Accounts.Refresh();
        ASSERT_TRUE(id.dm->Accounts.Locate("account_id", account));
    }

    // Must stay above the reference below, which is initialised from it.
    MailIdentity id;
    TDocMail &mail = *id.mail;
};

TEST_F(AccountRowsTest, NewRowsGetTheirDefaults)
{
    TZvTable &a = id.dm->Accounts;
    a.Append();
    EXPECT_EQ(a.FieldByName("port_in").AsInteger(), 110);
    EXPECT_EQ(a.FieldByName("port_out").AsInteger(), 25);
    EXPECT_EQ(a.FieldByName("expire_days").AsInteger(), 30);
    EXPECT_TRUE(a.FieldByName("prompt_in").AsBoolean());
    EXPECT_FALSE(a.FieldByName("remove_deleted").AsBoolean());
    // SetText takes the plain password and the field stores it encrypted: AsString shows the
    // stored form, Text the readable one.
    a.FieldByName("password_in").SetText("tajne");
    EXPECT_EQ(a.FieldByName("password_in").AsString(), EncryptStoredText("tajne"));
    EXPECT_EQ(a.FieldByName("password_in").Text(), "tajne");
    a.Cancel();

    TZvTable &f = id.dm->MailFilters;
    f.Append();
    EXPECT_TRUE(f.FieldByName("active").AsBoolean());
    EXPECT_EQ(f.FieldByName("kind").AsInteger(), 1);
    EXPECT_EQ(f.FieldByName("expression").AsString(), "ANY\nSENDER IN-GROUP \"0\"");
    EXPECT_EQ(f.FieldByName("action").AsString(), "MOVE-TO 2");
    f.Cancel();
}

// The message survives with a null account, the synchronization rows go, and the remaining account
// becomes the default. Deleting that one as well leaves no account to inherit it.
TEST_F(AccountRowsTest, DeletingTheDefaultAccountKeepsItsMessagesAndMovesTheDefault)
{
    const int first = addDefault("alfa", true);
    const int second = addDefault("beta", false);
    id.db().Execute("INSERT INTO mail_synchronize (account_id, uid) VALUES (?, 'x')", {first});
    MessageRow m;
    m.account = first;
    const qint64 msg = id.addMessage(m);
    current(first);
    EXPECT_TRUE(mail.DeleteAccount());
    EXPECT_TRUE(id.field(msg, "account_id").isNull());
    EXPECT_EQ(id.count("mail_synchronize"), 0);
    EXPECT_EQ(defaultAccount(), second);

    current(second);
    EXPECT_TRUE(mail.DeleteAccount());
    EXPECT_EQ(id.count("accounts"), 0);
    EXPECT_FALSE(mail.HasAccounts());
}

// One transaction: a step that fails leaves every row as it was.
TEST_F(AccountRowsTest, AFailedDeletionChangesNothing)
{
    const int account = addDefault("alfa", true);
    id.db().Execute("INSERT INTO mail_synchronize (account_id, uid) VALUES (?, 'x')", {account});
    MessageRow m;
    m.account = account;
    const qint64 msg = id.addMessage(m);
    // The trigger makes the removal of the account row fail, so the changes to the message and the
    // synchronization row have to be undone. Being temporary, it lives only as long as the
    // connection.
    id.db().Execute(
        "CREATE TEMP TRIGGER refuse BEFORE DELETE ON accounts BEGIN SELECT RAISE(ABORT, 'no'); END");
    current(account);
    EXPECT_FALSE(mail.DeleteAccount());
    EXPECT_EQ(id.field(msg, "account_id").toInt(), account);
    EXPECT_EQ(id.count("mail_synchronize"), 1);
    EXPECT_EQ(id.count("accounts"), 1);
}

TEST_F(AccountRowsTest, DefaultsPasswordsAndOwnAddresses)
{
    const int a = addDefault("alfa", true);
    const int b = addDefault("beta", false);
    current(b);
    mail.SetDefaultAccount();
    EXPECT_EQ(defaultAccount(), b);
    // The count helper takes whatever follows FROM, so a condition can be passed along with the
    // table.
    EXPECT_EQ(id.count("accounts WHERE default_account=1"), 1);

    id.db().Execute("UPDATE accounts SET prompt_in=0, password_in='x', prompt_out=0, password_out='y'");
    int forgotten = 0;
    DocMailHooks().ForgetCachedPasswords = [&forgotten] { ++forgotten; };
    mail.ForgetPasswords();
    // The hook set is shared and the lambda refers to a local counter, so it must be cleared
    // before this test returns.
    DocMailHooks().ForgetCachedPasswords = nullptr;
    EXPECT_EQ(id.count("accounts WHERE prompt_in=1 AND prompt_out=1 AND password_in='' AND password_out=''"),
              2);
    EXPECT_EQ(forgotten, 1);

    TIdEMailAddressItem own;
    own.SetText("Ja <alfa@example.pl>");
    EXPECT_TRUE(mail.IsOwnAddress(own));
    own.SetText("lfa@example.pl");
    EXPECT_FALSE(mail.IsOwnAddress(own));
    Q_UNUSED(a);
}

TEST_F(AccountRowsTest, DefaultSignature)
{
    // The old line proves that loading clears the list even when no default signature exists.
    QStringList lines{"stare"};
    mail.LoadDefaultSignature(lines);
    EXPECT_TRUE(lines.isEmpty());
    // Both rows start as the default for replies and neither as the general default. After the
    // call exactly one row may hold both flags.
    for (const char *text : {"Pozdrawiam\r\nJan", "Inny"})
        id.db().Execute("INSERT INTO signatures (signature_name, text, default_signature, default_reply) "
                        "VALUES (?, ?, 0, 1)",
                        {text, text});
    id.dm->Signatures.Open();
    id.dm->Signatures.Refresh();
    id.dm->Signatures.First();
    mail.SetDefaultSignature();
    EXPECT_EQ(id.count("signatures WHERE default_signature=1 AND default_reply=1"), 1);
    mail.LoadDefaultSignature(lines);
    EXPECT_EQ(lines, QStringList({"Pozdrawiam", "Jan"}));
}

} // namespace
