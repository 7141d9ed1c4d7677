#pragma once

#include <functional>

// Opening help topics by number. The shell installs the handler that opens
// the program's help; without one a request is only logged.
namespace zv::ui {

void ShowHelpTopic(int topic);
// Returns the previous handler.
std::function<void(int)> SetHelpHandler(std::function<void(int)> handler);

} // namespace zv::ui
