/*
 * Keeps one handler for the whole process in a function-local static and passes each requested
 * topic number to it, or logs the number while none is set.
 */
#include "platform/ui/widgets/help_topics.h"

#include "platform/ui/widgets/logging.h"

namespace zv::ui {

namespace {
std::function<void(int)> &installedHandler()
{
    static std::function<void(int)> handler;
    return handler;
}
} // namespace

void setHelpTopicHandler(std::function<void(int context)> handler)
{
    installedHandler() = std::move(handler);
}

void showHelpTopic(int context)
{
    if (const auto &handler = installedHandler())
        handler(context);
    else
        qCDebug(zvLogWidgets) << "no help system for topic" << context;
}

} // namespace zv::ui
