#pragma once

#include <QString>

// Puts a password on the clipboard marked secret for clipboard managers
// (they neither keep nor show it) and clears it after
// SecretClipboardClearAfterMs unless the clipboard changed in the meantime.
void SetSecretClipboardText(const QString &text);
void SetClipboardText(const QString &text);
// 30 s; tests shorten it.
extern int SecretClipboardClearAfterMs;
