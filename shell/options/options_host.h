#pragma once

class TDocDM;
class TSectionList;
class TZvAppStorage;
class TZvIdentityController;
class TZvSettings;
struct TZvOptionsExtensions;

// The main window as the settings dialog's run sees it.
class TOptionsHost
{
public:
    virtual ~TOptionsHost() = default;

    virtual TDocDM *Doc() const = 0;
    virtual bool DataOpen() const = 0;
    virtual TZvSettings &Settings() = 0;
    virtual TZvAppStorage &AppStorage() = 0;
    virtual TSectionList &SectionList() = 0;
    // The pages and dialogs the sections registered.
    virtual const TZvOptionsExtensions &OptionsExtensions() const = 0;
    // Moves or reopens the identity when its folder or file support changed.
    virtual TZvIdentityController &Identities() = 0;
    virtual bool CanLeaveSection(bool closeEditors) = 0;
    // The global hot keys are off while the dialog is open.
    virtual void ActivateHotKeys() = 0;
    virtual void DeactivateHotKeys() = 0;
    virtual void SaveIdentitySettings() = 0;
    // After OK: what the window reads from the settings, read again.
    virtual void ApplySettings() = 0;
};
