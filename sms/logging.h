#pragma once

#include "platform/core/error.h"

#include <QLoggingCategory>

// This library's log category ("zv.sms"): every caught error that is not
// rethrown is logged here with what was being done (never a password).
Q_DECLARE_LOGGING_CATEGORY(zvLogSms)
