#pragma once

#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>

// Talks to a phone off the main thread: `work` runs on a thread of its own
// (it may throw EPhoneError), then `done` or `failed` with the error's text
// runs on `context`'s thread. The owner waits for the thread before it goes
// (WaitForPhoneJob), so `work` never outlives what it reports to.
QThread *StartPhoneJob(QObject *context, std::function<void()> work, std::function<void()> done,
                       std::function<void(const QString &error)> failed);
// Waits for a job started by StartPhoneJob; every AT exchange has its
// time-out, so this wait ends.
void WaitForPhoneJob(QPointer<QThread> &job);
