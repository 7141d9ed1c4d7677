/*
 * Holds the one installed UserInterface and forwards the shortcut functions to it with the
 * application title filled in. g_lock guards looking up and swapping the object, not the calls
 * made on it.
 */
#include "platform/ui/user_interface.h"

#include "platform/ui/scripted_user_interface.h"

#include <QMutex>

namespace zv::ui {
namespace {

QMutex g_lock;

std::unique_ptr<UserInterface> &installed()
{
    // Built on first use, so there is an interface to call before the program installs one.
    static std::unique_ptr<UserInterface> ui = std::make_unique<ScriptedUserInterface>();
    return ui;
}

} // namespace

QString applicationTitle() { return QStringLiteral("Zarvo Tessarium"); }

UserInterface &userInterface()
{
    QMutexLocker lock(&g_lock);
    return *installed();
}

std::unique_ptr<UserInterface> setUserInterface(std::unique_ptr<UserInterface> ui)
{
    QMutexLocker lock(&g_lock);
    std::unique_ptr<UserInterface> previous = std::move(installed());
    // Null installs a fresh scripted interface, so installed() stays non-null. References obtained
    // earlier still point to the previous object, which dies when the caller drops the result.
    installed() = ui ? std::move(ui) : std::make_unique<ScriptedUserInterface>();
    return previous;
}

void messageBox(const QString &text, Icon icon)
{
    userInterface().showMessage(text, applicationTitle(), icon);
}

Button question(const QString &text, Buttons buttons, Button defaultButton, Icon icon)
{
    return userInterface().ask(text, applicationTitle(), icon, buttons, defaultButton);
}

std::optional<QString> askPassword(const QString &prompt, const QString &caption)
{
    return userInterface().askText(prompt, caption, QString(), true);
}

} // namespace zv::ui
