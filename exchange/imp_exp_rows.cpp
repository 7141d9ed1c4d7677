/*
 * Opens tables, copies rows between datasets, looks up single values and drives a progress display
 * for the import and export steps. Errors from opening or posting pass on to the caller.
 */
#include "exchange/imp_exp_rows.h"

#include "foundation/dataset_helpers.h"

namespace zv::impexp {

std::unique_ptr<TZvTable> openTable(TZvDatabase &db, const QString &name, const QString &indexFields)
{
    auto t = std::make_unique<TZvTable>(&db, name);
    if (!indexFields.isEmpty())
        t->SetIndexFieldNames(indexFields);
    t->Open();
    return t;
}

qint64 appendCopy(TZvDataSet &src, TZvTable &dst, const std::function<void(TZvDataSet &)> &adjust)
{
    dst.Append();
    try {
        // The copy comes first so that values set by adjust replace the copied ones.
        CopyRecordFields(src, dst);
        if (adjust)
            adjust(dst);
        dst.Post();
    } catch (...) {
        // Leaves the table out of insert mode before the error travels on.
        dst.Cancel();
        throw;
    }
    for (int i = 0; i < dst.FieldCount(); ++i)
        if (dst.Fields(i).DataType() == TZvFieldKind::AutoInc)
            return dst.Fields(i).AsLargeInt();
    return 0;
}

QVariant lookup(TZvTable &table, const QString &keyField, const QVariant &key, const QString &resultField,
                bool caseInsensitive)
{
    if (key.isNull() || key.toString().isEmpty())
        return {};
    // Locate moves the table's cursor, so the caller's current row changes.
    if (!table.Locate(keyField, key, caseInsensitive ? loCaseInsensitive : 0))
        return {};
    return table.FieldByName(resultField).Value();
}

StepProgress::StepProgress(const QString &caption, qint64 maximum)
    : FProgress(zv::ui::userInterface().beginProgress(caption, zv::ui::applicationTitle(), 0, maximum, false))
{}

void StepProgress::step() { FProgress->setPosition(++FPosition); }

} // namespace zv::impexp
