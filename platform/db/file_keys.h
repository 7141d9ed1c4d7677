#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zv::db {

// Keys of encrypted table files, derived from a password and a file's salt
// the way the engine derives them and kept for the life of the process. The
// derivation is made slow on purpose; with the key kept, a second session on
// the same files (a mail run's, a worker's) opens them at once.
//
// The kept key is as secret as the password the session already holds; it is
// held only in memory, under a digest of the salt and password.
namespace file_keys {

// The engine's raw-key text ("x'...'") kept for this salt and password.
std::optional<QByteArray> Kept(const QByteArray &salt, const QString &password);

// Derives the raw-key text; empty when this engine's derivation is not one
// we can repeat (the caller then gives the engine the password).
QByteArray Derive(const QByteArray &salt, const QString &password);

// A derived key opened its file: keep it, and trust derivation from now on.
void Keep(const QByteArray &salt, const QString &password, const QByteArray &rawKey);

// Whether a key derived here has opened a file in this process.
bool Confirmed();

// A password opened a file that its derived key did not: derivation here
// does not match the engine's, so passwords go to the engine from now on.
void Disable();

// Drops every kept key (the identity is closed).
void Forget();

} // namespace file_keys
} // namespace zv::db
