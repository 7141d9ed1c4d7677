/*
 * Defines the category that the header declares for the mail library's logging.
 */
#include "mail/core/logging.h"

Q_LOGGING_CATEGORY(zvLogMail, "zv.mail")
