#pragma once

#include <QString>

#include <functional>

// What happens to an address clicked in a message. Only web addresses and
// mail addresses leave the program; the program's own pseudo links
// ("http://127.0.0.1/<command>" of the information bars) stay inside; local
// files and every other scheme are refused, so a message can never make the
// desktop open or run anything on this machine.
enum class TLinkAction {
    NewMessage,  // mailto: a new message to the address
    Internal,    // a command of the program's own bars
    InPage,      // an anchor in the document shown (also "file://...#" of a file the viewer may show)
    ViewerOwn,   // about:blank or a file the viewer may show, left to the viewer
    OpenOutside, // http/https to the user's browser
    Refuse,      // file:, javascript:, data:, anything else
};

// `viewerFile` says whether the viewer may show a local file itself (a file
// of the message's own folder); every other local file is refused.
TLinkAction DecideLink(const QString &url, const std::function<bool(const QString &path)> &viewerFile = {});
// The command of an internal link ("ShowImages" of "http://127.0.0.1/ShowImages").
QString InternalLinkCommand(const QString &url);
// The address handed to the browser: trimmed, "http://" in front of a text
// without a scheme.
QString OutsideUrl(const QString &url);

// A file that may run or launch something when handed to the desktop's
// opener: programs, scripts, desktop entries, installers, files with an
// execute bit. Opening such a file always asks first.
bool IsRiskyAttachment(const QString &path);
// Asked before every opening of such a file; it cannot be switched off.
QString RiskyAttachmentQuestion(const QString &fileName);
