#pragma once

// Helpers of the GUI tests: acting on a modal dialog once it is shown, and
// answering the program's questions from a script.

#include "platform/ui/scripted_user_interface.h"
#include "testsupport/scripted_ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>
#include <memory>

namespace zv::test {

namespace detail {
template <typename T> void pollModal(std::function<void(T &)> act, std::function<bool()> watching)
{
    QTimer::singleShot(0, [act = std::move(act), watching = std::move(watching)]() mutable {
        if (!watching())
            return;
        auto *window = dynamic_cast<T *>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return pollModal<T>(std::move(act), std::move(watching));
        act(*window);
    });
}
} // namespace detail

// Runs `act` on the active modal window of type T as soon as one is shown
// (polled from the event loop the modal window runs).
template <typename T> void whenModal(std::function<void(T &)> act)
{
    detail::pollModal<T>(std::move(act), [] { return true; });
}

// The same for a window that must not show: the watch ends when the returned
// holder goes, so that it never acts on a later test's window (nor on the
// variables of a test that has ended).
template <typename T> [[nodiscard]] std::shared_ptr<void> watchModal(std::function<void(T &)> act)
{
    auto holder = std::make_shared<int>(0);
    detail::pollModal<T>(std::move(act), [held = std::weak_ptr<int>(holder)] { return !held.expired(); });
    return holder;
}

// Clicks a check box or radio button on its indicator: a stretched button
// takes clicks only on its indicator and caption, not in its middle.
inline void clickIndicator(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

} // namespace zv::test
