#pragma once

// One input of the archive reader's fuzz target, shared with the test that
// replays the saved cases: the bytes become an archive file that is opened,
// listed and extracted into a fresh folder. Every failure must be the
// archive's own error; anything else escapes to the caller.

#include "datastore/logging.h"
#include "datastore/zlb_archive.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace zv::fuzz {

inline void ReadZlbArchive(const QByteArray &bytes, const QString &workFolder)
{
    const QString archive = QDir(workFolder).filePath(QStringLiteral("input.bak"));
    const QString out = QDir(workFolder).filePath(QStringLiteral("out"));
    QDir(out).removeRecursively();
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return;
    }
    TZLBArc2 arc;
    arc.TempFolder = workFolder;
    // The CRC would stop nearly every input at the door; the last byte
    // decides, so both paths are covered.
    arc.VerifyArchiveCRC = !bytes.isEmpty() && (quint8(bytes.back()) & 1);
    arc.VerifyFileCRC = true;
    arc.ExtractWithPath = !bytes.isEmpty() && (quint8(bytes.front()) & 1);
    try {
        arc.OpenArchive(archive);
        for (int i = 0; i < arc.FileCount(); ++i) {
            const TZLBEntry &e = arc.GetEntry(i);
            (void)arc.IndexOfFile(e.Path + e.FileName);
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            try {
                arc.ExtractToStream(i, sink);
            } catch (const EZLBArchiveError &err) {
                qCDebug(zvLogDatastore) << "fuzz input: entry" << i << "not extracted:" << err.text();
            }
        }
        arc.ExtractAll(out);
    } catch (const EZLBArchiveError &err) {
        qCDebug(zvLogDatastore) << "fuzz input: archive refused:" << err.text();
    }
    QDir(out).removeRecursively();
}

} // namespace zv::fuzz
