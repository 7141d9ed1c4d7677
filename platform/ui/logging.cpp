/*
 * Defines the logging category behind the UI code's messages, named "zv.ui".
 */
#include "platform/ui/logging.h"

Q_LOGGING_CATEGORY(zvLogUi, "zv.ui")
