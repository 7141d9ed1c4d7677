#pragma once

// Answers the program's questions from a script for the lifetime of a test
// (headless: no widgets needed).

#include "platform/ui/scripted_user_interface.h"

#include <memory>

namespace zv::test {

// Installs a ScriptedUserInterface for its lifetime.
class ScriptedUi
{
public:
    ScriptedUi()
    {
        auto ui = std::make_unique<zv::ui::ScriptedUserInterface>();
        FUi = ui.get();
        FPrevious = zv::ui::setUserInterface(std::move(ui));
    }
    ~ScriptedUi() { zv::ui::setUserInterface(std::move(FPrevious)); }
    ScriptedUi(const ScriptedUi &) = delete;
    ScriptedUi &operator=(const ScriptedUi &) = delete;

    zv::ui::ScriptedUserInterface *operator->() const { return FUi; }

private:
    zv::ui::ScriptedUserInterface *FUi = nullptr;
    std::unique_ptr<zv::ui::UserInterface> FPrevious;
};

} // namespace zv::test
