#pragma once

#include "platform/ui/user_interface.h"

#include <QPointer>
#include <QWidget>

namespace zv::ui {

// The program's implementation over Qt Widgets. Calls from worker threads are
// carried out on the main thread and wait for the answer there.
class QtUserInterface : public UserInterface
{
public:
    // Dialogs are owned by `owner()`: the dialog running modally or the
    // window the user works in, else the provider's window (the main window
    // while it is visible).
    void setOwnerProvider(std::function<QWidget *()> provider);

    void showMessage(const QString &text, const QString &caption, Icon icon) override;
    Button ask(const QString &text, const QString &caption, Icon icon, Buttons buttons,
               Button defaultButton) override;
    std::optional<QString> askText(const QString &prompt, const QString &caption, const QString &initial,
                                   bool secret) override;
    std::unique_ptr<Progress> beginProgress(const QString &text, const QString &caption, qint64 minimum,
                                            qint64 maximum, bool cancellable) override;
    void setBusy(bool busy) override;

private:
    QWidget *owner() const;
    std::function<QWidget *()> FOwner;
};

} // namespace zv::ui
