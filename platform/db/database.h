#pragma once

#include "platform/db/table_def.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
class TZvSession;
namespace zv::db {
class Statement;
}
class TZvDataSet;

// A connection to the tables of one folder (Directory). The tables live in
// SQLite files of that folder: `TablesFileName` for every table, except the
// tables named in `SeparateTableFiles` which have a file of their own (so
// that one of them can be encrypted alone). One connection serves all files;
// a separate file is attached the first time one of its tables is used.
class TZvDatabase
{
public:
    TZvDatabase(TZvSession *session = nullptr, const QString &name = QString());
    ~TZvDatabase();
    TZvDatabase(const TZvDatabase &) = delete;
    TZvDatabase &operator=(const TZvDatabase &) = delete;

    static inline const QString TablesFileName = QStringLiteral("tables.db");
    // table name (lower case) -> file name
    static const QHash<QString, QString> &SeparateTableFiles();
    static inline const QString MemoryDatabaseName = QStringLiteral("Memory");

    const QString &DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const QString &name);
    QString SessionName() const;
    void SetSessionName(const QString &name); // finds the session by name
    TZvSession *Session() const { return FSession; }
    void SetSession(TZvSession *session);

    const QString &Directory() const { return FDirectory; }
    void SetDirectory(const QString &folder);
    bool IsMemory() const { return FMemory; }

    bool Connected() const { return FConnected; }
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    // Closes every dataset of the database and the connection.
    void Close() { SetConnected(false); }

    // Transactions over every file of the database. A write that is not
    // inside one commits by itself.
    void StartTransaction();
    void Commit(bool forceFlush = true);
    void Rollback();
    bool InTransaction() const { return FInTransaction; }
    // Whether another writer waits for the folder's write lock: a long
    // transaction then commits and starts again.
    bool WritersWaiting() const;
    // While on, commits reach the files but are not flushed to the disk one
    // by one and no checkpoint follows them: for a long run of writes whose
    // loss in a crash costs nothing but doing them again. Turning it off
    // (outside a transaction) flushes every commit made meanwhile.
    void SetDeferredFlush(bool on);
    // Copies the logs' pages into the files, flushing both.
    void Checkpoint();
    // Flushes the logs to the disk, the flush mode unchanged: every commit
    // made so far survives a crash. False when a log could not be flushed.
    bool FlushLogs();
    bool DeferredFlush() const { return FDeferredFlush; }
    // The page cache of the table's file on this connection, in KiB. A long
    // run of inserts keeps a small one: its pages are then reused, instead
    // of fresh memory being touched for every page the run writes.
    void SetCacheSize(const QString &table, int kib);

    // Runs SQL with positional (?) or named (:name) values bound in order.
    void Execute(const QString &sql, const QVariantList &values = {});
    int RowsAffected() const;
    // The last auto-increment value assigned through this database.
    qint64 LastIdentity() const { return FLastIdentity; }
    void NoteInsert();

    // ---- tables ----
    QString FileNameOfTable(const QString &table) const; // full path
    bool TableExists(const QString &table);
    TZvTableDef ReadTableDef(const QString &table);
    // Creates the table from its definition; its file is created when missing
    // and then encrypted with `password` (empty = none).
    void CreateTable(const TZvTableDef &def, const QString &password = QString());
    void DeleteTable(const QString &table);
    void EmptyTable(const QString &table);
    void RenameTable(const QString &table, const QString &newName);
    // Rebuilds the table with a new definition: fields are matched by name
    // (without case), strings cut to their new size, the last auto-increment
    // value kept. `password`: the file is encrypted with it (empty = plain)
    // first, which re-keys every table of that file.
    using TProgress = std::function<void(int percentDone)>;
    void RestructureTable(const QString &table, const TZvTableDef &newDef,
                          const std::optional<QString> &password = std::nullopt,
                          const TProgress &progress = {});
    void AddIndex(const QString &table, const TZvIndexDef &index);
    void DeleteIndex(const QString &table, const QString &indexName);
    qint64 LastAutoIncValue(const QString &table);
    void SetLastAutoIncValue(const QString &table, qint64 value);

    // Whether the table's file is encrypted, and its password ("" for none).
    bool TableEncrypted(const QString &table);
    QString TablePassword(const QString &table);
    // Encrypts, re-keys or decrypts (empty password) the table's file.
    void ChangeTablePassword(const QString &table, const QString &password);

    // Compacts the table's file.
    void OptimizeTable(const QString &table, const TProgress &progress = {});
    // Engine integrity check of the table's file; problems go to `messages`.
    bool VerifyTable(const QString &table, QStringList *messages = nullptr);
    // Rebuilds the table's indexes and, when the file is still damaged,
    // copies every readable row of every table of the file (ids, definitions,
    // auto-increment values and the file's key kept) into a fresh file that
    // then takes the damaged one's place; on failure the file stays as it
    // was. Returns the rows found lost (0 when the file was sound).
    qint64 RepairTable(const QString &table, const TProgress &progress = {});

    // ---- engine internals used by datasets ----
    sqlite3 *Handle();
    // Attaches the files an SQL text needs: the tables file, and a separate
    // file whose table the text names.
    void PrepareForSql(const QString &sql);
    // A statement over this connection, its files attached first.
    zv::db::Statement Prepare(const QString &sql);
    // The first column of the first row (null when there is none), the
    // files the text needs attached first.
    QVariant QueryValue(const QString &sql, const QVariantList &binds = {});
    // Schema name the table lives in, attaching its file as needed.
    QString SchemaOf(const QString &table, bool create = false, const QString &password = QString());
    void RegisterDataSet(TZvDataSet *ds);
    void UnregisterDataSet(TZvDataSet *ds);
    const std::vector<TZvDataSet *> &DataSets() const { return FDataSets; }
    // Called when data changed behind the datasets' backs (rollback).
    void InvalidateDataSets();

    // Makes sure the table and the database are usable (connect on demand).
    void CheckConnected();

private:
    QString synchronousMode() const;
    friend class TZvSession;
    struct FileState;
    class DamagedReads;
    FileState &fileFor(const QString &table);
    void ensureFile(FileState &f, bool create, const QString &password);
    // `salt`: the first bytes of an existing encrypted file, to open it by its
    // derived key.
    bool tryOpenFile(FileState &f, const QString *password, const QByteArray &salt = {});
    // Attaches the file with `key` (`password` or a key derived from it) and
    // encrypted pages of `pageSize`; false when that key does not open it
    // (a wrong password or page size).
    bool attachFile(FileState &f, const QString &key, const QString *password, int pageSize);
    void openedFile(FileState &f, const QString *password, int pageSize);
    void closeFiles();
    void letWaitingWritersIn();
    void ensureMetaTable(const QString &schema);
    void writeTableDef(const QString &schema, const TZvTableDef &def);
    TZvTableDef readTableDef(const QString &table);
    // The definition kept for the table while its file's schema version is
    // the one it was read at (that version in `version`), else null.
    const TZvTableDef *cachedTableDef(FileState &f, const QString &table, int *version = nullptr);
    void forgetTableDefs();
    // Makes the table's physical indexes those of its definition.
    void syncIndexes(const QString &schema, const TZvTableDef &def);
    void checkNotInUse(const QString &table, const QString &what);
    void rekeyFile(FileState &f, const QString &password);
    qint64 salvageFile(FileState &f, const TProgress &progress);

    QString FDatabaseName;
    TZvSession *FSession = nullptr;
    QString FDirectory;
    bool FMemory = false;
    bool FConnected = false;
    bool FInTransaction = false;
    bool FDeferredFlush = false;
    qint64 FLastIdentity = 0;
    sqlite3 *FDb = nullptr;
    std::vector<std::unique_ptr<FileState>> FFiles;
    std::vector<TZvDataSet *> FDataSets;
};
