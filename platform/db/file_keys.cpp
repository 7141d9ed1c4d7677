/*
 * Derives raw keys for encrypted table files from a password and salt, and keeps those reported to
 * work in a table shared by the whole process. A caller looks for a kept key first, derives one if
 * there is none, and hands it to Keep once it has opened a file. If the password works where the
 * derived key did not, Disable empties the table and makes later lookups and derivations return
 * nothing. The mutex guards the table, while the two flags are atomic and read without it.
 */
#include "platform/db/file_keys.h"

#include "platform/db/logging.h"
#include "platform/db/sql_statement.h"
#include "platform/db/sqlite_api.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMutex>

#include <openssl/evp.h>

#include <atomic>

namespace zv::db::file_keys {
namespace {

constexpr int kKeyBytes = 32;
constexpr int kSaltBytes = 16;

struct Kdf
{
    const EVP_MD *digest = nullptr; // null: not repeatable here
    int iterations = 0;
};

// The engine's default derivation: PBKDF2 with SHA-1 in its 3.x releases
// and SHA-512 from 4.0, over the iterations it reports.
const Kdf &kdf()
{
    static const Kdf k = [] {
        Kdf out;
        sqlite3 *db = nullptr;
        QString version;
        int iterations = 0;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            try {
                version = queryValue(db, QStringLiteral("PRAGMA cipher_version")).toString();
                iterations = queryValue(db, QStringLiteral("PRAGMA cipher_default_kdf_iter")).toInt();
            } catch (const std::exception &) {
                // Left at nothing: the engine keys the files.
            }
        }
        // Also needed after a failed open, which can still leave a handle to release; closing a
        // null handle does nothing.
        sqlite3_close(db);
        const int major = version.section(u'.', 0, 0).toInt();
        if (iterations <= 0 || (major != 3 && major != 4)) {
            qCInfo(zvLogDb) << "table files are keyed by the engine (cipher version" << version << ")";
            return out;
        }
        out.digest = major == 3 ? EVP_sha1() : EVP_sha512();
        out.iterations = iterations;
        return out;
    }();
    return k;
}

std::atomic<bool> gDisabled{false};
std::atomic<bool> gConfirmed{false};
QMutex gMutex;

QHash<QByteArray, QByteArray> &keys()
{
    static QHash<QByteArray, QByteArray> k;
    return k;
}

// Lets the table be searched without holding the password as its key. Including the salt gives
// files with different salts separate entries under one password.
QByteArray entryName(const QByteArray &salt, const QString &password)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt);
    h.addData(password.toUtf8());
    return h.result();
}

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

} // namespace

std::optional<QByteArray> Kept(const QByteArray &salt, const QString &password)
{
    if (gDisabled)
        return std::nullopt;
    // Hashed before the lock is taken, so the mutex covers only the lookup.
    const QByteArray name = entryName(salt, password);
    QMutexLocker lock(&gMutex);
    const auto it = keys().constFind(name);
    if (it == keys().cend())
        return std::nullopt;
    return *it;
}

QByteArray Derive(const QByteArray &salt, const QString &password)
{
    const Kdf &k = kdf();
    if (gDisabled || !k.digest || salt.size() != kSaltBytes || password.isEmpty())
        return {};
    QByteArray pass = password.toUtf8();
    unsigned char key[kKeyBytes];
    const int ok = PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()),
                                     int(salt.size()), k.iterations, k.digest, kKeyBytes, key);
    wipe(pass);
    if (ok != 1)
        return {};
    // The 32 key bytes become 64 hex digits, which with x and two quotes makes 67 characters.
    QByteArray text = QByteArrayLiteral("x'");
    text += QByteArray::fromRawData(reinterpret_cast<const char *>(key), kKeyBytes).toHex();
    text += '\'';
    OPENSSL_cleanse(key, sizeof key);
    return text;
}

void Keep(const QByteArray &salt, const QString &password, const QByteArray &rawKey)
{
    gConfirmed = true;
    const QByteArray name = entryName(salt, password);
    QMutexLocker lock(&gMutex);
    keys().insert(name, rawKey);
}

bool Confirmed() { return gConfirmed; }

void Disable()
{
    // The exchange lets only the first call log the warning, even when several threads arrive
    // together.
    if (!gDisabled.exchange(true))
        qCWarning(zvLogDb) << "a derived key did not open a table file its password opens;"
                              " table files are keyed by the engine from now on";
    Forget();
}

void Forget()
{
    QMutexLocker lock(&gMutex);
    for (QByteArray &k : keys())
        wipe(k);
    keys().clear();
}

} // namespace zv::db::file_keys
