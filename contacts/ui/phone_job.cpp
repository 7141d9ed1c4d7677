/*
 * Runs blocking phone work on its own thread and posts the outcome to the context's event loop.
 */
#include "contacts/ui/phone_job.h"

#include "contacts/logging.h"
#include "platform/core/error.h"

#include <QMetaObject>

QThread *StartPhoneJob(QObject *context, std::function<void()> work, std::function<void()> done,
                       std::function<void(const QString &error)> failed)
{
    QThread *thread = QThread::create(
        [context, work = std::move(work), done = std::move(done), failed = std::move(failed)] {
            try {
                work();
                // Queued, so waiting for the thread does not run it: a callback can still be
                // pending after WaitForPhoneJob returns.
                QMetaObject::invokeMethod(context, done, Qt::QueuedConnection);
            } catch (...) {
                const QString text = zv::currentExceptionText();
                qCWarning(zvLogContacts) << "phone:" << text;
                QMetaObject::invokeMethod(
                    context, [failed, text] { failed(text); }, Qt::QueuedConnection);
            }
        });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

void WaitForPhoneJob(QPointer<QThread> &job)
{
    // A finished thread deletes itself, which nulls the QPointer, so a job long over is skipped.
    if (job)
        job->wait();
    job = nullptr;
}
