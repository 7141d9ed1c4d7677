#pragma once

#include "foundation/zv_types.h"

#include <QString>

// Another copy of the program (another login, another machine on a shared
// home) may have the same identity open at the same time. Each copy holds
// the identity's folder shared while it is open; work that replaces its
// files whole needs it alone.

// Raised when the identity is not free for what was asked; the text is for
// the user.
class EIdentityInUse : public EZarvoError
{
public:
    using EZarvoError::EZarvoError;
};

// The folder held alone for its life: a new password, compaction, a restore
// or a repair. Other copies cannot open the identity meanwhile.
class TIdentityAlone
{
public:
    // EIdentityInUse when another copy has the identity open.
    explicit TIdentityAlone(const QString &folder);
    ~TIdentityAlone();
    TIdentityAlone(const TIdentityAlone &) = delete;
    TIdentityAlone &operator=(const TIdentityAlone &) = delete;

private:
    QString FFolder;
};

// The folder held shared while this copy has the identity open;
// EIdentityInUse when another copy holds it alone.
void HoldIdentityShared(const QString &folder);
void ReleaseIdentityShared(const QString &folder);

QString IdentityOpenElsewhereText();
QString IdentityBusyElsewhereText();
