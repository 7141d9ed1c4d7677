/*
 * Registers the enabled hot keys with the desktop and turns a press into typing from the safe. A
 * key's position in the table is also its number at registration, its place in FHotKeyActive and
 * the value HotKeyPressed receives, so these orders must agree. ActivateHotKeys records which
 * grabs succeeded, and DeactivateHotKeys gives back those. On a press AutoType notes the target
 * window before the safe is opened, because opening it may bring this program to the front.
 */
#include "foundation/settings.h"
#include "platform/os/desktop_input.h"
#include "platform/ui/user_interface.h"
#include "shell/hot_key_codes.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/section_switcher.h"

#include <QGuiApplication>
#include <QKeySequence>

namespace {

// The rows hold pointers to members and not values, so a setting is read from FSettings at the
// moment of use and a change counts from the next activation.
struct THotKeyRow
{
    bool TZvSettings::*Enabled;
    int TZvSettings::*Key;
};

// The five hot keys in the order they are registered and released.
const THotKeyRow kHotKeys[TZvMainForm::HotKeyCount] = {
    {&TZvSettings::AutoTypeGlobal, &TZvSettings::AutoTypeGlobalHK},
    {&TZvSettings::AutoTypeSelected, &TZvSettings::AutoTypeSelectedHK},
    {&TZvSettings::AutoTypeUser, &TZvSettings::AutoTypeUserHK},
    {&TZvSettings::AutoTypePassword, &TZvSettings::AutoTypePasswordHK},
    {&TZvSettings::OpenSafe, &TZvSettings::OpenSafeHK},
};

QString combinationText(int shortcut)
{
    const auto [key, modifiers] = HotKeyToQt(shortcut);
    return QKeySequence(QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(key)))
        .toString(QKeySequence::NativeText);
}

} // namespace

void TZvMainForm::ActivateHotKeys()
{
    zv::os::DesktopInput &input = zv::os::desktopInput();
    bool anyEnabled = false;
    for (const THotKeyRow &row : kHotKeys)
        anyEnabled = anyEnabled || FSettings.*row.Enabled;
    // This return comes before the check of the desktop, so a user who has the hot keys off is not
    // warned that they are unsupported.
    if (!anyEnabled)
        return;
    if (!input.supportsGlobalInput()) {
        zv::ui::messageBox(
            QStringLiteral("Pulpit nie pozwala programom na systemowe skróty klawiszowe ani na "
                           "wpisywanie haseł do okien innych programów (sesja Wayland bez "
                           "X11). Skróty sejfu są nieaktywne."),
            zv::ui::Icon::Warning);
        return;
    }
    // The handler is in place before the first grab, so a key pressed right after it already finds
    // a receiver.
    input.setHotKeyHandler([this](int key) { HotKeyPressed(key); });
    // A second copy of the program finds them all taken: one box names them.
    QStringList failed;
    for (int i = 0; i < HotKeyCount; ++i) {
        const THotKeyRow &row = kHotKeys[i];
        if (!(FSettings.*row.Enabled))
            continue;
        const int shortcut = FSettings.*row.Key;
        const auto [key, modifiers] = HotKeyToQt(shortcut);
        // A code that yields no key is not offered to the desktop and counts as failed. One
        // failure does not stop the loop; the combinations are gathered for a single message.
        FHotKeyActive[size_t(i)] = key && input.grabHotKey(i, key, modifiers);
        if (!FHotKeyActive[size_t(i)])
            failed << combinationText(shortcut);
    }
    if (!failed.isEmpty())
        AutoTypeGlobalHKHotKeyRegisterFailed(failed);
}

void TZvMainForm::DeactivateHotKeys()
{
    zv::os::DesktopInput &input = zv::os::desktopInput();
    for (int i = 0; i < HotKeyCount; ++i) {
        // Releasing what was not grabbed is avoided, and the cleared flag makes a second call
        // harmless.
        if (FHotKeyActive[size_t(i)])
            input.ungrabHotKey(i);
        FHotKeyActive[size_t(i)] = false;
    }
}

void TZvMainForm::AutoTypeGlobalHKHotKeyRegisterFailed(const QStringList &Combinations)
{
    qCWarning(zvLogShell) << "hot keys" << Combinations << "are taken by another program";
    QString named;
    if (Combinations.size() == 1) {
        named = QStringLiteral("Skrót %1 jest zajęty przez inny program.").arg(Combinations.constFirst());
    } else {
        // With three combinations A, B and C the first two are joined to "A, B" and the text reads
        // "A, B i C"; with two it reads "A i B". The list must not be empty, which the caller
        // checks.
        named = QStringLiteral("Skróty %1 i %2 są zajęte przez inny program.")
                    .arg(Combinations.mid(0, Combinations.size() - 1).join(QStringLiteral(", ")),
                         Combinations.constLast());
    }
    zv::ui::messageBox(
        QStringLiteral("Wystąpił błąd podczas rejestracji systemowego skrótu klawiszowego.\n\n") + named,
        zv::ui::Icon::Warning);
}

void TZvMainForm::HotKeyPressed(int Key)
{
    switch (Key) {
    case AutoTypeGlobalHK:
        AutoType(true, true, false);
        break;
    case AutoTypeSelectedHK:
        AutoType(true, true, true);
        break;
    case AutoTypeUserHK:
        AutoType(true, false, false);
        break;
    case AutoTypePasswordHK:
        AutoType(false, true, false);
        break;
    case OpenSafeHK:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            ForceForeground();
        OpenSafeForAutoType();
        break;
    default:
        break;
    }
}

void TZvMainForm::AutoType(bool TypeUser, bool TypePassword, bool UseSelected)
{
    // While the program itself is active there is no foreign window in front to type into.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        return;
    // The front window is read before anything of the program comes up.
    zv::os::DesktopInput &input = zv::os::desktopInput();
    const zv::os::WindowId window = input.foregroundWindow();
    const zv::os::WindowId focus = input.focusWindow();
    const QString title = input.windowCaption(window);
    // The safe is opened first, and the typing hook runs only if that worked. With no hook
    // installed the safe still opens.
    if (OpenSafeForAutoType() && SafeAutoType)
        SafeAutoType(title, window, focus, UseSelected, TypeUser, TypePassword);
}

bool TZvMainForm::OpenSafeForAutoType()
{
    if (!DataOpen())
        ForceForeground();
    if (FSwitcher->Current() != sectSafe)
        FSwitcher->SwitchSection(sectSafe, true);
    // The switch may be refused, for example by the section being left, so the answer is the
    // section really shown.
    return FSwitcher->Current() == sectSafe;
}
