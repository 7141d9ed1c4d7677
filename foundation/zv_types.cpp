/*
 * Supplies the member names of each shared enumeration, which enumToName and enumFromName index by
 * ordinal, so every list here has to follow its enum's declaration order.
 */
#include "foundation/zv_types.h"

namespace zv {

// The unnamed parameter only selects the overload. The list is built on the first call and then
// kept, so the returned reference stays valid afterwards.
const QStringList &enumNames(TCalEntryType)
{
    static const QStringList n{QStringLiteral("etTask"), QStringLiteral("etAppointm")};
    return n;
}

const QStringList &enumNames(TDBOpenMode)
{
    static const QStringList n{QStringLiteral("omExclusive"), QStringLiteral("omReadWrite"),
                               QStringLiteral("omReadOnly")};
    return n;
}

// An entry's position is its ordinal: "sectSafe" is the ninth name and so belongs to the value 8.
const QStringList &enumNames(TZarvoSection)
{
    static const QStringList n{QStringLiteral("sectSummary"),  QStringLiteral("sectMail"),
                               QStringLiteral("sectCalendar"), QStringLiteral("sectTasks"),
                               QStringLiteral("sectAnnivers"), QStringLiteral("sectAddress"),
                               QStringLiteral("sectGroups"),   QStringLiteral("sectNotes"),
                               QStringLiteral("sectSafe"),     QStringLiteral("sectSMS")};
    return n;
}

const QStringList &enumNames(TMailMsgType)
{
    static const QStringList n{QStringLiteral("mmtNew"), QStringLiteral("mmtReply"),
                               QStringLiteral("mmtForward"), QStringLiteral("mmtEdit")};
    return n;
}

const QStringList &enumNames(TSMSType)
{
    static const QStringList n{QStringLiteral("smsByGSMService")};
    return n;
}

} // namespace zv
