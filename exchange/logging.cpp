/*
 * Defines the logging category under which import and export warnings appear.
 */
#include "exchange/logging.h"

Q_LOGGING_CATEGORY(zvLogExchange, "zv.exchange")
