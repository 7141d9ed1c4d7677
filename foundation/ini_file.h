#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// An INI file with the semantics of the Windows profile-string functions:
// section and key names compared without regard to case, blanks around names
// and values dropped, one pair of surrounding quotes removed from a value, the
// first of duplicate sections and keys wins, lines starting with ';' are
// comments. Read as UTF-8. Saving replaces the file atomically.
class TZvIniFile
{
public:
    TZvIniFile() = default;
    explicit TZvIniFile(const QString &fileName);

    // Re-reads the file; a missing or unreadable file reads as empty.
    void Reload();
    const QString &FileName() const { return FFileName; }

    QString ReadString(const QString &section, const QString &key, const QString &fallback = {}) const;
    // The leading integer of the value as the profile functions read it; the
    // fallback when the value does not start with one.
    int ReadInteger(const QString &section, const QString &key, int fallback) const;
    // Non-zero integer = true; a missing key or a value that is not an integer
    // gives the fallback.
    bool ReadBool(const QString &section, const QString &key, bool fallback) const;

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList Sections() const;
    QStringList Keys(const QString &section) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void DeleteKey(const QString &section, const QString &key);
    void EraseSection(const QString &section);

    // Writes the file (temporary file, then rename). False on failure.
    [[nodiscard]] bool Save() const;
    QByteArray ToText() const;
    void FromText(const QByteArray &text);

private:
    struct Entry
    {
        QString key;
        QString value;
    };
    struct Section
    {
        QString name;
        std::vector<Entry> entries;
    };

    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);

    QString FFileName;
    std::vector<Section> FSections;
};
