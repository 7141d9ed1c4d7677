/*
 * Defines the logging category, named so that a rule like "zv.*=false" silences it.
 */
#include "foundation/logging.h"

Q_LOGGING_CATEGORY(zvLogFoundation, "zv.foundation")
