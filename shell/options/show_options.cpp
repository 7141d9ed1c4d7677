/*
 * Runs the options dialog for the open identity and carries its result back into the program. The
 * current state is copied into a TOptionsEnvironment, the dialog works on that copy, and only an
 * accepted dialog has it written back to the identity, the section list, the time server file and
 * the desktop registrations. Table edits take another path: they go to the database while the
 * dialog is up, inside a savepoint. The slower desktop queries are handed over as a callback and
 * answer later. A shared guarded pointer keeps a second dialog from opening.
 */
#include "shell/options/show_options.h"

#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/core/error.h"
#include "platform/db/engine_error.h"
#include "platform/db/savepoint.h"
#include "platform/ui/user_interface.h"
#include "shell/default_mail_client.h"
#include "shell/file_types.h"
#include "shell/identity_controller.h"
#include "shell/logging.h"
#include "shell/main_timers.h"
#include "shell/options/options_dlg.h"
#include "shell/options/options_host.h"
#include "shell/section_list.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>

#include <memory>

namespace {

// Returned by reference so that RunOptions can both test the pointer and set it. Null means no
// dialog is up.
QPointer<TOptionsDlg> &openDialog()
{
    static QPointer<TOptionsDlg> dialog;
    return dialog;
}

// The position here is also the index into env.Associated and env.Associate, so the order must
// stay in step with the ext constants.
const char *const kExtensions[TOptionsEnvironment::ExtensionCount] = {".msg", ".eml", ".vcf"};

// The time servers: the program's list, or the user's own copy once the user
// added one (nothing is written into the program folder).
QString UserTimeServersFile() { return UserDataFolder() + QStringLiteral("TimeSync.ini"); }

// The user's file replaces the program's list, the two are never merged. Blank lines are dropped,
// among them the empty piece after the final newline that WriteTimeServers adds. A file that
// cannot be opened gives an empty list.
QStringList ReadTimeServers()
{
    QFile file(QFile::exists(UserTimeServersFile()) ? UserTimeServersFile()
                                                    : GetProgramFolder() + QStringLiteral("TimeSync.ini"));
    QStringList servers;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QByteArray &line : file.readAll().split('\n'))
            if (const QString name = QString::fromUtf8(line).trimmed(); !name.isEmpty())
                servers << name;
    return servers;
}

void WriteTimeServers(const QStringList &servers)
{
    // QSaveFile does not create missing folders.
    QDir().mkpath(UserDataFolder());
    QSaveFile file(UserTimeServersFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCWarning(zvLogShell) << "the time servers cannot be written to" << file.fileName();
        return;
    }
    // The result of the write needs no check here: after a failed write, commit returns false and
    // leaves the previous file in place.
    file.write(servers.join(QLatin1Char('\n')).toUtf8() + '\n');
    if (!file.commit())
        qCWarning(zvLogShell) << "the time servers cannot be written to" << file.fileName();
}

} // namespace

// The answers are written through a reference, so env must outlive them. The count is shared by
// the callbacks: with three extensions it starts at 4, and whichever answer brings it to 0 calls
// done, in whatever order they arrive.
void ReadDesktopStateInBackground(TOptionsEnvironment &env, QObject *context, std::function<void()> done)
{
    // The questions run side by side; `done` once the last has its answer.
    auto left = std::make_shared<int>(1 + TOptionsEnvironment::ExtensionCount);
    const auto answered = [left, done = std::move(done)] {
        if (--*left == 0)
            done();
    };
    QueryDefaultMailClient(context, [&env, answered](bool isDefault) {
        env.DefaultMailClient = isDefault;
        answered();
    });
    for (int i = 0; i < TOptionsEnvironment::ExtensionCount; ++i)
        QueryExtensionAssociated(QLatin1String(kExtensions[i]), context,
                                 [&env, i, answered](bool associated) {
                                     env.Associated[size_t(i)] = associated;
                                     answered();
                                 });
}

namespace {

TOptionsEnvironment ReadEnvironment(TOptionsHost &form, TDocDM &dm)
{
    TOptionsEnvironment env;
    env.IdentityFolder = dm.IdentityFolder();
    env.SharedDatabase = dm.Identity().SharedDatabase;
    env.LargeFileSupport = dm.Descriptor().LargeFileSupport;
    env.AutoUpdate = GetAutoUpdate();
    env.DatabaseOpen = form.DataOpen();
    // Only the function is stored here; no query starts until it is called.
    env.ReadDesktopState = ReadDesktopStateInBackground;
    const TSectionList &list = form.SectionList();
    for (int i = 0; i < list.GetCount(); ++i) {
        const TSection *section = list.GetSection(i);
        // The last value is the section's position in the list, which ApplyEnvironment uses to
        // find it again after the rows were reordered.
        env.Sections.append({section->Caption, section->Visible, i});
    }
    env.TimeServers = ReadTimeServers();
    return env;
}

// The identity values and the section list; the settings object holds the rest.
void ApplyEnvironment(TOptionsHost &form, TDocDM &dm, const TOptionsEnvironment &env)
{
    form.Identities().SetSharedDatabase(dm.Identity().Name, env.SharedDatabase);
    if (dm.Descriptor().LargeFileSupport != env.LargeFileSupport) {
        dm.Descriptor().LargeFileSupport = env.LargeFileSupport;
        if (!dm.Descriptor().WriteHeader())
            qCWarning(zvLogShell) << "the identity's descriptor cannot be written";
    }
    SetAutoUpdate(env.AutoUpdate);
    TSectionList &list = form.SectionList();
    // The pointers are copied out first because the tags refer to positions that Clear wipes out.
    // Rows tagged 2, 0, 1 put the former third section first, followed by the former first and
    // second. A section without a row is not added back, and a tag out of range makes at() throw
    // after the list was emptied.
    std::vector<TSection *> sections;
    for (int i = 0; i < list.GetCount(); ++i)
        sections.push_back(list.GetSection(i));
    list.Clear();
    for (const TOptionsEnvironment::TSectionRow &row : env.Sections) {
        TSection *section = sections.at(size_t(row.Tag));
        section->Visible = row.Visible;
        list.Add(section);
    }
    if (env.TimeServersChanged)
        WriteTimeServers(env.TimeServers);
    TShellCommandInterface shell;
    for (int i = 0; i < TOptionsEnvironment::ExtensionCount; ++i)
        if (env.Associate[size_t(i)] && !IsExtensionRegistered(QLatin1String(kExtensions[i])))
            RegisterExtension(shell, QLatin1String(kExtensions[i]),
                              i == TOptionsEnvironment::extVcf ? QStringLiteral("vCard")
                                                               : QStringLiteral("Wiadomość pocztowa"));
    if (env.SetDefaultClient && !MakeDefaultMailClient())
        qCWarning(zvLogShell) << "the program could not be made the default mail client";
}

bool RunOptions(TOptionsHost &form, QWidget *owner, int node)
{
    TDocDM *dm = form.Doc();
    if (!dm || !dm->IdentityOpen())
        return false;
    form.CanLeaveSection(false);
    // False here means that this call applied nothing; the dialog already up continues under the
    // call that opened it.
    if (TOptionsDlg *open = openDialog()) {
        open->raise();
        open->activateWindow();
        open->SelectNode(node);
        return false;
    }
    // Making the pages and readying the tables take a moment: the busy
    // cursor shows until the dialog is up.
    auto opening = std::make_unique<zv::ui::BusyCursor>();
    // Kept from before the dialog, since ApplyEnvironment overwrites the descriptor's value and
    // the comparison at the end needs the old one.
    const bool largeFiles = dm->Descriptor().LargeFileSupport;
    TOptionsEnvironment env = ReadEnvironment(form, *dm);
    const TZvOptionsExtensions &extensions = form.OptionsExtensions();
    TOptionsDlg dialog(form.Settings(), env, extensions.Pages, owner);
    dialog.ProgramFolder = GetProgramFolder();
    dialog.ConfigureSmsGateway = extensions.Dialogs.value(zv::options::SmsGateway);
    openDialog() = &dialog;
    form.DeactivateHotKeys();
    // Declared after the dialog, so it runs first on leaving and the shared pointer is cleared
    // while the dialog still exists.
    const auto done = qScopeGuard([&form] {
        form.ActivateHotKeys();
        openDialog() = nullptr;
    });
    // The sections' tables; released however the dialog ends.
    std::vector<std::function<void()>> releases;
    const auto releaseTables = [&releases] {
        for (const std::function<void()> &r : releases)
            r();
        // Emptying the list makes a second call do nothing, so the guard below is harmless after
        // the normal release.
        releases.clear();
    };
    const auto releaseOnError = qScopeGuard(releaseTables);
    for (const TZvOptionsPagesEntry &entry : extensions.Pages) {
        // Release is queued before Prepare runs, so an entry whose Prepare throws is still
        // released.
        if (entry.Release)
            releases.push_back(entry.Release);
        if (entry.Prepare)
            entry.Prepare();
    }
    dialog.SelectNode(node);
    opening.reset();
    bool accepted = false;
    // The savepoint lives only in this block, so it has ended before the pages are finished and
    // the tables released. An error while keeping the edits turns OK into a cancel, and none of
    // the environment is applied.
    try {
        // Table edits of the pages are kept by OK and undone otherwise.
        zv::db::TZvSavepoint pages(dm->DocDB);
        accepted = dialog.exec() == QDialog::Accepted;
        if (accepted)
            pages.Release();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the settings' table changes were not kept:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
        accepted = false;
    }
    dialog.FinishSectionPages(accepted);
    // Done before the identity may be moved or reopened below.
    releaseTables();
    if (!accepted)
        return false;
    QApplication::processEvents();
    const QString oldFolder = dm->IdentityFolder();
    // The descriptor is written here, ahead of the reopening that a changed large file setting
    // calls for.
    ApplyEnvironment(form, *dm, env);
    // A changed folder: the identity moves there and opens again from it.
    if (form.Identities().IsListed(dm->Identity().Name) && !env.IdentityFolder.isEmpty() &&
        env.IdentityFolder != oldFolder)
        form.Identities().MoveOpenIdentity(env.IdentityFolder);
    else if (largeFiles != env.LargeFileSupport)
        form.Identities().ReopenIdentity();
    form.SaveIdentitySettings();
    form.ApplySettings();
    return true;
}

} // namespace

// A table the dialog cannot open for its password stops it, wherever it is
// opened (the pages open some of them as they are made).
bool ShowOptions(TOptionsHost &form, QWidget *owner, int node)
{
    try {
        return RunOptions(form, owner, node);
    } catch (const EZvEngineError &e) {
        // By now the guards in RunOptions have run. Other engine errors pass on unchanged.
        if (e.ErrorCode() == ZV_ERR_PASSWORD)
            throw EZarvoError(QStringLiteral("Niepoprawne hasło dostępu."));
        throw;
    }
}
