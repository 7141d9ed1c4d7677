/*
 * Plays one sound file at a time through a single shared QSoundEffect. PlaySoundFile calls play
 * directly on the application's thread; from another thread it queues the call there with its own
 * copy of the name.
 */
#include "platform/ui/widgets/sound_player.h"

#include "platform/ui/widgets/logging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

namespace zv::ui {
namespace {

void play(const QString &fileName)
{
    QSoundEffect &player = SoundPlayer();
    player.stop();
    if (!QFileInfo(fileName).isFile()) {
        qCDebug(zvLogWidgets) << "No sound file" << fileName;
        // Clears the earlier source, so the player does not keep pointing at the previous sound.
        player.setSource(QUrl());
        return;
    }
    player.setSource(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
    player.play();
}

} // namespace

QSoundEffect &SoundPlayer()
{
    // The application object owns the player, so the first call must come after its construction
    // and on its thread.
    static QSoundEffect *player = [] {
        auto *p = new QSoundEffect(QCoreApplication::instance());
        QObject::connect(p, &QSoundEffect::statusChanged, p, [p] {
            if (p->status() == QSoundEffect::Error)
                qCDebug(zvLogWidgets) << "Cannot play the sound" << p->source();
        });
        return p;
    }();
    return *player;
}

void PlaySoundFile(const QString &fileName)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        play(fileName);
    else
        QMetaObject::invokeMethod(
            app, [fileName] { play(fileName); }, Qt::QueuedConnection);
}

} // namespace zv::ui
