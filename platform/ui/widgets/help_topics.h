#pragma once

#include <functional>

// The "Pomoc" buttons of dialogs open a topic of the program's help by its
// context number. The main window installs the handler with its help system;
// without one a request is only logged.
namespace zv::ui {

void setHelpTopicHandler(std::function<void(int context)> handler);
void showHelpTopic(int context);

} // namespace zv::ui
