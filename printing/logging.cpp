/*
 * Defines the log category under which the printing code reports.
 */
#include "printing/logging.h"

Q_LOGGING_CATEGORY(zvLogPrinting, "zv.printing")
