/*
 * Builds menu captions from an ini file's sections and keys, and takes the character set back out
 * of a caption.
 */
#include "shell/language_list.h"

#include "foundation/ini_file.h"

QStringList LanguageMenuCaptions(const QString &fileName)
{
    QStringList captions;
    const TZvIniFile ini(fileName);
    for (const QString &section : ini.Sections())
        for (const QString &key : ini.Keys(section))
            captions << section + QStringLiteral(" (") + key + QLatin1Char(')');
    return captions;
}

QString CharsetOfCaption(const QString &caption)
{
    const qsizetype open = caption.indexOf(QLatin1Char('('));
    if (open < 0)
        return QString();
    const qsizetype close = caption.indexOf(QLatin1Char(')'), open + 1);
    // In "X (abc)" open is 2 and close is 6, so mid(3, 3) gives "abc".
    return close < 0 ? QString() : caption.mid(open + 1, close - open - 1);
}
