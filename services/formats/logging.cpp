/*
 * Defines the logging category zvLogFormats under the name "zv.formats".
 */
#include "services/formats/logging.h"

Q_LOGGING_CATEGORY(zvLogFormats, "zv.formats")
