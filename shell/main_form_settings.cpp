// The open identity's settings in the main window: loading and storing them
// with the window's placement and toggles, the skin and its pictures, and
// the first show.
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/program_images.h"
#include "services/sections/section_view.h"
#include "shell/identity_controller.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/section_list.h"
#include "shell/section_switcher.h"

#include <QAction>
#include <QFileInfo>
#include <QScopeGuard>
#include <QToolBar>

// Without a document the name is empty, and SaveIdentitySettings then has nothing to write to once
// the storage is bound to it.
QString TZvMainForm::GetSettingsFileName() const
{
    const TDocDM *dm = Doc();
    if (!dm)
        return QString();
    return IdentitySettingsFileName(dm->Identity(), dm->Identity().SharedDatabase);
}

void TZvMainForm::LoadIdentitySettings()
{
    // The guard clears the flag on every way out, an exception included, so the form cannot stay
    // marked as loading.
    FLoadingSettings = true;
    const auto done = qScopeGuard([this] { FLoadingSettings = false; });
    const QString fileName = GetSettingsFileName();
    if (QFileInfo::exists(fileName)) {
        FAppStorage.SetFileName(QString());
    } else {
        // The wizard writes the identity's settings into its file.
        FIdentityController->RunSettingsWizard(false);
    }
    // The storage must be bound to the identity's file before this point is passed, because
    // RestoreWindowPlacement below reads from it directly.
    FAppStorage.SetFileName(fileName);
    FSettings.Load();
    FSectionList->Load();
    ApplySkin(FSettings.SkinName, false);
    // A window shown maximized (an identity opened again) stays where it
    // is: moving it makes the window manager take it out of maximized and
    // back, which left its lower part unpainted.
    if (!(isVisible() && isMaximized() && FSettings.Maximized))
        RestoreWindowPlacement();
    // Comes after the placement, so the restored rectangle is the one the window returns to when
    // it leaves the maximized state. Only the maximized bit is changed; the other state bits stay
    // as they are.
    if (FSettings.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    else
        setWindowState(windowState() & ~Qt::WindowMaximized);
    FSwitcher->BuildSectionMenu();
    FSwitcher->BuildSectionBar();
    SyncToggle(ToolBarCaptions, FSettings.ToolBarCaptions);
    SyncToggle(SectionDescr, FSettings.SectionDescr);
    SyncToggle(ShowToolBar, FSettings.ToolBar);
    SyncToggle(ShowStatusBar, FSettings.StatusBar);
    // True when the wizard ran but left no file behind. The settings now in memory are then
    // written, so the next load finds a file and does not ask again.
    if (!QFileInfo::exists(fileName))
        SaveIdentitySettings();
}

// Goes through trigger() and not setChecked(), so the action's triggered handlers run and the
// window follows the setting. The comparison is needed because triggering a checkable action flips
// it: one that already matches would end up wrong.
void TZvMainForm::SyncToggle(QAction *action, bool setting)
{
    if (action->isChecked() != setting)
        action->trigger();
}

void TZvMainForm::SaveIdentitySettings()
{
    // No file name means the storage is not bound to an identity, for instance after a log-out has
    // already saved and unbound it.
    if (FAppStorage.FileName().isEmpty())
        return;
    // Must be set before Save(), or the previous state would be stored. The flush comes after all
    // the writes below, and a failure there is only logged, so closing goes on.
    FSettings.Maximized = isMaximized();
    FSettings.Save();
    StoreWindowPlacement();
    FSectionList->Save();
    if (!FAppStorage.Flush())
        qCWarning(zvLogShell) << "the identity's settings cannot be written to" << FAppStorage.FileName();
    // Logging out unbinds the storage from the identity's file.
    if (TDocDM *dm = Doc(); dm && dm->Closing())
        FAppStorage.SetFileName(QString());
}

void TZvMainForm::StoreWindowPlacement()
{
    const QString previous = FAppStorage.Path();
    FAppStorage.SetPath(QStringLiteral("FormStorage\\"));
    // A maximized window reports the whole screen as its geometry, so the normal rectangle is
    // preferred: a window of 800 by 600 that was then maximized still stores 800 and 600. The
    // current geometry serves only when there is no valid normal one.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    FAppStorage.WriteInteger(QStringLiteral("Left"), r.left());
    FAppStorage.WriteInteger(QStringLiteral("Top"), r.top());
    FAppStorage.WriteInteger(QStringLiteral("Width"), r.width());
    FAppStorage.WriteInteger(QStringLiteral("Height"), r.height());
    // The path is shared by whoever uses the storage; left changed, later reads and writes would
    // land under FormStorage.
    FAppStorage.SetPath(previous);
}

void TZvMainForm::RestoreWindowPlacement()
{
    const QString previous = FAppStorage.Path();
    FAppStorage.SetPath(QStringLiteral("FormStorage\\"));
    const int w = FAppStorage.ReadInteger(QStringLiteral("Width"), 0);
    const int h = FAppStorage.ReadInteger(QStringLiteral("Height"), 0);
    // A size that was never stored reads as 0, and the window then keeps the geometry it has. Left
    // and Top fall back to 0 separately and do not block the restore.
    if (w > 0 && h > 0)
        setGeometry(FAppStorage.ReadInteger(QStringLiteral("Left"), 0),
                    FAppStorage.ReadInteger(QStringLiteral("Top"), 0), w, h);
    FAppStorage.SetPath(previous);
}

// A missing or unloadable skin is logged and shown to the user but not passed on as an error. The
// pictures are applied in every one of these cases, so the actions match whatever the skin manager
// holds afterwards.
void TZvMainForm::ApplySkin(const QString &Name, bool Force)
{
    // No separator is put after the program folder, so GetProgramFolder() has to end with one. The
    // result ends with a slash too, which lets file names be appended directly.
    FSkinFolder = GetProgramFolder() + QStringLiteral("Skins/") + Name + QLatin1Char('/');
    const QString config = FSkinFolder + QStringLiteral("Skin.ini");
    if (QFileInfo::exists(config)) {
        if (SkinMgr->NeedsLoad(config, Force)) {
            try {
                SkinMgr->LoadSkin(config);
            } catch (const zv::Error &e) {
                qCWarning(zvLogShell) << "the skin" << Name << "cannot be loaded:" << e.text();
                zv::ui::messageBox(e.text(), zv::ui::Icon::Warning);
            }
        }
    } else {
        qCWarning(zvLogShell) << "the skin" << Name << "is missing:" << config;
        zv::ui::messageBox(TZvSkinMgr::MissingSkinMessage(Name), zv::ui::Icon::Warning);
    }
    ApplySkinImages();
}

void TZvMainForm::ApplySkinImages()
{
    const TZvImageList &tool = ImageLists[TZvSkinMgr::Toolbar];
    // The search is recursive, so actions owned by child widgets get their pictures as well. They
    // are set before the section bar and menu are rebuilt.
    for (QAction *a : findChildren<QAction *>())
        ApplyActionImage(a);
    // The tool bar recomputes its buttons from the new pictures.
    ToolBar->setIconSize(QSize(tool.Width(), tool.Height()));
    FSwitcher->BuildSectionBar();
    FSwitcher->BuildSectionMenu();
    // The cast gives null for a section without a view of this type, and such a section is
    // skipped.
    for (int i = 0; i < SectionCount; ++i)
        if (auto *view = dynamic_cast<TSectionView *>(FSwitcher->SectionView(TZarvoSection(i))))
            view->SkinChanged();
}

void TZvMainForm::ApplyActionImage(QAction *Action) const
{
    // A section view's actions name their pictures the same way.
    const QVariant toolImage = Action->property("toolImage");
    // The tool picture wins when an action names both. An action that names neither keeps its
    // present icon.
    const QVariant menuImage = Action->property("menuImage");
    if (toolImage.isValid())
        Action->setIcon(ImageLists[TZvSkinMgr::Toolbar].Icon(toolImage.toInt()));
    else if (menuImage.isValid())
        Action->setIcon(ImageLists[TZvSkinMgr::Menu].Icon(menuImage.toInt()));
}

void TZvMainForm::ShowAtStartup(bool Load)
{
    TDocDM *dm = Doc();
    if (!dm)
        return;
    if (Load && dm->Descriptor().Active() && !dm->IdentityOpen())
        dm->OpenDocument();
    // Asked again because opening the document may not have succeeded. With Load false nothing is
    // opened here, but the command still runs if the identity is open already.
    if (!dm->IdentityOpen())
        return;
    RunCommand(FCommandLineParams.value(0), FCommandLineParams.value(1), FRawCommandLine);
}

// Has to be called before ShowAtStartup, which reads these values; until then value(0) and
// value(1) there yield empty strings.
void TZvMainForm::SetCommandLine(const QStringList &params, const QString &raw)
{
    FCommandLineParams = params;
    FRawCommandLine = raw;
}

void TZvMainForm::SettingsChanged()
{
    FSwitcher->BuildSectionMenu();
    FSwitcher->BuildSectionBar();
    // Stopped first, so the tasks are started afresh after a change of settings.
    StopAgentTasks();
    StartAgentTasks(false);
    UpdateTrayIcon();
    for (int i = 0; i < SectionCount; ++i)
        if (auto *view = dynamic_cast<TSectionView *>(FSwitcher->SectionView(TZarvoSection(i))))
            view->SettingsChanged();
    Repaint();
}
