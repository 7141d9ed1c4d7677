#pragma once

#include <QString>
#include <QStringList>

// What a data grid keeps outside itself: the program's settings storage
// and key lists live above this library, so a grid takes these interfaces
// and the forms adapt the real objects with LayoutStoreOf / KeySetOf.
namespace zv::ui {

// Text values under paths such as "MailForm\Messages\Column0".
class LayoutStore
{
public:
    virtual ~LayoutStore() = default;
    virtual QStringList ChildNames(const QString &path) const = 0;
    virtual bool ValueStored(const QString &path) const = 0;
    virtual QString ReadString(const QString &path, const QString &fallback) const = 0;
    virtual void WriteString(const QString &path, const QString &value) = 0;
    virtual void DeleteSubTree(const QString &path) = 0;
};

template <typename Storage> class LayoutStoreOf : public LayoutStore
{
public:
    explicit LayoutStoreOf(Storage &storage) : FStorage(storage) {}
    QStringList ChildNames(const QString &path) const override { return FStorage.ChildNames(path); }
    bool ValueStored(const QString &path) const override { return FStorage.ValueStored(path); }
    QString ReadString(const QString &path, const QString &fallback) const override
    {
        return FStorage.ReadString(path, fallback);
    }
    void WriteString(const QString &path, const QString &value) override
    {
        FStorage.WriteString(path, value);
    }
    void DeleteSubTree(const QString &path) override { FStorage.DeleteSubTree(path); }

private:
    Storage &FStorage;
};

// The record ids selected in a grid (a section's key list).
class KeySet
{
public:
    virtual ~KeySet() = default;
    virtual bool ContainsKey(qint32 key) const = 0;
    virtual void AddKey(qint32 key) = 0;
    virtual void RemoveKey(qint32 key) = 0;
    virtual void Clear() = 0;
    virtual int Count() const = 0;
};

template <typename List> class KeySetOf : public KeySet
{
public:
    explicit KeySetOf(List &list) : FList(list) {}
    bool ContainsKey(qint32 key) const override { return FList.ContainsKey(key); }
    void AddKey(qint32 key) override { FList.AddKey(key); }
    void RemoveKey(qint32 key) override { FList.RemoveKey(key); }
    void Clear() override { FList.Clear(); }
    int Count() const override { return FList.Count(); }

private:
    List &FList;
};

} // namespace zv::ui
