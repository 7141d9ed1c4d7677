/*
 * Keeps the identities and login choices of an INI file in memory and works out where an
 * identity's files live. LoadFromFile turns stored folders into full paths through
 * FolderFromStored; SaveToFile goes the other way through FolderRelativeToProgram when Portable is
 * set. The name doubles as the INI key, so names in a list must differ by more than case.
 * LoadFromFile appends, so call Clear first to re-read a file.
 */
#include "foundation/identity_list.h"

#include "foundation/file_utils.h"
#include "foundation/ini_file.h"
#include "foundation/program_ini.h"
#include "foundation/system_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kIdentities = QStringLiteral("Identities");
const QString kShareDatabase = QStringLiteral("ShareDatabase");

// cleanPath drops a trailing '/', which the program's folders keep.
QString cleanKeepingSlash(const QString &path)
{
    const bool slash = path.endsWith(QLatin1Char('/'));
    QString c = QDir::cleanPath(path);
    return slash ? WithTrailingSlash(c) : c;
}

// The mount point that holds the path, or the nearest existing folder above.
QString mountRoot(const QString &path)
{
    // Climbs until something exists, so a folder not yet created still gets a file system: with
    // only "/mnt/usb" present, "/mnt/usb/new/db" is looked up as "/mnt/usb". The parent test ends
    // the loop at the root, whose parent is itself.
    QFileInfo fi(path);
    while (!fi.exists()) {
        const QString parent = fi.absolutePath();
        if (parent == fi.absoluteFilePath())
            break;
        fi = QFileInfo(parent);
    }
    const QStorageInfo storage(fi.absoluteFilePath());
    return storage.isValid() ? storage.rootPath() : QString();
}

} // namespace

void TZvIdentity::CopyFrom(const TZvIdentity &source)
{
    Name = source.Name;
    Folder = source.Folder;
    SharedDatabase = source.SharedDatabase;
}

// The list keeps ownership. The pointer stays good while others are added, since the vector holds
// pointers, and dies with Delete or Clear.
TZvIdentity *TZvIdentityList::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FItems[size_t(index)].get();
}

TZvIdentity *TZvIdentityList::Add()
{
    FItems.push_back(std::make_unique<TZvIdentity>());
    return FItems.back().get();
}

void TZvIdentityList::Clear() { FItems.clear(); }

void TZvIdentityList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    if (FItems[size_t(index)]->Name == DefaultIdentity)
        DefaultIdentity.clear();
    FItems.erase(FItems.begin() + index);
}

int TZvIdentityList::IndexOfName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->Name == name)
            return i;
    return -1;
}

QString TZvIdentityList::NewIdentityName() const
{
    // Fills gaps: with numbers 1 and 3 taken it gives 2. The name is not reserved, so a second
    // call before adding it returns the same.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Tożsamość") + QString::number(n);
        if (IndexOfName(name) < 0)
            return name;
    }
}

void TZvIdentityList::LoadFromFile(const QString &fileName)
{
    const TZvIniFile ini(fileName);
    AutoLogin = ini.ReadBool(kGeneral, QStringLiteral("AutoLogin"), true);
    DefaultIdentity = ini.ReadString(kGeneral, QStringLiteral("Default"));
    const QString programFolder = GetProgramFolder();
    for (const QString &name : ini.Keys(kIdentities)) {
        if (name.isEmpty()) // a line "=folder" names no identity
            continue;
        TZvIdentity *identity = Add();
        identity->Name = name;
        identity->Folder = FolderFromStored(ini.ReadString(kIdentities, name), programFolder);
        identity->SharedDatabase = ini.ReadBool(kShareDatabase, name, false);
    }
}

bool TZvIdentityList::SaveToFile(const QString &fileName) const
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // Opening the existing file loads its other keys and sections, which Save then writes back.
    TZvIniFile ini(fileName);
    ini.WriteBool(kGeneral, QStringLiteral("AutoLogin"), AutoLogin);
    ini.WriteString(kGeneral, QStringLiteral("Default"), DefaultIdentity);
    // Drops the keys of removed identities; Keys returns a copy, so deleting inside the loop is
    // fine. The exact comparison also drops "Dom" when the identity is now "dom", otherwise
    // WriteString would keep the old spelling.
    for (const QString &key : ini.Keys(kIdentities)) {
        if (IndexOfName(key) < 0) {
            ini.DeleteKey(kIdentities, key);
            ini.DeleteKey(kShareDatabase, key);
        }
    }
    const QString programFolder = GetProgramFolder();
    for (const auto &identity : FItems) {
        const QString folder =
            Portable ? FolderRelativeToProgram(identity->Folder, programFolder) : identity->Folder;
        ini.WriteString(kIdentities, identity->Name, folder);
        ini.WriteBool(kShareDatabase, identity->Name, identity->SharedDatabase);
    }
    return ini.Save();
}

void TZvIdentityList::ImportFromRegistry() {}

bool IsPortableInstallation()
{
    return ReadProgramIniBool(QStringLiteral("Internal"), QStringLiteral("Portable"));
}

QString UserDataFolder()
{
    return WithTrailingSlash(GetAppDataFolder()) + QStringLiteral("Zarvo Tessarium/");
}

QString IdentityListFileName(bool portable)
{
    if (portable)
        return GetProgramFolder() + QStringLiteral("profiles.ini");
    const QString folder = UserDataFolder();
    QDir().mkpath(folder);
    return folder + QStringLiteral("profiles.ini");
}

QString IdentityFolderName(const QString &identityName)
{
    // An empty name would add no folder level, and the settings file would land directly in
    // "Settings/".
    if (identityName.isEmpty())
        return QStringLiteral("_");
    QString out;
    for (qsizetype i = 0; i < identityName.size(); ++i) {
        const QChar c = identityName.at(i);
        // '%' is escaped too, so a name with "%2F" cannot come out the same as one with '/'. For
        // example ".a/b" becomes "%2Ea%2Fb" and a tab becomes "%09".
        const bool escape = c == QLatin1Char('%') || c == QLatin1Char('/') || c == QLatin1Char('\\') ||
                            c.unicode() < 0x20 || c.unicode() == 0x7F || (i == 0 && c == QLatin1Char('.'));
        if (escape)
            out += QLatin1Char('%') +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString IdentitySettingsFileName(const TZvIdentity &identity, bool shared)
{
    const QString file = QStringLiteral("zarvo_db.xml");
    // Goes by the argument, not by identity.SharedDatabase.
    if (shared)
        return UserDataFolder() + QStringLiteral("Settings/") + IdentityFolderName(identity.Name) +
               QLatin1Char('/') + file;
    return WithTrailingSlash(identity.Folder) + file;
}

QString FolderRelativeToProgram(const QString &folder, const QString &programFolder)
{
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return folder;
    const QString root = mountRoot(folder);
    if (root.isEmpty() || root != mountRoot(programFolder))
        return folder;
    QString rel = QDir(programFolder).relativeFilePath(folder);
    if (rel == QLatin1String("."))
        rel.clear();
    // With the program in "/opt/zarvo/", "/opt/data/" becomes "../data" and gets its slash back
    // here. The program folder itself is stored as "./", because FolderFromStored hands an empty
    // value back as empty.
    if (folder.endsWith(QLatin1Char('/')) && !rel.isEmpty())
        rel = WithTrailingSlash(rel);
    return rel.isEmpty() ? QStringLiteral("./") : rel;
}

QString FolderFromStored(const QString &stored, const QString &programFolder)
{
    // Stored folders may come from Windows installations: '\' separates.
    QString folder = stored;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.isEmpty() || !QDir::isRelativePath(folder))
        return folder;
    // Cleaning resolves the ".." parts: "../data/" under "/opt/zarvo/" gives "/opt/data/".
    return cleanKeepingSlash(WithTrailingSlash(programFolder) + folder);
}
