#pragma once

#include <QString>
#include <QVariant>

// Small routines about mail texts shared by the mail subsystems and the views.

// "Re: S", or "Re[n]: " + S without its reply prefixes, n counting them
// ("RE:", "ODP:" and "RE[k]:" adding k).
QString ReplySubject(const QString &subject);
// S when it already begins with "FW: " (any case), else "Fw: " + S.
QString ForwardSubject(const QString &subject);
// S (trimmed) begins with "RE:", "ODP:" or "RE[" in any case.
bool IsReplySubject(const QString &subject);
// S without its leading reply and forward prefixes, trimmed.
QString StripSubjectPrefixes(const QString &subject);

// Index into the encryption lists "Brak", "STARTTLS", "SSL/TLS": 0 without
// SSL, 2 on the implicit-TLS port (995 / 465), else 1.
int IncomingEncryptionIndex(bool ssl, int port);
int OutgoingEncryptionIndex(bool ssl, int port);
// The encryption stored in an account's encryption_in / encryption_out
// column, or -1 when the row holds none (NULL or out of range): such a row
// keeps the index that ssl and port tell.
int StoredEncryptionIndex(const QVariant &stored);
// The account's encryption of one direction: the stored choice, else the
// index that ssl and port tell.
int AccountEncryptionIndex(const QVariant &stored, bool ssl, int port, bool outgoing);

// The bare address of one address text ("Jan <jan@x.pl>" -> "jan@x.pl").
QString ExtractEMailAddress(const QString &text);
// One of the characters \ / : * ? " < > | that no file name may hold.
bool IsReservedFileNameChar(QChar c);
// The characters \ / : * ? " < > | replaced by '_', trimmed.
QString SanitizeFileName(const QString &text);
// Not blank, not ending with '.', and holding an address somewhere.
bool IsValidEMailAddress(const QString &text);
// Only digits, blanks and '+', with at least 9 digits.
bool IsValidPhoneNumber(const QString &text);
// Holds a web address (the link decorator's expression) somewhere.
bool IsValidUrl(const QString &text);
// The local path of a "file:" URL (percent escapes decoded).
QString FileUrlToPath(const QString &url);
// Linux: connections are not dialled on demand by the program, so there is
// nothing to hang up; kept so the dispatcher's end-of-run step reads as is.
void HangUpDialUp();
