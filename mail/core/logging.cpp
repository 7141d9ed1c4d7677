#include "mail/core/logging.h"

#include <exception>

Q_LOGGING_CATEGORY(zvLogMail, "zv.mail")

QString CaughtErrorText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}
