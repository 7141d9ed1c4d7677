#pragma once

#include "foundation/zv_types.h"

#include <QString>

#include <functional>

class QWidget;
class TDocDM;
class TMsgEditForm;

// The main window as the factory of the free-standing message windows and
// the one place that opens a file for the user.

// Where an opened file goes, by its extension.
enum class TAttachmentRoute {
    MessageFile, // ".eml", ".msg": a message viewer
    VCard,       // ".vcf": the business-card viewer
    Picture,     // a picture type, with the program's viewer switched on
    Desktop,     // anything else: the desktop's program for the type
};
// `ext` in any case, with the leading dot.
bool IsPictureExtension(const QString &ext);
TAttachmentRoute RouteAttachment(const QString &fileName, bool graphicsViewer);

// What opening a file reaches; tests replace parts, unset ones do nothing.
struct TMessageWindowHooks
{
    // "Załączniki do wiadomości mogą zawierać wirusy..." while it is set to
    // ask; false when the user cancelled.
    std::function<bool()> ConfirmAttachment;
    // A file that may run something: asked every time, whatever the answer
    // above; false when the user declined.
    std::function<bool(const QString &fileName)> ConfirmRisky;
    std::function<void(const QString &fileName)> ViewMessageFile;
    std::function<void(const QString &fileName)> ShowVCardFile;
    std::function<void(const QString &fileName)> ShowPicture;
    // The desktop's opener, waiting for nothing: the shell's result code
    // known at once (above 32 handed over, 31 no program for the type); a
    // failure the opener reports later goes to `failedLater`.
    std::function<int(const QString &fileName, const std::function<void(int result)> &failedLater)>
        OpenWithDesktop;
    std::function<void(const QString &fileName)> ChooseProgram;
    // The account question's "OK": the mail-account wizard; true when it
    // ended with OK.
    std::function<bool()> RunAccountWizard;
};
TMessageWindowHooks &MessageWindowHooks();

// Opens a file for the user (an attachment, or a file the desktop handed
// over). The file is data: it loses any execute bit before anything opens it.
// `riskyAsked`: the caller has already asked about a file that may run
// something (the mail windows' attachment commands do).
void OpenAttachmentFile(const QString &fileName, bool graphicsViewer, bool riskyAsked = false);

// The question asked when the identity has no mail account.
QString NoAccountQuestion();
// A composer for a new message, reply, forward or edit: the identity's data
// loaded, a mail account present (or made by the wizard after the
// question). None when either is missing.
TMsgEditForm *CreateMessageEditor(TDocDM &dm, TMailMsgType msgType, int recordId, int priority);

// Installs the default hooks (dialogs, viewers, the desktop) and makes the
// attachment commands of the mail windows open files through here.
void InstallMessageWindows();
