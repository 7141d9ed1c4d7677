#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

namespace Ui {
class TPasswordForm;
}

// The small form asking for one password.
class TPasswordForm : public QDialog
{
public:
    explicit TPasswordForm(QWidget *owner = nullptr);
    ~TPasswordForm() override;

    Ui::TPasswordForm &Controls() { return *FUi; }

private:
    std::unique_ptr<Ui::TPasswordForm> FUi;
};

// Asks for the password of an identity or of the safe. The caller sets the
// texts, runs Execute and reads Password.
class TPasswordDialog
{
public:
    static QString DefaultDialogCaption();
    static QString DefaultPromptCaption();

    const QString &DialogCaption() const { return FDialogCaption; }
    void SetDialogCaption(const QString &caption) { FDialogCaption = caption; }
    const QString &Identity() const { return FIdentity; }
    void SetIdentity(const QString &identity) { FIdentity = identity; }
    const QString &PromptCaption() const { return FPromptCaption; }
    void SetPromptCaption(const QString &caption) { FPromptCaption = caption; }
    // The typed password after a run closed with OK (it may be empty), else empty.
    const QString &Password() const { return FPassword; }
    // The form while it is shown, else none.
    TPasswordForm *PasswordForm() const { return FPasswordForm; }

    // The window the form belongs to while it is visible (the main window).
    void SetOwnerWindow(QWidget *owner) { FOwner = owner; }

    // True when the user confirmed with OK.
    bool Execute();

private:
    QString FDialogCaption = DefaultDialogCaption();
    QString FIdentity;
    QString FPromptCaption = DefaultPromptCaption();
    QString FPassword;
    QPointer<TPasswordForm> FPasswordForm;
    QPointer<QWidget> FOwner;
};
