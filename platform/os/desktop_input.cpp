/*
 * Keeps one desktop input object behind a mutex and hands out an inert one until another is
 * installed.
 */
#include "platform/os/desktop_input.h"

#include <QMutex>

namespace zv::os {

namespace {

QMutex g_lock;
std::unique_ptr<DesktopInput> g_input;

DesktopInput &inert()
{
    static DesktopInput none;
    return none;
}

} // namespace

DesktopInput &desktopInput()
{
    QMutexLocker lock(&g_lock);
    return g_input ? *g_input : inert();
}

void installDesktopInput(std::unique_ptr<DesktopInput> input)
{
    QMutexLocker lock(&g_lock);
    // Destroys the previous object, ending references to it.
    g_input = std::move(input);
}

} // namespace zv::os
