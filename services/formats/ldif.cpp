#include "services/formats/ldif.h"

#include "foundation/charset.h"
#include "foundation/stored_password_cipher.h"
#include "foundation/zv_types.h"
#include "services/formats/transfer_text.h"

#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Attribute names (lower case) and the places of the properties they fill.
// Besides the names of the older Mozilla and The Bat! exports, the names
// that current Mozilla programs write.
const QHash<QString, int> &attributeTable()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        const QStringList notRead{QStringLiteral("dn"), QStringLiteral("streetAddress"),
                                  QStringLiteral("otherFacsimileTelephoneNumber"),
                                  QStringLiteral("homeCountry")};
        const QStringList &names = TZvLDifItem::PropertyNames();
        for (int i = 0; i < names.size(); ++i)
            if (!notRead.contains(names.at(i)) && !names.at(i).startsWith(QLatin1String("objectclass")))
                t.insert(names.at(i).toLower(), i);
        t.insert(QStringLiteral("description:"), TZvLDifItem::PropertyIndex(QStringLiteral("description")));
        const std::pair<const char *, const char *> aliases[] = {
            {"mozillanickname", "xmozillanickname"},
            {"mozillausehtmlmail", "xmozillausehtmlmail"},
            {"mozillahomestreet", "homePostalAddress"},
            {"mozillahomestreet2", "mozillaHomePostalAddress2"},
            {"street", "postalAddress"},
            {"mozillaworkstreet2", "mozillaPostalAddress2"},
            {"mozillahomeurl", "homeurl"},
            {"mozillaworkurl", "workurl"},
            {"fax", "facsimileTelephoneNumber"},
            {"mozillacustom1", "custom1"},
            {"mozillacustom2", "custom2"},
            {"mozillacustom3", "custom3"},
            {"mozillacustom4", "custom4"},
        };
        for (const auto &[alias, property] : aliases)
            t.insert(QLatin1String(alias), TZvLDifItem::PropertyIndex(QLatin1String(property)));
        return t;
    }();
    return table;
}

// The attribute table by lower-case ASCII names, looked up without a string
// of their own: a table of places by a hash of the name, a name whose place
// is taken in the next free one.
class AsciiAttributes
{
public:
    AsciiAttributes()
    {
        FSlots.fill(-1);
        const QHash<QString, int> &t = attributeTable();
        for (auto it = t.cbegin(); it != t.cend(); ++it) {
            FNames.push_back(it.key().toStdString());
            FPlaces.push_back(it.value());
            size_t at = slotOf(FNames.back());
            while (FSlots[at] >= 0)
                at = (at + 1) % kSlots;
            FSlots[at] = int(FNames.size() - 1);
        }
    }
    // The place of the property the name fills, or -1.
    int find(std::string_view name) const
    {
        for (size_t at = slotOf(name); FSlots[at] >= 0; at = (at + 1) % kSlots)
            if (FNames[size_t(FSlots[at])] == name)
                return FPlaces[size_t(FSlots[at])];
        return -1;
    }

private:
    static constexpr size_t kSlots = 256;
    static size_t slotOf(std::string_view name)
    {
        quint32 h = 2166136261u;
        for (char c : name)
            h = (h ^ uchar(c)) * 16777619u;
        return (h ^ (h >> 16)) % kSlots;
    }
    std::array<int, kSlots> FSlots;
    std::vector<std::string> FNames;
    std::vector<int> FPlaces;
};

const AsciiAttributes &asciiAttributeTable()
{
    static const AsciiAttributes table;
    return table;
}

// The names of the properties in their order, for places known when compiling.
constexpr std::array<std::string_view, TZvLDifItem::kPropertyCount> kPropertyNames = {
    "dn",
    "objectclass1",
    "objectclass2",
    "objectclass3",
    "objectclass4",
    "objectclass5",
    "givenName",
    "sn",
    "cn",
    "xmozillanickname",
    "mail",
    "mozillaSecondEmail",
    "mozilla_AimScreenName",
    "xmozillausehtmlmail",
    "modifytimestamp",
    "telephoneNumber",
    "homePhone",
    "facsimileTelephoneNumber",
    "pager",
    "mobile",
    "homePostalAddress",
    "mozillaHomePostalAddress2",
    "mozillaHomeLocalityName",
    "mozillaHomeState",
    "mozillaHomePostalCode",
    "mozillaHomeCountryName",
    "postalAddress",
    "mozillaPostalAddress2",
    "l",
    "st",
    "postalCode",
    "c",
    "title",
    "ou",
    "o",
    "workurl",
    "homeurl",
    "custom1",
    "custom2",
    "custom3",
    "custom4",
    "description",
    "streetAddress",
    "otherFacsimileTelephoneNumber",
    "homeCountry",
    "initials",
    "uid",
    "gender",
    "homeLocation",
    "homeState",
    "homePostalCode",
    "physicalDeliveryOfficeName",
    "URL",
    "comment",
    "xbatNewTemplate",
    "xbatReplyTemplate",
    "xbatForwardTemplate",
    "xbatTemplateOptions",
    "xbatNamePrefix",
    "xbatNameSuffix",
    "xbatFavourite",
};

static_assert(std::ranges::none_of(kPropertyNames, [](std::string_view n) { return n.empty(); }),
              "every place has its name");

consteval int propertyAt(std::string_view name)
{
    for (size_t i = 0; i < kPropertyNames.size(); ++i)
        if (kPropertyNames[i] == name)
            return int(i);
    throw "no such property";
}

// The first `c` in a line, or -1: names are short, and a plain loop finds
// their end sooner than a general search.
qsizetype ldifIndexOf(QStringView text, QChar c)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == c)
            return i;
    return -1;
}

// The attribute name of a line in lower case into `name`; the place of the
// colon after it, or -1 (ParseLdifLine's rules).
qsizetype fieldName(QStringView line, QString &name)
{
    const QStringView trimmed = line.trimmed();
    name.resize(0);
    if (trimmed.isEmpty())
        return -1;
    const qsizetype colon = ldifIndexOf(line, QLatin1Char(':'));
    QStringView n = colon < 0 ? trimmed : line.left(colon).trimmed();
    if (colon >= 0) {
        const qsizetype option = ldifIndexOf(n, QLatin1Char(';')); // "cn;lang-pl"
        if (option >= 0)
            n.truncate(option);
    }
    name.resize(n.size());
    QChar *out = name.data();
    for (qsizetype i = 0; i < n.size(); ++i) {
        const char16_t c = n[i].unicode();
        if (c >= 0x80) { // not only ASCII: the full rules
            name = n.toString().toLower();
            break;
        }
        out[i] = QChar(c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c);
    }
    return colon;
}

constexpr qsizetype kNotPlain = -2;

// Per ASCII character: its lower-case byte when it is printable, else 0. The
// name of a plain line holds only these, so it is neither blank nor trimmed.
constexpr auto kNameBytes = [] {
    std::array<char, 128> t{};
    for (int c = 0x21; c < 0x7F; ++c)
        t[size_t(c)] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t;
}();

// The attribute name of a line in lower case into `name` when it is plain
// ASCII, and the place of the colon after it. kNotPlain for any other line
// (no colon, blanks or other letters in the name, a long name), which
// fieldName reads.
qsizetype plainFieldName(QStringView line, std::array<char, 64> &name, qsizetype &size)
{
    const qsizetype limit = std::min(line.size(), qsizetype(name.size()));
    qsizetype i = 0;
    for (; i < limit; ++i) {
        const char16_t c = line[i].unicode();
        const char b = c < 0x80 ? kNameBytes[c] : 0;
        if (b == 0) // white space around a name is trimmed by fieldName
            return kNotPlain;
        if (b == ':' || b == ';')
            break;
        name[size_t(i)] = b;
    }
    if (i == limit)
        return kNotPlain; // no colon (the trimmed line is the name), or a long name
    size = i;
    // after an option ("cn;lang-pl") the colon
    while (i < line.size() && line[i] != QLatin1Char(':'))
        ++i;
    return i < line.size() ? i : kNotPlain;
}

// The value after the colon of a line into `value`.
void fieldValue(QStringView line, qsizetype colon, QString &value)
{
    value.clear();
    if (colon < 0)
        return;
    const QStringView rest(line.data() + colon + 1, line.size() - colon - 1);
    if (rest.startsWith(QLatin1Char(':'))) {
        // RFC 2849 value-spec "::": Base64 of UTF-8 text.
        const QByteArray bytes = Base64DecodeText(rest.mid(1).trimmed().toString());
        bool ok = false;
        value = zv::decodeCharset(QStringLiteral("utf-8"), bytes, &ok);
        if (!ok)
            value = zv::fromWin1250(bytes);
    } else if (rest.startsWith(QLatin1Char('<'))) {
        // A URL value: nothing is fetched.
    } else {
        qsizetype k = 0;
        while (k < rest.size() && rest[k] == QLatin1Char(' '))
            ++k;
        // everything after the separator, colons included
        value = QStringView(rest.data() + k, rest.size() - k).toString();
    }
}

// The value of a whole line into `value`; a huge one takes the line's text
// over instead of copying it, so that it is not held twice: a Base64 one is
// decoded where it stands.
void takeFieldValue(QString &line, qsizetype colon, QString &value)
{
    constexpr qsizetype kTakeOverChars = qsizetype(1) << 20;
    if (colon < 0 || line.size() < kTakeOverChars || colon + 1 >= line.size() ||
        line.at(colon + 1) == QLatin1Char('<')) {
        fieldValue(line, colon, value);
        return;
    }
    if (line.at(colon + 1) == QLatin1Char(':')) {
        value = std::move(line);
        line = QString();
        DecodeBase64InPlace(value, colon + 2);
        return;
    }
    qsizetype k = colon + 1;
    while (k < line.size() && line.at(k) == QLatin1Char(' '))
        ++k;
    value = std::move(line);
    value.remove(0, k);
    line = QString();
}

// RFC 2849 SAFE-STRING: ASCII without NUL, LF and CR, not beginning with a
// space, ':' or '<'; we also encode a trailing space, which readers may trim.
bool isSafeString(const QString &value)
{
    if (value.isEmpty())
        return true;
    const QChar first = value.front();
    if (first == QLatin1Char(' ') || first == QLatin1Char(':') || first == QLatin1Char('<') ||
        value.back() == QLatin1Char(' '))
        return false;
    for (QChar c : value)
        if (c.unicode() == 0 || c.unicode() > 127 || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return false;
    return true;
}

// name: value, or name:: Base64 of the UTF-8 bytes, folded at 76 columns.
QString attributeLine(const QString &name, const QString &value)
{
    const QString line = isSafeString(value) ? name + QLatin1String(": ") + value
                                             : name + QLatin1String(":: ") + Base64EncodeText(value.toUtf8());
    QString folded = line.left(76);
    for (qsizetype at = 76; at < line.size(); at += 75)
        folded += QLatin1String("\r\n ") + line.mid(at, 75);
    return folded;
}

} // namespace

const QStringList &TZvLDifItem::PropertyNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (std::string_view n : kPropertyNames)
            out << QString::fromLatin1(n.data(), qsizetype(n.size()));
        return out;
    }();
    return names;
}

int TZvLDifItem::PropertyIndex(const QString &property)
{
    static const QHash<QString, int> places = [] {
        QHash<QString, int> out;
        const QStringList &names = PropertyNames();
        for (int i = 0; i < names.size(); ++i)
            out.insert(names.at(i), i);
        return out;
    }();
    return places.value(property, -1);
}

QString TZvLDifItem::Value(const QString &property) const
{
    const int i = PropertyIndex(property);
    return i >= 0 ? FValues[size_t(i)] : FOther.value(property);
}

void TZvLDifItem::SetValue(const QString &property, const QString &value)
{
    const int i = PropertyIndex(property);
    if (i >= 0)
        FValues[size_t(i)] = value;
    else
        FOther.insert(property, value);
}

TZvLDifItem &TZvLDifCollection::Add()
{
    FItems.append(TZvLDifItem{});
    return FItems.last();
}

TLdifField ParseLdifLine(const QString &line)
{
    TLdifField f;
    const qsizetype colon = fieldName(line, f.Name);
    fieldValue(line, colon, f.Value);
    return f;
}

bool TLdifEntryParser::nextLogicalLine()
{
    QStringView raw;
    bool cut = false, goesOn = false;
    while (FLines(raw, cut, goesOn)) {
        const bool sameLine = std::exchange(FRawGoesOn, goesOn);
        if (sameLine || raw.startsWith(QLatin1Char(' '))) {
            if (!FInComment && FHavePending && !FPendingRefused) {
                if (cut || FPending.size() + raw.size() > kMaxImportFieldBytes)
                    refusePending();
                else
                    append(sameLine ? raw : raw.mid(1));
            }
            continue;
        }
        FInComment = raw.startsWith(QLatin1Char('#'));
        if (FInComment)
            continue;
        const bool complete = FHavePending;
        if (complete) {
            std::swap(FLine, FPending);
            FLineRefused = FPendingRefused;
        }
        FPending.resize(0);
        FPendingRefused = false;
        append(raw);
        if (cut)
            refusePending();
        FHavePending = true;
        if (complete)
            return true;
    }
    if (!FHavePending)
        return false;
    std::swap(FLine, FPending);
    FLineRefused = FPendingRefused;
    FPending.resize(0);
    FHavePending = false;
    return true;
}

// A line that grows past a piece of a long line gets room up to the limit
// at once: growing step by step would copy it, and for a moment hold it
// twice. Room never filled takes no memory.
void TLdifEntryParser::reserveLongLine()
{
    if (FPending.capacity() < kMaxImportFieldBytes)
        FPending.reserve(kMaxImportFieldBytes);
}

// The line being put together is too long: only its name stays, for the report.
void TLdifEntryParser::refusePending()
{
    const qsizetype colon = FPending.indexOf(QLatin1Char(':'));
    FPending.truncate(std::min<qsizetype>(colon < 0 ? FPending.size() : colon, 64));
    FPending.squeeze();
    FPendingRefused = true;
}

std::string_view TLdifEntryParser::lineName(qsizetype &colon)
{
    qsizetype size = 0;
    colon = plainFieldName(FLine, FPlainName, size);
    if (colon != kNotPlain)
        return std::string_view(FPlainName.data(), size_t(size));
    colon = fieldName(FLine, FName);
    FOtherName.resize(size_t(FName.size()));
    for (qsizetype i = 0; i < FName.size(); ++i) {
        const char16_t c = FName[i].unicode();
        FOtherName[size_t(i)] = c < 0x80 ? char(c) : char(0x80);
    }
    return FOtherName;
}

QString &&TLdifEntryParser::lineValue(qsizetype colon)
{
    takeFieldValue(FLine, colon, FValue);
    return std::move(FValue);
}

bool TLdifEntryParser::Next(TZvLDifItem &item)
{
    // A Base64 value is decoded whether it is kept or not: a broken one
    // raises. Any other is read only when it is kept. Known before the value
    // is read, which may take the line over.
    const auto isBase64 = [this](qsizetype colon) {
        return colon >= 0 && colon + 1 < FLine.size() && FLine.at(colon + 1) == QLatin1Char(':');
    };
    item = TZvLDifItem();
    while (!FHaveDn) {
        if (!nextLogicalLine())
            return false;
        if (FLineRefused) {
            FRefused << FieldTooLongText(QStringLiteral("wpis %1").arg(FEntryNo + 1), FLine);
            continue;
        }
        qsizetype colon = -1;
        const std::string_view name = lineName(colon);
        if (name == "dn") {
            FDn = lineValue(colon);
            FHaveDn = true;
        } else if (isBase64(colon)) {
            lineValue(colon);
        }
    }
    FInEntry = true;
    FHaveDn = false;
    ++FEntryNo;
    item.SetValue(propertyAt("dn"), FDn);
    int objectClasses = 0;
    const auto &table = asciiAttributeTable();
    while (nextLogicalLine()) {
        if (FLineRefused) {
            FRefused << FieldTooLongText(QStringLiteral("wpis %1").arg(FEntryNo), FLine);
            continue;
        }
        qsizetype colon = -1;
        const std::string_view name = lineName(colon);
        if (name == "dn") {
            FDn = lineValue(colon);
            FHaveDn = true;
            break;
        }
        const bool base64 = isBase64(colon);
        if (base64)
            lineValue(colon);
        if (name.empty())
            continue;
        if (name.find("mozilla") != std::string_view::npos)
            FTyp = ldifMozilla;
        else if (name.find("bat") != std::string_view::npos)
            FTyp = ldifTheBat;
        if (name == "objectclass") {
            if (objectClasses < 5)
                item.SetValue(propertyAt("objectclass1") + objectClasses,
                              base64 ? std::move(FValue) : lineValue(colon));
            ++objectClasses;
            continue;
        }
        if (const int place = table.find(name); place >= 0)
            item.SetValue(place, base64 ? std::move(FValue) : lineValue(colon));
    }
    FInEntry = false;
    return true;
}

namespace {

TLdifEntryParser::LineSource linesOf(TTextFileReader &file)
{
    file.SetCrEndsLines(false); // RFC 2849: lines end with LF or CR LF
    file.SetLineLimit(kMaxImportFieldBytes);
    file.SetLongLinesInPieces(true); // a huge value is put together once, not held twice
    return [&file](QStringView &line, bool &cut, bool &goesOn) {
        const bool more = file.NextLine(line);
        cut = file.LineCut();
        goesOn = file.LineGoesOn();
        return more;
    };
}

} // namespace

TLdifFileReader::TLdifFileReader(const QString &fileName) : FFile(fileName) { Rewind(); }

void TLdifFileReader::Rewind()
{
    FFile.Rewind();
    FParser = std::make_unique<TLdifEntryParser>(linesOf(FFile));
}

namespace {

// Every entry of the parser into the collection; an entry that an error cut
// short stays, as the entries before it.
void readAll(TLdifEntryParser &parser, TZvLDifCollection &coll)
{
    TZvLDifItem item;
    try {
        while (parser.Next(item))
            coll.Add() = std::move(item);
    } catch (const EZarvoError &) {
        if (parser.InEntry())
            coll.Add() = std::move(item);
        throw;
    }
}

} // namespace

void TZvLDIF::LoadFromText(const QString &text)
{
    // Lines end with LF or CR LF.
    qsizetype at = 0;
    bool done = false;
    TLdifEntryParser parser([&](QStringView &line, bool &cut, bool &goesOn) {
        cut = goesOn = false;
        if (done)
            return false;
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), at);
        if (lf < 0) {
            line = QStringView(text).mid(at);
            done = true;
            return true;
        }
        const qsizetype end = lf > at && text.at(lf - 1) == QLatin1Char('\r') ? lf - 1 : lf;
        line = QStringView(text).mid(at, end - at);
        at = lf + 1;
        return true;
    });
    const auto keepKind = qScopeGuard([&] { FTyp = parser.Typ() == ldifUnknown ? FTyp : parser.Typ(); });
    readAll(parser, FColl);
}

bool TZvLDIF::LoadFromFile(const QString &fileName)
{
    FColl.Clear();
    FTyp = ldifUnknown;
    TTextFileReader file(fileName);
    TLdifEntryParser parser(linesOf(file));
    const auto keepKind = qScopeGuard([&] { FTyp = parser.Typ(); });
    readAll(parser, FColl);
    return true;
}

void TZvLDifCollection::GetAddressObject(int index, TLDIFFileType kind, TZvAddressObject &address) const
{
    address = {};
    if (index >= 0 && index < FItems.size())
        FillAddressObject(&FItems.at(index), kind, address);
}

void TZvLDifCollection::FillAddressObject(const TZvLDifItem *item, TLDIFFileType kind, TZvAddressObject &a)
{
    a = {};
    if (!item)
        return;
    auto v = [item](int property) { return item->Value(property); };
    const bool mozilla = kind == ldifMozilla;
    const bool bat = kind == ldifTheBat;
    auto pick = [&](int forMozilla, int forBat) {
        return mozilla ? v(forMozilla) : bat ? v(forBat) : QString();
    };
    a.Nickname = pick(propertyAt("xmozillanickname"), propertyAt("uid"));
    a.FirstName = v(propertyAt("givenName"));
    a.LastName = v(propertyAt("sn"));
    a.DisplayName = v(propertyAt("cn"));
    a.CellPhone = v(propertyAt("mobile"));
    a.Pager = v(propertyAt("pager"));
    a.EMail = v(propertyAt("mail"));
    a.Homepage = v(propertyAt("homeurl"));
    a.HomeStreet = v(propertyAt("homePostalAddress"));
    a.HomePostCode = pick(propertyAt("mozillaHomePostalCode"), propertyAt("homePostalCode"));
    a.HomeCity = pick(propertyAt("mozillaHomeLocalityName"), propertyAt("homeLocation"));
    a.HomeProvince = pick(propertyAt("mozillaHomeState"), propertyAt("homeState"));
    a.HomeCountry = pick(propertyAt("mozillaHomeCountryName"), propertyAt("homeCountry"));
    if (mozilla || bat) {
        a.HomePhone = v(propertyAt("homePhone"));
        a.HomeFax = v(propertyAt("facsimileTelephoneNumber"));
    }
    // The firm is the organisation ("o") in every kind of file; "title" is a
    // job title.
    a.FirmName = v(propertyAt("o"));
    a.JobTitle = v(propertyAt("title"));
    a.Department = v(propertyAt("ou"));
    a.WorkStreet = pick(propertyAt("postalAddress"), propertyAt("streetAddress"));
    a.WorkPostCode = v(propertyAt("postalCode"));
    a.WorkCity = v(propertyAt("l"));
    a.WorkProvince = v(propertyAt("st"));
    a.WorkCountry = v(propertyAt("c"));
    a.WorkPhone = v(propertyAt("telephoneNumber"));
    a.WorkFax = v(propertyAt("otherFacsimileTelephoneNumber"));
    a.Comment = v(propertyAt("comment"));
}

QString TZvLDIF::ToText() const
{
    static const QStringList written = [] {
        QStringList names;
        const QStringList skipped{QStringLiteral("dn"),
                                  QStringLiteral("objectclass1"),
                                  QStringLiteral("objectclass2"),
                                  QStringLiteral("objectclass3"),
                                  QStringLiteral("objectclass4"),
                                  QStringLiteral("objectclass5"),
                                  QStringLiteral("streetAddress"),
                                  QStringLiteral("otherFacsimileTelephoneNumber"),
                                  QStringLiteral("homeCountry")};
        for (const QString &p : TZvLDifItem::PropertyNames())
            if (!skipped.contains(p))
                names << p;
        return names;
    }();
    QStringList lines{QStringLiteral("version: 1")};
    for (int i = 0; i < FColl.Count(); ++i) {
        const TZvLDifItem &item = FColl.GetItem(i);
        lines << QString(); // entries are separated by a blank line
        lines << attributeLine(QStringLiteral("dn"), item.Value(QStringLiteral("dn")));
        for (const char *oc : {"objectclass1", "objectclass2"})
            if (!item.Value(QLatin1String(oc)).isEmpty())
                lines << attributeLine(QStringLiteral("objectclass"), item.Value(QLatin1String(oc)));
        for (const QString &p : written) {
            const QString value = item.Value(p);
            if (!value.isEmpty())
                lines << attributeLine(p.toLower(), value);
        }
    }
    return lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

bool TZvLDIF::SaveToFile(const QString &fileName) const
{
    if (FColl.Count() == 0)
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EZarvoError(QStringLiteral("Nie można utworzyć pliku %1.").arg(fileName));
    file.write(ToText().toUtf8());
    if (!file.commit())
        throw EZarvoError(QStringLiteral("Nie można zapisać pliku %1.").arg(fileName));
    return true;
}
