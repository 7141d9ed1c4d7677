/*
 * Turns a row's values and a bit per field into an INSERT or UPDATE, reusing one prepared
 * statement for each combination of kind and written fields. Reset must come first, since it sets
 * the table, the columns and the connection that the statements are prepared on. Insert and Update
 * then both ask shape() for the statement, bind the values in field order and execute it.
 */
#include "platform/db/row_writer.h"

namespace zv::db {

void RowWriter::Reset(sqlite3 *db, const QString &qualifiedTable, const QList<TZvFieldDef> &fields,
                      const QStringList &columns)
{
    FDb = db;
    FTable = qualifiedTable;
    FFields = fields;
    FColumns = columns;
    FStored.fill(false, fields.size());
    FAutoInc.fill(false, fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        FStored.setBit(i, !columns.value(i).isEmpty());
        FAutoInc.setBit(i, fields.at(i).Kind == TZvFieldKind::AutoInc);
    }
    // One byte for the kind, then one per field: an insert of fields 0 and 2 out of three gives
    // "i101".
    FKey = QByteArray(fields.size() + 1, '0');
    FShapes.clear();
}

void RowWriter::Clear()
{
    FShapes.clear();
    FDb = nullptr;
}

const RowWriter::Shape &RowWriter::shape(Kind kind, const QVector<QVariant> &values, const QBitArray &use)
{
    // The statement is found by its kind and the set of fields it writes.
    char *key = FKey.data();
    key[0] = char(kind);
    for (int i = 0; i < FFields.size(); ++i) {
        // An empty auto-increment value is left out of an INSERT only; an UPDATE still writes it
        // as null.
        const bool emptyAutoInc = FAutoInc.testBit(i) && (!values.at(i).isValid() || values.at(i).isNull());
        key[i + 1] =
            use.testBit(i) && FStored.testBit(i) && !(kind == Kind::Insert && emptyAutoInc) ? '1' : '0';
    }
    auto it = FShapes.constFind(FKey);
    if (it != FShapes.constEnd())
        return *it;
    Shape s;
    QStringList cols;
    for (int i = 0; i < FFields.size(); ++i)
        if (key[i + 1] == '1') {
            cols << quoteIdent(FColumns.at(i));
            s.fields << i;
        }
    QString sql;
    if (kind == Kind::Insert && cols.isEmpty()) {
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(FTable);
    } else if (kind == Kind::Insert) {
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (?%3)")
                  .arg(FTable, cols.join(QLatin1Char(',')), QStringLiteral(",?").repeated(cols.size() - 1));
    } else if (!cols.isEmpty()) {
        // Columns a and b give two SET parameters, so the row id is parameter 3.
        sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?")
                  .arg(FTable, cols.join(QStringLiteral(" = ?, ")));
    }
    if (!sql.isEmpty())
        s.statement = std::make_shared<Statement>(FDb, sql);
    // The reference lasts only until the next insertion into the hash, so callers use it at once.
    return *FShapes.insert(FKey, s); // keeps a copy of the reused buffer
}

void RowWriter::bind(const Shape &shape, const QVector<QVariant> &values)
{
    for (int k = 0; k < shape.fields.size(); ++k) {
        const int i = shape.fields.at(k);
        shape.statement->Bind(k + 1, values.at(i), FFields.at(i).Kind);
    }
}

void RowWriter::Insert(const QVector<QVariant> &values, const QBitArray &assigned)
{
    const Shape &s = shape(Kind::Insert, values, assigned);
    bind(s, values);
    s.statement->Execute();
}

bool RowWriter::Update(qint64 rowId, const QVector<QVariant> &values, const QBitArray &changed)
{
    const Shape &s = shape(Kind::Update, values, changed);
    // A shape without stored fields is cached too, with a null statement.
    if (!s.statement)
        return false;
    bind(s, values);
    s.statement->BindInt64(int(s.fields.size()) + 1, rowId);
    s.statement->Execute();
    return true;
}

} // namespace zv::db
