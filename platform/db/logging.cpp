/*
 * Defines the logging category that the database code's debug messages use.
 */
#include "platform/db/logging.h"

Q_LOGGING_CATEGORY(zvLogDb, "zv.db")
