/*
 * Defines the "zv.phone" category that the phone code logs under.
 */
#include "services/phone/logging.h"

Q_LOGGING_CATEGORY(zvLogPhone, "zv.phone")
