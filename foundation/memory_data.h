#pragma once

#include "platform/db/table.h"

#include <QString>

// A memory copy of detail rows that an editor changes freely before writing
// them back into their table in one go (the calendar entry's detail rows).
// Lives in the session's in-memory database; give it a TableDef shaped like
// the target, field for field.
class TZvMemoryData : public TZvMemTable
{
public:
    // Makes `target` hold the memory rows, matched by `keyField`: target rows
    // whose key is not among the memory rows are deleted, matching rows are
    // edited, the others inserted. Values are copied by position, every field
    // but the first, into the target's stored fields (calculated, lookup and
    // auto-increment fields are left alone). The last written row is left in
    // edit or insert state for the caller to post; earlier rows are posted as
    // the target moves on.
    void ApplyToDataSet(TZvDataSet &Target, const QString &KeyField);
};
