#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Definitions of tables, written once in code and used to create, check,
// restructure and describe them. The definition is also stored with the table
// so that an existing table can be read back exactly.

enum class TZvFieldKind {
    AutoInc,  // 32-bit integer the engine assigns
    Integer,  // 32-bit signed
    SmallInt, // 16-bit signed
    LargeInt, // 64-bit signed (query results)
    Boolean,
    DateTime, // ISO-8601 text "yyyy-MM-dd HH:mm:ss.zzz"
    Date,     // "yyyy-MM-dd"
    Time,     // "HH:mm:ss.zzz"
    Currency, // integer of 1/10,000
    Float,    // query results only
    String,   // at most Size characters
    Memo,     // text of any length
    Blob,     // bytes of any length
};

QString fieldKindName(TZvFieldKind kind);
bool isTextKind(TZvFieldKind kind);
bool isIntegerKind(TZvFieldKind kind);

struct TZvFieldDef
{
    QString Name;
    TZvFieldKind Kind = TZvFieldKind::Integer;
    int Size = 0;        // characters, for String
    int Compression = 0; // BLOB compression level kept for the record; values are stored as they are

    static TZvFieldDef AutoInc(const QString &n) { return {n, TZvFieldKind::AutoInc}; }
    static TZvFieldDef Integer(const QString &n) { return {n, TZvFieldKind::Integer}; }
    static TZvFieldDef SmallInt(const QString &n) { return {n, TZvFieldKind::SmallInt}; }
    static TZvFieldDef Boolean(const QString &n) { return {n, TZvFieldKind::Boolean}; }
    static TZvFieldDef DateTime(const QString &n) { return {n, TZvFieldKind::DateTime}; }
    static TZvFieldDef Date(const QString &n) { return {n, TZvFieldKind::Date}; }
    static TZvFieldDef Time(const QString &n) { return {n, TZvFieldKind::Time}; }
    static TZvFieldDef Currency(const QString &n) { return {n, TZvFieldKind::Currency}; }
    static TZvFieldDef String(const QString &n, int size) { return {n, TZvFieldKind::String, size}; }
    static TZvFieldDef Memo(const QString &n, int compression = 0)
    {
        return {n, TZvFieldKind::Memo, 0, compression};
    }
    static TZvFieldDef Blob(const QString &n) { return {n, TZvFieldKind::Blob}; }

    bool operator==(const TZvFieldDef &o) const
    {
        return Name == o.Name && Kind == o.Kind && Size == o.Size && Compression == o.Compression;
    }
};

enum TZvIndexOption {
    ixPrimary = 0x1,
    ixUnique = 0x2,
    ixCaseInsensitive = 0x4,
    ixDescending = 0x8, // every field descending
};

struct TZvIndexField
{
    QString Name;
    bool Descending = false;
    bool operator==(const TZvIndexField &o) const
    {
        return Name.compare(o.Name, Qt::CaseInsensitive) == 0 && Descending == o.Descending;
    }
};

struct TZvIndexDef
{
    QString Name;
    QList<TZvIndexField> Fields;
    int Options = 0;
    int Compression = 1; // 0 none, 1 full; recorded, not used by the engine

    TZvIndexDef() = default;
    // Fields as "a;b" (";" or ","); ixDescending makes every field descending.
    TZvIndexDef(const QString &name, const QString &fields, int options = 0, int compression = 1);

    bool IsPrimary() const { return Options & ixPrimary; }
    bool IsUnique() const { return Options & (ixUnique | ixPrimary); }
    bool IsCaseInsensitive() const { return Options & ixCaseInsensitive; }
    QStringList FieldNames() const;
    bool operator==(const TZvIndexDef &o) const;
};

struct TZvTableDef
{
    QString Name;
    QList<TZvFieldDef> Fields;
    QList<TZvIndexDef> Indexes;
    int LocaleId = 1045;
    int UserMajorVersion = 3;
    int UserMinorVersion = 0;
    QString Description;
    int IndexPageSize = 4096;
    int BlobBlockSize = 512;

    int FieldIndex(const QString &name) const; // -1 when absent; names compare without case
    const TZvFieldDef *FindField(const QString &name) const;
    const TZvIndexDef *FindIndex(const QString &name) const;
    // The auto-increment field, or -1.
    int AutoIncField() const;

    QString ToJson() const;
    static TZvTableDef FromJson(const QString &json, bool *ok = nullptr);
};

namespace zv::db {

// Identifier quoting for names that come from our own definitions.
QString quoteIdent(const QString &name);

// The SQL column type and the collation used for an index on a field.
QString sqlColumnType(const TZvFieldDef &field);
QString sqlIndexName(const QString &table, const QString &index);

// The indexes the engine keeps for a table. Definitions that differ only in
// direction share one (the engine reads an index both ways): it is named
// after the first of them and its first field ascends. The index on the
// auto-increment primary key is the table's own row order and needs none.
struct TZvPhysicalIndex
{
    QString name;      // sqlIndexName of the table and the first index of its shape
    TZvIndexDef index; // fields in the stored direction
};
QList<TZvPhysicalIndex> physicalIndexes(const TZvTableDef &def, const QString &sqlName);

// Statements that create the table and its physical indexes in `schema`.
QStringList createTableSql(const TZvTableDef &def, const QString &schema, const QString &sqlName);
// CREATE INDEX for a physical index; without a schema it is the text the
// engine keeps in its schema table.
QString createIndexSql(const TZvTableDef &def, const TZvPhysicalIndex &index, const QString &schema,
                       const QString &sqlName);

// ORDER BY terms (without the keyword) for an index of a table. Rows with
// equal keys follow their ids in the direction of the index's first field,
// so that either direction is one walk of the shared physical index.
QString orderByForIndex(const TZvTableDef &def, const TZvIndexDef &index, bool reverse = false,
                        const QString &qualifier = QString());

} // namespace zv::db
