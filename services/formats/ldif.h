#pragma once

#include "services/formats/text_file_reader.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// LDIF address-book files (RFC 2849) as mail programs export them, read into
// entries and turned into flat contact records.

enum TLDIFFileType { ldifUnknown, ldifMozilla, ldifTheBat };

// One entry: the 61 text properties, addressed by their names ("dn",
// "objectclass1", "givenName", "sn", "cn", ..., "xbatFavourite").
class TZvLDifItem
{
public:
    static constexpr int kPropertyCount = 61;
    static const QStringList &PropertyNames();
    // The place of a property in PropertyNames(), or -1.
    static int PropertyIndex(const QString &property);
    QString Value(const QString &property) const;
    const QString &Value(int index) const { return FValues[size_t(index)]; }
    void SetValue(const QString &property, const QString &value);
    void SetValue(int index, QString value) { FValues[size_t(index)] = std::move(value); }

private:
    // the listed properties by their place, any other by its name
    std::array<QString, kPropertyCount> FValues;
    QHash<QString, QString> FOther;
};

// One parsed line: the attribute name in lower case and its value.
struct TLdifField
{
    QString Name;
    QString Value;
};

// The flat contact record made from an entry.
struct TZvAddressObject
{
    QString Nickname, FirstName, SecondName, LastName, DisplayName, CellPhone, Pager, EMail, Homepage,
        HomeStreet, HomePostCode, HomeCity, HomeProvince, HomeCountry, HomePhone, HomeFax, FirmName,
        Department, WorkStreet, WorkPostCode, WorkCity, WorkProvince, WorkCountry, WorkPhone, WorkFax,
        Comment, JobTitle;
};

class TZvLDifCollection
{
public:
    TZvLDifItem &Add();
    TZvLDifItem &GetItem(int index) { return FItems[index]; }
    const TZvLDifItem &GetItem(int index) const { return FItems.at(index); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }
    void GetAddressObject(int index, TLDIFFileType kind, TZvAddressObject &address) const;
    static void FillAddressObject(const TZvLDifItem *item, TLDIFFileType kind, TZvAddressObject &address);

private:
    QList<TZvLDifItem> FItems;
};

// Entries out of LDIF lines one at a time: unfolding (RFC 2849: a line that
// begins with one space continues the previous one), comment lines, and the
// file kind from the attribute names.
class TLdifEntryParser
{
public:
    // Gives the next physical line (without its end), whether it was cut
    // for its length and whether it goes on in the next call (a long line in
    // pieces); false at the end.
    using LineSource = std::function<bool(QStringView &line, bool &cut, bool &goesOn)>;
    explicit TLdifEntryParser(LineSource lines) : FLines(std::move(lines)) {}

    // The next entry into `item` (cleared first); false at the end. Raises
    // EZarvoError at a broken Base64 value; `item` keeps what came before it.
    bool Next(TZvLDifItem &item);
    // Whether an entry was begun and not finished (the error came inside it).
    bool InEntry() const { return FInEntry; }
    // The kind of file by the attribute names read so far (the last wins).
    TLDIFFileType Typ() const { return FTyp; }
    // The reports of values left out for being longer than
    // kMaxImportFieldBytes (folded lines together), in Polish.
    const QStringList &Refused() const { return FRefused; }

private:
    bool nextLogicalLine();
    // Adds to the line being put together.
    void append(QStringView text)
    {
        if (FPending.size() + text.size() > kLongLineChars)
            reserveLongLine();
        FPending += text;
    }
    static constexpr qsizetype kLongLineChars = qsizetype(1) << 20;
    void reserveLongLine();
    void refusePending();
    // The attribute name of the logical line in lower case, any character
    // outside ASCII as a byte no name holds; `colon` gets the place of the
    // colon after it, or -1.
    std::string_view lineName(qsizetype &colon);
    // The value of the logical line, read after lineName.
    QString &&lineValue(qsizetype colon);

    LineSource FLines;
    QString FLine, FPending; // the logical line, and the one being put together
    bool FHavePending = false, FInComment = false;
    bool FRawGoesOn = false;                            // the last piece of a line goes on in the next
    bool FLineRefused = false, FPendingRefused = false; // only the name is kept
    int FEntryNo = 0;
    QStringList FRefused;
    bool FHaveDn = false, FInEntry = false;
    QString FDn;
    QString FName, FValue;
    std::array<char, 64> FPlainName{};
    std::string FOtherName;
    TLDIFFileType FTyp = ldifUnknown;
};

// The entries of an LDIF file one at a time, in its charset as
// TZvLDIF::LoadFromFile reads it, so that a big file is never held whole.
class TLdifFileReader
{
public:
    // Raises EZarvoError when the file cannot be opened.
    explicit TLdifFileReader(const QString &fileName);
    bool Next(TZvLDifItem &item) { return FParser->Next(item); }
    TLDIFFileType Typ() const { return FParser->Typ(); }
    // The values left out in this pass (see TLdifEntryParser::Refused).
    const QStringList &Refused() const { return FParser->Refused(); }
    // Back to the beginning, for a second pass.
    void Rewind();

private:
    TTextFileReader FFile;
    std::unique_ptr<TLdifEntryParser> FParser;
};

class TZvLDIF
{
public:
    TZvLDifCollection &Coll() { return FColl; }
    const TZvLDifCollection &Coll() const { return FColl; }
    TLDIFFileType Typ() const { return FTyp; }

    // Reads the file (UTF-8, or windows-1250 when it is not valid UTF-8).
    // Raises EZarvoError when it cannot be read or holds a broken Base64
    // value; the entries before it stay.
    bool LoadFromFile(const QString &fileName);
    // Parses LDIF text (the same rules without the file).
    void LoadFromText(const QString &text);
    // False, and nothing written, when there are no entries.
    bool SaveToFile(const QString &fileName) const;
    QString ToText() const;
    void ZvItem(int index, TZvAddressObject &address) const { FColl.GetAddressObject(index, FTyp, address); }

private:
    TZvLDifCollection FColl;
    TLDIFFileType FTyp = ldifUnknown;
};

// One logical line (already unfolded) of an LDIF file.
TLdifField ParseLdifLine(const QString &line);
