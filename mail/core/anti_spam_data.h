#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QFile;
class TDocDM;

// The anti-spam starter data: an archive in the program's own compressed
// format holding "spam_body.dat", "spam_body.idx", "spam_subject.dat" and
// "spam_subject.idx". A ".dat" file is UTF-8 text, one word a line:
// word, TAB, spam count, TAB, ham count (the row with an empty word holds the
// totals). Its ".idx" file holds the number of lines of the ".dat" file.
namespace zv::mail {

extern const QStringList kAntiSpamDataFiles;

// The file's SHA-256 in lower-case hex; empty when it cannot be read.
QString FileSha256(const QString &fileName);

// Checks the archive against the published SHA-256, reads only the four
// expected entries (into a private temporary folder) and replaces the rows of
// `spam_body` and `spam_subject` in one transaction with bound inserts. No
// file of the identity is touched. `progress` gets 0..100 while the body
// words go in. Raises zv::Error with a reason on any fault; the tables stay
// as they were then.
void InstallAntiSpamData(TDocDM &dm, const QString &archive, const QString &expectedSha256,
                         const std::function<void(int percent)> &progress = {});

// Writes such an archive from word counts (the build of the data file and
// the tests).
struct AntiSpamWordCounts
{
    QString word;
    int spam = 0;
    int ham = 0;
};
void WriteAntiSpamData(const QString &archive, const QList<AntiSpamWordCounts> &body,
                       const QList<AntiSpamWordCounts> &subject);

// One HTTPS download into a file, with verification of the server's
// certificate (the system's CAs and ExtraCaCertificates). Runs in the event
// loop of the calling thread; the events arrive there.
class TAntiSpamDownload
{
public:
    TAntiSpamDownload();
    ~TAntiSpamDownload();

    QList<QSslCertificate> ExtraCaCertificates;
    std::function<void(qint64 position, qint64 size)> OnProgress;
    std::function<void()> OnDownload;
    std::function<void(const QString &reason)> OnError;

    // Only https addresses are fetched; anything else is an error at once.
    void Start(const QString &url, const QString &fileName);
    void Abort();
    bool Running() const { return FReply != nullptr; }

private:
    void finish();
    std::unique_ptr<QNetworkAccessManager> FManager;
    QNetworkReply *FReply = nullptr;
    std::unique_ptr<QFile> FFile;
    bool FAborted = false;
};

} // namespace zv::mail
