/*
 * Defines the logging category for warnings from the identity dialogs.
 */
#include "datastore/ui/logging.h"

Q_LOGGING_CATEGORY(zvLogDatastoreUi, "zv.datastore.ui")
