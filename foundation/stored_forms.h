#pragma once

#include "foundation/zv_types.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <initializer_list>
#include <optional>

// The text forms of values in the program's own settings files. Files written
// today must load in every later version: these forms are frozen. Change a
// reader only to accept more, never to accept less, and never change a writer.
//
//   boolean      "TRUE" / "FALSE"; read also "YES", "Y", "NO", "N" (any case),
//                and any other text as an integer (non-zero = true)
//   integer      decimal, optional sign ("-1", "24641")
//   enumeration  the member's identifier ("btOnExit"); read in any case, or as
//                the ordinal in decimal
//   set          identifiers in declaration order, comma-separated, in square
//                brackets, no blanks ("[fsBold,fsItalic]", empty set "[]");
//                read without regard to case, blanks or brackets
//   time         "HH:mm:ss" (24-hour); read also "H:mm", "HH:mm:ss.zzz" and a
//                whole date-time (its time part)
//   date-time    "yyyy-MM-ddTHH:mm:ss" in local time, no zone; a null
//                date-time is the empty text; read also with milliseconds,
//                with a blank for "T", as a date alone, or with a zone suffix
//                (converted to local time)
//   list         an element per list with a child "Count" (decimal) and the
//                items as children "Item0", "Item1", ... in order
//
// A value that cannot be read in its form reads as the default passed in.

// A set over the ordinals of an enumeration with at most 32 members.
template <typename E> class TZvSet
{
public:
    constexpr TZvSet() = default;
    constexpr TZvSet(std::initializer_list<E> members)
    {
        for (E m : members)
            FBits |= bit(m);
    }
    static constexpr TZvSet FromBits(quint32 bits)
    {
        TZvSet s;
        s.FBits = bits;
        return s;
    }

    constexpr bool Contains(E m) const { return (FBits & bit(m)) != 0; }
    constexpr void Include(E m) { FBits |= bit(m); }
    constexpr void Exclude(E m) { FBits &= ~bit(m); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr quint32 Bits() const { return FBits; }
    friend constexpr bool operator==(TZvSet, TZvSet) = default;

private:
    static constexpr quint32 bit(E m) { return quint32(1) << static_cast<unsigned>(m); }
    quint32 FBits = 0;
};

namespace zv::stored {

QString BoolText(bool value);
std::optional<bool> ParseBool(const QString &text);

QString IntText(int value);
std::optional<int> ParseInt(const QString &text);

// Enumerations and sets by a list of member names in declaration order.
QString EnumText(int ordinal, const QStringList &names);
std::optional<int> ParseEnum(const QString &text, const QStringList &names);
QString SetText(quint32 bits, const QStringList &names);
// Nothing when a member is unknown.
std::optional<quint32> ParseSet(const QString &text, const QStringList &names);

QString TimeText(const QTime &value);
std::optional<QTime> ParseTime(const QString &text);
QString DateTimeText(const QDateTime &value);
std::optional<QDateTime> ParseDateTime(const QString &text);

// Element names of a list.
QString ListCountName();
QString ListItemName(int index);

// Typed forms; the member names come from enumNames(E) (zv_types.h, or the
// header that declares the enumeration).
template <typename E> QString EnumText(E value)
{
    using zv::enumNames;
    return EnumText(static_cast<int>(value), enumNames(E{}));
}

template <typename E> std::optional<E> ParseEnum(const QString &text)
{
    using zv::enumNames;
    if (const auto i = ParseEnum(text, enumNames(E{})))
        return static_cast<E>(*i);
    return std::nullopt;
}

template <typename E> QString SetText(TZvSet<E> value)
{
    using zv::enumNames;
    return SetText(value.Bits(), enumNames(E{}));
}

template <typename E> std::optional<TZvSet<E>> ParseSet(const QString &text)
{
    using zv::enumNames;
    if (const auto bits = ParseSet(text, enumNames(E{})))
        return TZvSet<E>::FromBits(*bits);
    return std::nullopt;
}

} // namespace zv::stored
