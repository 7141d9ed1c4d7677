#pragma once

#include <QString>

// How the program leaves itself for an address: the main window decides
// (its own handling of mailto: and of the program's pseudo links, the
// browser of the user's choice for the rest) and installs its policy at
// start-up; views that show links call it instead of opening them.
namespace zv::ui {

class UrlPolicy
{
public:
    virtual ~UrlPolicy() = default;
    // Opens an address outside the program.
    virtual void OpenURL(const QString &url) = 0;
    // Starts a new message to the address (the text after "mailto:").
    virtual void NewMessageTo(const QString &address) = 0;
};

// The installed policy; until the main window installs one, a policy that
// opens nothing and logs what was asked.
UrlPolicy &urlPolicy();
// Installs `policy` (not owned; null restores the default) and returns the
// previous one.
UrlPolicy *setUrlPolicy(UrlPolicy *policy);

} // namespace zv::ui
