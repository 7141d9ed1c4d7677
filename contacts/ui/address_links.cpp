/*
 * Turns address book text into a map search link and into a short-lived vCard file. For a card,
 * the display name is first reduced to a base name, then the card is written into a fresh
 * temporary folder and its path goes to a callback. The folder exists only for the length of that
 * call.
 */
#include "contacts/ui/address_links.h"

#include "foundation/zv_types.h"
#include "services/formats/address_vcard.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

namespace zv::contacts {

QString BuildMapLink(const QString &city, const QString &street)
{
    QString cut = street;
    for (const QString &mark : {QStringLiteral("m."), QStringLiteral("lok.")}) {
        const int at = cut.indexOf(mark);
        if (at >= 0)
            cut.truncate(at);
    }
    return kMapBaseAddress + QString::fromLatin1(QUrl::toPercentEncoding(city + QLatin1Char(',') + cut));
}

QString CardFileBaseName(const QString &displayName)
{
    QString name;
    for (const QChar c : displayName) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            name += QLatin1Char('_');
        else
            name += c;
    }
    name = name.trimmed();
    // Runs after the replacement, so "../Jan" has become ".._Jan" and ends as "_Jan", while ".."
    // ends empty and takes the fallback name.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.size() > 100)
        name.truncate(100);
    return name.isEmpty() ? QStringLiteral("wizytowka") : name;
}

void WithPersonCardFile(TZvDatabase &db, int addressId, const QString &displayName,
                        const std::function<void(const QString &file)> &use)
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/zarvo-card-XXXXXX"));
    if (!folder.isValid())
        throw EZarvoError(folder.errorString());
    const QString file = folder.filePath(CardFileBaseName(displayName) + QStringLiteral(".vcf"));
    WriteAddressVCard(db, addressId, file);
    // The callback must be done with the file when it returns, because the destructor of folder
    // deletes it, also when an exception passes through.
    use(file);
}

} // namespace zv::contacts
