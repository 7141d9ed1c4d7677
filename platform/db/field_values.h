#pragma once

#include "platform/db/table_def.h"

#include <QString>
#include <QVariant>

// The forms a value takes for a field kind: as a field holds it, as the
// engine stores it, and as text.
namespace zv::db {
// A value in the form of a field kind (strings cut to `size`).
QVariant normaliseValue(TZvFieldKind kind, int size, const QVariant &value);
// The value as the engine stores it (dates as text, currency as 1/10,000).
QVariant storageValueOf(TZvFieldKind kind, const QVariant &value);
// A field value as text in the engine's own forms (null gives "").
QString valueText(TZvFieldKind kind, const QVariant &value);
} // namespace zv::db
