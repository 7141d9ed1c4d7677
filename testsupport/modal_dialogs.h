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

// Runs `act` on the active modal window of type T as soon as one is shown
// (polled from the event loop the modal window runs).
template <typename T> void whenModal(std::function<void(T &)> act)
{
    QTimer::singleShot(0, [act = std::move(act)]() mutable {
        auto *window = dynamic_cast<T *>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return whenModal<T>(std::move(act));
        act(*window);
    });
}

// Clicks a check box or radio button on its indicator: a stretched button
// takes clicks only on its indicator and caption, not in its middle.
inline void clickIndicator(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

} // namespace zv::test
