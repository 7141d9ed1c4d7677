#pragma once

#include <QString>

#include <memory>
#include <vector>

// One identity: a name shown to the user and used as key, the folder of its
// database (with a trailing '/') and whether its database is shared (opened
// read-only, settings kept per user).
class TZvIdentity
{
public:
    virtual ~TZvIdentity() = default;
    virtual void CopyFrom(const TZvIdentity &source);

    QString Name;
    QString Folder;
    bool SharedDatabase = false;
};

// The identities of "profiles.ini", in file order, with the default identity
// and the auto-login choice. In portable mode folders are stored relative to
// the program folder.
class TZvIdentityList
{
public:
    TZvIdentityList() = default;
    ~TZvIdentityList() { Clear(); }
    TZvIdentityList(const TZvIdentityList &) = delete;
    TZvIdentityList &operator=(const TZvIdentityList &) = delete;

    int Count() const { return int(FItems.size()); }
    TZvIdentity *GetItem(int index) const;
    // Appends an identity with empty name and folder and returns it.
    TZvIdentity *Add();
    void Clear();
    // Removes the identity; clears the default name when it named it.
    void Delete(int index);
    // Exact, case-sensitive; -1 when none.
    int IndexOfName(const QString &name) const;
    // "Tożsamość" and the first number from 1 that no identity has.
    QString NewIdentityName() const;

    // Appends the identities of the file (a missing file adds none).
    void LoadFromFile(const QString &fileName);
    // Writes the list, keeping every other key and section of the file.
    // False when the file could not be written.
    [[nodiscard]] bool SaveToFile(const QString &fileName) const;
    // The list of the previous major version lived in the Windows registry;
    // there is none to import on Linux, so this leaves the list unchanged.
    void ImportFromRegistry();

    bool AutoLogin = true;
    QString DefaultIdentity;
    QString FileName;
    bool Portable = false;
    QString RegistryKey = QStringLiteral("Software\\Zarvo Software\\Zarvo Tessarium 2\\Identities\\");

private:
    std::vector<std::unique_ptr<TZvIdentity>> FItems;
};

// "profiles.ini": beside the executable in portable mode, else in the user's
// data folder "Zarvo Tessarium" (created when missing).
QString IdentityListFileName(bool portable);
// Whether the program runs portable ("Portable" of [Internal] in Zarvo.ini).
bool IsPortableInstallation();

// The user's data folder of the program ("<app data>/Zarvo Tessarium/").
QString UserDataFolder();

// An identity name reduced to one safe folder name: '/', '\', '%', control
// characters and a leading '.' are written as %XX, so the result never leaves
// the folder it is put in and different names stay different.
QString IdentityFolderName(const QString &identityName);

// The identity's settings file: "zarvo_db.xml" in its folder, or for a shared
// identity in the user's data folder under "Settings/<name>/".
QString IdentitySettingsFileName(const TZvIdentity &identity, bool shared);

// Folders relative to the program folder, as portable mode stores them: the
// folder written relative ("../" parts where needed) when it lies on the same
// file system as the program folder, otherwise absolute.
QString FolderRelativeToProgram(const QString &folder, const QString &programFolder);
// A stored folder back to a full path: a value that is not absolute and is
// not an existing folder is taken relative to the program folder.
QString FolderFromStored(const QString &stored, const QString &programFolder);
