#include "datastore/logging.h"

#include <exception>

Q_LOGGING_CATEGORY(zvLogDatastore, "zv.datastore")

QString CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("an error of no known kind");
    }
}
