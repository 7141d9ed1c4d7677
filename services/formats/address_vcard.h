#pragma once

#include <QList>
#include <QString>

class TZvDatabase;

// The address-book person `addressId` as a vCard file: names, firm and job
// title, e-mail entries (the default one preferred), phone numbers with
// their kind and type, web pages, the home and work addresses and the notes. Raises EZarvoError when the
// person is missing or the file cannot be written.
void WriteAddressVCard(TZvDatabase &db, int addressId, const QString &fileName);
// Several persons' cards one after another in one file, in the given order.
void WriteAddressVCards(TZvDatabase &db, const QList<int> &addressIds, const QString &fileName);
