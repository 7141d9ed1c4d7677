#pragma once

#include <QString>

// A number as a phone takes it in an AT command: only the digits and
// "+ * # , p w" stay, so no text can end the command or start a second one.
QString SanitizeAtNumber(const QString &number);

// A name inside a quoted AT argument: control characters go and a quote
// becomes an apostrophe, so the argument cannot be closed early.
QString SanitizeAtText(const QString &text);

// The phone-book form of an address-book number: "+" and digits only; nine
// digits get "+48", a leading "0" is replaced by "+48", anything else
// without "+" gets "+". Empty when nothing is left.
QString NormalizeSyncNumber(const QString &number);
