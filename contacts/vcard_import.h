#pragma once

#include <QString>

class TDocDM;
class TIdVCard;

// Adds every card of a vCard file to the address book of the data module,
// in one transaction: the names, firm, job, home and work addresses, and
// the telephones, e-mail addresses and web pages as contact rows (the first
// telephone and e-mail become the defaults). Returns the number of entries;
// raises EZarvoError or the engine's error, and then nothing is written.
int ImportVCardFile(TDocDM &dm, const QString &fileName);
// One card as a new entry, inside the caller's transaction; its id.
int ImportVCard(TDocDM &dm, TIdVCard &card);
