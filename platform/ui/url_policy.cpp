#include "platform/ui/url_policy.h"

#include "platform/ui/logging.h"

namespace zv::ui {

namespace {

class LoggingPolicy : public UrlPolicy
{
public:
    void OpenURL(const QString &url) override { qCInfo(zvLogUi) << "no URL policy installed to open" << url; }
    void NewMessageTo(const QString &address) override
    {
        qCInfo(zvLogUi) << "no URL policy installed to write to" << address;
    }
};

LoggingPolicy gDefault;
UrlPolicy *gPolicy = &gDefault;

} // namespace

UrlPolicy &urlPolicy() { return *gPolicy; }

UrlPolicy *setUrlPolicy(UrlPolicy *policy)
{
    UrlPolicy *previous = gPolicy == &gDefault ? nullptr : gPolicy;
    gPolicy = policy ? policy : &gDefault;
    return previous;
}

} // namespace zv::ui
