/*
 * Shows a notice or question with a box that suppresses it next time, and carries that answer from
 * one call to the next. Execute builds a fresh TInfoForm from the settings of TZvInfoDialog, sets
 * the box from GetShowNextTime, runs the form and writes the box back through SetShowNextTime. The
 * box means the opposite of the kept flag, so it is inverted both on the way in and on the way
 * out.
 */
#include "platform/ui/widgets/info_dialog.h"

#include "platform/os/session_end.h"
#include "platform/ui/widgets/boolean_store.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/logging.h"
#include "platform/ui/widgets/program_images.h"

#include "ui_info_form.h"

#include <QFileInfo>
#include <QIcon>

TInfoForm::TInfoForm(QWidget *owner) : QDialog(owner), FUi(std::make_unique<Ui::TInfoForm>())
{
    FUi->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Brings the button into line with topic 0, that is, disabled, until a topic is set.
    SetHelpContext(0);
    connect(FUi->HelpBtn, &QPushButton::clicked, this, [this] { zv::ui::ShowHelpTopic(FHelpContext); });
}

TInfoForm::~TInfoForm() = default;

void TInfoForm::SetHelpContext(int topic)
{
    FHelpContext = topic;
    FUi->HelpBtn->setEnabled(topic != 0);
}

TZvInfoDialog::TZvInfoDialog(const QString &name, QObject *owner) : QObject(owner) { setObjectName(name); }

QString TZvInfoDialog::StoragePath() const { return FAppStoragePath + objectName(); }

bool TZvInfoDialog::GetShowNextTime() const
{
    return FAppStorage ? FAppStorage->ReadBoolean(StoragePath(), true) : FShowNextTime;
}

void TZvInfoDialog::SetShowNextTime(bool value)
{
    if (FAppStorage)
        FAppStorage->WriteBoolean(StoragePath(), value);
    else
        FShowNextTime = value;
}

QString TZvInfoDialog::IconFileName(TZvMsgDlgType type)
{
    switch (type) {
    case TZvMsgDlgType::Warning:
        return QStringLiteral("warning.ico");
    case TZvMsgDlgType::Error:
        return QStringLiteral("error.ico");
    case TZvMsgDlgType::Information:
        return QStringLiteral("information.ico");
    case TZvMsgDlgType::Confirmation:
        return QStringLiteral("confirmation.ico");
    case TZvMsgDlgType::Custom:
        break;
    }
    return {};
}

bool TZvInfoDialog::Execute()
{
    // The result is the same as for a cancelled form, but the kept answer is not touched.
    if (zv::os::SessionEnd::instance().Begun()) {
        qCWarning(zvLogWidgets) << "not asked at the end of the session:" << FInfo;
        return false;
    }
    TInfoForm form(FParentHandle);
    Ui::TInfoForm &c = form.Controls();
    form.setWindowTitle(FTitle);
    c.InfoLabel->setText(FInfo);
    c.cbShowNextTime->setText(FPrompt);
    c.cbShowNextTime->setChecked(!GetShowNextTime());
    form.SetHelpContext(FHelpContext);

    const QString icon = IconFileName(FDialogType);
    if (!icon.isEmpty()) {
        const QString path = zv::ui::ProgramImage(icon);
        const QPixmap picture = QFileInfo::exists(path) ? QIcon(path).pixmap(32, 32) : QPixmap();
        // A missing or unreadable picture clears the image and the form still opens; Custom skips
        // this block altogether.
        if (picture.isNull())
            qCDebug(zvLogWidgets) << "No picture for the info dialog from" << path;
        c.Image->setPixmap(picture);
    }

    const bool ok = form.exec() == QDialog::Accepted;
    // A ticked box stores false, and the next GetShowNextTime then tells the caller not to ask.
    SetShowNextTime(!c.cbShowNextTime->isChecked());
    return ok;
}
