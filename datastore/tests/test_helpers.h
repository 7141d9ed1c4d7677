#pragma once

// Small helpers the datastore tests share: files, generated contents, and the
// system's Python for the tools that read our formats on their own.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>

#include "platform/ui/user_interface.h"

#include <memory>

#include <gtest/gtest.h>

namespace zv::test {

// Debian's interpreter: a user-level shim in PATH can take seconds to start.
inline QString python3()
{
    const QString system =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? QStringLiteral("python3") : system;
}

// Incompressible bytes, the same for the same seed.
inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(gen.generate() & 0xff);
    return b;
}

// Numbered lines of `word`, cut to `size`: text that compresses well.
inline QByteArray textBytes(qsizetype size,
                            const QByteArray &word = QByteArrayLiteral("Linia wiadomości: zażółć gęślą jaźń"))
{
    QByteArray b;
    for (int i = 0; b.size() < size; ++i)
        b += word + ' ' + QByteArray::number(i) + "\r\n";
    b.truncate(size);
    return b;
}

// Writes the file, making its folder first.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Installs a user interface of type T (a scriptable one) for its own
// lifetime; the one installed before comes back at the end.
template <typename T> class ScopedUserInterface
{
public:
    ScopedUserInterface()
    {
        auto ui = std::make_unique<T>();
        FUi = ui.get();
        FPrevious = zv::ui::setUserInterface(std::move(ui));
    }
    ~ScopedUserInterface() { zv::ui::setUserInterface(std::move(FPrevious)); }
    ScopedUserInterface(const ScopedUserInterface &) = delete;
    ScopedUserInterface &operator=(const ScopedUserInterface &) = delete;

    T *operator->() const { return FUi; }
    T &operator*() const { return *FUi; }

private:
    T *FUi = nullptr;
    std::unique_ptr<zv::ui::UserInterface> FPrevious;
};

} // namespace zv::test
