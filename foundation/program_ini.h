#pragma once

#include <QString>

// "Zarvo.ini" beside the executable: switches and service addresses. Never
// written by the program; every read opens the file anew.

// The program folder (the executable's folder) with a trailing '/'.
QString GetProgramFolder();
// Points the program folder elsewhere (tests, and the build's runnable folder).
void SetProgramFolder(const QString &folder);

QString ProgramIniFileName();
// Non-zero integer = true; missing key, file or a non-integer value = false.
bool ReadProgramIniBool(const QString &section, const QString &key);
// Missing = empty.
QString ReadProgramIniString(const QString &section, const QString &key);
