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
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "datastore/stale_temporaries.h"
#include "platform/ui/user_interface.h"
#include "testsupport/test_env.h"

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace zv::test {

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

// A temporary named as a run names its own; stale ones get a time before
// this process started, as those of a run killed earlier have.
inline QString makeTemporary(const QString &pattern, bool folder, bool stale)
{
    QString path;
    if (folder) {
        QTemporaryDir d(pattern);
        d.setAutoRemove(false);
        path = d.path();
        writeFile(path + QStringLiteral("/Attachments/1.dat"), "restored part");
    } else {
        QTemporaryFile f(pattern);
        f.setAutoRemove(false);
        EXPECT_TRUE(f.open());
        f.write("half written");
        path = f.fileName();
    }
    if (stale) {
        const timespec old[2] = {{zv::ProcessStartTime().toSecsSinceEpoch() - 3600, 0},
                                 {zv::ProcessStartTime().toSecsSinceEpoch() - 3600, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
    }
    return QFileInfo(path).fileName();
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
