#pragma once

#include <QPixmap>
#include <QString>

#include <functional>

class TZvImageList;

// The pictures of the main window's image lists as dialogs take them for
// their glyphs. The skin manager installs the source when it loads a skin;
// until then every picture is empty and the dialogs show no glyph.
namespace zv::ui {

// `list` is the image list's section name in "Skin.ini" ("Menu", "Sections", ...).
using SkinImageSource = std::function<QPixmap(const QString &list, int index)>;

void setSkinImageSource(SkinImageSource source);
// An empty pixmap when no skin is loaded or the list has no such picture.
QPixmap skinImage(const QString &list, int index);
// Replaces `into` by a copy of the skin's pictures of one list (up to the
// first missing one); empty without a skin.
void copySkinImages(TZvImageList &into, const QString &list);

} // namespace zv::ui
