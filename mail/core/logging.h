#pragma once

#include <QLoggingCategory>
#include <QString>

// This library's log category ("zv.mail"): every caught error that is not
// rethrown is logged here with what was being done.
Q_DECLARE_LOGGING_CATEGORY(zvLogMail)

// The text of the exception being handled, for such a log line. Only valid
// inside a catch block.
QString CaughtErrorText();
