#include "platform/ui/widgets/skin_images.h"

namespace zv::ui {

namespace {
SkinImageSource &installedSource()
{
    static SkinImageSource source;
    return source;
}
} // namespace

void setSkinImageSource(SkinImageSource source) { installedSource() = std::move(source); }

QPixmap skinImage(const QString &list, int index)
{
    const SkinImageSource &source = installedSource();
    return source ? source(list, index) : QPixmap();
}

} // namespace zv::ui
