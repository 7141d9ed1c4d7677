#pragma once

#include <QString>

class TZvIdentityList;

// Why a name cannot be an identity's name, or an empty text when it can.
// Names are keys of "profiles.ini", whose keys are compared without regard
// to case and trimmed, and which reads "=", a leading "[" or ";" and line
// breaks as syntax; a name must also give a folder name the file system
// takes (see IdentityFolderName). `ownIndex` is the identity being renamed
// (its own name does not collide), -1 for a new one.
QString IdentityNameProblem(const TZvIdentityList &list, const QString &name, int ownIndex = -1);
