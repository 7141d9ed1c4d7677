#include "foundation/dataset_helpers.h"

#include "foundation/logging.h"
#include "foundation/zv_types.h"
#include "platform/db/blob_stream.h"
#include "platform/db/dataset.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace {

QString fieldText(const TZvDataSet &row, const char *name)
{
    return row.FieldByName(QLatin1String(name)).AsString();
}

// An empty name part is stored as no value, as the editor leaves it.
void setText(TZvDataSet &ds, const char *name, const QString &value)
{
    TZvField &f = ds.FieldByName(QLatin1String(name));
    if (value.isEmpty())
        f.Clear();
    else
        f.SetAsString(value);
}

// Disables the controls and remembers the current row; on the way out goes
// back to that row when it is still in view and enables the controls again.
class KeepPosition
{
public:
    explicit KeepPosition(TZvDataSet &ds) : FDs(ds)
    {
        FDs.DisableControls();
        FBookmark = FDs.GetBookmark();
    }
    ~KeepPosition()
    {
        try {
            if (FDs.BookmarkValid(FBookmark))
                FDs.GotoBookmark(FBookmark);
        } catch (const std::exception &e) {
            // The walk's own error (if any) is the one worth raising.
            qCWarning(zvLogFoundation) << "returning to the row a walk started from failed:" << e.what();
        } catch (...) {
            qCWarning(zvLogFoundation) << "returning to the row a walk started from failed";
        }
        FDs.EnableControls();
    }
    KeepPosition(const KeepPosition &) = delete;
    KeepPosition &operator=(const KeepPosition &) = delete;

private:
    TZvDataSet &FDs;
    TZvBookmark FBookmark;
};

// Calls fn for every row of the view from the first, keeping the position.
template <typename Fn> void forEachRow(TZvDataSet &ds, Fn fn)
{
    if (ds.IsEmpty())
        return;
    KeepPosition keep(ds);
    ds.First();
    while (!ds.Eof()) {
        fn();
        ds.Next();
    }
}

bool isChecked(const TZvField &flag) { return !flag.IsNull() && flag.AsBoolean(); }

// Runs `fill` on a new destination row and posts it; any failure cancels the
// row so that the destination stays usable (refresh, the next append).
template <typename Fn> void insertAndPost(TZvDataSet &ds, Fn fill)
{
    ds.Insert();
    try {
        fill();
        ds.Post();
    } catch (...) {
        if (ds.State() == dsInsert)
            ds.Cancel();
        throw;
    }
}

} // namespace

// ------------------------------------------------------------ address book

TContactNameFields ContactNameFieldsOf(const TZvDataSet &row)
{
    TContactNameFields f;
    f.nickname = fieldText(row, "nickname");
    f.prefix = fieldText(row, "prefix");
    f.first_name = fieldText(row, "first_name");
    f.second_name = fieldText(row, "second_name");
    f.last_name = fieldText(row, "last_name");
    f.suffix = fieldText(row, "suffix");
    f.firm = fieldText(row, "firm");
    f.department = fieldText(row, "department");
    return f;
}

QString FormatContactName(const TZvDataSet &row, int style)
{
    return FormatContactName(ContactNameFieldsOf(row), style);
}

QString BuildSearchName(const TZvDataSet &row) { return BuildSearchName(ContactNameFieldsOf(row)); }

QString BuildDisplayName(const TZvDataSet &row) { return BuildDisplayName(ContactNameFieldsOf(row)); }

void AddContactFromName(const QString &typed, TZvDataSet &addressBook)
{
    const TTypedContact c = ContactFromTypedName(typed);
    insertAndPost(addressBook, [&] {
        setText(addressBook, "nickname", c.nickname);
        setText(addressBook, "first_name", c.first_name);
        setText(addressBook, "last_name", c.last_name);
        setText(addressBook, "search_name", c.search_name);
        setText(addressBook, "display_name", c.display_name);
    });
}

// ------------------------------------------------------------ copying rows

void CopyRecordFields(TZvDataSet &source, TZvDataSet &destination)
{
    for (int i = 0; i < source.FieldCount(); ++i) {
        const TZvField &from = source.Fields(i);
        if (from.FieldKind() != fkData || from.DataType() == TZvFieldKind::AutoInc)
            continue;
        TZvField *to = destination.FindField(from.FieldName());
        // The engine numbers auto-increment fields itself: they never take a value.
        if (!to || to->FieldKind() != fkData || to->DataType() == TZvFieldKind::AutoInc || !to->CanModify())
            continue;
        to->SetValue(from.Value());
    }
}

void AppendRecordCopy(TZvDataSet &source, TZvDataSet &destination)
{
    insertAndPost(destination, [&] { CopyRecordFields(source, destination); });
}

// ------------------------------------------------------------ totals

qint64 MaxFieldValue(TZvDataSet &table, const QString &fieldName)
{
    const TZvField &f = table.FieldByName(fieldName);
    qint64 result = 0;
    forEachRow(table, [&] {
        if (!f.IsNull())
            result = std::max(result, f.AsLargeInt());
    });
    return result;
}

qint64 SumFieldValues(TZvDataSet &dataSet, const QString &fieldName)
{
    const TZvField &f = dataSet.FieldByName(fieldName);
    qint64 result = 0;
    forEachRow(dataSet, [&] {
        if (!f.IsNull())
            result += f.AsLargeInt();
    });
    return result;
}

int CountCheckedRows(TZvDataSet &memTable, const QString &boolFieldName)
{
    const TZvField &flag = memTable.FieldByName(boolFieldName);
    int result = 0;
    forEachRow(memTable, [&] {
        if (isChecked(flag))
            ++result;
    });
    return result;
}

qint64 SumCheckedValues(TZvDataSet &memTable, const QString &valueFieldName, const QString &boolFieldName)
{
    const TZvField &value = memTable.FieldByName(valueFieldName);
    const TZvField &flag = memTable.FieldByName(boolFieldName);
    qint64 result = 0;
    forEachRow(memTable, [&] {
        if (isChecked(flag) && !value.IsNull())
            result += value.AsLargeInt();
    });
    return result;
}

void SetFieldInAllRows(TZvDataSet &memTable, const QString &fieldName, const QVariant &value)
{
    TZvField &f = memTable.FieldByName(fieldName);
    if (memTable.IsEmpty())
        return;
    memTable.CheckBrowseMode();
    KeepPosition keep(memTable);
    // Rows are visited by id: a view ordered or filtered by this field moves
    // the edited row, and a plain walk would then miss or repeat rows.
    std::vector<qint64> ids;
    const int count = memTable.RecordCount();
    ids.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        ids.push_back(memTable.RowIdAt(i));
    for (const qint64 id : ids) {
        if (!memTable.BookmarkValid(id))
            continue;
        memTable.GotoBookmark(id);
        memTable.Edit();
        try {
            f.SetValue(value);
            memTable.Post();
        } catch (...) {
            memTable.Cancel();
            throw;
        }
    }
}

void ReadFieldToStrings(TZvDataSet &table, const QString &fieldName, QStringList &list)
{
    list.clear();
    const TZvField &f = table.FieldByName(fieldName);
    table.First();
    while (!table.Eof()) {
        list.append(f.AsString());
        table.Next();
    }
    table.First();
}

// ------------------------------------------------------------ BLOB fields

void SaveBlobToFile(TZvField &field, const QString &fileName)
{
    TZvBlobStream blob(field, QIODevice::ReadOnly);
    if (blob.size() == 0)
        return;
    const QByteArray data = blob.readAll();
    // Written aside and renamed at the end: a failed write leaves no half file.
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw EZarvoError(
            QStringLiteral("Nie można utworzyć pliku \"%1\". %2").arg(fileName, file.errorString()));
    if (file.write(data) != data.size() || !file.commit())
        throw EZarvoError(
            QStringLiteral("Nie można zapisać pliku \"%1\". %2").arg(fileName, file.errorString()));
}

void LoadBlobFromFile(TZvField &field, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EZarvoError(
            QStringLiteral("Nie można otworzyć pliku \"%1\". %2").arg(fileName, file.errorString()));
    // The whole file is read before the field is touched, so a read error
    // leaves the field as it was.
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EZarvoError(
            QStringLiteral("Nie można odczytać pliku \"%1\". %2").arg(fileName, file.errorString()));
    TZvBlobStream blob(field, QIODevice::WriteOnly);
    blob.Truncate();
    if (blob.write(data) != data.size())
        throw EZarvoError(QStringLiteral("Nie można odczytać pliku \"%1\".").arg(fileName));
    blob.close();
}
