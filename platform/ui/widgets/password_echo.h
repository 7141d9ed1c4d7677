#pragma once

class QLineEdit;

namespace zv::ui {

// Masks what is typed into the edit with "*", whatever the style's own
// password character is.
void maskWithAsterisks(QLineEdit *edit);

} // namespace zv::ui
