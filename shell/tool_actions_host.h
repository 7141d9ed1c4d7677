#pragma once

#include "foundation/zv_types.h"
#include "services/sections/section_host.h"

#include <QString>
#include <QStringList>

class QWidget;
class TDocDM;
class TZvAppStorage;
class TZvIdentityList;
class TZvMailService;
class TZvSettings;

// The main window as its tool and identity actions see it (the database
// tools, export, printing, the search, help, repair, skins and the settings
// dialog).
class TToolActionsHost
{
public:
    virtual ~TToolActionsHost() = default;

    // Owner of the actions and of the dialogs they open.
    virtual QWidget *Window() = 0;
    virtual TDocDM *Doc() const = 0;
    virtual bool DataOpen() const = 0;
    virtual TZvSettings &Settings() = 0;
    virtual TZvAppStorage &AppStorage() = 0;
    virtual TZvIdentityList &IdentityList() = 0;

    // Identities.
    virtual bool OpenIdentity(const QString &name, const QString &folder, bool closeOnCancel) = 0;
    virtual void BuildIdentitiesMenu() = 0;
    virtual bool RunSettingsWizard(bool forNewIdentity) = 0;
    // The restore file dialog opening in folder; empty for Cancel.
    virtual QString ChooseBackupFile(const QString &folder) = 0;
    virtual void ApplySkin(const QString &name, bool force) = 0;

    // Sections.
    virtual TZarvoSection CurrentSection() const = 0;
    virtual bool SectionOpen(TZarvoSection section) const = 0;
    virtual QWidget *SectionView(TZarvoSection section) const = 0;
    virtual bool CanLeaveSection(bool closeEditors) = 0;
    virtual void FindInSections(int criterion, const QString &text) = 0;
    virtual void EditCategories(int dictionary) = 0;

    // Services and mail.
    virtual void RequestService(const QString &name, const QStringList &arguments = {}) = 0;
    virtual void RegisterService(const QString &name, TZvSectionHost::TServiceHandler handler) = 0;
    virtual TZvMailService *MailService() const = 0;
    virtual bool Online() const = 0;
    virtual void NewMessageTo(const QString &name, const QString &text, const QString &subject,
                              const QString &body, const QStringList &attachments) = 0;
    virtual void ShowOptions(int page) = 0;
    virtual void UpdateTrayIcon() = 0;
};
