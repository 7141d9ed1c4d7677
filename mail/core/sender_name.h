#pragma once

#include <QString>

// The name fields of a new address-book entry made from a mail sender.
struct TSenderName
{
    QString Nickname, FirstName, LastName, SearchName, DisplayName;
};

// A name with a blank gives first name (before the first blank) and last
// name (the rest); a single word is a nickname. Without a name the local
// part of the address is split the same way at its first ".". With a
// nickname the search and display names are that text, else "Last, First"
// and "First Last".
TSenderName SplitSenderName(const QString &name, const QString &address);
