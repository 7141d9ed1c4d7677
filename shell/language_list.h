#pragma once

#include <QString>
#include <QStringList>

// The further character sets of the mail views' character-set menus, from
// "Languages.ini": every key of every section gives one caption, the
// section name, a blank and the key in parentheses ("Bałtycki (ISO-8859-13)"),
// in file order. A missing or empty file gives none.
QStringList LanguageMenuCaptions(const QString &fileName);

// The character set of such a caption: the text between its first "(" and
// the following ")"; empty when there is none.
QString CharsetOfCaption(const QString &caption);
