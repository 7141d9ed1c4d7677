/*
 * Registers the program as the desktop's mailto handler and asks the user whether to do so.
 * Registration writes a desktop entry into the user's applications folder and then has xdg-mime
 * make it the default; the check goes the other way, from the handler the desktop names to the
 * program its entry runs. The start-up offer looks at the stored settings first, asks the desktop
 * after a delay and shows the dialog from the answer's callback. Both offers end in executeOffer,
 * which registers only after the dialog was accepted.
 */
#include "shell/default_mail_client.h"

#include "foundation/app_storage.h"
#include "foundation/program_ini.h"
#include "platform/os/process_launcher.h"
#include "platform/os/session_end.h"
#include "platform/ui/widgets/boolean_store.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/info_dialogs.h"
#include "shell/file_types.h"
#include "shell/logging.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

const QString kMailtoType = QStringLiteral("x-scheme-handler/mailto");

} // namespace

QString MailClientDesktopFileId() { return QStringLiteral("zarvo-tessarium-mailto.desktop"); }

QString MailClientDesktopEntryText(const QString &executable)
{
    QString exec = QuoteExecArgument(executable) + QStringLiteral(" /mailto %u");
    // Backslashes are doubled last, after the quoting: a reader of the entry first undoes the
    // string escapes and only then the Exec quoting, so \$ has to be stored as \\$.
    exec.replace(u'\\', QStringLiteral("\\\\"));
    // The "%u" inside exec reaches the file unchanged, since this single arg() call replaces only
    // the template's %1.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Zarvo Tessarium\n"
                          "Comment=Nowa wiadomość pocztowa\n"
                          "Exec=%1\n"
                          "Icon=mail-message-new\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "Categories=Office;Email;\n"
                          "MimeType=x-scheme-handler/mailto;\n")
        .arg(exec);
}

QString MailtoMimeType() { return kMailtoType; }

bool IsOurMailtoHandler(const QString &handler)
{
    if (handler.compare(MailClientDesktopFileId(), Qt::CaseInsensitive) != 0)
        return false;
    // Reached only for an entry with our file name, so the entry of another mail client is not
    // looked up.
    return DesktopEntryProgram(handler).compare(InstalledProgramPath(), Qt::CaseInsensitive) == 0;
}

namespace {

using OfferStore = zv::ui::BooleanStoreOf<TZvAppStorage>;

// The dialog reads and writes its "show next time" through `store`, which
// must outlive it.
std::unique_ptr<TZvInfoDialog> mailClientOffer(OfferStore &store, QWidget *mainWindow)
{
    std::unique_ptr<TZvInfoDialog> dialog =
        CreateInfoDialog(QStringLiteral("DefaultMailClientDlg"), &store, mainWindow);
    // Null stands both for a dialog that was not made and for one the user has turned off, so
    // callers need a single test.
    if (dialog && !dialog->GetShowNextTime())
        dialog.reset();
    return dialog;
}

void executeOffer(TZvInfoDialog &dialog, QWidget *mainWindow)
{
    qCInfo(zvLogShell) << "offering to become the default mail client";
    if (!dialog.Execute())
        return;
    if (mainWindow && mainWindow->isMinimized())
        mainWindow->showNormal();
    MakeDefaultMailClient();
}

} // namespace

bool IsDefaultMailClient() { return IsOurMailtoHandler(DesktopDefaultHandler(kMailtoType)); }

bool MakeDefaultMailClient()
{
    const QString folder = UserApplicationsFolder();
    QSaveFile file(QDir(folder).filePath(MailClientDesktopFileId()));
    // The order matters: the folder must exist before the file can be opened in it, and only
    // commit() puts the finished text under the real name. A failure at any step leaves an earlier
    // entry as it was.
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
        file.write(MailClientDesktopEntryText(InstalledProgramPath()).toUtf8()) < 0 || !file.commit()) {
        qCWarning(zvLogShell) << "cannot write the mail-client entry in" << folder;
        return false;
    }
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    int code = 0;
    // xdg-mime is given only the entry's file name, so the entry must already be in place. The
    // exit code counts only if the tool was found and run. A failure here returns false but leaves
    // the written entry in the folder.
    if (tool.isEmpty() ||
        !zv::os::runAndWait(tool, {QStringLiteral("default"), MailClientDesktopFileId(), kMailtoType}, 30000,
                            &code) ||
        code != 0) {
        qCWarning(zvLogShell) << "the desktop did not take the mail-client registration";
        return false;
    }
    return true;
}

void OfferDefaultMailClient(TZvInfoDialog &dialog, QWidget *mainWindow)
{
    // The stored answer is tested first, so a user who turned the offer off does not wait for the
    // desktop's reply.
    if (!dialog.GetShowNextTime() || IsDefaultMailClient())
        return;
    executeOffer(dialog, mainWindow);
}

void OfferDefaultMailClient(TZvAppStorage &storage, QWidget *mainWindow, int delayMs)
{
    if (ReadProgramIniBool(QStringLiteral("Internal"), QStringLiteral("Portable")))
        return;
    // The dialog made here only tests the stored answer and is destroyed at once. When the offer
    // is turned off, neither the timer nor the query is started.
    if (OfferStore store(storage); !mailClientOffer(store, mainWindow))
        return;
    // The desktop's tool is a shell script that starts a score of processes:
    // asked at once, it competed with the window's first paint and the start
    // section's work. Later it runs in the background, so the window stays
    // responsive however slow it is. The storage is the window's, so the
    // window as the context keeps it alive.
    QTimer::singleShot(delayMs, mainWindow, [&storage, mainWindow] {
        // The session may have begun to end during the delay.
        if (zv::os::SessionEnd::instance().Begun())
            return;
        qCInfo(zvLogShell) << "asking the desktop for the mail client";
        QueryDesktopDefaultHandler(kMailtoType, mainWindow, [&storage, mainWindow](const QString &handler) {
            if (IsOurMailtoHandler(handler))
                return;
            // The store of the outer function is gone by now, so a new one is made, declared
            // before the dialog to outlive it. Making the dialog again also picks up an answer
            // changed in the meantime.
            OfferStore store(storage);
            if (const std::unique_ptr<TZvInfoDialog> dialog = mailClientOffer(store, mainWindow))
                executeOffer(*dialog, mainWindow);
        });
    });
}
