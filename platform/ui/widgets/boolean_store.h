#pragma once

#include <QString>

// A place that keeps Boolean values under paths such as "GUI\ClosePromptDlg".
// The program's settings storage lives above this library, so widgets that
// remember answers take one of these; BooleanStoreOf adapts any storage with
// ReadBoolean/WriteBoolean.
namespace zv::ui {

class BooleanStore
{
public:
    virtual ~BooleanStore() = default;
    virtual bool ReadBoolean(const QString &path, bool fallback) const = 0;
    virtual void WriteBoolean(const QString &path, bool value) = 0;
};

template <typename Storage> class BooleanStoreOf : public BooleanStore
{
public:
    explicit BooleanStoreOf(Storage &storage) : FStorage(storage) {}
    bool ReadBoolean(const QString &path, bool fallback) const override
    {
        return FStorage.ReadBoolean(path, fallback);
    }
    void WriteBoolean(const QString &path, bool value) override { FStorage.WriteBoolean(path, value); }

private:
    Storage &FStorage;
};

} // namespace zv::ui
