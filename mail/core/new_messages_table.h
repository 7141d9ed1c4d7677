#pragma once

#include "platform/db/table_def.h"

#include <QList>

class TZvDataSet;

// The receive worker's in-memory list of the server's messages, one row per
// message it considers: what to download, mark as read or delete, and the
// headers the header preview shows.
QList<TZvFieldDef> NewMessagesFieldDefs();

// Gives the fields of an open new-messages table their captions ("#",
// "Przeczytana", "Odbierz", ...), the titles of the header preview's grid.
void SetNewMessagesCaptions(TZvDataSet &table);
