#pragma once

#include <functional>

class QWidget;

// Opening help topics by number. The shell installs the handler that opens
// the program's help; without one a request is only logged.
namespace zv::ui {

void ShowHelpTopic(int topic);
// Returns the previous handler.
std::function<void(int)> SetHelpHandler(std::function<void(int)> handler);

// The topic F1 opens in `widget` and its children (a section's view, a
// window without a "Pomoc" button).
void SetHelpTopic(QWidget *widget, int topic);
// The topic set on `widget` itself, 0 when none.
int HelpTopic(const QWidget *widget);
// What F1 opens in `widget`: the topic of the nearest widget from it up to
// its window that names one, else what the window's "Pomoc" button opens,
// else the contents.
void ShowHelpFor(QWidget *widget);
// F1 anywhere in the program does ShowHelpFor on the focused widget, before
// any shortcut of a window sees the key. Installed once by the program.
void InstallHelpKey();

} // namespace zv::ui
