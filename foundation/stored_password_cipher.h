#pragma once

#include "foundation/zv_types.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// The construction every stored secret uses: Blowfish in 8-bit cipher
// feedback, keyed by the SHA-1 digest of a key text, stored as Base64. Stored
// data only decrypts with the key text that encrypted it, so the two key texts
// (program INI settings) must keep their shipped values.

class EDCP_hash : public EZarvoError
{
public:
    using EZarvoError::EZarvoError;
};

class EDCP_blockcipher : public EZarvoError
{
public:
    using EZarvoError::EZarvoError;
};

class TDCP_hash
{
public:
    virtual ~TDCP_hash() = default;
    TDCP_hash(const TDCP_hash &) = delete;
    TDCP_hash &operator=(const TDCP_hash &) = delete;

    const QString &Algorithm() const { return FAlgorithm; }
    int HashSize() const { return FHashSize; }
    bool Initialized() const { return FInitialized; }

    virtual void HashSizeHook() {}
    virtual void HashStart() = 0;
    virtual void HashWipe() = 0;
    virtual void HashUpdate(const void *buffer, std::size_t size) = 0;
    // Writes HashSize()/8 bytes, then wipes.
    virtual void HashFinish(void *digest) = 0;

protected:
    TDCP_hash(const QString &algorithm, int hashSizeBits) : FAlgorithm(algorithm), FHashSize(hashSizeBits) {}
    bool FInitialized = false;

private:
    QString FAlgorithm;
    int FHashSize;
};

// SHA-1 as in FIPS 180-1.
class TDCP_sha1 final : public TDCP_hash
{
public:
    TDCP_sha1();
    ~TDCP_sha1() override;

    void HashStart() override;
    void HashWipe() override;
    void HashUpdate(const void *buffer, std::size_t size) override;
    void HashFinish(void *digest) override;

private:
    void compress();

    std::array<quint32, 5> FH{};
    std::array<quint8, 64> FBuffer{};
    quint64 FLength = 0; // bytes
    std::size_t FIndex = 0;
};

class TDCP_blockcipher
{
public:
    virtual ~TDCP_blockcipher() = default;
    TDCP_blockcipher(const TDCP_blockcipher &) = delete;
    TDCP_blockcipher &operator=(const TDCP_blockcipher &) = delete;

    const QString &Algorithm() const { return FAlgorithm; }
    int BlockSize() const { return FBlockSize; }
    int MaxKeySize() const { return FMaxKeySize; }
    bool Initialized() const { return FInitialized; }

    // Keys the cipher with the SHA-1 digest of the text's bytes (windows-1250).
    void KeyFromText(const QString &keyText);

    // `iv` may be null: the vector is then the encryption of eight 0xFF bytes.
    virtual void KeySetup(const void *key, int sizeBits, const void *iv) = 0;
    virtual void Wipe() = 0;
    virtual void RestartChain() = 0;
    virtual void EncryptBlock(const void *in, void *out) = 0;
    virtual void DecryptBlock(const void *in, void *out) = 0;
    virtual void EncryptCbc(const void *in, void *out, std::size_t size) = 0;
    virtual void DecryptCbc(const void *in, void *out, std::size_t size) = 0;
    virtual void EncryptCfb8(const void *in, void *out, std::size_t size) = 0;
    virtual void DecryptCfb8(const void *in, void *out, std::size_t size) = 0;

protected:
    TDCP_blockcipher(const QString &algorithm, int blockSizeBits, int maxKeySizeBits)
        : FAlgorithm(algorithm), FBlockSize(blockSizeBits), FMaxKeySize(maxKeySizeBits)
    {}
    bool FInitialized = false;

private:
    QString FAlgorithm;
    int FBlockSize;
    int FMaxKeySize;
};

// Blowfish as published by Schneier (1993): 16 rounds, big-endian halves.
class TDCP_blowfish final : public TDCP_blockcipher
{
public:
    TDCP_blowfish();
    ~TDCP_blowfish() override;

    void KeySetup(const void *key, int sizeBits, const void *iv) override;
    void Wipe() override;
    void RestartChain() override;
    void EncryptBlock(const void *in, void *out) override;
    void DecryptBlock(const void *in, void *out) override;
    void EncryptCbc(const void *in, void *out, std::size_t size) override;
    void DecryptCbc(const void *in, void *out, std::size_t size) override;
    void EncryptCfb8(const void *in, void *out, std::size_t size) override;
    void DecryptCfb8(const void *in, void *out, std::size_t size) override;

private:
    void checkInitialized() const;
    quint32 f(quint32 x) const;
    void encrypt(quint32 &l, quint32 &r) const;
    void decrypt(quint32 &l, quint32 &r) const;

    std::array<quint32, 18> FP{};
    std::array<std::array<quint32, 256>, 4> FS{};
    std::array<quint8, 8> FIV{};
    std::array<quint8, 8> FCV{};
};

// The key texts: program INI "Cipher"/"StoredTextKey" and "LegacyTextKey",
// with the values the program ships with as defaults.
QString StoredTextKey();
QString LegacyTextKey();

// Plain texts are taken as windows-1250 bytes at this edge.
QString EncryptStoredText(const QString &plainText);
QString DecryptStoredText(const QString &storedText);
// Raw cipher bytes of a version-2 identity.
QString DecryptLegacyText(const QByteArray &legacyBytes);

QString EncryptBase64Text(const QString &plainText, const QString &keyText);
// Empty when the length of the text is not a multiple of 4.
QString DecryptBase64Text(const QString &base64Text, const QString &keyText);
QString DecryptRawText(const QByteArray &cipherBytes, const QString &keyText);

// Base64 of RFC 4648 section 4, no line breaks.
QString Base64EncodeText(const QByteArray &bytes);
// Lenient: every character outside A-Z a-z 0-9 '+' counts as 63; a length
// that is not a multiple of 4 raises "Base64: Incorrect string format".
QByteArray Base64DecodeText(const QString &text);

// MD5 (RFC 1321) of the text's bytes as 32 upper-case hexadecimal digits.
QString Md5Hex(const QString &text);
