#pragma once

#include "platform/db/table_def.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zv::db {

// Text forms of dates and times in the tables.
QString dateTimeToText(const QDateTime &value);
QString dateToText(const QDate &value);
QString timeToText(const QTime &value);
// The form of dateTimeToText for a day and the milliseconds since its
// midnight, made without a QDateTime: each local one asks the C library for
// the time zone, and a bulk write makes thousands. Years 1 to 9999.
QByteArray dateTimeText(const QDate &day, int msecsOfDay);
// The number `count` plain digits of `text` from `from` make; -1 when one
// of them is not a digit.
int digitsAt(QByteArrayView text, qsizetype from, int count);
// Reads "yyyy-MM-dd HH:mm:ss" with or without ".zzz"; false for anything
// else (then day and msecsOfDay are untouched).
bool parseDateTimeText(QByteArrayView text, QDate &day, int &msecsOfDay);

// A prepared statement that finalises itself. Errors become EZvEngineError.
class Statement
{
public:
    Statement() = default;
    Statement(sqlite3 *db, const QString &sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool IsValid() const { return FStmt != nullptr; }
    sqlite3_stmt *Handle() const { return FStmt; }
    const QString &Sql() const { return FSql; }

    // Binds by 1-based position: by the field's kind, or by the value's own type.
    // A text field's QByteArray is its UTF-8: when valid, the engine reads it
    // in place, and it is held until the statement is executed or bound anew.
    void Bind(int index, const QVariant &value, TZvFieldKind kind);
    void Bind(int index, const QVariant &value);
    void BindInt64(int index, qint64 value);
    void BindText(int index, QByteArrayView utf8);
    // A text taken over: a long one is encoded a piece at a time while its
    // own memory is given back, and the engine takes over the UTF-8.
    void TakeText(int index, QString &&text);
    void BindNull(int index);
    void ClearBindings();

    bool Step(); // true while a row is there
    void Reset();
    // Steps to the end; the statement is reset afterwards. A huge value
    // bound is written with the page caches kept small.
    void Execute();
    // The integer column `column` of every row, room made for `expected`
    // up front; reset afterwards, also on error.
    std::vector<qint64> ColumnInt64List(int column, size_t expected = 0);

    int ColumnCount() const;
    QString ColumnName(int i) const;
    bool ColumnIsNull(int i) const;
    qint64 ColumnInt64(int i) const;
    // The column's text as stored, valid until the next step or reset.
    QByteArrayView ColumnUtf8(int i) const;
    QVariant Column(int i, TZvFieldKind kind) const;
    // The value with the type the engine holds (queries without a definition).
    QVariant ColumnAuto(int i) const;
    int ParameterCount() const;
    QString ParameterName(int i) const; // 1-based, with its ':' prefix

private:
    [[noreturn]] void failStep();
    void releaseHeldTexts();

    sqlite3 *FDb = nullptr;
    sqlite3_stmt *FStmt = nullptr;
    QString FSql;
    // Texts bound in place, by position, and whether a long text was bound:
    // neither outlives the execution that wrote them.
    std::unordered_map<int, QByteArray> FHeldTexts;
    bool FLongText = false;
    // The largest value bound since the last execution, in bytes or
    // characters: a huge one is written with small page caches.
    qsizetype FLargestValue = 0;
};

// A column of a row for a dataset: an unreadable value becomes a marker
// (TZvUnreadableValue) so that only that field fails when read.
QVariant readColumn(const Statement &st, int i, TZvFieldKind kind);

// "?,?,...": the ids of a page of rows, for `rowid IN (...)`.
QString idPageParams(int count);
// Steps a statement selecting `defs` and then the row id, with `count` ids
// at a time bound from parameter `firstParam` on (unused ones NULL); each
// row read goes into `rows` by id. BLOB fields stay null unless `blobs`.
void readIdPage(Statement &st, int firstParam, int count, const std::vector<qint64> &ids,
                const QList<TZvFieldDef> &defs, bool blobs,
                std::unordered_map<qint64, QVector<QVariant>> &rows);

// The first column of every row the statement gives, as texts.
QStringList firstColumnTexts(Statement st);

// Executes one or more statements without parameters.
void execSql(sqlite3 *db, const QString &sql);
// First column of the first row, or an invalid QVariant.
QVariant queryValue(sqlite3 *db, const QString &sql, const QVariantList &binds = {});

} // namespace zv::db
