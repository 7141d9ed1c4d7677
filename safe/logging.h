#pragma once

#include <QLoggingCategory>

// This library's log category ("zv.safe"): every caught error that is not
// rethrown is logged here with what was being done.
Q_DECLARE_LOGGING_CATEGORY(zvLogSafe)
