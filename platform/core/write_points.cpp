/*
 * Keeps one process-wide hook, built on first use, and calls it at a point unless it is empty.
 */
#include "platform/core/write_points.h"

namespace zv {
namespace {

WritePointHook &installedHook()
{
    static WritePointHook hook;
    return hook;
}

} // namespace

void WritePoint(const char *what)
{
    if (const WritePointHook &hook = installedHook())
        hook(what);
}

void SetWritePointHook(WritePointHook hook) { installedHook() = std::move(hook); }

} // namespace zv
