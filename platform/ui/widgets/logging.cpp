/*
 * Defines the logging category to which the widget code sends its diagnostics.
 */
#include "platform/ui/widgets/logging.h"

Q_LOGGING_CATEGORY(zvLogWidgets, "zv.ui.widgets")
