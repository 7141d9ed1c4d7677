#pragma once

#include <QLoggingCategory>

// This library's log category ("zv.printing").
Q_DECLARE_LOGGING_CATEGORY(zvLogPrinting)
