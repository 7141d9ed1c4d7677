#pragma once

#include "platform/db/table_def.h"

#include <QList>

class TZvDataSet;

// The receive worker's in-memory list of the server's messages, one row per
// message it considers: what to download, mark as read or delete, and the
// headers the header preview shows.
QList<TZvFieldDef> NewMessagesFieldDefs();

// Readies an open new-messages table for the header preview: the fields'
// captions ("#", "Przeczytana", "Odbierz", ...), their display texts (sizes
// in the short byte form, senders by name, today's dates as the time alone)
// and the values a new row starts with.
void PrepareNewMessagesFields(TZvDataSet &table);
