/*
 * Turns table definitions into other forms: JSON text and back, the list of indexes the engine has
 * to keep, and SQL. FromJson reads what ToJson writes, so both must use the same keys.
 * physicalIndexes cuts the defined indexes down to distinct shapes, createTableSql passes each
 * through createIndexSql, and orderByForIndex words an order that one of those indexes can be
 * walked for. That works only while they all apply the same collation and direction rules.
 */
#include "platform/db/table_def.h"

#include "platform/db/polish_collation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Must follow TZvFieldKind entry for entry: fieldKindName uses the kind as the position and
// FromJson casts a position back. The names also end up in the JSON, and a renamed one would no
// longer be recognised in text written earlier.
const char *const kKindNames[] = {"autoinc",  "integer", "smallint", "largeint", "boolean",
                                  "datetime", "date",    "time",     "currency", "float",
                                  "string",   "memo",    "blob"};

} // namespace

QString fieldKindName(TZvFieldKind kind) { return QString::fromLatin1(kKindNames[static_cast<int>(kind)]); }

bool isTextKind(TZvFieldKind kind) { return kind == TZvFieldKind::String || kind == TZvFieldKind::Memo; }

bool isIntegerKind(TZvFieldKind kind)
{
    return kind == TZvFieldKind::AutoInc || kind == TZvFieldKind::Integer || kind == TZvFieldKind::SmallInt ||
           kind == TZvFieldKind::LargeInt;
}

// Direction ends up in the fields alone: "a,b" with ixDescending gives a and b both descending and
// Options without that bit, so the index equals one whose fields were marked one by one.
TZvIndexDef::TZvIndexDef(const QString &name, const QString &fields, int options, int compression)
    : Name(name), Options(options), Compression(compression)
{
    QString list = fields;
    list.replace(QLatin1Char(','), QLatin1Char(';'));
    for (const QString &f : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        Fields.append({f.trimmed(), (options & ixDescending) != 0});
    Options &= ~ixDescending;
}

QStringList TZvIndexDef::FieldNames() const
{
    QStringList out;
    for (const auto &f : Fields)
        out << f.Name;
    return out;
}

// Compression is left out, so two definitions that differ only there are equal. The order of the
// fields counts.
bool TZvIndexDef::operator==(const TZvIndexDef &o) const
{
    return Name.compare(o.Name, Qt::CaseInsensitive) == 0 && Fields == o.Fields && Options == o.Options;
}

int TZvTableDef::FieldIndex(const QString &name) const
{
    for (int i = 0; i < Fields.size(); ++i)
        if (Fields.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The pointer leads into Fields, so it holds only until that list changes or the definition goes
// away.
const TZvFieldDef *TZvTableDef::FindField(const QString &name) const
{
    const int i = FieldIndex(name);
    return i < 0 ? nullptr : &Fields.at(i);
}

const TZvIndexDef *TZvTableDef::FindIndex(const QString &name) const
{
    for (const auto &ix : Indexes)
        if (ix.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &ix;
    return nullptr;
}

int TZvTableDef::AutoIncField() const
{
    for (int i = 0; i < Fields.size(); ++i)
        if (Fields.at(i).Kind == TZvFieldKind::AutoInc)
            return i;
    return -1;
}

QString TZvTableDef::ToJson() const
{
    QJsonArray fields;
    for (const auto &f : Fields)
        fields.append(QJsonObject{{"name", f.Name},
                                  {"kind", fieldKindName(f.Kind)},
                                  {"size", f.Size},
                                  {"compression", f.Compression}});
    QJsonArray indexes;
    for (const auto &ix : Indexes) {
        QJsonArray ixFields;
        for (const auto &f : ix.Fields)
            ixFields.append(QJsonObject{{"name", f.Name}, {"desc", f.Descending}});
        indexes.append(QJsonObject{{"name", ix.Name},
                                   {"fields", ixFields},
                                   {"options", ix.Options},
                                   {"compression", ix.Compression}});
    }
    QJsonObject o{{"name", Name},
                  {"fields", fields},
                  {"indexes", indexes},
                  {"locale", LocaleId},
                  {"major", UserMajorVersion},
                  {"minor", UserMinorVersion},
                  {"description", Description},
                  {"indexPageSize", IndexPageSize},
                  {"blobBlockSize", BlobBlockSize}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Returns a definition even when the text cannot be read: it then has no fields or indexes, and
// `ok` is the only sign of the failure.
TZvTableDef TZvTableDef::FromJson(const QString &json, bool *ok)
{
    TZvTableDef def;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &err);
    // Only the syntax and an object at the top are checked: "[]" gives false, while an object
    // without fields gives true.
    if (ok)
        *ok = err.error == QJsonParseError::NoError && doc.isObject();
    const QJsonObject o = doc.object();
    def.Name = o.value("name").toString();
    for (const auto &v : o.value("fields").toArray()) {
        const QJsonObject f = v.toObject();
        TZvFieldDef fd;
        fd.Name = f.value("name").toString();
        const QString kind = f.value("kind").toString();
        // A name that matches no entry leaves the kind at the struct's default, Integer; the
        // comparison is case-sensitive.
        for (int k = 0; k < int(std::size(kKindNames)); ++k)
            if (kind == QLatin1String(kKindNames[k]))
                fd.Kind = static_cast<TZvFieldKind>(k);
        fd.Size = f.value("size").toInt();
        fd.Compression = f.value("compression").toInt();
        def.Fields.append(fd);
    }
    for (const auto &v : o.value("indexes").toArray()) {
        const QJsonObject i = v.toObject();
        TZvIndexDef ix;
        ix.Name = i.value("name").toString();
        ix.Options = i.value("options").toInt();
        ix.Compression = i.value("compression").toInt();
        for (const auto &fv : i.value("fields").toArray())
            ix.Fields.append({fv.toObject().value("name").toString(), fv.toObject().value("desc").toBool()});
        def.Indexes.append(ix);
    }
    def.LocaleId = o.value("locale").toInt(1045);
    def.UserMajorVersion = o.value("major").toInt();
    def.UserMinorVersion = o.value("minor").toInt();
    def.Description = o.value("description").toString();
    def.IndexPageSize = o.value("indexPageSize").toInt(4096);
    def.BlobBlockSize = o.value("blobBlockSize").toInt(512);
    return def;
}

namespace zv::db {

QString quoteIdent(const QString &name)
{
    // A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier
    // early.
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString sqlColumnType(const TZvFieldDef &field)
{
    switch (field.Kind) {
    case TZvFieldKind::AutoInc:
        // This form makes the column the rowid itself, which is why isImplicitPrimary can drop the
        // index on it. AUTOINCREMENT keeps the ids of deleted rows from being given out again.
        return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case TZvFieldKind::Integer:
    case TZvFieldKind::SmallInt:
    case TZvFieldKind::LargeInt:
    case TZvFieldKind::Boolean:
    case TZvFieldKind::Currency:
        return QStringLiteral("INTEGER");
    case TZvFieldKind::Float:
        return QStringLiteral("REAL");
    case TZvFieldKind::DateTime:
    case TZvFieldKind::Date:
    case TZvFieldKind::Time:
        return QStringLiteral("TEXT");
    case TZvFieldKind::String:
    case TZvFieldKind::Memo:
        return QStringLiteral("TEXT COLLATE ") + QLatin1String(kCollationCase);
    case TZvFieldKind::Blob:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("TEXT");
}

// Index names share one namespace in a database, so the table goes in front: index ByDate of table
// Orders becomes orders$ByDate.
QString sqlIndexName(const QString &table, const QString &index)
{
    return table.toLower() + QLatin1Char('$') + index;
}

// Tells whether the index is just the table's row order. A primary key over two fields does not
// qualify and gets a unique index.
static bool isImplicitPrimary(const TZvTableDef &def, const TZvIndexDef &ix)
{
    if (!ix.IsPrimary() || ix.Fields.size() != 1)
        return false;
    const TZvFieldDef *f = def.FindField(ix.Fields.first().Name);
    return f && f->Kind == TZvFieldKind::AutoInc;
}

namespace {

// What makes two index definitions one physical index: fields, collations
// and uniqueness, with the directions taken relative to the first field.
QString indexShape(const TZvTableDef &def, const TZvIndexDef &ix)
{
    // Name descending with Date ascending, Name being case-insensitive text, gives "i|name ci|date
    // desc"; the exact mirror, Name ascending with Date descending, gives the same.
    QString shape = ix.IsUnique() ? QStringLiteral("u") : QStringLiteral("i");
    const bool flip = !ix.Fields.isEmpty() && ix.Fields.first().Descending;
    for (const auto &f : ix.Fields) {
        const TZvFieldDef *fd = def.FindField(f.Name);
        shape += QLatin1Char('|') + f.Name.toLower();
        if (fd && isTextKind(fd->Kind))
            shape += ix.IsCaseInsensitive() ? QStringLiteral(" ci") : QStringLiteral(" cs");
        if (f.Descending != flip)
            shape += QStringLiteral(" desc");
    }
    return shape;
}

} // namespace

// The first definition of a shape gives the physical index its name, so reordering the definitions
// can rename indexes. Primary and unique ones count as the same kind.
QList<TZvPhysicalIndex> physicalIndexes(const TZvTableDef &def, const QString &sqlName)
{
    QList<TZvPhysicalIndex> out;
    QStringList shapes;
    for (const auto &ix : def.Indexes) {
        if (isImplicitPrimary(def, ix) || ix.Fields.isEmpty())
            continue;
        const QString shape = indexShape(def, ix);
        if (shapes.contains(shape))
            continue;
        shapes << shape;
        TZvPhysicalIndex p{sqlIndexName(sqlName, ix.Name), ix};
        // All directions turn together: "a desc, b" is stored as "a, b desc", which read backwards
        // is the order asked for.
        if (ix.Fields.first().Descending)
            for (auto &f : p.index.Fields)
                f.Descending = !f.Descending;
        out << p;
    }
    return out;
}

QStringList createTableSql(const TZvTableDef &def, const QString &schema, const QString &sqlName)
{
    QStringList cols;
    for (const auto &f : def.Fields)
        cols << quoteIdent(f.Name) + QLatin1Char(' ') + sqlColumnType(f);
    QStringList out;
    out << QStringLiteral("CREATE TABLE %1.%2 (%3)")
               .arg(quoteIdent(schema), quoteIdent(sqlName), cols.join(QStringLiteral(", ")));
    for (const auto &ix : physicalIndexes(def, sqlName))
        out << createIndexSql(def, ix, schema, sqlName);
    return out;
}

QString createIndexSql(const TZvTableDef &def, const TZvPhysicalIndex &index, const QString &schema,
                       const QString &sqlName)
{
    QStringList terms;
    for (const auto &f : index.index.Fields) {
        QString t = quoteIdent(f.Name);
        const TZvFieldDef *fd = def.FindField(f.Name);
        // In a unique index the collation also decides which texts count as equal, so it is
        // written out and not left to the column.
        if (fd && isTextKind(fd->Kind))
            t += QStringLiteral(" COLLATE ") +
                 QLatin1String(index.index.IsCaseInsensitive() ? kCollationNoCase : kCollationCase);
        if (f.Descending)
            t += QStringLiteral(" DESC");
        terms << t;
    }
    // SQLite takes the schema in front of the index name, not the table name; the table is looked
    // up in that same schema.
    return QStringLiteral("CREATE %1INDEX %2%3 ON %4 (%5)")
        .arg(index.index.IsUnique() ? QStringLiteral("UNIQUE ") : QString(),
             schema.isEmpty() ? QString() : quoteIdent(schema) + QLatin1Char('.'), quoteIdent(index.name),
             quoteIdent(sqlName), terms.join(QStringLiteral(", ")));
}

QString orderByForIndex(const TZvTableDef &def, const TZvIndexDef &index, bool reverse,
                        const QString &qualifier)
{
    QStringList terms;
    for (const auto &f : index.Fields) {
        QString t =
            qualifier.isEmpty() ? quoteIdent(f.Name) : qualifier + QLatin1Char('.') + quoteIdent(f.Name);
        const TZvFieldDef *fd = def.FindField(f.Name);
        // The collation has to match the one createIndexSql gives the index, or the engine must
        // sort instead of walking it.
        if (fd && isTextKind(fd->Kind))
            t += QStringLiteral(" COLLATE ") +
                 QLatin1String(index.IsCaseInsensitive() ? kCollationNoCase : kCollationCase);
        // `reverse` turns each direction round: "a desc, b" gives a DESC, b without it and a, b
        // DESC with it.
        if (f.Descending != reverse)
            t += QStringLiteral(" DESC");
        terms << t;
    }
    // The row id makes the order total, so rows with equal keys keep a fixed place. It follows the
    // first field because an index holds equal keys by ascending rowid, and walking it backwards
    // yields them descending.
    const bool idsDescending = !index.Fields.isEmpty() && index.Fields.first().Descending != reverse;
    terms << (qualifier.isEmpty() ? QStringLiteral("rowid") : qualifier + QStringLiteral(".rowid")) +
                 (idsDescending ? QStringLiteral(" DESC") : QString());
    return terms.join(QStringLiteral(", "));
}

} // namespace zv::db
