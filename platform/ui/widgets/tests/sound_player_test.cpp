/*
 * Checks that PlaySoundFile() works through one shared player, whose source tells which file was
 * asked for last. The files are silent WAVs written by the test.
 */
#include "platform/ui/widgets/sound_player.h"

#include <QFile>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A short mono 16-bit WAV of silence.
void writeWav(const QString &path)
{
    const QByteArray samples(8000, '\0');
    QByteArray wav;
    // The value is turned into little-endian order in place and its bytes are appended, so the
    // header is the same on any host.
    auto u32 = [&](quint32 v) { wav.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 4); };
    auto u16 = [&](quint16 v) { wav.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 2); };
    wav += "RIFF";
    // Counts what follows this field: 36 header bytes plus 8000 of samples, 8036.
    u32(36 + samples.size());
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    wav += "data";
    u32(samples.size());
    wav += samples;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(wav);
}

} // namespace

TEST(SoundPlayer, ANewSoundReplacesThePlayingOneAndAMissingFileIsIgnored)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.wav"));
    const QString second = dir.filePath(QStringLiteral("second.wav"));
    writeWav(first);
    writeWav(second);

    zv::ui::PlaySoundFile(first);
    EXPECT_EQ(zv::ui::SoundPlayer().source(), QUrl::fromLocalFile(first));
    zv::ui::PlaySoundFile(second);
    EXPECT_EQ(zv::ui::SoundPlayer().source(), QUrl::fromLocalFile(second));

    // A missing file still ends the previous sound: the source becomes empty instead of staying on
    // second.wav.
    zv::ui::PlaySoundFile(dir.filePath(QStringLiteral("missing.wav")));
    EXPECT_TRUE(zv::ui::SoundPlayer().source().isEmpty());
    EXPECT_FALSE(zv::ui::SoundPlayer().isPlaying());
}
