/*
 * Defines the logging category under which the shell's messages appear.
 */
#include "shell/logging.h"

Q_LOGGING_CATEGORY(zvLogShell, "zv.shell")
