/*
 * Sorts an exception into a few facts and turns them into a repair question, a report file or a
 * message. For ordinary errors ExceptionNotify decides whether the error is to be handled here and
 * ExceptionAction handles it; neither calls the other. An error that ends the program comes
 * through Terminate, which asks nothing itself, writes the report and closes the identity. The
 * shared object from ErrorReports reaches the rest of the program through callbacks, each tested
 * before it is called.
 */
#include "shell/error_reports.h"

#include "foundation/identity_list.h"
#include "foundation/zv_types.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/engine_error.h"
#include "platform/ui/user_interface.h"
#include "shell/about_box.h"
#include "shell/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

#include <cstdlib>

namespace {

struct TErrorFacts
{
    QString text;
    int code = 0;
    bool ownMessage = false; // the program's own message for the user
    bool damagedDatabase = false;
};

// Rethrows the exception, since an exception_ptr does not reveal its type otherwise, and lets the
// first matching handler fill in the facts. Only engine errors are tested for a damaged database.
// A null pointer gives an empty text and code 0.
TErrorFacts factsOf(const std::exception_ptr &error)
{
    TErrorFacts f;
    if (!error)
        return f;
    try {
        std::rethrow_exception(error);
    } catch (const EZarvoError &e) {
        f.text = e.text();
        f.ownMessage = true;
    } catch (const EZvEngineError &e) {
        f.text = e.Message();
        f.code = e.ErrorCode();
        f.damagedDatabase = IsDamagedDatabaseError(f.code, f.text);
    } catch (...) {
        f.text = zv::currentExceptionText();
        try {
            // This second rethrow only looks for a code. Any other type keeps code 0, and the
            // empty handler stops it from leaving the function.
            throw;
        } catch (const zv::Error &e) {
            f.code = e.code();
        } catch (...) {
        }
    }
    return f;
}

} // namespace

bool IsDamagedDatabaseError(int code, const QString &message)
{
    switch (code) {
    case ZV_ERR_CORRUPT:
    case ZV_ERR_HEADERCORRUPT:
    case ZV_ERR_FILECORRUPT:
    case ZV_ERR_INDEXCORRUPT:
    case ZV_ERR_READERROR:
    case 9998:  // a table's structure differs from its definition
    case 10030: // a blob cannot be read
        return true;
    // A key violation in any other table is an ordinary error. Case is ignored, so a message with
    // "SPAM_BODY" counts too.
    case ZV_ERR_KEYVIOL:
        // The spam word tables' keys only break when their file is damaged.
        return message.contains(QLatin1String("spam_body"), Qt::CaseInsensitive) ||
               message.contains(QLatin1String("spam_subject"), Qt::CaseInsensitive);
    default:
        return false;
    }
}

QString DamagedDatabaseQuestion()
{
    return QStringLiteral(
        "Program wykrył błąd w strukturze bazy danych.\n\rKliknij OK aby naprawić tozsamość. (Zalecane)");
}

TZvErrorReports &ErrorReports()
{
    static TZvErrorReports reports;
    return reports;
}

QString TZvErrorReports::ReportsFolder() { return UserDataFolder() + QStringLiteral("Raporty błędów/"); }

// An empty result means that no report was written; the reason is in the log.
QString TZvErrorReports::WriteReport(const QString &errorText, int errorCode)
{
    const QString folder = ReportsFolder();
    if (!QDir().mkpath(folder)) {
        qCWarning(zvLogShell) << "the error report folder cannot be made:" << folder;
        return {};
    }
    // Read once, so the file name and the time inside the report agree.
    const QDateTime now = zv::now();
    const QString stem = folder + QStringLiteral("raport_") + now.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QString path = stem + QStringLiteral(".txt");
    // Keeps earlier reports of the same second: X.txt is followed by X_2.txt, then X_3.txt.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("_%1.txt").arg(n);
    QStringList lines{
        TAboutBox::ProductName + QStringLiteral(" ") + TAboutBox::ProductVersion,
        QStringLiteral("Czas: ") + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
        QStringLiteral("System: %1, Qt %2")
            .arg(QSysInfo::prettyProductName(), QString::fromLatin1(qVersion())),
    };
    // Code 0 also stands for an exception that carries no code, so the line is left out.
    if (errorCode)
        lines << QStringLiteral("Kod błędu: %1").arg(errorCode);
    lines << QStringLiteral("Błąd: ") + errorText;
    // The report appears under its name only at commit(), so a failed write leaves no partial file
    // there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write((lines.join(QLatin1Char('\n')) + u'\n').toUtf8()) < 0 || !file.commit()) {
        qCWarning(zvLogShell) << "the error report cannot be written to" << path;
        return {};
    }
    return path;
}

// False for a null error, when reporting is unset or switched off, and for the program's own
// messages. The exception is rethrown for its type only after the cheaper tests pass.
bool TZvErrorReports::ExceptionNotify(const std::exception_ptr &error) const
{
    return error && ReportErrors && ReportErrors() && !factsOf(error).ownMessage;
}

// Relies on the caller having asked ExceptionNotify: neither the reporting setting nor ownMessage
// is tested again here.
void TZvErrorReports::ExceptionAction(const std::exception_ptr &error)
{
    const TErrorFacts facts = factsOf(error);
    if (facts.damagedDatabase) {
        // Nothing is shown or written for a damaged file: the repair mends it.
        if (zv::ui::question(DamagedDatabaseQuestion(),
                             zv::ui::Buttons(zv::ui::Button::Ok) | zv::ui::Button::Cancel, zv::ui::Button::Ok,
                             zv::ui::Icon::Warning) == zv::ui::Button::Ok &&
            RepairIdentity)
            RepairIdentity();
        return;
    }
    const QString failed = QStringLiteral("Operacja nie powiodła się.\n\n%1").arg(facts.text);
    const QString path = WriteReport(facts.text, facts.code);
    // Without a file there is no folder to offer, but the user still learns of the failure.
    if (path.isEmpty()) {
        zv::ui::messageBox(failed, zv::ui::Icon::Error);
        return;
    }
    // arg() applies only to the appended literal, so a "%1" within the error text stays as it is.
    const QString offer =
        failed + QStringLiteral("\n\nRaport błędu zapisano w pliku:\n%1\nRaport nie jest nigdzie "
                                "wysyłany. Czy chcesz otworzyć folder z raportem?")
                     .arg(QDir::toNativeSeparators(path));
    if (zv::ui::question(offer, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Error) == zv::ui::Button::Yes &&
        OpenFolder)
        OpenFolder(ReportsFolder());
}

void TZvErrorReports::Terminate(const std::exception_ptr &error)
{
    // The report is written before the identity is closed, so a failure in closing cannot prevent
    // it.
    if (ReportErrors && ReportErrors()) {
        const TErrorFacts facts = factsOf(error);
        // The program can be terminated with no exception active; the fixed sentence then replaces
        // the empty text.
        const QString path = WriteReport(
            error ? facts.text : QStringLiteral("Program zakończył działanie z powodu błędu."), facts.code);
        qCCritical(zvLogShell) << "the program ends on an error; report:" << path;
    }
    if (CloseIdentity) {
        // No exception may leave a terminate handler, so one from closing is logged and ends here,
        // and the abort that follows is still reached.
        try {
            CloseIdentity();
        } catch (...) {
            qCCritical(zvLogShell) << "closing the identity at the end failed:" << zv::currentExceptionText();
        }
    }
}

void InstallTerminateHandler()
{
    // A terminate handler must not return, hence the abort after the report and the closing.
    std::set_terminate([] {
        ErrorReports().Terminate(std::current_exception());
        std::abort();
    });
}
