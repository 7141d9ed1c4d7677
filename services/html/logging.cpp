/*
 * Defines the log category zv.html, which Qt's logging rules can filter.
 */
#include "services/html/logging.h"

Q_LOGGING_CATEGORY(zvLogHtml, "zv.html")
