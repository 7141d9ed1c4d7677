/*
 * Hands out skin pictures through one replaceable callback; without it each request gives an empty
 * pixmap.
 */
#include "platform/ui/widgets/skin_images.h"

#include "platform/ui/widgets/skin_manager.h"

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

void copySkinImages(TZvImageList &into, const QString &list)
{
    into.Clear();
    // The bound ends the loop even for a source that never returns an empty picture.
    for (int i = 0; i < 1000; ++i) {
        const QPixmap picture = skinImage(list, i);
        if (picture.isNull())
            break;
        // Done before the first picture is added, as changing the size empties the list.
        if (i == 0)
            into.SetSize(picture.width());
        into.AddImage(picture.toImage());
    }
}

} // namespace zv::ui
