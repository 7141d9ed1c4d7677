#pragma once

#include "platform/core/error.h"

#include <QLoggingCategory>
#include <QString>

// This library's log category ("zv.contacts"): every caught error that is not
// rethrown is logged here with what was being done.
Q_DECLARE_LOGGING_CATEGORY(zvLogContacts)
