/*
 * Asks for one password in a modal form. Execute builds a fresh form on each run, copies the
 * caller's texts into it, blocks until it closes and takes the typed text over on OK alone. The
 * texts therefore have to be set before Execute, and Password read after it.
 */
#include "platform/ui/widgets/password_dialog.h"

#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/program_images.h"

#include "ui_password_form.h"

#include <QScopeGuard>

namespace {

constexpr int kHelpTopic = 114;

} // namespace

TPasswordForm::TPasswordForm(QWidget *owner) : QDialog(owner), FUi(std::make_unique<Ui::TPasswordForm>())
{
    FUi->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(FUi->HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(kHelpTopic); });
    FUi->Password->setFocus();
}

TPasswordForm::~TPasswordForm() = default;

QString TPasswordDialog::DefaultDialogCaption() { return QStringLiteral("Zarvo Tessarium - Hasło"); }

QString TPasswordDialog::DefaultPromptCaption()
{
    return QStringLiteral("Wprowadź hasło dostępu do tożsamosci lub sejfu");
}

bool TPasswordDialog::Execute()
{
    // Cleared first, so a cancelled run does not leave the previous password readable.
    FPassword.clear();
    // Without a visible owner the form is a window of its own, with a taskbar button.
    auto form = std::make_unique<TPasswordForm>(zv::ui::VisibleOwner(FOwner));
    FPasswordForm = form.get();
    // Declared after the form, so the pointer is reset before the form is destroyed, on either
    // return.
    const auto clear = qScopeGuard([this] { FPasswordForm = nullptr; });

    form->setWindowTitle(FDialogCaption);
    form->Controls().Identity->setText(FIdentity);
    form->Controls().PromptLabel->setText(FPromptCaption);
    if (form->exec() != QDialog::Accepted)
        return false;
    FPassword = form->Controls().Password->text();
    return true;
}
