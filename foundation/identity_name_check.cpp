/*
 * Decides whether a text can serve as an identity name and returns the first problem found as a
 * message. The order of the tests decides which message appears: control characters are looked for
 * before outer blanks, so a trailing tab is reported as a control character.
 */
#include "foundation/identity_name_check.h"

#include "foundation/identity_list.h"

namespace {

bool hasControlCharacter(const QString &name)
{
    // Line and paragraph separators have categories of their own, so the control test alone would
    // let them through.
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return true;
    return false;
}

} // namespace

QString IdentityNameProblem(const TZvIdentityList &list, const QString &name, int ownIndex)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("Nazwa tożsamości nie może być pusta.");
    if (hasControlCharacter(name))
        return QStringLiteral("Nazwa tożsamości nie może zawierać znaków sterujących.");
    if (name != name.trimmed())
        return QStringLiteral("Nazwa tożsamości nie może zaczynać się ani kończyć spacją.");
    if (name.contains(QLatin1Char('=')))
        return QStringLiteral("Nazwa tożsamości nie może zawierać znaku „=”.");
    if (name.startsWith(QLatin1Char('[')) || name.startsWith(QLatin1Char(';')))
        return QStringLiteral("Nazwa tożsamości nie może zaczynać się od znaku „[” ani „;”.");
    // NAME_MAX of the file systems we run on, for the shared settings folder.
    if (IdentityFolderName(name).toUtf8().size() > 255)
        return QStringLiteral("Nazwa tożsamości jest za długa.");
    // SaveToFile writes to keys that ignore case, so "Dom" and "dom" would share one entry.
    // Skipping ownIndex still lets an identity change from one to the other.
    for (int i = 0; i < list.Count(); ++i) {
        if (i == ownIndex)
            continue;
        if (list.GetItem(i)->Name.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Tożsamość o nazwie „%1” już istnieje. Nazwy tożsamości nie rozróżniają "
                                  "wielkości liter.")
                .arg(list.GetItem(i)->Name);
    }
    return QString();
}
