/*
 * Keeps the certificates a user accepted by hand in an INI file, as hexadecimal digest lists under
 * one key per account and host. TrustCertificate adds to the list that TrustedCertificateDigests
 * reads back, and both build the key the same way, so a change to its form would hide earlier
 * entries.
 */
#include "mail/core/trusted_certificates.h"

#include <QDir>
#include <QSettings>

namespace zv::mail {

namespace {

QString key(int accountId, const QString &host)
{
    // Host names are case-insensitive; '/' and '\\' would split the key.
    QString h = host.trimmed().toLower();
    h.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // Account 3 and " Mail.Example.org" give "account3/mail.example.org". The host is filled in
    // last, so a "%1" inside it stays as it is.
    return QStringLiteral("account%1/%2").arg(accountId).arg(h);
}

} // namespace

QString TrustedCertificatesFile(const QString &identityFolder)
{
    return QDir(identityFolder).filePath(QStringLiteral("TrustedCertificates.ini"));
}

QList<QByteArray> TrustedCertificateDigests(const QString &identityFolder, int accountId, const QString &host)
{
    QSettings ini(TrustedCertificatesFile(identityFolder), QSettings::IniFormat);
    QList<QByteArray> out;
    for (const QString &hex : ini.value(key(accountId, host)).toStringList()) {
        const QByteArray digest = QByteArray::fromHex(hex.toLatin1());
        // An entry that does not decode to 32 bytes is skipped, and the others still count.
        if (digest.size() == 32)
            out << digest;
    }
    return out;
}

void TrustCertificate(const QString &identityFolder, int accountId, const QString &host,
                      const QByteArray &sha256)
{
    if (sha256.size() != 32)
        return;
    QSettings ini(TrustedCertificatesFile(identityFolder), QSettings::IniFormat);
    QStringList list = ini.value(key(accountId, host)).toStringList();
    const QString hex = QString::fromLatin1(sha256.toHex());
    if (!list.contains(hex))
        list << hex;
    ini.setValue(key(accountId, host), list);
    ini.sync();
}

} // namespace zv::mail
