#pragma once

#include <QLoggingCategory>
#include <QString>

// This library's log category ("zv.datastore"): every caught error that is not
// rethrown is logged here with what was being done.
Q_DECLARE_LOGGING_CATEGORY(zvLogDatastore)

// The text of the exception being handled, for a `catch (...)` that logs:
// its message when it is a std::exception, else a fixed text.
QString CurrentExceptionText();
