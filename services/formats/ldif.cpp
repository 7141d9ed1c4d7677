#include "services/formats/ldif.h"

#include "foundation/charset.h"
#include "foundation/stored_password_cipher.h"
#include "foundation/zv_types.h"

#include <QSaveFile>
#include <QScopeGuard>

namespace {

// Attribute names (lower case) of the properties they fill. Besides the
// names of the older Mozilla and The Bat! exports, the names that current
// Mozilla programs write.
const QHash<QString, QString> &attributeTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const QStringList notRead{QStringLiteral("dn"), QStringLiteral("streetAddress"),
                                  QStringLiteral("otherFacsimileTelephoneNumber"),
                                  QStringLiteral("homeCountry")};
        for (const QString &p : TZvLDifItem::PropertyNames())
            if (!notRead.contains(p) && !p.startsWith(QLatin1String("objectclass")))
                t.insert(p.toLower(), p);
        t.insert(QStringLiteral("description:"), QStringLiteral("description"));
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
            t.insert(QLatin1String(alias), QLatin1String(property));
        return t;
    }();
    return table;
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
    static const QStringList names =
        QStringLiteral(
            "dn objectclass1 objectclass2 objectclass3 objectclass4 objectclass5 givenName sn cn "
            "xmozillanickname "
            "mail mozillaSecondEmail mozilla_AimScreenName xmozillausehtmlmail modifytimestamp "
            "telephoneNumber "
            "homePhone facsimileTelephoneNumber pager mobile homePostalAddress mozillaHomePostalAddress2 "
            "mozillaHomeLocalityName mozillaHomeState mozillaHomePostalCode mozillaHomeCountryName "
            "postalAddress "
            "mozillaPostalAddress2 l st postalCode c title ou o workurl homeurl custom1 custom2 custom3 "
            "custom4 "
            "description streetAddress otherFacsimileTelephoneNumber homeCountry initials uid gender "
            "homeLocation "
            "homeState homePostalCode physicalDeliveryOfficeName URL comment xbatNewTemplate "
            "xbatReplyTemplate "
            "xbatForwardTemplate xbatTemplateOptions xbatNamePrefix xbatNameSuffix xbatFavourite")
            .split(QLatin1Char(' '));
    return names;
}

void TZvLDifItem::SetValue(const QString &property, const QString &value) { FValues.insert(property, value); }

TZvLDifItem &TZvLDifCollection::Add()
{
    FItems.append(TZvLDifItem{});
    return FItems.last();
}

TLdifField ParseLdifLine(const QString &line)
{
    TLdifField f;
    if (line.trimmed().isEmpty())
        return f;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        f.Name = line.trimmed().toLower();
        return f;
    }
    f.Name = line.left(colon).trimmed().toLower();
    const qsizetype option = f.Name.indexOf(QLatin1Char(';')); // "cn;lang-pl"
    if (option >= 0)
        f.Name.truncate(option);
    QString rest = line.mid(colon + 1);
    if (rest.startsWith(QLatin1Char(':'))) {
        // RFC 2849 value-spec "::": Base64 of UTF-8 text.
        const QByteArray bytes = Base64DecodeText(rest.mid(1).trimmed());
        bool ok = false;
        f.Value = zv::decodeCharset(QStringLiteral("utf-8"), bytes, &ok);
        if (!ok)
            f.Value = zv::fromWin1250(bytes);
    } else if (rest.startsWith(QLatin1Char('<'))) {
        // A URL value: nothing is fetched.
    } else {
        qsizetype k = 0;
        while (k < rest.size() && rest.at(k) == QLatin1Char(' '))
            ++k;
        f.Value = rest.mid(k); // everything after the separator, colons included
    }
    return f;
}

bool TLdifEntryParser::nextLogicalLine()
{
    QStringView raw;
    while (FLines(raw)) {
        if (raw.startsWith(QLatin1Char(' '))) {
            if (!FInComment && FHavePending)
                FPending += raw.mid(1);
            continue;
        }
        FInComment = raw.startsWith(QLatin1Char('#'));
        if (FInComment)
            continue;
        const bool complete = FHavePending;
        if (complete)
            std::swap(FLine, FPending);
        FPending.resize(0);
        FPending += raw;
        FHavePending = true;
        if (complete)
            return true;
    }
    if (!FHavePending)
        return false;
    std::swap(FLine, FPending);
    FPending.resize(0);
    FHavePending = false;
    return true;
}

bool TLdifEntryParser::Next(TZvLDifItem &item)
{
    item = TZvLDifItem();
    while (!FHaveDn) {
        if (!nextLogicalLine())
            return false;
        TLdifField f = ParseLdifLine(FLine);
        if (f.Name == QLatin1String("dn")) {
            FDn = std::move(f.Value);
            FHaveDn = true;
        }
    }
    FInEntry = true;
    FHaveDn = false;
    item.SetValue(QStringLiteral("dn"), FDn);
    int objectClasses = 0;
    const auto &table = attributeTable();
    while (nextLogicalLine()) {
        TLdifField f = ParseLdifLine(FLine);
        if (f.Name == QLatin1String("dn")) {
            FDn = std::move(f.Value);
            FHaveDn = true;
            break;
        }
        if (f.Name.isEmpty())
            continue;
        if (f.Name.contains(QLatin1String("mozilla")))
            FTyp = ldifMozilla;
        else if (f.Name.contains(QLatin1String("bat")))
            FTyp = ldifTheBat;
        if (f.Name == QLatin1String("objectclass")) {
            if (objectClasses < 5)
                item.SetValue(QStringLiteral("objectclass%1").arg(objectClasses + 1), f.Value);
            ++objectClasses;
            continue;
        }
        const auto it = table.constFind(f.Name);
        if (it != table.constEnd())
            item.SetValue(it.value(), f.Value);
    }
    FInEntry = false;
    return true;
}

TLdifFileReader::TLdifFileReader(const QString &fileName) : FFile(fileName)
{
    FFile.SetCrEndsLines(false); // RFC 2849: lines end with LF or CR LF
    Rewind();
}

void TLdifFileReader::Rewind()
{
    FFile.Rewind();
    FParser = std::make_unique<TLdifEntryParser>([this](QStringView &line) { return FFile.NextLine(line); });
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
    TLdifEntryParser parser([&](QStringView &line) {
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
    file.SetCrEndsLines(false); // RFC 2849: lines end with LF or CR LF
    TLdifEntryParser parser([&file](QStringView &line) { return file.NextLine(line); });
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
    auto v = [item](const char *property) { return item->Value(QLatin1String(property)); };
    const bool mozilla = kind == ldifMozilla;
    const bool bat = kind == ldifTheBat;
    auto pick = [&](const char *forMozilla, const char *forBat) {
        return mozilla ? v(forMozilla) : bat ? v(forBat) : QString();
    };
    a.Nickname = pick("xmozillanickname", "uid");
    a.FirstName = v("givenName");
    a.LastName = v("sn");
    a.DisplayName = v("cn");
    a.CellPhone = v("mobile");
    a.Pager = v("pager");
    a.EMail = v("mail");
    a.Homepage = v("homeurl");
    a.HomeStreet = v("homePostalAddress");
    a.HomePostCode = pick("mozillaHomePostalCode", "homePostalCode");
    a.HomeCity = pick("mozillaHomeLocalityName", "homeLocation");
    a.HomeProvince = pick("mozillaHomeState", "homeState");
    a.HomeCountry = pick("mozillaHomeCountryName", "homeCountry");
    if (mozilla || bat) {
        a.HomePhone = v("homePhone");
        a.HomeFax = v("facsimileTelephoneNumber");
    }
    // The firm is the organisation ("o") in every kind of file; "title" is a
    // job title.
    a.FirmName = v("o");
    a.JobTitle = v("title");
    a.Department = v("ou");
    a.WorkStreet = pick("postalAddress", "streetAddress");
    a.WorkPostCode = v("postalCode");
    a.WorkCity = v("l");
    a.WorkProvince = v("st");
    a.WorkCountry = v("c");
    a.WorkPhone = v("telephoneNumber");
    a.WorkFax = v("otherFacsimileTelephoneNumber");
    a.Comment = v("comment");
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
