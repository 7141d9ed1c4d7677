#pragma once

#include <QString>
#include <QStringView>

struct sqlite3;

namespace zv::db {

// Polish sort order (locale 1045): a ą b c ć d e ę f g h i j k l ł m n ń o ó
// p q r s ś t u v w x y z ź ż, other accented Latin letters next to their base
// letter. Case-insensitive comparison treats a letter and its capital as equal;
// the case-sensitive one orders them only when everything else is equal.
int comparePolish(QStringView a, QStringView b, bool caseInsensitive);

// The same over UTF-8 bytes, as the engine hands them to a collation.
int comparePolishUtf8(const char *a, int lenA, const char *b, int lenB, bool caseInsensitive);

// Case folding used for case-insensitive matching (Locate, filters).
QString foldCase(QStringView text);

// True when `text` begins with `prefix`, ignoring letter case.
bool startsWithNoCase(QStringView text, QStringView prefix);

// Collation names registered on every connection.
inline constexpr const char *kCollationNoCase = "PL";
inline constexpr const char *kCollationCase = "PLCS";

// Registers the collations "PL" (case-insensitive) and "PLCS", and the SQL
// functions zv_fold(text) and zv_starts_ci(text, prefix) on a connection.
void registerPolishCollation(sqlite3 *db);

} // namespace zv::db
