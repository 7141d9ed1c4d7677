/*
 * Defines the zv.net logging category that the HTTP code writes to.
 */
#include "platform/net/logging.h"

Q_LOGGING_CATEGORY(zvLogNet, "zv.net")
