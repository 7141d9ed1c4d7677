/*
 * Defines the log category that the datastore code writes its messages to.
 */
#include "datastore/logging.h"

Q_LOGGING_CATEGORY(zvLogDatastore, "zv.datastore")
