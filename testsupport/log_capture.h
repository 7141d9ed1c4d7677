/*
 * Collects log texts by replacing Qt's message handler for the lifetime of an object. The handler
 * finds its object through the static sink, so only one capture may live at a time. Captured
 * messages are not passed on to the previous handler.
 */
#pragma once

// Every message logged (all of zv.* on) while it lives, from any thread.

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

namespace zv::test {

class LogCapture
{
public:
    LogCapture()
    {
        // Set before the handler is installed, because a message may arrive at once.
        sink = this;
        QLoggingCategory::setFilterRules(QStringLiteral("zv.*=true"));
        FPrevious = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            const QMutexLocker lock(&sink->FMutex);
            sink->FMessages << text;
        });
    }
    ~LogCapture()
    {
        // The handler goes first, while sink is still set.
        qInstallMessageHandler(FPrevious);
        QLoggingCategory::setFilterRules(QString());
        sink = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList Messages()
    {
        // The copy is made under the lock, as other threads may be appending.
        const QMutexLocker lock(&FMutex);
        return FMessages;
    }
    // Whether a message holding `text` was logged.
    bool Logged(const QString &text)
    {
        const QMutexLocker lock(&FMutex);
        for (const QString &m : std::as_const(FMessages))
            if (m.contains(text))
                return true;
        return false;
    }

private:
    static inline LogCapture *sink = nullptr;
    QtMessageHandler FPrevious = nullptr;
    QMutex FMutex;
    QStringList FMessages;
};

} // namespace zv::test
