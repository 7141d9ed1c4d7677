#pragma once

#include "platform/db/sql_statement.h"
#include "platform/db/table_def.h"

#include <QBitArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

struct sqlite3;

namespace zv::db {

// Writes the rows of one table for a dataset: an INSERT of the fields a new
// row was given, an UPDATE by row id of the fields that changed. The text of
// both is built here and prepared once per set of fields.
class RowWriter
{
public:
    // `columns`: the table's column for each field, "" for a field that is
    // not stored there (computed by a query).
    void Reset(sqlite3 *db, const QString &qualifiedTable, const QList<TZvFieldDef> &fields,
               const QStringList &columns);
    void Clear();

    // The auto-increment field left empty is for the engine to fill.
    void Insert(const QVector<QVariant> &values, const QBitArray &assigned);
    // False when none of the changed fields is stored.
    bool Update(qint64 rowId, const QVector<QVariant> &values, const QBitArray &changed);

private:
    enum class Kind : char { Insert = 'i', Update = 'u' };
    struct Shape
    {
        std::shared_ptr<Statement> statement;
        QList<int> fields;
    };
    const Shape &shape(Kind kind, const QVector<QVariant> &values, const QBitArray &use);
    void bind(const Shape &shape, const QVector<QVariant> &values);

    sqlite3 *FDb = nullptr;
    QString FTable;
    QList<TZvFieldDef> FFields;
    QStringList FColumns;
    QBitArray FStored;  // the field has a column
    QBitArray FAutoInc; // the field is the auto-increment one
    QByteArray FKey;    // reused for every row
    QHash<QByteArray, Shape> FShapes;
};

} // namespace zv::db
