/*
 * Defines the category object that the header only declares.
 */
#include "safe/logging.h"

Q_LOGGING_CATEGORY(zvLogSafe, "zv.safe")
