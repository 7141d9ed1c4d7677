#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Server certificates the user chose to trust although they did not verify:
// one SHA-256 digest per decision, for exactly one account and host. Kept in
// "TrustedCertificates.ini" in the identity's folder; the workers and the
// account test pass them to the connection (TZvTlsOptions).
namespace zv::mail {

QString TrustedCertificatesFile(const QString &identityFolder);
QList<QByteArray> TrustedCertificateDigests(const QString &identityFolder, int accountId,
                                            const QString &host);
void TrustCertificate(const QString &identityFolder, int accountId, const QString &host,
                      const QByteArray &sha256);

} // namespace zv::mail
