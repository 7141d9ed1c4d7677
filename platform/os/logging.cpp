/*
 * Defines the logging category that the process launcher's warnings use.
 */
#include "platform/os/logging.h"

Q_LOGGING_CATEGORY(zvLogOs, "zv.os")
