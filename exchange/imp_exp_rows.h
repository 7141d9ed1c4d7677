#pragma once

#include "platform/db/table.h"
#include "platform/ui/user_interface.h"

#include <QVariant>

#include <functional>
#include <memory>

// Row helpers of the import/export module.
namespace zv::impexp {

std::unique_ptr<TZvTable> openTable(TZvDatabase &db, const QString &name, const QString &indexFields = {});

// Appends a row to `dst` with every like-named data field of the source's
// current row, lets `adjust` set the links, posts it and returns the new
// auto-increment id (0 for tables without one).
qint64 appendCopy(TZvDataSet &src, TZvTable &dst, const std::function<void(TZvDataSet &)> &adjust = {});

// The value of `resultField` in the row whose `keyField` equals `key`
// (without regard to case when asked); null when there is none or the key
// is empty.
QVariant lookup(TZvTable &table, const QString &keyField, const QVariant &key, const QString &resultField,
                bool caseInsensitive = false);

// The splash progress of one step: caption, a maximum, one step per row,
// reset at the end.
class StepProgress
{
public:
    StepProgress(const QString &caption, qint64 maximum);
    void step();

private:
    std::unique_ptr<zv::ui::Progress> FProgress;
    qint64 FPosition = 0;
};

} // namespace zv::impexp
