#pragma once

#include "foundation/local_time_zone.h"
#include "services/formats/text_file_reader.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

#include <cstdint>
#include <optional>

// One electronic business card. Reads vCard 2.1, 3.0 and 4.0 text (RFC 2426,
// RFC 6350) and writes vCard 2.1 text that other programs read back: values
// with line breaks or non-ASCII text go out as UTF-8 quoted-printable, and
// the separators of structured values are escaped.

enum TIdVCardEMailType {
    ematAOL,
    ematAppleLink,
    ematATT,
    ematCIS,
    emateWorld,
    ematInternet,
    ematIBMMail,
    ematMCIMail,
    ematPowerShare,
    ematProdigy,
    ematTelex,
    ematX400
};

enum TIdPhoneAttribute {
    tpaHome,
    tpaVoiceMessaging,
    tpaWork,
    tpaPreferred,
    tpaVoice,
    tpaFax,
    tpaCellular,
    tpaVideo,
    tpaBBS,
    tpaModem,
    tpaCar,
    tpaISDN,
    tpaPCS,
    tpaPager
};
using TIdPhoneAttributes = std::uint16_t;

enum TIdCardAddressAttribute {
    tatHome,
    tatDomestic,
    tatInternational,
    tatPostal,
    tatParcel,
    tatWork,
    tatPreferred
};
using TIdCardAddressAttributes = std::uint8_t;

// Set helpers: member order fixes the bit (first member = bit 0).
template <typename Set, typename Member> constexpr Set vcardSetOf(std::initializer_list<Member> members)
{
    Set s = 0;
    for (Member m : members)
        s = static_cast<Set>(s | (1u << m));
    return s;
}
template <typename Set, typename Member> constexpr bool vcardHas(Set set, Member m)
{
    return (set >> m) & 1u;
}

struct TIdVCardName
{
    QString FirstName, SurName;
    QStringList OtherNames;
    QString FormattedName, Prefix, Suffix, SortName;
    QStringList NickNames;
};

struct TIdVCardBusinessInfo
{
    QString Organization;
    QStringList Divisions;
    QString Title, Role;
};

struct TIdVCardGeog
{
    double Latitude = 0, Longitude = 0;
    QString TimeZoneStr;
};

struct TIdVCardEmbeddedObject
{
    QString ObjectType, ObjectURL;
    bool Base64Encoded = false;
    QStringList EmbeddedData; // still encoded; a line each (see TVCardFileReader)
};

struct TIdVCardEMailItem
{
    TIdVCardEMailType EMailType = ematInternet;
    bool Preferred = false;
    QString Address;
};

struct TIdCardPhoneNumber
{
    TIdPhoneAttributes PhoneAttributes = 0;
    QString Number;
};

struct TIdCardAddressItem
{
    TIdCardAddressAttributes AddressAttributes = 0;
    QString POBox, ExtendedAddress, StreetAddress, Locality, Region, PostalCode, Nation;
};

struct TIdVCardMailingLabelItem
{
    TIdCardAddressAttributes AddressAttributes = 0;
    QStringList MailingLabel;
};

// A collection with the Add/GetItem pair the callers use.
template <typename Item> class TIdVCardCollection
{
public:
    Item &Add()
    {
        FItems.append(Item{});
        return FItems.last();
    }
    Item &GetItem(int index) { return FItems[index]; }
    const Item &GetItem(int index) const { return FItems.at(index); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    QList<Item> FItems;
};

using TIdVCardEMailAddresses = TIdVCardCollection<TIdVCardEMailItem>;
using TIdVCardTelephones = TIdVCardCollection<TIdCardPhoneNumber>;
using TIdVCardAddresses = TIdVCardCollection<TIdCardAddressItem>;
using TIdVCardMailingLabels = TIdVCardCollection<TIdVCardMailingLabelItem>;

// The items move in memory as their bytes (QList grows without copying them one by one).
Q_DECLARE_TYPEINFO(TIdVCardEMailItem, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(TIdCardPhoneNumber, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(TIdCardAddressItem, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(TIdVCardMailingLabelItem, Q_RELOCATABLE_TYPE);

class TIdVCard
{
public:
    double VCardVersion() const { return FVCardVersion; }
    QStringList URLs;
    QString ProductID, UniqueID, Classification;
    QDateTime BirthDay; // invalid = none
    TIdVCardName FullName;
    QString EMailProgram;
    TIdVCardEMailAddresses &EMailAddresses() { return FEMailAddresses; }
    TIdVCardTelephones &Telephones() { return FTelephones; }
    TIdVCardBusinessInfo &BusinessInfo() { return FBusinessInfo; }
    QStringList Categories;
    TIdVCardAddresses &Addresses() { return FAddresses; }
    TIdVCardMailingLabels &MailingLabels() { return FMailingLabels; }
    QStringList Comments; // the notes' lines; a huge note's past its first megabyte as one, joined by LF
    TIdVCardEmbeddedObject &Photo() { return FPhoto; }
    TIdVCardEmbeddedObject &Logo() { return FLogo; }
    TIdVCardEmbeddedObject &Sound() { return FSound; }
    TIdVCardEmbeddedObject &Key() { return FKey; }
    QString LUID;
    QString Uid;
    bool ShortMode = false;

    TIdVCardGeog Geog;
    QDateTime Revision;
    QStringList Lines; // the card block being parsed

    // Selects the first card block of the lines and parses it into the model.
    // The model is not cleared first. Never throws: a value that cannot be
    // read (a birthday that is no date) is left out and the rest is read.
    void LoadFromLines(const QStringList &lines);
    void ParseLines();

    // The card as vCard 2.1 lines (a line may hold CR LF inside).
    QStringList WriteLines() const;

private:
    friend class TVCardFileReader;
    class PropertyReader;
    // `ownLine`, when given, holds one of the lines on its own (a huge one):
    // its value may be taken over instead of copied.
    void parseBlock(const QList<QStringView> &lines, LocalTimeZone &zone, QString *ownLine = nullptr);

    double FVCardVersion = 0;
    TIdVCardEMailAddresses FEMailAddresses;
    TIdVCardTelephones FTelephones;
    TIdVCardBusinessInfo FBusinessInfo;
    TIdVCardAddresses FAddresses;
    TIdVCardMailingLabels FMailingLabels;
    TIdVCardEmbeddedObject FPhoto, FLogo, FSound, FKey;
};

// The number rule of VERSION and GEO: whole part and two decimals.
double VCardNumber(const QString &text);
// The date rule of BDAY and REV, a local date-time; an invalid QDateTime when
// the text is no date. A reader of many cards passes one zone for them all.
QDateTime VCardDate(const QString &text);
QDateTime VCardDate(const QString &text, LocalTimeZone &zone);

// The lines of a card file: UTF-8 when the bytes are valid UTF-8 (a BOM is
// dropped), windows-1250 otherwise; LF, CR LF and CR end lines. Raises
// EZarvoError when the file cannot be read.
QStringList ReadVCardFileLines(const QString &fileName);
void LoadVCardFromFile(TIdVCard &card, const QString &fileName);

// The cards of a file one at a time, in the file's charset as
// ReadVCardFileLines reads it: every line "END:VCARD" ends a block, and the
// first card of the block is read (a block without one gives an empty card).
// Lines after the last "END:VCARD" are no card.
class TVCardFileReader
{
public:
    // Raises EZarvoError when the file cannot be opened.
    explicit TVCardFileReader(const QString &fileName);
    // The next card into `card` (cleared first); false at the end. A field
    // longer than kMaxImportFieldBytes (folded lines together) is left out
    // of its card and reported in Refused(). The folded lines of an embedded
    // object past its first megabyte are one line of its data.
    bool Next(TIdVCard &card);
    // The reports of the fields left out so far, in Polish.
    const QStringList &Refused() const { return FRefused; }

private:
    TTextFileReader FFile;
    int FCardNo = 0;
    QStringList FRefused;
    LocalTimeZone FZone; // one system zone for the whole read
    QString FBlock;      // the lines of the block, one after another
    QVarLengthArray<std::pair<qsizetype, qsizetype>, 64> FSpans;
    QList<QStringView> FViews; // the card's own lines among them
    QString FOwnLine;          // a huge line of the card, held on its own
    // The field being read: its first line among the spans and its length
    // with its folded lines, so that a huge one is dropped as it grows.
    struct FieldState
    {
        qsizetype first = 0;
        qsizetype chars = 0;
        bool skipping = false;
        bool softBreak = false;
        std::optional<int> folds; // how folded lines are kept, known at the first
        bool joining = false;     // an embedded object's lines go on as one
        std::optional<bool> takesBareLines;
    } FField;
    enum class Piece { NewField, NextLine, Rest };

    bool fieldTakesBareLines();
    void appendToField(QStringView line, Piece piece);
    void refuseField(qsizetype field, QStringView line);
    void parseCard(TIdVCard &card, qsizetype cardStart);
};
void WriteVCardLines(const TIdVCard &card, QStringList &lines);
// Writes the card (ASCII: every other character is quoted-printable UTF-8),
// each line ended by CR LF. Raises EZarvoError when the file cannot be written.
void SaveVCardToFile(const TIdVCard &card, const QString &fileName);
