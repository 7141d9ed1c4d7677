#pragma once

#include "mail/core/outgoing_message.h"

#include <functional>

class TZvDatabase;

// Mail merge: one Outbox copy of a message per recipient, each copy with
// that one address in the list of its kind (1 To, 2 CC, else BCC) and with
// its own Message-ID and Date. Recipients with an empty or invalid address
// get no copy. The copies and the deletion of the stored draft `draftId`
// (0: none) are one transaction of `db`: on any failure nothing is stored,
// the draft stays, no part file is left behind, and the error is raised.
// `message` has its datasets set; `step` runs after every recipient row.
// Returns the ids of the stored copies.
std::vector<int> StoreMailMerge(TZvDatabase &db, TIdDBMessage &message, TOutgoingMessage outgoing,
                                int draftId, const std::function<void(int row)> &step = {});
