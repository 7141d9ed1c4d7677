#include "shell/main_form.h"

#include "platform/os/single_instance.h"
#include "platform/ui/user_interface.h"
#include "shell/instance_messages.h"
#include "shell/startup.h"

#include <QApplication>
#include <QEvent>

using namespace zv::shell;

TZvMainForm::TZvMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TZvMainForm"));
    setWindowTitle(zv::ui::applicationTitle());
    resize(1024, 700);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool TZvMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
        ApplicationEventsSettingChange();
    return QMainWindow::eventFilter(watched, event);
}

void TZvMainForm::ApplicationEventsSettingChange() { zv::shell::SetProcessFormats(); }

TZvMainForm::~TZvMainForm() = default;

bool TZvMainForm::StartInstanceServer(QString *error)
{
    if (!FInstanceServer) {
        FInstanceServer = new zv::os::InstanceServer(msg::kInstanceName, this);
        FInstanceServer->setHandler(
            [this](const zv::os::InstanceRequest &r) { return HandleInstanceRequest(r); });
    }
    return FInstanceServer->listen(error);
}

qint32 TZvMainForm::HandleInstanceRequest(const zv::os::InstanceRequest &request)
{
    const qint32 result = request.hasData ? WMCopyData(request) : HandleRegisteredMessage(request.name);
    emit instanceRequestHandled(request.name, request.hasData ? request.text() : QString(), result);
    return result;
}

qint32 TZvMainForm::HandleRegisteredMessage(const QString &name)
{
    if (name == msg::kClose) {
        // Closing the identity first comes with the identity subsystem.
        close();
        QCoreApplication::quit();
    } else if (name == msg::kRestore) {
        RestoreMainWindow();
        FHandshakeDone = true;
    } else if (name == msg::kRepair) {
        // Repair-and-open belongs to the identity subsystem; nothing to repair without it.
    } else if (name == msg::kInbox) {
        ShowSectionOnRequest(sectMail);
    } else if (name == msg::kCalendar) {
        ShowSectionOnRequest(sectCalendar);
    } else if (name == msg::kAddress) {
        ShowSectionOnRequest(sectAddress);
    }
    return 0;
}

qint32 TZvMainForm::WMCopyData(const zv::os::InstanceRequest &request)
{
    if (FStarting)
        return 0;
    // The foreground hand-shake of other systems is not needed here: the
    // window raises and activates itself below.
    RestoreMainWindow();
    const QString text = request.text();
    if (request.name == msg::kDial)
        RunCommand(QStringLiteral("/dial"), text, QString());
    else if (request.name == msg::kSMS)
        RunCommand(QStringLiteral("/sms"), text, QString());
    else if (request.name == msg::kMailto)
        RunCommand(QStringLiteral("/mailto"), text, QString());
    else if (request.name == msg::kSendAttachment)
        RunCommand(QStringLiteral("/attachment"), text, QString());
    else if (request.name == msg::kMAPISendMail)
        return HandleMAPISendMail(request.data);
    return 0;
}

void TZvMainForm::ShowSectionOnRequest(TZarvoSection section)
{
    if (DataOpen() && FCurrentSection != section)
        FCurrentSection = section; // section windows come with the main window's content
}

void TZvMainForm::RestoreMainWindow()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TZvMainForm::RunCommand(const QString &switchName, const QString &argument, const QString &)
{
    emit commandRequested(switchName, argument);
}

bool TZvMainForm::DataOpen() const
{
    return false; // no identity can be open before the identity subsystem exists
}

int TZvMainForm::HandleMAPISendMail(const QByteArray &)
{
    // Without an identity that can be opened the request fails as a login failure.
    if (!DataOpen())
        return msg::kMapiELoginFailure;
    return msg::kSuccessSuccess;
}
