/*
 * Tests for table passwords, seen from three sides: through the engine, in the raw bytes of the
 * files, and through SQLite's own calls. The usual path is to change a password with the fixture's
 * database, close it, and then open the same folder with a new session that knows just the
 * passwords it is given. Damaged files go through the same fixture and must end in an engine error
 * code. The database has to be closed before files are read or changed directly, so that nothing
 * is left in a log or a cache.
 */
#include "db_fixture.h"

#include "platform/db/file_keys.h"
#include "platform/db/polish_collation.h"
#include "platform/db/sqlite_api.h"

#include <QFile>

using namespace zv::test;

namespace {

TZvTableDef safeDef()
{
    TZvTableDef d;
    d.Name = QStringLiteral("safe");
    d.Fields = {TZvFieldDef::AutoInc("password_id"), TZvFieldDef::String("title", 100),
                TZvFieldDef::Memo("password")};
    d.Indexes = {TZvIndexDef("Password_id", "password_id", ixPrimary),
                 TZvIndexDef("TitleIndex", "title", ixCaseInsensitive)};
    return d;
}

class EncryptionTest : public DbFixture
{
protected:
    // Leaves two rows in people and one in safe, the counts the tests expect. The safe table is
    // closed again because a password can't be changed while a table is open.
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef());
        db->CreateTable(safeDef());
        addPeople({{QStringLiteral("Łukasz"), 30, 1}, {QStringLiteral("adam"), 25, 1}});
        auto s = openTable(QStringLiteral("safe"));
        s->Append();
        s->FieldByName("title").SetAsString(QStringLiteral("Bank"));
        s->FieldByName("password").SetAsString(QStringLiteral("tajne-hasło"));
        s->Post();
        s->Close();
    }

    // Everything a fresh session (as another run of the program) sees.
    int countWith(const QStringList &passwords, const QString &table, int *code = nullptr)
    {
        TZvSession s;
        for (const auto &p : passwords)
            s.AddPassword(p);
        TZvDatabase d(&s, "Check");
        d.SetDirectory(dir.path());
        TZvTable t(&d, table);
        try {
            t.Open();
            return t.RecordCount();
        } catch (const EZvEngineError &e) {
            if (code)
                *code = e.ErrorCode();
            return -1;
        }
    }

    // Looks for the bytes as they lie on disk. The texts searched for, such as adam and Bank, are
    // plain ASCII, so their stored form equals the literal. Call closeAll first: recent rows may
    // otherwise still be in the write-ahead log and not in this file.
    bool fileHasPlainText(const QString &file, const QByteArray &text)
    {
        QFile f(dir.filePath(file));
        f.open(QIODevice::ReadOnly);
        return f.readAll().contains(text);
    }

    // The session and db objects stay usable: later calls on db open the files again.
    void closeAll() { db->Close(); }
};

TEST_F(EncryptionTest, EncryptRekeyAndDecryptKeepTheRows)
{
    db->ChangeTablePassword(QStringLiteral("people"), QStringLiteral("pierwsze"));
    EXPECT_TRUE(db->TableEncrypted(QStringLiteral("people")));
    closeAll();
    EXPECT_FALSE(fileHasPlainText(TZvDatabase::TablesFileName, "adam"));
    int code = 0;
    // No password and a wrong password must give the same code, while the right one finds both
    // rows.
    EXPECT_EQ(countWith({}, QStringLiteral("people"), &code), -1);
    EXPECT_EQ(code, ZV_ERR_PASSWORD);
    EXPECT_EQ(countWith({QStringLiteral("złe")}, QStringLiteral("people"), &code), -1);
    EXPECT_EQ(code, ZV_ERR_PASSWORD);
    EXPECT_EQ(countWith({QStringLiteral("pierwsze")}, QStringLiteral("people")), 2);

    // The files are closed by now, so the session needs the current password to open them again
    // for the change to the next one.
    session->AddPassword(QStringLiteral("pierwsze"));
    db->ChangeTablePassword(QStringLiteral("people"), QStringLiteral("drugie"));
    closeAll();
    EXPECT_EQ(countWith({QStringLiteral("pierwsze")}, QStringLiteral("people")), -1);
    EXPECT_EQ(countWith({QStringLiteral("drugie")}, QStringLiteral("people")), 2);

    session->AddPassword(QStringLiteral("drugie"));
    // An empty new password removes the encryption. The name adam must then be readable in the
    // file again, which also shows that the earlier search for it could have found it.
    db->ChangeTablePassword(QStringLiteral("people"), QString());
    EXPECT_FALSE(db->TableEncrypted(QStringLiteral("people")));
    closeAll();
    EXPECT_TRUE(fileHasPlainText(TZvDatabase::TablesFileName, "adam"));
    EXPECT_EQ(countWith({}, QStringLiteral("people")), 2);
}

TEST_F(EncryptionTest, SafeOnlyEncryptsTheSafeFileAlone)
{
    // The safe table lives in its own file, safe.db, so its password must leave people open to a
    // session without any password.
    db->ChangeTablePassword(QStringLiteral("safe"), QStringLiteral("sejf"));
    closeAll();
    EXPECT_FALSE(fileHasPlainText(QStringLiteral("safe.db"), "Bank"));
    EXPECT_EQ(countWith({}, QStringLiteral("people")), 2);
    EXPECT_EQ(countWith({}, QStringLiteral("safe")), -1);
    EXPECT_EQ(countWith({QStringLiteral("sejf")}, QStringLiteral("safe")), 1);
    // A query naming the safe needs its password too.
    session->AddPassword(QStringLiteral("sejf"));
    TZvQuery q(db.get(), QStringLiteral("SELECT title FROM safe"));
    q.Open();
    EXPECT_EQ(q.FieldByName("title").AsString(), QStringLiteral("Bank"));
}

TEST_F(EncryptionTest, PasswordEventIsAskedUntilItGivesUp)
{
    db->ChangeTablePassword(QStringLiteral("people"), QStringLiteral("hasło"));
    closeAll();
    TZvSession s;
    QStringList answers{QStringLiteral("złe"), QStringLiteral("hasło")};
    int asked = 0;
    // The engine calls this when no known password fits, and tries again as long as retry comes
    // back true. Here the first call supplies the wrong answer and the second the right one, so
    // asked ends at 2. A third call would find the list empty and give up.
    s.OnPassword = [&](TZvSession &sender, bool &retry) {
        ++asked;
        retry = !answers.isEmpty();
        if (retry)
            sender.AddPassword(answers.takeFirst());
    };
    TZvDatabase d(&s, "Ask");
    d.SetDirectory(dir.path());
    TZvTable t(&d, QStringLiteral("people"));
    t.Open();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(t.RecordCount(), 2);
    t.Close();
    // Closing the database and dropping the passwords makes the next Open ask again; with either
    // one left out, the table could open without the event.
    d.Close();
    s.RemoveAllPasswords();
    s.OnPassword = [&](TZvSession &, bool &retry) { retry = false; };
    try {
        t.Open();
        FAIL();
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_PASSWORD);
    }
}

TEST_F(EncryptionTest, PasswordCannotChangeWhileATableIsOpen)
{
    // Kept open across the attempt. The refusal must also leave this table usable, which the count
    // at the end checks.
    auto t = openTable(QStringLiteral("people"));
    try {
        db->ChangeTablePassword(QStringLiteral("people"), QStringLiteral("x"));
        FAIL();
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_INUSE);
    }
    EXPECT_EQ(t->RecordCount(), 2);
}

struct BadFile
{
    // Becomes the end of the test's name, so it must be unique and hold just letters, digits or
    // underscores.
    const char *name;
    QByteArray contents; // empty: truncate the real file to half
    // The engine error code expected when the damaged file is used.
    int code;
};

class BadFileTest : public EncryptionTest, public ::testing::WithParamInterface<BadFile>
{
};

// The file is spoiled while closed, then used by a new session. If nothing is raised, code stays 0
// and matches no expected value.
TEST_P(BadFileTest, GivesAClearEngineError)
{
    closeAll();
    const QString path = dir.filePath(TZvDatabase::TablesFileName);
    QFile f(path);
    if (GetParam().contents.isEmpty()) {
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The start of the file stays whole, so the damage shows as missing pages and not as a bad
        // header. A file of 40960 bytes would shrink to 20580, which ends inside a page.
        ASSERT_TRUE(f.resize(f.size() / 2 + 100));
    } else {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(GetParam().contents);
    }
    f.close();
    // SQLite could otherwise restore good pages from a leftover log and hide the damage.
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    int code = 0;
    TZvSession s;
    TZvDatabase d(&s, "Bad");
    d.SetDirectory(dir.path());
    TZvTable t(&d, QStringLiteral("people"));
    try {
        t.Open();
        // Opening may succeed on a file with a good start, so the test goes on to the last row and
        // reads a field to reach further pages.
        t.Last();
        t.FieldByName("name").AsString();
    } catch (const EZvEngineError &e) {
        code = e.ErrorCode();
    }
    EXPECT_EQ(code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(BadFile{"TextFile", QByteArray("To nie jest baza danych.\n").repeated(50),
                              ZV_ERR_HEADERCORRUPT},
                      BadFile{"PlainHeaderGarbage", QByteArray("SQLite format 3") + QByteArray(2000, '\x7f'),
                              ZV_ERR_HEADERCORRUPT},
                      BadFile{"Truncated", QByteArray(), ZV_ERR_CORRUPT}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace

// Sessions after the first open encrypted files by the key derived here:
// it must be the very key the engine derives from the password.
TEST_F(EncryptionTest, AKeyDerivedHereOpensTheFileLikeItsPassword)
{
    namespace keys = zv::db::file_keys;
    db->ChangeTablePassword(QStringLiteral("people"), QStringLiteral("hasło-ąę"));
    closeAll();
    // Starts with no kept keys, so that the checks with Kept below show what the opens in this
    // test add.
    keys::Forget();
    QFile file(dir.filePath(TZvDatabase::TablesFileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // SQLCipher keeps the salt of the key in the first 16 bytes of the file. It is read after the
    // encryption, as a plain file has the SQLite header there.
    const QByteArray salt = file.read(16);
    file.close();

    // Bypasses the engine and hands the derived key straight to SQLite. sqlite3_key does not tell
    // whether the key fits; that shows at the first read, here of sqlite_master.
    const auto opensWith = [&](const QByteArray &key) {
        sqlite3 *raw = nullptr;
        sqlite3_open(file.fileName().toUtf8().constData(), &raw);
        sqlite3_key(raw, key.constData(), int(key.size()));
        const bool ok =
            sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(raw);
        return ok;
    };
    EXPECT_TRUE(opensWith(keys::Derive(salt, QStringLiteral("hasło-ąę"))));
    // The two passwords differ just in ą and ę against a and e, so a derivation that lost the
    // Polish letters would fail here.
    EXPECT_FALSE(opensWith(keys::Derive(salt, QStringLiteral("hasło-ae"))));

    // Derive alone keeps nothing. The key is kept once the engine has opened the file with it, and
    // the wrong password tried before it is not.
    EXPECT_FALSE(keys::Kept(salt, QStringLiteral("hasło-ąę")));
    EXPECT_EQ(countWith({QStringLiteral("złe"), QStringLiteral("hasło-ąę")}, QStringLiteral("people")), 2);
    EXPECT_TRUE(keys::Kept(salt, QStringLiteral("hasło-ąę")));
    EXPECT_FALSE(keys::Kept(salt, QStringLiteral("złe")));
    // With the key kept, a wrong password is still refused and the right one opens.
    int code = 0;
    EXPECT_EQ(countWith({QStringLiteral("złe")}, QStringLiteral("people"), &code), -1);
    EXPECT_EQ(code, ZV_ERR_PASSWORD);
    EXPECT_EQ(countWith({QStringLiteral("hasło-ąę")}, QStringLiteral("people")), 2);
    keys::Forget();
    EXPECT_FALSE(keys::Kept(salt, QStringLiteral("hasło-ąę")));
}

namespace {

// Whether the engine opens `path` with `password` and pages of `pageSize`.
bool opensWithPageSize(const QString &path, const QString &password, int pageSize)
{
    sqlite3 *raw = nullptr;
    sqlite3_open(path.toUtf8().constData(), &raw);
    const QByteArray key = password.toUtf8();
    sqlite3_key(raw, key.constData(), int(key.size()));
    const QByteArray size = "PRAGMA cipher_page_size=" + QByteArray::number(pageSize);
    sqlite3_exec(raw, size.constData(), nullptr, nullptr, nullptr);
    const bool ok =
        sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(raw);
    return ok;
}

// Rewrites an encrypted file in pages of `pageSize`, as earlier versions made it.
void rewriteWithPageSize(const QString &path, const QString &password, int from, int to)
{
    const QString copy = path + QStringLiteral(".pages");
    // ATTACH would open a leftover copy instead of starting an empty one.
    QFile::remove(copy);
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    // The export builds the schema anew, and SQLite can't create an index whose collation is
    // unknown to the connection.
    zv::db::registerPolishCollation(raw);
    const QByteArray key = password.toUtf8();
    sqlite3_key(raw, key.constData(), int(key.size()));
    // Order matters: the page size of the main file comes before its first read, and that of the
    // copy before the export writes its first page.
    const QByteArray sql = "PRAGMA cipher_page_size=" + QByteArray::number(from) + "; ATTACH '" +
                           copy.toUtf8() + "' AS old KEY '" + key +
                           "'; PRAGMA old.cipher_page_size=" + QByteArray::number(to) +
                           "; SELECT sqlcipher_export('old'); DETACH old;";
    ASSERT_EQ(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(raw);
    // The connection is closed before the file under it is removed and replaced.
    sqlite3_close(raw);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(copy, path));
}

} // namespace

// Encrypted files are written in 4 KiB pages; files of 1 KiB pages made by
// earlier versions still open, refuse wrong passwords and take a new one.
TEST_F(EncryptionTest, FilesOfSmallerPagesMadeEarlierStillOpen)
{
    const QString path = dir.filePath(TZvDatabase::TablesFileName);
    const QString password = QStringLiteral("hasło-ąę");
    db->ChangeTablePassword(QStringLiteral("people"), password);
    closeAll();
    // Both sizes are tried first, to show that the helper can tell them apart before the rewrite
    // relies on it.
    ASSERT_TRUE(opensWithPageSize(path, password, 4096));
    ASSERT_FALSE(opensWithPageSize(path, password, 1024));

    rewriteWithPageSize(path, password, 4096, 1024);
    ASSERT_TRUE(opensWithPageSize(path, password, 1024));
    // Without a kept key, the engine has to work out the key and the page size from the file
    // itself.
    zv::db::file_keys::Forget();
    int code = 0;
    EXPECT_EQ(countWith({QStringLiteral("złe")}, QStringLiteral("people"), &code), -1);
    EXPECT_EQ(code, ZV_ERR_PASSWORD);
    EXPECT_EQ(countWith({password}, QStringLiteral("people")), 2);
    // The safe table was not encrypted here; a password it does not need must not get in its way.
    EXPECT_EQ(countWith({password}, QStringLiteral("safe")), 1);

    // A new password rewrites the file, in the pages of files made now.
    {
        TZvSession s;
        s.AddPassword(password);
        TZvDatabase d(&s, "Rekey");
        d.SetDirectory(dir.path());
        d.ChangeTablePassword(QStringLiteral("people"), QStringLiteral("nowe"));
    }
    EXPECT_TRUE(opensWithPageSize(path, QStringLiteral("nowe"), 4096));
    EXPECT_EQ(countWith({QStringLiteral("nowe")}, QStringLiteral("people")), 2);
}
