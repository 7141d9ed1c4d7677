#include "foundation/memory_data.h"

#include <algorithm>

namespace {

bool isWritable(const TZvField &field)
{
    return field.FieldKind() == fkData && field.DataType() != TZvFieldKind::AutoInc && !field.ReadOnly;
}

} // namespace

void TZvMemoryData::ApplyToDataSet(TZvDataSet &Target, const QString &KeyField)
{
    // Rows that are gone from the memory copy go from the target first.
    Target.First();
    while (!Target.Eof()) {
        if (Locate(KeyField, Target.FieldByName(KeyField).Value()))
            Target.Next();
        else
            Target.Delete();
    }

    // The layouts match by position; a shorter target simply gets fewer fields.
    const int fields = std::min(FieldCount(), Target.FieldCount());
    First();
    while (!Eof()) {
        if (Target.Locate(KeyField, FieldByName(KeyField).Value()))
            Target.Edit();
        else
            Target.Insert();
        for (int i = 1; i < fields; ++i) {
            TZvField &to = Target.Fields(i);
            if (isWritable(to))
                to.SetValue(Fields(i).Value());
        }
        Next();
    }
}
