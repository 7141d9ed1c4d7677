#pragma once

#include "foundation/contact_names.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class TZvDataSet;
class TZvField;

// Helpers over the engine layer's datasets shared by every subsystem.
// Engine failures arrive as EZvEngineError; file failures as EZarvoError.

// ---- address-book rows ----

// The name fields of the dataset's current address-book row.
TContactNameFields ContactNameFieldsOf(const TZvDataSet &row);
QString FormatContactName(const TZvDataSet &row, int style);
QString BuildSearchName(const TZvDataSet &row);
QString BuildDisplayName(const TZvDataSet &row);
// Inserts and posts a row built from one typed name (ContactFromTypedName);
// the dataset is left on the new row. A failing post cancels the insert.
void AddContactFromName(const QString &typed, TZvDataSet &addressBook);

// ---- copying rows ----

// Copies the data fields of the source's current row into the like-named
// modifiable fields of the destination (in edit or insert state). Calculated,
// lookup and auto-increment fields are skipped; nulls are copied.
void CopyRecordFields(TZvDataSet &source, TZvDataSet &destination);
// Inserts a destination row, copies the source's current row into it and
// posts it. A failure cancels the insert and reaches the caller.
void AppendRecordCopy(TZvDataSet &source, TZvDataSet &destination);

// ---- totals ----
// Every total walks the whole view with the controls disabled and comes back
// to the row that was current; null values are skipped; an empty dataset
// gives 0.

// The largest value, compared from 0 (never negative).
qint64 MaxFieldValue(TZvDataSet &table, const QString &fieldName);
qint64 SumFieldValues(TZvDataSet &dataSet, const QString &fieldName);
// Rows whose boolean field is true.
int CountCheckedRows(TZvDataSet &memTable, const QString &boolFieldName);
// The sum of the value field over the rows whose boolean field is true.
qint64 SumCheckedValues(TZvDataSet &memTable, const QString &valueFieldName, const QString &boolFieldName);
// Edits and posts every row with the same value in that field.
void SetFieldInAllRows(TZvDataSet &memTable, const QString &fieldName, const QVariant &value);

// Clears the list and adds the field's text of every row in view order; the
// table is left on its first row.
void ReadFieldToStrings(TZvDataSet &table, const QString &fieldName, QStringList &list);

// ---- BLOB fields and files ----

// Writes the content of a BLOB or memo field (memo as UTF-8) to the file,
// replacing it; an empty field writes no file. A write failure raises and
// leaves an existing file as it was.
void SaveBlobToFile(TZvField &field, const QString &fileName);
// Replaces the field's content (the dataset in edit or insert state) with the
// whole file. A missing or unreadable file raises and leaves the field as it
// was.
void LoadBlobFromFile(TZvField &field, const QString &fileName);
