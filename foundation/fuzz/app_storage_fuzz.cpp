// libFuzzer entry: one input is one settings file.
#include "foundation/app_storage.h"
#include "foundation/settings.h"

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Damage is logged for every other input; the log is not what is tested.
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*=false"));
    return 0;
}

namespace {

// Reads every value below `path` in each form a caller may ask for.
void readAll(const TZvAppStorage &s, const QString &path, int depth)
{
    (void)s.ReadString(path);
    (void)s.ReadBoolean(path, false);
    (void)s.ReadInteger(path, 0);
    (void)s.ReadTime(path, QTime());
    (void)s.ReadDateTime(path, QDateTime());
    (void)s.ReadStringList(path);
    (void)s.ReadEnumeration(path, btNone);
    (void)s.ReadSet(path, TBackupDays{});
    if (depth > 4)
        return;
    for (const QString &child : s.ChildNames(path))
        readAll(s, path + QLatin1Char('\\') + child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TZvAppStorage storage;
    storage.FromXml(bytes);
    readAll(storage, QStringLiteral("\\"), 0);
    // What the storage writes, it reads back to the same document.
    const QByteArray written = storage.ToXml();
    TZvAppStorage again;
    again.FromXml(written);
    if (again.ToXml() != written)
        __builtin_trap();
    return 0;
}
