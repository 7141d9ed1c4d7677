/*
 * Defines the log category under which the mail windows write.
 */
#include "mail/ui/logging.h"

Q_LOGGING_CATEGORY(zvLogMailUi, "zv.mail.ui")
