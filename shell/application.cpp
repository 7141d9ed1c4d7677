/*
 * Keeps the event loop alive when a handler throws. notify catches whatever escapes event delivery
 * and passes it to ReportUnhandledException, which logs it, offers it to the error reports and
 * shows a message box only if they decline it.
 */
#include "shell/application.h"

#include "foundation/zv_types.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "shell/error_reports.h"
#include "shell/logging.h"

bool TZvApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportUnhandledException();
        return false;
    }
}

void ReportUnhandledException()
{
    const QString text = zv::currentExceptionText();
    qCWarning(zvLogShell) << "an error reached the event loop:" << text;
    const std::exception_ptr error = std::current_exception();
    if (ErrorReports().ExceptionNotify(error)) {
        ErrorReports().ExceptionAction(error);
        return;
    }
    try {
        // Rethrown only to sort the exception by type; both handlers end it here.
        throw;
    } catch (const EZarvoError &) {
        // The program's own errors speak to the user already.
        zv::ui::messageBox(text, zv::ui::Icon::Error);
    } catch (...) {
        zv::ui::messageBox(QStringLiteral("Operacja nie powiodła się.\n\n%1").arg(text), zv::ui::Icon::Error);
    }
}
