#pragma once

class QAbstractButton;
class QAction;

namespace zv::mail::ui {

// Puts picture `picture` of the main window's menu images on a button or an
// action; without a skin (or that picture) the button keeps its text only.
void SetMenuGlyph(QAbstractButton *button, int picture);
void SetMenuGlyph(QAction *action, int picture);

} // namespace zv::mail::ui
