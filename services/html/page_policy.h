#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace zv::browser {

// A MIME part for a cid: address: its bytes and content type; false when unknown.
using CidResolver = std::function<bool(const QString &contentId, QByteArray &data, QByteArray &mimeType)>;

// What one page may load. Shared with the engine's IO thread, hence the
// lock and the atomics. Built into the program and into the engine module
// alike, so the module reads the program's policies without calling back.
class PagePolicy
{
public:
    explicit PagePolicy(int id) : Id(id) {}
    const int Id;
    std::atomic<bool> RemoteAllowed{false};

    QString Host() const { return QStringLiteral("p%1").arg(Id); }
    void SetDocument(const QByteArray &html);
    QByteArray Document() const;
    int DocumentVersion() const;
    void SetAllowedFolders(const QStringList &folders);
    void AddAllowedFolder(const QString &folder);
    // Whether a file may be served: a clean absolute path inside an allowed folder.
    bool FileAllowed(const QString &path) const;
    void SetCidResolver(CidResolver resolver);
    bool ResolveCid(const QString &id, QByteArray &data, QByteArray &mimeType) const;
    // Counts of what the page asked for, by outcome (for the controls' users
    // and tests).
    std::atomic<int> BlockedRequests{0};

private:
    mutable QMutex FMutex;
    QByteArray FDocument;
    int FVersion = 0;
    QStringList FFolders;
    CidResolver FCid;
};

} // namespace zv::browser
