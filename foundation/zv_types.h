#pragma once

#include "platform/core/error.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// The program's shared exception class and enumerations. The enumerations are
// stored by member name (settings, published properties), so the names and
// their order are part of the data model and must never change.

// A failure the user is meant to read as a plain message, never as a fault.
class EZarvoError : public zv::Error
{
public:
    explicit EZarvoError(const QString &message) : zv::Error(0, message) {}
    const QString &Message() const noexcept { return text(); }
};

enum TCalEntryType { etTask, etAppointm };
enum TDBOpenMode { omExclusive, omReadWrite, omReadOnly };
enum TZarvoSection {
    sectSummary,
    sectMail,
    sectCalendar,
    sectTasks,
    sectAnnivers,
    sectAddress,
    sectGroups,
    sectNotes,
    sectSafe,
    sectSMS
};
enum TMailMsgType { mmtNew, mmtReply, mmtForward, mmtEdit };
enum TSMSType { smsByGSMService };

namespace zv {

// Member names in declaration order; the index is the ordinal.
const QStringList &enumNames(TCalEntryType);
const QStringList &enumNames(TDBOpenMode);
const QStringList &enumNames(TZarvoSection);
const QStringList &enumNames(TMailMsgType);
const QStringList &enumNames(TSMSType);

template <typename E> QString enumToName(E value)
{
    const QStringList &names = enumNames(E{});
    const int i = static_cast<int>(value);
    return i >= 0 && i < names.size() ? names.at(i) : QString();
}

// The member with this name (compared without regard to case, as the
// settings reader does), or nothing.
template <typename E> std::optional<E> enumFromName(const QString &name)
{
    const QStringList &names = enumNames(E{});
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<E>(i);
    return std::nullopt;
}

} // namespace zv
