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

// The digests trusted for `accountId` on `host` (host names compare without
// letter case); empty when the user trusted none, and then only certificates
// that verify are accepted.
//
// Every connection of an account must use them, or a certificate the user
// trusted in the account test is refused again when mail is sent or
// fetched. A receive or send worker sets them on its client before it
// connects, for the host it connects to:
//
//     Client().TlsOptions().TrustedCertificateDigests =
//         zv::mail::TrustedCertificateDigests(setup.IdentityFolder, setup.AccountId, host);
//
// The file is read on each call, so a certificate trusted while a run is
// going counts from the next connection on. The list only widens the
// system's verification for exactly these certificates: a certificate with
// another digest, or this one for another host or account, is still refused.
QList<QByteArray> TrustedCertificateDigests(const QString &identityFolder, int accountId,
                                            const QString &host);
// Records the user's decision to trust the certificate with this SHA-256
// digest (32 bytes; anything else is ignored) for the account and host.
void TrustCertificate(const QString &identityFolder, int accountId, const QString &host,
                      const QByteArray &sha256);

} // namespace zv::mail
