#pragma once

#include <QFlags>
#include <QString>

#include <memory>
#include <optional>

// User-facing services: message boxes, questions, text and password prompts,
// progress and the busy cursor. Libraries without widgets reach the user only
// through these; the program installs the Qt implementation, tests install
// ScriptedUserInterface.
namespace zv::ui {

// The application title: the caption of every message box.
QString applicationTitle();

enum class Icon { None, Information, Warning, Error, Question };

enum class Button {
    None = 0,
    Ok = 0x1,
    Cancel = 0x2,
    Yes = 0x4,
    No = 0x8,
    Abort = 0x10,
    Retry = 0x20,
    Ignore = 0x40,
    YesToAll = 0x80,
    NoToAll = 0x100,
};
Q_DECLARE_FLAGS(Buttons, Button)

// A progress window: a text and a range. Closing happens when the object dies.
class Progress
{
public:
    virtual ~Progress() = default;
    virtual void setText(const QString &text) = 0;
    virtual void setRange(qint64 minimum, qint64 maximum) = 0;
    virtual void setPosition(qint64 position) = 0;
    // True once the user asked to stop; long loops poll it.
    virtual bool cancelled() const = 0;
};

class UserInterface
{
public:
    virtual ~UserInterface() = default;

    virtual void showMessage(const QString &text, const QString &caption, Icon icon) = 0;
    // Returns the button pressed; Button::None only when the window was closed
    // without a choice and no Cancel/No button was offered.
    virtual Button ask(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                       Button defaultButton) = 0;
    // A one-line prompt; nothing when cancelled. `secret` hides what is typed.
    virtual std::optional<QString> askText(const QString &prompt, const QString &caption,
                                           const QString &initial, bool secret) = 0;
    virtual std::unique_ptr<Progress> beginProgress(const QString &text, const QString &caption,
                                                    qint64 minimum, qint64 maximum, bool cancellable) = 0;
    virtual void setBusy(bool busy) = 0;
};

// The installed implementation (a ScriptedUserInterface answering "Cancel"
// until the program installs its own).
UserInterface &userInterface();
// Installs `ui` and returns the previous implementation.
std::unique_ptr<UserInterface> setUserInterface(std::unique_ptr<UserInterface> ui);

// Shortcuts with the application title as caption.
void messageBox(const QString &text, Icon icon = Icon::Information);
Button question(const QString &text, Buttons buttons = Buttons(Button::Yes) | Button::No,
                Button defaultButton = Button::Yes, Icon icon = Icon::Question);
std::optional<QString> askPassword(const QString &prompt, const QString &caption = applicationTitle());

// Shows the busy cursor for its lifetime; nests.
class BusyCursor
{
public:
    BusyCursor() { userInterface().setBusy(true); }
    ~BusyCursor() { userInterface().setBusy(false); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace zv::ui

Q_DECLARE_OPERATORS_FOR_FLAGS(zv::ui::Buttons)
