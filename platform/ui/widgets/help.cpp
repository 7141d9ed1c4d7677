#include "platform/ui/widgets/help.h"

#include "platform/ui/widgets/logging.h"

namespace zv::ui {
namespace {

std::function<void(int)> &handler()
{
    static std::function<void(int)> h;
    return h;
}

} // namespace

void ShowHelpTopic(int topic)
{
    if (handler())
        handler()(topic);
    else
        qCDebug(zvLogWidgets) << "No help handler installed for topic" << topic;
}

std::function<void(int)> SetHelpHandler(std::function<void(int)> h)
{
    std::function<void(int)> previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}

} // namespace zv::ui
