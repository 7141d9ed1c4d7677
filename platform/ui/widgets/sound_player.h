#pragma once

#include <QString>

class QSoundEffect;

namespace zv::ui {

// Starts playing a WAV file in the background and returns at once. One sound
// plays at a time: a new one replaces the one playing. A file that cannot be
// played is ignored (and logged). Callable from any thread.
void PlaySoundFile(const QString &fileName);

// The player behind PlaySoundFile (created on first use; tests).
QSoundEffect &SoundPlayer();

} // namespace zv::ui
