#include "mail/ui/message_windows.h"

#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/program_launch.h"
#include "mail/core/doc_mail.h"
#include "mail/core/message_link_policy.h"
#include "mail/core/message_opening.h"
#include "mail/ui/account_wizard_dialog.h"
#include "mail/ui/attachment_commands.h"
#include "mail/ui/logging.h"
#include "mail/ui/mail_section_host.h"
#include "mail/ui/msg_edit_form.h"
#include "mail/ui/open_with_dialog.h"
#include "platform/os/process_launcher.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/boolean_store.h"
#include "platform/ui/widgets/image_view_form.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/info_dialogs.h"
#include "services/sections/business_card_viewer.h"
#include "services/sections/section_host.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace {

const QFileDevice::Permissions kExecBits =
    QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;

QWidget *visibleMainForm()
{
    TZvSectionHost *host = MailSectionHost();
    QWidget *form = host ? host->MainWindow() : nullptr;
    return form && form->isVisible() ? form : nullptr;
}

// The window a question about opening a file belongs to: the one the user
// works in (a message window), else the main window.
QWidget *questionOwner()
{
    QWidget *active = QApplication::activeWindow();
    return active && active->isVisible() ? active : visibleMainForm();
}

// The window a file is opened from: a question asked on the way may leave
// no active window behind.
QPointer<QWidget> &openingWindow()
{
    static QPointer<QWidget> window;
    return window;
}

// The busy cursor and the status text of the window the user works in while
// the desktop's opener decides about a file: saying it has no program for
// it can take seconds. It ends with the opener, when another program takes
// the focus (the file is open), or after the opener's hand-over time.
class OpenerWait : public QObject
{
public:
    OpenerWait(QWidget *window, const QString &fileName)
        : FText(QStringLiteral("Otwieranie pliku %1...").arg(QFileInfo(fileName).fileName()))
    {
        zv::ui::userInterface().setBusy(true);
        if (window)
            FStatus = window->findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly);
        if (FStatus)
            FStatus->showMessage(FText);
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                Finish();
        });
        QTimer::singleShot(zv::os::kShellHandOverMs, this, &OpenerWait::Finish);
    }
    void Finish()
    {
        if (FDone)
            return;
        FDone = true;
        zv::ui::userInterface().setBusy(false);
        if (FStatus && FStatus->currentMessage() == FText)
            FStatus->clearMessage();
        deleteLater();
    }

private:
    QString FText;
    QPointer<QStatusBar> FStatus;
    bool FDone = false;
};

// "AttachmentDlg", its answer kept in the identity's storage.
bool askAttachment()
{
    TZvSectionHost *host = MailSectionHost();
    if (!host)
        return true;
    zv::ui::BooleanStoreOf<TZvAppStorage> store(host->AppStorage());
    const std::unique_ptr<TZvInfoDialog> dlg =
        CreateInfoDialog(QStringLiteral("AttachmentDlg"), &store, questionOwner());
    return !dlg || !dlg->GetShowNextTime() || dlg->Execute();
}

} // namespace

bool IsPictureExtension(const QString &ext)
{
    static const QSet<QString> pictures = {
        ".bmp", ".rle", ".dib", ".gif", ".jpeg", ".jpg", ".tif", ".tiff", ".fax", ".bw",  ".rgb", ".rgba",
        ".sgi", ".cel", ".pic", ".tga", ".vst",  ".icb", ".vda", ".win",  ".pcx", ".pcc", ".scr", ".pcd",
        ".ppm", ".pgm", ".pbm", ".cut", ".pal",  ".rla", ".rpf", ".psd",  ".pdd", ".psp", ".png"};
    return pictures.contains(ext.toLower());
}

TAttachmentRoute RouteAttachment(const QString &fileName, bool graphicsViewer)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const QString ext = suffix.isEmpty() ? QString() : u'.' + suffix;
    if (ext == QLatin1String(".eml") || ext == QLatin1String(".msg"))
        return TAttachmentRoute::MessageFile;
    if (ext == QLatin1String(".vcf"))
        return TAttachmentRoute::VCard;
    if (graphicsViewer && IsPictureExtension(ext))
        return TAttachmentRoute::Picture;
    return TAttachmentRoute::Desktop;
}

TMessageWindowHooks &MessageWindowHooks()
{
    static TMessageWindowHooks hooks;
    return hooks;
}

void OpenAttachmentFile(const QString &fileName, bool graphicsViewer, bool riskyAsked)
{
    const TMessageWindowHooks &h = MessageWindowHooks();
    openingWindow() = questionOwner();
    if (h.ConfirmAttachment && !h.ConfirmAttachment())
        return;
    // Our copy is data: nothing opened from mail keeps an execute bit.
    if (QFileInfo::exists(fileName))
        QFile::setPermissions(fileName, QFile::permissions(fileName) & ~kExecBits);
    const TAttachmentRoute route = RouteAttachment(fileName, graphicsViewer);
    const auto call = [&fileName](const std::function<void(const QString &)> &f) {
        if (f)
            f(fileName);
    };
    switch (route) {
    case TAttachmentRoute::MessageFile:
        call(h.ViewMessageFile);
        return;
    case TAttachmentRoute::VCard:
        call(h.ShowVCardFile);
        return;
    case TAttachmentRoute::Picture:
        call(h.ShowPicture);
        return;
    case TAttachmentRoute::Desktop:
        break;
    }
    // Asked each time: the "do not ask" box above never covers these.
    if (!riskyAsked && IsRiskyAttachment(fileName) && (!h.ConfirmRisky || !h.ConfirmRisky(fileName)))
        return;
    if (!h.OpenWithDesktop)
        return;
    // No program for the type (or the desktop's opener failed): the user
    // picks one, whenever the opener says so.
    const auto offerChoice = [fileName, choose = h.ChooseProgram](int result) {
        if ((result == zv::os::kShellNoAssociation || result == zv::os::kShellFailed) && choose)
            choose(fileName);
    };
    offerChoice(h.OpenWithDesktop(fileName, offerChoice));
}

QString NoAccountQuestion()
{
    return QStringLiteral("Aby wysyłać wiadomości pocztowe musisz skonfigurować konto pocztowe.\n\r"
                          "Czy chcesz teraz uruchomić kreatora kont pocztowych?");
}

TMsgEditForm *CreateMessageEditor(TDocDM &dm, TMailMsgType msgType, int recordId, int priority)
{
    if (!dm.IdentityOpen())
        return nullptr;
    if (!DocMail(dm).HasAccounts()) {
        if (zv::ui::userInterface().ask(NoAccountQuestion(), zv::ui::applicationTitle(),
                                        zv::ui::Icon::Warning,
                                        zv::ui::Buttons(zv::ui::Button::Ok) | zv::ui::Button::Cancel,
                                        zv::ui::Button::Ok) != zv::ui::Button::Ok)
            return nullptr;
        if (!MessageWindowHooks().RunAccountWizard || !MessageWindowHooks().RunAccountWizard())
            return nullptr;
    }
    zv::ui::BusyCursor busy;
    return TMsgEditForm::CreateMessageEditor(dm, msgType, recordId, priority);
}

void InstallMessageWindows()
{
    TMessageWindowHooks &h = MessageWindowHooks();
    h.ConfirmAttachment = askAttachment;
    h.ConfirmRisky = [](const QString &fileName) {
        return zv::ui::question(RiskyAttachmentQuestion(QFileInfo(fileName).fileName()),
                                zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                                zv::ui::Icon::Warning) == zv::ui::Button::Yes;
    };
    h.ViewMessageFile = [](const QString &fileName) {
        if (MessageOpeningHooks().ViewMessageFile && DocDM())
            MessageOpeningHooks().ViewMessageFile(*DocDM(), fileName);
    };
    h.ShowVCardFile = [](const QString &fileName) {
        // The address book's card view. Never the desktop: it may hand the
        // card straight back to this program.
        if (BusinessCardViewer())
            BusinessCardViewer()(fileName);
        else
            qCInfo(zvLogMailUi) << "no card viewer in this build for" << fileName;
    };
    h.ShowPicture = [](const QString &fileName) { TImageViewForm::ShowPicture(fileName, visibleMainForm()); };
    // Through the desktop's opener only: an executable is never started.
    h.OpenWithDesktop = [](const QString &fileName, const std::function<void(int)> &failedLater) {
        auto *wait = new OpenerWait(openingWindow() ? openingWindow().data() : questionOwner(), fileName);
        const int result =
            zv::os::shellOpen(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString(), {},
                              failedLater, [wait = QPointer<OpenerWait>(wait)] {
                                  if (wait)
                                      wait->Finish();
                              });
        if (result != zv::os::kShellOk)
            wait->Finish();
        return result;
    };
    h.ChooseProgram = [](const QString &fileName) {
        OpenFileWithChosenProgram(questionOwner(), fileName, true);
    };
    h.RunAccountWizard = [] {
        TDocDM *dm = DocDM();
        if (!dm)
            return false;
        RunAccountWizardDialog(*dm, visibleMainForm());
        return DocMail(*dm).HasAccounts();
    };
    AttachmentDialogs().OpenFile = [](const QString &path) {
        OpenAttachmentFile(path, DocDM() && DocDM()->Settings && DocDM()->Settings->GraphicsViewer, true);
    };
}
