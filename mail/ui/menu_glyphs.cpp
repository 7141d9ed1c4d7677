/*
 * Puts pictures from the skin's "Menu" set on buttons and actions as their icons.
 */
#include "mail/ui/menu_glyphs.h"

#include "platform/ui/widgets/skin_images.h"

#include <QAbstractButton>
#include <QAction>

namespace zv::mail::ui {

void SetMenuGlyph(QAbstractButton *button, int picture)
{
    const QPixmap glyph = zv::ui::skinImage(QStringLiteral("Menu"), picture);
    // A null pixmap would erase the icon, so the one already set stays.
    if (!glyph.isNull())
        button->setIcon(glyph);
}

void SetMenuGlyph(QAction *action, int picture)
{
    const QPixmap glyph = zv::ui::skinImage(QStringLiteral("Menu"), picture);
    if (!glyph.isNull())
        action->setIcon(glyph);
}

} // namespace zv::mail::ui
