/*
 * Gives the category declared in the header its one definition.
 */
#include "sms/logging.h"

Q_LOGGING_CATEGORY(zvLogSms, "zv.sms")
