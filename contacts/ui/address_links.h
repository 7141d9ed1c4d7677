#pragma once

#include <QString>

#include <functional>

class TZvDatabase;

namespace zv::contacts {

// The fixed web map the "Znajdź na mapie" links open.
inline const QString kMapBaseAddress = QStringLiteral("https://www.openstreetmap.org/search?query=");

// The map link of a postal address: the street cut before its first "m."
// (flat) and then before its first "lok." (premises), both case-sensitive;
// "city,street" percent-encoded into the query of the fixed address, so no
// text of the address book can change where the link goes.
QString BuildMapLink(const QString &city, const QString &street);

// A display name reduced to a safe base name for a card file: no folder
// parts, no characters file systems refuse, never empty, never "." or "..".
QString CardFileBaseName(const QString &displayName);

// Writes the person's card into a new private temporary folder under the
// card's safe base name and runs `use` with the file; the folder and the
// file are removed afterwards. Raises what the writer raises.
void WithPersonCardFile(TZvDatabase &db, int addressId, const QString &displayName,
                        const std::function<void(const QString &file)> &use);

} // namespace zv::contacts
