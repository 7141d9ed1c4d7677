/*
 * Defines the logging category for messages from the info centre.
 */
#include "infocentre/logging.h"

Q_LOGGING_CATEGORY(zvLogInfocentre, "zv.infocentre")
