#pragma once

#include <QString>

#include <functional>

// How the program leaves itself for an address: the main window decides
// (its own handling of mailto: and of the program's pseudo links, the
// browser of the user's choice for the rest) and installs its policy at
// start-up; views that show links call it instead of opening them.
namespace zv::ui {

class UrlPolicy
{
public:
    virtual ~UrlPolicy() = default;
    // Opens an address outside the program.
    virtual void OpenURL(const QString &url) = 0;
    // Starts a new message to the address (the text after "mailto:").
    virtual void NewMessageTo(const QString &address) = 0;
};

// The installed policy; until the main window installs one, a policy that
// opens nothing and logs what was asked.
UrlPolicy &urlPolicy();
// Installs `policy` (not owned; null restores the default) and returns the
// previous one.
UrlPolicy *setUrlPolicy(UrlPolicy *policy);

// Where an address given to OpenURL goes.
enum class UrlRoute {
    Desktop,  // http, https, mailto: the desktop's handler
    Internal, // the program's own "zarvo:" links
    Confirm,  // a scheme other programs serve (ftp, news, tel, ...): only after a question
    Refuse,   // local files, network paths, scripts and unknown schemes
};

struct UrlDecision
{
    UrlRoute route = UrlRoute::Refuse;
    // The address as it will be used (trimmed; "http://" put in front of a
    // text without a scheme).
    QString url;
};

// The routing of OpenURL. A text without a scheme ("www.example.pl",
// "example.pl:8080/a") is a web address; an address is never run.
UrlDecision DecideOpenUrl(const QString &url);

// The policy of the running program: the desktop gets only what
// DecideOpenUrl lets out, always as one argument of its opener.
class DesktopUrlPolicy : public UrlPolicy
{
public:
    DesktopUrlPolicy();
    void OpenURL(const QString &url) override;
    void NewMessageTo(const QString &address) override;

    // Hands an address to the desktop; false when it failed. Default: the
    // desktop's opener, started with the address as its only argument; it
    // waits for nothing and tells a late failure itself.
    std::function<bool(const QString &url)> Launch;
    // The program's own links ("zarvo:mail").
    std::function<void(const QString &url)> Internal;
    // A new message to a mailto text without its scheme.
    std::function<void(const QString &address)> WriteTo;
};

// The question asked before an address of a Confirm scheme is opened.
QString ConfirmUrlQuestion(const QString &url);
// The message shown for a refused address.
QString RefusedUrlMessage(const QString &url);
// The message shown when the desktop could not open an address.
QString UnopenedUrlMessage(const QString &url);

} // namespace zv::ui
