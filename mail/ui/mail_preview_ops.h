#pragma once

// The preview's information bars use the message opening's own operations:
// the read receipt offer and the unsubscribe target.
#include "mail/core/message_opening.h"

namespace zv::mail {

using ::GetCurrentUnsubscribeTarget;
using ::IgnoreReceiptRequest;
using ::ReceiptRequested;
using ::UnsubscribePrompt;
using ::UnsubscribeTargetOf;

} // namespace zv::mail
