#include "platform/db/session.h"

#include "platform/db/dataset.h"
#include "platform/db/engine_error.h"
#include "platform/db/polish_collation.h"
#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"
#include "platform/db/sqlite_api.h"
#include "platform/db/table_locks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <limits>

using namespace zv::db;

namespace {

QMutex &registryMutex()
{
    static QMutex m;
    return m;
}

std::vector<TZvSession *> &sessions()
{
    static std::vector<TZvSession *> s;
    return s;
}

struct BusyState
{
    int retries;
    int waitMs;
};

int busyHandler(void *arg, int count)
{
    const auto *state = static_cast<const BusyState *>(arg);
    if (count >= state->retries)
        return 0;
    QThread::msleep(static_cast<unsigned long>(state->waitMs));
    return 1;
}

QString metaTable() { return QStringLiteral("zv_tables"); }

} // namespace

// ---------------------------------------------------------------- TZvSession

TZvSession::TZvSession(const QString &name)
{
    PrivateDir = QDir::tempPath();
    SetSessionName(name);
}

TZvSession::~TZvSession()
{
    SetActive(false);
    for (TZvDatabase *db : std::vector<TZvDatabase *>(FDatabases))
        if (db != FMemory.get())
            db->SetSession(nullptr);
    FMemory.reset();
    QMutexLocker lock(&registryMutex());
    auto &all = sessions();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TZvSession::SetSessionName(const QString &name)
{
    QMutexLocker lock(&registryMutex());
    auto &all = sessions();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    QString n = name;
    if (n.isEmpty()) {
        static int counter = 0;
        n = QStringLiteral("Session_%1").arg(++counter);
    }
    FSessionName = n;
    all.push_back(this);
}

void TZvSession::SetActive(bool value)
{
    if (value == FActive)
        return;
    if (!value)
        for (TZvDatabase *db : std::vector<TZvDatabase *>(FDatabases))
            db->Close();
    FActive = value;
}

void TZvSession::AddPassword(const QString &password)
{
    if (!FPasswords.contains(password))
        FPasswords.append(password);
}

void TZvSession::RemovePassword(const QString &password) { FPasswords.removeAll(password); }

void TZvSession::RemoveAllPasswords() { FPasswords.clear(); }

TZvDatabase *TZvSession::FindDatabase(const QString &name) const
{
    if (name.compare(TZvDatabase::MemoryDatabaseName, Qt::CaseInsensitive) == 0)
        return const_cast<TZvSession *>(this)->FMemory ? FMemory.get()
                                                       : &const_cast<TZvSession *>(this)->MemoryDatabase();
    for (TZvDatabase *db : FDatabases)
        if (db->DatabaseName().compare(name, Qt::CaseInsensitive) == 0)
            return db;
    return nullptr;
}

TZvDatabase &TZvSession::MemoryDatabase()
{
    if (!FMemory) {
        FMemory = std::make_unique<TZvDatabase>(this, TZvDatabase::MemoryDatabaseName);
        FMemory->FMemory = true;
    }
    return *FMemory;
}

TZvSession *TZvSession::FindSession(const QString &name)
{
    QMutexLocker lock(&registryMutex());
    for (TZvSession *s : sessions())
        if (s->FSessionName.compare(name, Qt::CaseInsensitive) == 0)
            return s;
    return nullptr;
}

void TZvSession::attach(TZvDatabase *db)
{
    if (std::find(FDatabases.begin(), FDatabases.end(), db) == FDatabases.end())
        FDatabases.push_back(db);
}

void TZvSession::detach(TZvDatabase *db)
{
    FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), db), FDatabases.end());
}

// --------------------------------------------------------------- TZvDatabase

// Reads of a file cut short: the engine refuses a file shorter than its
// header says unless its schema is writable, which stays on only for the
// reads of verification and repair.
class TZvDatabase::DamagedReads
{
public:
    DamagedReads(sqlite3 *db, bool on) : FDb(on ? db : nullptr)
    {
        if (FDb)
            execSql(FDb, QStringLiteral("PRAGMA writable_schema=ON"));
    }
    ~DamagedReads()
    {
        if (FDb)
            sqlite3_exec(FDb, "PRAGMA writable_schema=OFF", nullptr, nullptr, nullptr);
    }
    DamagedReads(const DamagedReads &) = delete;
    DamagedReads &operator=(const DamagedReads &) = delete;

private:
    sqlite3 *FDb;
};

struct TZvDatabase::FileState
{
    bool cutShort = false; // shorter than its header says
    QString fileName;      // within the folder
    QString path;
    QString schema;
    bool open = false;
    bool encrypted = false;
    QString password;
    BusyState busy{15, 100};
};

const QHash<QString, QString> &TZvDatabase::SeparateTableFiles()
{
    static const QHash<QString, QString> files{{QStringLiteral("safe"), QStringLiteral("safe.db")}};
    return files;
}

TZvDatabase::TZvDatabase(TZvSession *session, const QString &name) : FDatabaseName(name)
{
    SetSession(session);
}

TZvDatabase::~TZvDatabase()
{
    Close();
    for (TZvDataSet *ds : std::vector<TZvDataSet *>(FDataSets))
        ds->ForgetDatabase();
    FDataSets.clear();
    if (FSession)
        FSession->detach(this);
}

void TZvDatabase::SetDatabaseName(const QString &name) { FDatabaseName = name; }

QString TZvDatabase::SessionName() const { return FSession ? FSession->SessionName() : QString(); }

void TZvDatabase::SetSessionName(const QString &name)
{
    TZvSession *s = TZvSession::FindSession(name);
    if (!s)
        throw EZvEngineError(ZV_ERR_NOTOPEN, QStringLiteral("Session '%1' does not exist").arg(name));
    SetSession(s);
}

void TZvDatabase::SetSession(TZvSession *session)
{
    if (session == FSession)
        return;
    Close();
    if (FSession)
        FSession->detach(this);
    FSession = session;
    if (FSession)
        FSession->attach(this);
}

void TZvDatabase::SetDirectory(const QString &folder)
{
    if (folder == FDirectory)
        return;
    Close();
    FDirectory = folder;
}

void TZvDatabase::SetConnected(bool value)
{
    if (value == FConnected)
        return;
    if (value) {
        if (!FSession)
            throw EZvEngineError(ZV_ERR_NOTOPEN,
                                 QStringLiteral("Database '%1' has no session").arg(FDatabaseName));
        if (!FMemory && (FDirectory.isEmpty() || !QFileInfo(FDirectory).isDir()))
            throw EZvEngineError(ZV_ERR_NOTFOUND,
                                 QStringLiteral("The folder '%1' does not exist").arg(FDirectory));
        FSession->SetActive(true);
        FConnected = true;
        return;
    }
    for (TZvDataSet *ds : std::vector<TZvDataSet *>(FDataSets))
        ds->Close();
    if (FInTransaction && FDb)
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    FInTransaction = false;
    closeFiles();
    FConnected = false;
}

void TZvDatabase::CheckConnected()
{
    if (!FConnected)
        SetConnected(true);
}

void TZvDatabase::closeFiles()
{
    if (FDb) {
        // Statements belong to the datasets, which are closed by now.
        sqlite3_close_v2(FDb);
        FDb = nullptr;
    }
    FFiles.clear();
}

sqlite3 *TZvDatabase::Handle()
{
    CheckConnected();
    if (!FDb) {
        const int rc =
            sqlite3_open_v2(FMemory ? ":memory:" : "", &FDb,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(FDb);
            FDb = nullptr;
            throwSqlite(nullptr, rc, QStringLiteral("open"));
        }
        registerPolishCollation(FDb);
        sqlite3_extended_result_codes(FDb, 1);
        // The busy state lives in the first file entry, as long as the connection.
        auto holder = std::make_unique<FileState>();
        holder->busy = BusyState{FSession->LockRetryCount, FSession->LockWaitTime};
        holder->schema = QStringLiteral("main");
        holder->fileName = QString();
        holder->open = true;
        sqlite3_busy_handler(FDb, busyHandler, &holder->busy);
        FFiles.push_back(std::move(holder));
        if (FMemory)
            ensureMetaTable(QStringLiteral("main"));
    }
    return FDb;
}

TZvDatabase::FileState &TZvDatabase::fileFor(const QString &table)
{
    Handle();
    if (FMemory)
        return *FFiles.front();
    const QString fileName = SeparateTableFiles().value(table.toLower(), TablesFileName);
    for (auto &f : FFiles)
        if (f->fileName == fileName)
            return *f;
    auto f = std::make_unique<FileState>();
    f->fileName = fileName;
    f->path = QDir(FDirectory).absoluteFilePath(fileName);
    f->schema = fileName == TablesFileName ? QStringLiteral("tbl")
                                           : QStringLiteral("f_") + QFileInfo(fileName).completeBaseName();
    FFiles.push_back(std::move(f));
    return *FFiles.back();
}

QString TZvDatabase::FileNameOfTable(const QString &table) const
{
    if (FMemory)
        return QStringLiteral(":memory:%1").arg(quintptr(this));
    return QDir(FDirectory).absoluteFilePath(SeparateTableFiles().value(table.toLower(), TablesFileName));
}

bool TZvDatabase::tryOpenFile(FileState &f, const QString *password)
{
    auto attachFile = [&] {
        Statement attach(FDb, QStringLiteral("ATTACH DATABASE ? AS %1 KEY ?").arg(quoteIdent(f.schema)));
        attach.Bind(1, f.path);
        attach.Bind(2, password ? *password : QString(), TZvFieldKind::Memo);
        attach.Execute();
    };
    bool cutShort = false;
    try {
        attachFile();
    } catch (const EZvEngineError &e) {
        // A wrong key shows as "not a database" when the file is attached.
        if (password && !password->isEmpty() && e.ErrorCode() == ZV_ERR_HEADERCORRUPT)
            return false;
        if (e.ErrorCode() != ZV_ERR_CORRUPT)
            throw EZvEngineError(e.ErrorCode(), QStringLiteral("%1: %2").arg(f.fileName, e.Message()));
        // A file shorter than its header says (cut off on the disk) opens
        // only with the engine's size check off: enough to verify it and to
        // copy out what is left.
        cutShort = true;
        try {
            DamagedReads reads(FDb, true);
            attachFile();
        } catch (const EZvEngineError &) {
            throw EZvEngineError(e.ErrorCode(), QStringLiteral("%1: %2").arg(f.fileName, e.Message()));
        }
    }
    const QByteArray probe =
        QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(quoteIdent(f.schema)).toUtf8();
    int rc = SQLITE_OK;
    {
        DamagedReads reads(FDb, cutShort);
        rc = sqlite3_exec(FDb, probe.constData(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const int ext = sqlite3_extended_errcode(FDb);
        const QString msg = QString::fromUtf8(sqlite3_errmsg(FDb));
        execSql(FDb, QStringLiteral("DETACH DATABASE %1").arg(quoteIdent(f.schema)));
        if (!password)
            throw EZvEngineError(engineCodeFor(ext), QStringLiteral("%1: %2").arg(f.fileName, msg));
        return false;
    }
    f.cutShort = cutShort;
    if (cutShort) {
        // Left as it is: only verification and repair read it.
        f.open = true;
        f.encrypted = password && !password->isEmpty();
        f.password = password ? *password : QString();
        return true;
    }
    f.open = true;
    f.encrypted = password && !password->isEmpty();
    f.password = password ? *password : QString();
    const QString s = quoteIdent(f.schema);
    // Larger pages and cache for plain files: fewer page writes for the
    // many indexes of a table (encrypted files keep the cipher's page size,
    // which every open must agree on).
    if (!f.encrypted &&
        queryValue(FDb, QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(s)).toLongLong() == 0)
        execSql(FDb, QStringLiteral("PRAGMA %1.page_size=4096").arg(s));
    execSql(FDb, QStringLiteral("PRAGMA %1.cache_size=-16384").arg(s));
    execSql(FDb, QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(s));
    execSql(FDb, QStringLiteral("PRAGMA %1.synchronous=%2")
                     .arg(s, FSession->ForceBufferFlush ? QStringLiteral("FULL") : QStringLiteral("NORMAL")));
    return true;
}

void TZvDatabase::ensureFile(FileState &f, bool create, const QString &password)
{
    if (f.open)
        return;
    if (FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL,
                             QStringLiteral("%1 cannot be opened inside a transaction").arg(f.fileName));
    QFile file(f.path);
    if (!file.exists()) {
        if (!create)
            throw EZvEngineError(ZV_ERR_NOTFOUND,
                                 QStringLiteral("Table file '%1' does not exist").arg(f.fileName));
        const QString pw = password;
        tryOpenFile(f, &pw);
        return;
    }
    QByteArray header;
    if (file.open(QIODevice::ReadOnly))
        header = file.read(16);
    else
        throw EZvEngineError(ZV_ERR_READERROR,
                             QStringLiteral("Table file '%1' cannot be read").arg(f.fileName));
    const qint64 size = file.size();
    file.close();
    if (size == 0 || header.startsWith(QByteArrayLiteral("SQLite format 3"))) {
        tryOpenFile(f, nullptr);
        return;
    }
    // Encrypted pages are whole: any other size is a damaged or foreign file.
    if (size < 1024 || size % 1024 != 0)
        throw EZvEngineError(ZV_ERR_HEADERCORRUPT,
                             QStringLiteral("'%1' is not a table file or is damaged").arg(f.fileName));
    QStringList tried;
    for (;;) {
        QStringList candidates;
        if (!f.password.isEmpty())
            candidates << f.password;
        candidates << FSession->Passwords();
        for (const QString &pw : std::as_const(candidates)) {
            if (tried.contains(pw) || pw.isEmpty())
                continue;
            tried << pw;
            if (tryOpenFile(f, &pw))
                return;
        }
        bool retry = false;
        if (FSession->OnPassword)
            FSession->OnPassword(*FSession, retry);
        if (!retry)
            break;
        tried.clear();
    }
    throw EZvEngineError(ZV_ERR_PASSWORD,
                         QStringLiteral("A valid password is needed to open '%1'").arg(f.fileName));
}

QString TZvDatabase::SchemaOf(const QString &table, bool create, const QString &password)
{
    FileState &f = fileFor(table);
    ensureFile(f, create, password);
    if (create)
        ensureMetaTable(f.schema);
    return f.schema;
}

void TZvDatabase::ensureMetaTable(const QString &schema)
{
    execSql(FDb, QStringLiteral("CREATE TABLE IF NOT EXISTS %1.%2 (name TEXT PRIMARY KEY COLLATE NOCASE, "
                                "definition TEXT NOT NULL)")
                     .arg(quoteIdent(schema), metaTable()));
}

void TZvDatabase::writeTableDef(const QString &schema, const TZvTableDef &def)
{
    ensureMetaTable(schema);
    Statement st(FDb, QStringLiteral("INSERT OR REPLACE INTO %1.%2 (name, definition) VALUES (?, ?)")
                          .arg(quoteIdent(schema), metaTable()));
    st.Bind(1, def.Name);
    st.Bind(2, def.ToJson());
    st.Execute();
}

void TZvDatabase::syncIndexes(const QString &schema, const TZvTableDef &def)
{
    const QList<TZvPhysicalIndex> wanted = physicalIndexes(def, def.Name);
    QHash<QString, QString> have; // name -> CREATE text as kept in the schema
    {
        Statement st(FDb, QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type = 'index' AND "
                                         "tbl_name = ? COLLATE NOCASE AND sql IS NOT NULL")
                              .arg(quoteIdent(schema)));
        st.Bind(1, def.Name);
        while (st.Step())
            have.insert(st.Column(0, TZvFieldKind::Memo).toString(),
                        st.Column(1, TZvFieldKind::Memo).toString());
    }
    QSet<QString> keep;
    for (const auto &ix : wanted)
        if (have.value(ix.name) == createIndexSql(def, ix, QString(), def.Name))
            keep.insert(ix.name);
    for (auto it = have.cbegin(); it != have.cend(); ++it)
        if (!keep.contains(it.key()))
            execSql(FDb, QStringLiteral("DROP INDEX %1.%2").arg(quoteIdent(schema), quoteIdent(it.key())));
    for (const auto &ix : wanted)
        if (!keep.contains(ix.name))
            execSql(FDb, createIndexSql(def, ix, schema, def.Name));
}

void TZvDatabase::StartTransaction()
{
    Handle();
    if (FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("A transaction is already active"));
    if (!FMemory)
        try {
            ensureFile(fileFor(TablesFileName), false, QString());
        } catch (const EZvEngineError &e) {
            if (e.ErrorCode() != ZV_ERR_NOTFOUND)
                throw;
        }
    execSql(FDb, QStringLiteral("BEGIN IMMEDIATE"));
    FInTransaction = true;
}

void TZvDatabase::Commit(bool forceFlush)
{
    if (!FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("No transaction is active"));
    execSql(FDb, QStringLiteral("COMMIT"));
    FInTransaction = false;
    if (forceFlush && FSession && FSession->ForceBufferFlush)
        for (auto &f : FFiles)
            if (f->open && f->schema != QLatin1String("main"))
                sqlite3_exec(FDb,
                             QStringLiteral("PRAGMA %1.wal_checkpoint(PASSIVE)")
                                 .arg(quoteIdent(f->schema))
                                 .toUtf8()
                                 .constData(),
                             nullptr, nullptr, nullptr);
}

void TZvDatabase::Rollback()
{
    if (!FInTransaction)
        return;
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    FInTransaction = false;
    InvalidateDataSets();
}

void TZvDatabase::PrepareForSql(const QString &sql)
{
    Handle();
    if (FMemory)
        return;
    auto attachIfThere = [this](const QString &table) {
        FileState &f = fileFor(table);
        if (!f.open && QFile::exists(f.path))
            ensureFile(f, false, QString());
    };
    attachIfThere(TablesFileName);
    for (auto it = SeparateTableFiles().cbegin(); it != SeparateTableFiles().cend(); ++it)
        if (sql.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(it.key()),
                                            QRegularExpression::CaseInsensitiveOption)))
            attachIfThere(it.key());
}

void TZvDatabase::Execute(const QString &sql, const QVariantList &values)
{
    PrepareForSql(sql);
    Statement st(Handle(), sql);
    for (int i = 0; i < values.size() && i < st.ParameterCount(); ++i)
        st.Bind(i + 1, values.at(i));
    st.Execute();
    if (sqlite3_changes(FDb) > 0 && sql.trimmed().startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive))
        NoteInsert();
}

int TZvDatabase::RowsAffected() const { return FDb ? sqlite3_changes(FDb) : 0; }

void TZvDatabase::NoteInsert()
{
    if (FDb)
        FLastIdentity = sqlite3_last_insert_rowid(FDb);
}

bool TZvDatabase::TableExists(const QString &table)
{
    FileState &f = fileFor(table);
    if (!f.open && !FMemory && !QFile::exists(f.path))
        return false;
    ensureFile(f, false, QString());
    DamagedReads reads(FDb, f.cutShort);
    return queryValue(
               FDb,
               QStringLiteral(
                   "SELECT count(*) FROM %1.sqlite_master WHERE type='table' AND name=? COLLATE NOCASE")
                   .arg(quoteIdent(f.schema)),
               {table})
               .toLongLong() > 0;
}

TZvTableDef TZvDatabase::ReadTableDef(const QString &table)
{
    if (!TableExists(table))
        throw EZvEngineError(ZV_ERR_NOTFOUND, QStringLiteral("Table '%1' does not exist").arg(table));
    const QString schema = fileFor(table).schema;
    DamagedReads reads(FDb, fileFor(table).cutShort);
    if (!fileFor(table).cutShort)
        ensureMetaTable(schema);
    const QVariant json = queryValue(
        FDb, QStringLiteral("SELECT definition FROM %1.%2 WHERE name=?").arg(quoteIdent(schema), metaTable()),
        {table});
    bool ok = false;
    TZvTableDef def = TZvTableDef::FromJson(json.toString(), &ok);
    if (!ok)
        throw EZvEngineError(ZV_ERR_HEADERCORRUPT,
                             QStringLiteral("The definition of '%1' is damaged").arg(table));
    return def;
}

void TZvDatabase::CreateTable(const TZvTableDef &def, const QString &password)
{
    if (def.Name.isEmpty() || def.Fields.isEmpty())
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("A table needs a name and fields"));
    if (TableExists(def.Name))
        throw EZvEngineError(ZV_ERR_TABLEEXISTS, QStringLiteral("Table '%1' already exists").arg(def.Name));
    const QString schema = SchemaOf(def.Name, true, password);
    const bool own = !FInTransaction;
    if (own)
        execSql(FDb, QStringLiteral("SAVEPOINT zv_create"));
    try {
        for (const QString &sql : createTableSql(def, schema, def.Name))
            execSql(FDb, sql);
        writeTableDef(schema, def);
    } catch (...) {
        if (own)
            sqlite3_exec(FDb, "ROLLBACK TO zv_create; RELEASE zv_create", nullptr, nullptr, nullptr);
        throw;
    }
    if (own)
        execSql(FDb, QStringLiteral("RELEASE zv_create"));
}

void TZvDatabase::checkNotInUse(const QString &table, const QString &what)
{
    if (TableUse::Users(FileNameOfTable(table), table) > 0)
        throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Table '%1' is in use (%2)").arg(table, what));
}

void TZvDatabase::DeleteTable(const QString &table)
{
    if (!TableExists(table))
        throw EZvEngineError(ZV_ERR_NOTFOUND, QStringLiteral("Table '%1' does not exist").arg(table));
    checkNotInUse(table, QStringLiteral("delete"));
    const QString schema = fileFor(table).schema;
    execSql(FDb, QStringLiteral("DROP TABLE %1.%2").arg(quoteIdent(schema), quoteIdent(table)));
    Statement st(FDb, QStringLiteral("DELETE FROM %1.%2 WHERE name=?").arg(quoteIdent(schema), metaTable()));
    st.Bind(1, table);
    st.Execute();
}

void TZvDatabase::EmptyTable(const QString &table)
{
    const QString schema = SchemaOf(table);
    execSql(FDb, QStringLiteral("DELETE FROM %1.%2").arg(quoteIdent(schema), quoteIdent(table)));
    for (TZvDataSet *ds : FDataSets)
        ds->InvalidateData();
}

void TZvDatabase::RenameTable(const QString &table, const QString &newName)
{
    TZvTableDef def = ReadTableDef(table);
    def.Name = newName;
    RestructureTable(table, def);
}

qint64 TZvDatabase::LastAutoIncValue(const QString &table)
{
    const QString schema = SchemaOf(table);
    const bool hasSeq =
        queryValue(FDb, QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE name='sqlite_sequence'")
                            .arg(quoteIdent(schema)))
            .toLongLong() > 0;
    if (!hasSeq)
        return 0;
    return queryValue(FDb,
                      QStringLiteral("SELECT seq FROM %1.sqlite_sequence WHERE name=? COLLATE NOCASE")
                          .arg(quoteIdent(schema)),
                      {table})
        .toLongLong();
}

void TZvDatabase::SetLastAutoIncValue(const QString &table, qint64 value)
{
    const QString schema = SchemaOf(table);
    const TZvTableDef def = ReadTableDef(table);
    if (def.AutoIncField() < 0)
        return;
    const QString s = quoteIdent(schema);
    Statement upd(FDb,
                  QStringLiteral("UPDATE %1.sqlite_sequence SET seq=? WHERE name=? COLLATE NOCASE").arg(s));
    upd.Bind(1, value);
    upd.Bind(2, table);
    upd.Execute();
    if (sqlite3_changes(FDb) == 0) {
        Statement ins(FDb, QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) VALUES (?, ?)").arg(s));
        ins.Bind(1, def.Name);
        ins.Bind(2, value);
        ins.Execute();
    }
}

void TZvDatabase::RestructureTable(const QString &table, const TZvTableDef &newDefIn,
                                   const std::optional<QString> &password, const TProgress &progress)
{
    if (progress)
        progress(0);
    const TZvTableDef oldDef = ReadTableDef(table);
    checkNotInUse(table, QStringLiteral("restructure"));
    if (password && *password != TablePassword(table))
        ChangeTablePassword(table, *password);
    TZvTableDef newDef = newDefIn;
    if (newDef.Name.isEmpty())
        newDef.Name = oldDef.Name;
    const QString schema = SchemaOf(table);
    const QString s = quoteIdent(schema);
    const qint64 lastAutoInc = LastAutoIncValue(table);
    const QString temp = QStringLiteral("zv_restructure_") + newDef.Name;

    QStringList targetCols, sourceCols;
    for (const auto &f : newDef.Fields) {
        const int oi = oldDef.FieldIndex(f.Name);
        if (oi < 0)
            continue;
        const TZvFieldDef &old = oldDef.Fields.at(oi);
        QString src = quoteIdent(old.Name);
        if (f.Kind == TZvFieldKind::String && f.Size > 0 && isTextKind(old.Kind))
            src = QStringLiteral("substr(%1, 1, %2)").arg(src).arg(f.Size);
        targetCols << quoteIdent(f.Name);
        sourceCols << src;
    }

    const bool own = !FInTransaction;
    execSql(FDb, QStringLiteral("SAVEPOINT zv_restructure"));
    try {
        QStringList create = createTableSql(newDef, schema, newDef.Name);
        execSql(FDb, createTableSql(newDef, schema, temp).first());
        create.removeFirst(); // the indexes, made once the table has its name
        if (!targetCols.isEmpty())
            execSql(FDb, QStringLiteral("INSERT INTO %1.%2 (%3) SELECT %4 FROM %1.%5")
                             .arg(s, quoteIdent(temp), targetCols.join(QLatin1Char(',')),
                                  sourceCols.join(QLatin1Char(',')), quoteIdent(oldDef.Name)));
        execSql(FDb, QStringLiteral("DROP TABLE %1.%2").arg(s, quoteIdent(oldDef.Name)));
        execSql(FDb, QStringLiteral("ALTER TABLE %1.%2 RENAME TO %3")
                         .arg(s, quoteIdent(temp), quoteIdent(newDef.Name)));
        for (const QString &sql : create)
            execSql(FDb, sql);
        {
            Statement del(FDb, QStringLiteral("DELETE FROM %1.%2 WHERE name=?").arg(s, metaTable()));
            del.Bind(1, oldDef.Name);
            del.Execute();
        }
        writeTableDef(schema, newDef);
        if (newDef.AutoIncField() >= 0 && lastAutoInc > 0) {
            const qint64 now = LastAutoIncValue(newDef.Name);
            if (now < lastAutoInc)
                SetLastAutoIncValue(newDef.Name, lastAutoInc);
        }
        execSql(FDb, QStringLiteral("RELEASE zv_restructure"));
    } catch (...) {
        sqlite3_exec(FDb, "ROLLBACK TO zv_restructure; RELEASE zv_restructure", nullptr, nullptr, nullptr);
        throw;
    }
    (void)own;
    for (TZvDataSet *ds : FDataSets)
        ds->InvalidateData();
    if (progress)
        progress(100);
}

void TZvDatabase::AddIndex(const QString &table, const TZvIndexDef &index)
{
    TZvTableDef def = ReadTableDef(table);
    if (def.FindIndex(index.Name))
        throw EZvEngineError(ZV_ERR_TABLEEXISTS, QStringLiteral("Index '%1' already exists").arg(index.Name));
    for (const auto &f : index.Fields)
        if (!def.FindField(f.Name))
            throw EZvEngineError(ZV_ERR_FIELDNOTFOUND, QStringLiteral("Field '%1' not found").arg(f.Name));
    const QString schema = SchemaOf(table);
    def.Indexes.append(index);
    execSql(FDb, QStringLiteral("SAVEPOINT zv_index"));
    try {
        syncIndexes(schema, def);
        writeTableDef(schema, def);
        execSql(FDb, QStringLiteral("RELEASE zv_index"));
    } catch (...) {
        sqlite3_exec(FDb, "ROLLBACK TO zv_index; RELEASE zv_index", nullptr, nullptr, nullptr);
        throw;
    }
}

void TZvDatabase::DeleteIndex(const QString &table, const QString &indexName)
{
    TZvTableDef def = ReadTableDef(table);
    const TZvIndexDef *ix = def.FindIndex(indexName);
    if (!ix)
        throw EZvEngineError(ZV_ERR_INDEXNOTFOUND, QStringLiteral("Index '%1' not found").arg(indexName));
    const QString name = ix->Name;
    const QString schema = SchemaOf(table);
    def.Indexes.removeIf([&](const TZvIndexDef &i) { return i.Name == name; });
    TZvSavepoint work(FDb, QStringLiteral("zv_index"));
    syncIndexes(schema, def);
    writeTableDef(schema, def);
    work.Release();
}

bool TZvDatabase::TableEncrypted(const QString &table)
{
    SchemaOf(table);
    return fileFor(table).encrypted;
}

QString TZvDatabase::TablePassword(const QString &table)
{
    SchemaOf(table);
    return fileFor(table).password;
}

void TZvDatabase::ChangeTablePassword(const QString &table, const QString &password)
{
    if (FMemory)
        return;
    FileState &f = fileFor(table);
    ensureFile(f, false, QString());
    if (f.password == password)
        return;
    rekeyFile(f, password);
}

void TZvDatabase::rekeyFile(FileState &f, const QString &password)
{
    if (FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL,
                             QStringLiteral("The password cannot change inside a transaction"));
    if (TableUse::FileUsers(f.path) > 0)
        throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Tables of '%1' are in use").arg(f.fileName));
    const QString oldPassword = f.password;
    // Export into a new file through a connection of its own (the export
    // reads the "main" schema), then put it in place of the old one.
    const QString temp = f.path + QStringLiteral(".rekey");
    QFile::remove(temp);
    execSql(FDb, QStringLiteral("DETACH DATABASE %1").arg(quoteIdent(f.schema)));
    f.open = false;
    sqlite3 *src = nullptr;
    auto closeSource = [&src] {
        if (src)
            sqlite3_close_v2(src);
        src = nullptr;
    };
    try {
        const QByteArray path = f.path.toUtf8();
        int rc = sqlite3_open_v2(path.constData(), &src,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            throwSqlite(src, rc, f.fileName);
        registerPolishCollation(src);
        if (!oldPassword.isEmpty()) {
            const QByteArray key = oldPassword.toUtf8();
            sqlite3_key(src, key.constData(), key.size());
        }
        execSql(src, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const int version = queryValue(src, QStringLiteral("PRAGMA user_version")).toInt();
        {
            Statement attach(src, QStringLiteral("ATTACH DATABASE ? AS zv_export KEY ?"));
            attach.Bind(1, temp);
            attach.Bind(2, password, TZvFieldKind::Memo);
            attach.Execute();
        }
        queryValue(src, QStringLiteral("SELECT sqlcipher_export('zv_export')"));
        execSql(src, QStringLiteral("PRAGMA zv_export.user_version=%1").arg(version));
        execSql(src, QStringLiteral("DETACH DATABASE zv_export"));
        execSql(src, QStringLiteral("PRAGMA journal_mode=DELETE"));
        closeSource();
    } catch (...) {
        closeSource();
        QFile::remove(temp);
        const QString pw = oldPassword;
        tryOpenFile(f, oldPassword.isEmpty() ? nullptr : &pw);
        throw;
    }
    QFile::remove(f.path + QStringLiteral("-wal"));
    QFile::remove(f.path + QStringLiteral("-shm"));
    const QString backup = f.path + QStringLiteral(".old");
    QFile::remove(backup);
    if (!QFile::rename(f.path, backup) || !QFile::rename(temp, f.path)) {
        QFile::rename(backup, f.path);
        f.password = oldPassword;
        throw EZvEngineError(ZV_ERR_WRITEERROR, QStringLiteral("'%1' cannot be replaced").arg(f.fileName));
    }
    QFile::remove(backup);
    f.password = password;
    const QString pw = password;
    tryOpenFile(f, &pw);
}

void TZvDatabase::OptimizeTable(const QString &table, const TProgress &progress)
{
    if (progress)
        progress(0);
    const QString schema = SchemaOf(table);
    if (FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("Optimise cannot run inside a transaction"));
    checkNotInUse(table, QStringLiteral("optimise"));
    // Files made before directions shared an index lose the spare ones here.
    syncIndexes(schema, ReadTableDef(table));
    execSql(FDb, QStringLiteral("REINDEX %1.%2").arg(quoteIdent(schema), quoteIdent(table)));
    if (progress)
        progress(50);
    execSql(FDb, QStringLiteral("VACUUM %1").arg(quoteIdent(schema)));
    if (progress)
        progress(100);
}

bool TZvDatabase::VerifyTable(const QString &table, QStringList *messages)
{
    const QString schema = SchemaOf(table);
    QStringList out;
    DamagedReads reads(FDb, fileFor(table).cutShort);
    if (fileFor(table).cutShort)
        out << QStringLiteral("%1 is shorter than its header says").arg(fileFor(table).fileName);
    try {
        Statement st(FDb, QStringLiteral("PRAGMA %1.integrity_check(100)").arg(quoteIdent(schema)));
        while (st.Step())
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.Handle(), 0)));
        st.Reset();
    } catch (const EZvEngineError &e) {
        // A page too damaged for the check itself is a finding too.
        if (e.ErrorCode() != ZV_ERR_CORRUPT && e.ErrorCode() != ZV_ERR_HEADERCORRUPT)
            throw;
        out << e.Message();
    }
    const bool ok = out.size() == 1 && out.first() == QLatin1String("ok");
    if (messages)
        *messages = ok ? QStringList() : out;
    return ok;
}

qint64 TZvDatabase::RepairTable(const QString &table, const TProgress &progress)
{
    if (progress)
        progress(0);
    const QString schema = SchemaOf(table);
    if (FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("Repair cannot run inside a transaction"));
    checkNotInUse(table, QStringLiteral("repair"));
    // A damaged file is not written to: rebuilding an index from a damaged
    // table would also throw away what the index still knows of lost rows.
    if (FMemory || VerifyTable(table)) {
        execSql(FDb, QStringLiteral("REINDEX %1.%2").arg(quoteIdent(schema), quoteIdent(table)));
        if (progress)
            progress(100);
        return 0;
    }
    if (progress)
        progress(10);
    const qint64 lost = salvageFile(fileFor(table), [&progress](int percent) {
        if (progress)
            progress(10 + percent * 85 / 100);
    });
    InvalidateDataSets();
    if (progress)
        progress(100);
    return lost;
}

namespace {

// Copies what can be read of one table (schema `from`) into the same table of
// schema `to`, walking the rows by rowid. A read that fails marks a damaged
// stretch: the walk probes further and further ahead for a row it can reach
// again, then narrows back so that only the unreachable stretch is skipped.
// Returns the rows copied (their ids go to `copiedIds`); `skipped` gets the
// number of stretches that could not be read.
qint64 copyReadableRows(sqlite3 *db, const QString &from, const QString &to, const QString &table,
                        qint64 &skipped, QSet<qint64> &copiedIds)
{
    QStringList cols;
    bool rowidAlias = false;
    {
        Statement info(db,
                       QStringLiteral("PRAGMA %1.table_info(%2)").arg(quoteIdent(from), quoteIdent(table)));
        int pkCount = 0;
        bool integerPk = false;
        while (info.Step()) {
            cols << quoteIdent(
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.Handle(), 1))));
            if (sqlite3_column_int(info.Handle(), 5) > 0) {
                ++pkCount;
                integerPk =
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.Handle(), 2)))
                        .compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            }
        }
        rowidAlias = pkCount == 1 && integerPk;
    }
    if (cols.isEmpty())
        return 0;
    const QString colList = cols.join(QLatin1Char(','));
    Statement read(db, QStringLiteral("SELECT rowid, %1 FROM %2.%3 WHERE rowid > ? ORDER BY rowid")
                           .arg(colList, quoteIdent(from), quoteIdent(table)));
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    // With an alias of the rowid among the columns its value is the rowid.
    Statement write(
        db, rowidAlias ? QStringLiteral("INSERT OR IGNORE INTO %1.%2 (%3) VALUES (%4)")
                             .arg(quoteIdent(to), quoteIdent(table), colList, marks.join(QLatin1Char(',')))
                       : QStringLiteral("INSERT OR IGNORE INTO %1.%2 (rowid, %3) VALUES (?, %4)")
                             .arg(quoteIdent(to), quoteIdent(table), colList, marks.join(QLatin1Char(','))));
    sqlite3_stmt *r = read.Handle();
    sqlite3_stmt *w = write.Handle();
    const int firstValue = rowidAlias ? 1 : 0;
    const int valueCount = int(cols.size()) + 1 - firstValue;

    // Whether a walk can start after `after` (a row or the end is reached).
    auto reachable = [&](qint64 after) {
        sqlite3_reset(r);
        sqlite3_bind_int64(r, 1, after);
        const int rc = sqlite3_step(r);
        sqlite3_reset(r);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    };

    // Rows are read a batch at a time outside any transaction and written
    // afterwards: a failed read then ends only its own read (the engine
    // keeps a file that failed a read unusable until that read is over), and
    // never takes written rows with it.
    constexpr int kBatch = 256;
    std::vector<sqlite3_value *> values;
    std::vector<qint64> ids;
    auto freeValues = [&values, &ids] {
        for (sqlite3_value *v : values)
            sqlite3_value_free(v);
        values.clear();
        ids.clear();
    };
    qint64 copied = 0;
    qint64 last = std::numeric_limits<qint64>::min();
    try {
        for (;;) {
            bool done = false;
            bool failed = false;
            qint64 highest = last;
            sqlite3_reset(r);
            sqlite3_bind_int64(r, 1, last);
            for (int n = 0; n < kBatch; ++n) {
                const int rc = sqlite3_step(r);
                if (rc == SQLITE_DONE) {
                    done = true;
                    break;
                }
                if (rc != SQLITE_ROW) {
                    failed = true;
                    break;
                }
                // A sound table hands its rows back in rowid order; a row
                // out of that order comes from a damaged page (a page of
                // zeros reads as rows with id 0 and no values) and is lost.
                const qint64 id = sqlite3_column_int64(r, 0);
                if (id <= highest)
                    continue;
                highest = id;
                ids.push_back(id);
                for (int i = firstValue; i <= cols.size(); ++i) {
                    sqlite3_value *v = sqlite3_value_dup(sqlite3_column_value(r, i));
                    if (!v)
                        throw EZvEngineError(ZV_ERR_GENERAL,
                                             QStringLiteral("Out of memory copying '%1'").arg(table));
                    values.push_back(v);
                }
            }
            sqlite3_reset(r);
            if (!values.empty()) {
                execSql(db, QStringLiteral("BEGIN"));
                try {
                    for (size_t at = 0; at < values.size(); at += size_t(valueCount)) {
                        sqlite3_reset(w);
                        for (int i = 0; i < valueCount; ++i)
                            sqlite3_bind_value(w, i + 1, values[at + size_t(i)]);
                        const int wrc = sqlite3_step(w);
                        if (wrc != SQLITE_DONE)
                            throwSqlite(db, wrc, table);
                        if (sqlite3_changes(db) > 0) {
                            ++copied;
                            copiedIds.insert(ids[at / size_t(valueCount)]);
                        }
                    }
                    sqlite3_reset(w);
                    execSql(db, QStringLiteral("COMMIT"));
                } catch (...) {
                    sqlite3_reset(w);
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
                freeValues();
            }
            last = highest;
            if (done)
                break;
            if (!failed)
                continue;
            ++skipped;
            // Probe ahead (last+1, last+2, last+4, ...), then narrow back to
            // the first place the walk can go on from.
            qint64 bad = last;
            qint64 good = 0;
            bool found = false;
            for (qint64 step = 1; step > 0; step *= 2) {
                if (last > std::numeric_limits<qint64>::max() - step)
                    break;
                const qint64 probe = last + step;
                if (reachable(probe)) {
                    good = probe;
                    found = true;
                    break;
                }
                bad = probe;
                if (step > std::numeric_limits<qint64>::max() / 2)
                    break;
            }
            if (!found)
                break; // nothing after the damage can be reached
            while (good - bad > 1) {
                const qint64 mid = bad + (good - bad) / 2;
                if (reachable(mid))
                    good = mid;
                else
                    bad = mid;
            }
            last = good;
        }
    } catch (...) {
        freeValues();
        sqlite3_reset(r);
        throw;
    }
    sqlite3_reset(r);
    return copied;
}

// The ids of the rows a table held, as far as its indexes still list them
// (an index with a damaged page gives the ids before the damage); false
// when no index could be read at all.
bool formerRowIds(sqlite3 *db, const QString &schema, const QString &table, const QStringList &indexes,
                  QSet<qint64> &ids)
{
    bool any = false;
    for (const QString &ix : indexes) {
        try {
            // The engine walks an index chosen by name only in its own order.
            QStringList order;
            {
                Statement info(
                    db, QStringLiteral("PRAGMA %1.index_xinfo(%2)").arg(quoteIdent(schema), quoteIdent(ix)));
                while (info.Step()) {
                    sqlite3_stmt *h = info.Handle();
                    if (sqlite3_column_int(h, 5) == 0)
                        continue;
                    if (sqlite3_column_type(h, 2) == SQLITE_NULL) {
                        order.clear(); // an expression: not walked
                        break;
                    }
                    order << QStringLiteral("%1 COLLATE %2%3")
                                 .arg(quoteIdent(QString::fromUtf8(
                                          reinterpret_cast<const char *>(sqlite3_column_text(h, 2)))),
                                      quoteIdent(QString::fromUtf8(
                                          reinterpret_cast<const char *>(sqlite3_column_text(h, 4)))),
                                      sqlite3_column_int(h, 3) ? QStringLiteral(" DESC") : QString());
                }
            }
            if (order.isEmpty())
                continue;
            Statement st(db, QStringLiteral("SELECT rowid FROM %1.%2 INDEXED BY %3 ORDER BY %4")
                                 .arg(quoteIdent(schema), quoteIdent(table), quoteIdent(ix),
                                      order.join(QLatin1Char(','))));
            try {
                while (st.Step()) {
                    ids.insert(st.ColumnInt64(0));
                    any = true;
                }
                any = true; // read to its end
            } catch (const EZvEngineError &) {
            }
        } catch (const EZvEngineError &) {
        }
    }
    return any;
}

// Makes a schema's CREATE text create its object in `schema` instead.
QString inSchema(const QString &sql, const QString &schema)
{
    static const QRegularExpression head(
        QStringLiteral(
            "^\\s*(CREATE\\s+(?:UNIQUE\\s+)?(?:TABLE|INDEX|VIEW|TRIGGER)\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = sql;
    const auto m = head.match(out);
    if (!m.hasMatch())
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("Unexpected schema entry: %1").arg(sql.left(60)));
    out.insert(m.capturedEnd(1), quoteIdent(schema) + QLatin1Char('.'));
    return out;
}

} // namespace

qint64 TZvDatabase::salvageFile(FileState &f, const TProgress &progress)
{
    if (TableUse::FileUsers(f.path) > 0)
        throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Tables of '%1' are in use").arg(f.fileName));
    const QString s = quoteIdent(f.schema);
    std::optional<DamagedReads> reads;
    reads.emplace(FDb, f.cutShort);
    const QString fresh = QStringLiteral("zv_repair");
    const QString d = quoteIdent(fresh);
    const QString temp = f.path + QStringLiteral(".repair");
    QFile::remove(temp);
    QFile::remove(temp + QStringLiteral("-journal"));

    struct Entry
    {
        QString type, name, table, sql;
    };
    std::vector<Entry> entries;
    {
        // The schema itself must be readable: without it there is nothing to
        // copy the rows into.
        Statement st(
            FDb,
            QStringLiteral("SELECT type, name, tbl_name, sql FROM %1.sqlite_master "
                           "WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid")
                .arg(s));
        while (st.Step())
            entries.push_back(
                {st.Column(0, TZvFieldKind::String).toString(), st.Column(1, TZvFieldKind::String).toString(),
                 st.Column(2, TZvFieldKind::String).toString(), st.Column(3, TZvFieldKind::Memo).toString()});
    }
    QHash<QString, qint64> sequences;
    try {
        if (queryValue(
                FDb,
                QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE name='sqlite_sequence'").arg(s))
                .toLongLong() > 0) {
            Statement st(FDb, QStringLiteral("SELECT name, seq FROM %1.sqlite_sequence").arg(s));
            while (st.Step())
                sequences.insert(st.Column(0, TZvFieldKind::String).toString(), st.ColumnInt64(1));
        }
    } catch (const EZvEngineError &) {
        // the copied rows give the lower bound below
    }
    qint64 version = 0;
    qint64 pageSize = 4096;
    try {
        version = queryValue(FDb, QStringLiteral("PRAGMA %1.user_version").arg(s)).toLongLong();
        pageSize = queryValue(FDb, QStringLiteral("PRAGMA %1.page_size").arg(s)).toLongLong();
    } catch (const EZvEngineError &) {
    }

    qint64 lost = 0;
    bool attached = false;
    auto dropTemp = [&] {
        if (!sqlite3_get_autocommit(FDb))
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        if (attached)
            sqlite3_exec(FDb, "DETACH DATABASE zv_repair", nullptr, nullptr, nullptr);
        attached = false;
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
    };
    try {
        {
            // The fresh file gets the key (and so the cipher settings) of
            // the damaged one.
            Statement attach(FDb, QStringLiteral("ATTACH DATABASE ? AS %1 KEY ?").arg(d));
            attach.Bind(1, temp);
            attach.Bind(2, f.encrypted ? f.password : QString(), TZvFieldKind::Memo);
            attach.Execute();
            attached = true;
        }
        if (!f.encrypted)
            execSql(FDb, QStringLiteral("PRAGMA %1.page_size=%2").arg(d).arg(pageSize));
        execSql(FDb, QStringLiteral("PRAGMA %1.journal_mode=DELETE").arg(d));
        // Written in many small transactions; the last one, with a full
        // flush, puts the whole file on the disk before it takes the place
        // of the damaged one.
        execSql(FDb, QStringLiteral("PRAGMA %1.synchronous=OFF").arg(d));
        execSql(FDb, QStringLiteral("BEGIN"));
        // Tables and their indexes first: a unique index keeps out the
        // duplicates a damaged page can bring back.
        for (const Entry &e : entries)
            if (e.type == QLatin1String("table"))
                execSql(FDb, inSchema(e.sql, fresh));
        for (const Entry &e : entries)
            if (e.type == QLatin1String("index"))
                execSql(FDb, inSchema(e.sql, fresh));
        execSql(FDb, QStringLiteral("COMMIT"));
        int tables = 0;
        for (const Entry &e : entries)
            tables += e.type == QLatin1String("table");
        int done = 0;
        for (const Entry &e : entries) {
            if (e.type != QLatin1String("table"))
                continue;
            QStringList indexes;
            for (const Entry &i : entries)
                if (i.type == QLatin1String("index") && i.table.compare(e.name, Qt::CaseInsensitive) == 0)
                    indexes << i.name;
            qint64 skipped = 0;
            QSet<qint64> copiedIds;
            copyReadableRows(FDb, f.schema, fresh, e.name, skipped, copiedIds);
            // The indexes name the rows that are gone; without a readable
            // index each unreadable stretch counts as one row at least.
            QSet<qint64> former;
            if (formerRowIds(FDb, f.schema, e.name, indexes, former))
                lost += former.subtract(copiedIds).size();
            else
                lost += skipped;
            if (progress)
                progress(++done * 100 / std::max(tables, 1));
        }
        execSql(FDb, QStringLiteral("PRAGMA %1.synchronous=FULL").arg(d));
        execSql(FDb, QStringLiteral("BEGIN"));
        for (const Entry &e : entries)
            if (e.type == QLatin1String("view") || e.type == QLatin1String("trigger"))
                execSql(FDb, inSchema(e.sql, fresh));
        // The auto-increment values never go back, whatever was lost.
        if (!sequences.isEmpty() &&
            queryValue(
                FDb,
                QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE name='sqlite_sequence'").arg(d))
                    .toLongLong() > 0)
            for (auto it = sequences.cbegin(); it != sequences.cend(); ++it) {
                Statement upd(
                    FDb,
                    QStringLiteral("UPDATE %1.sqlite_sequence SET seq = max(seq, ?) WHERE name = ?").arg(d));
                upd.BindInt64(1, it.value());
                upd.Bind(2, it.key());
                upd.Execute();
                if (sqlite3_changes(FDb) == 0) {
                    Statement ins(
                        FDb,
                        QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) VALUES (?, ?)").arg(d));
                    ins.Bind(1, it.key());
                    ins.BindInt64(2, it.value());
                    ins.Execute();
                }
            }
        execSql(FDb, QStringLiteral("PRAGMA %1.user_version=%2").arg(d).arg(version));
        execSql(FDb, QStringLiteral("COMMIT"));
        execSql(FDb, QStringLiteral("DETACH DATABASE %1").arg(d));
        attached = false;
    } catch (...) {
        dropTemp();
        throw;
    }

    // Put the fresh file in place of the damaged one; the damaged one (with
    // its log) stays until the fresh one is there.
    reads.reset();
    try {
        execSql(FDb, QStringLiteral("DETACH DATABASE %1").arg(s));
    } catch (...) {
        dropTemp(); // a statement still reads the file
        throw;
    }
    f.open = false;
    const QString password = f.password;
    const bool encrypted = f.encrypted;
    auto reopen = [&] { tryOpenFile(f, encrypted ? &password : nullptr); };
    const QString backup = f.path + QStringLiteral(".damaged");
    const QStringList sides{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    for (const QString &side : sides)
        QFile::remove(backup + side);
    QStringList moved;
    bool ok = true;
    for (const QString &side : sides) {
        if (!QFile::exists(f.path + side))
            continue;
        if (!QFile::rename(f.path + side, backup + side)) {
            ok = false;
            break;
        }
        moved << side;
    }
    if (ok)
        ok = QFile::rename(temp, f.path);
    if (!ok) {
        for (const QString &side : std::as_const(moved))
            QFile::rename(backup + side, f.path + side);
        QFile::remove(temp);
        reopen();
        throw EZvEngineError(ZV_ERR_WRITEERROR, QStringLiteral("'%1' cannot be replaced").arg(f.fileName));
    }
    for (const QString &side : sides)
        QFile::remove(backup + side);
    reopen();
    return lost;
}

void TZvDatabase::RegisterDataSet(TZvDataSet *ds)
{
    if (std::find(FDataSets.begin(), FDataSets.end(), ds) == FDataSets.end())
        FDataSets.push_back(ds);
}

void TZvDatabase::UnregisterDataSet(TZvDataSet *ds)
{
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), ds), FDataSets.end());
}

void TZvDatabase::InvalidateDataSets()
{
    for (TZvDataSet *ds : FDataSets)
        ds->InvalidateData();
}
