/*
 * Routes clicked links through one shared policy whose callbacks look up the handlers at click
 * time, so a handler may be set before or after InstallLinkPolicy.
 */
#include "shell/program_link_policy.h"

#include "platform/ui/url_policy.h"
#include "shell/logging.h"

std::function<void(const QString &url)> &InternalLinkHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

std::function<void(const QString &address)> &WriteToHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

void InstallLinkPolicy()
{
    // Static, so the address given to setUrlPolicy stays valid after this function returns.
    static zv::ui::DesktopUrlPolicy policy;
    policy.Internal = [](const QString &url) {
        if (InternalLinkHandler())
            InternalLinkHandler()(url);
        else
            qCInfo(zvLogShell) << "no handler for" << url;
    };
    policy.WriteTo = [](const QString &address) {
        if (WriteToHandler())
            WriteToHandler()(address);
    };
    zv::ui::setUrlPolicy(&policy);
}
