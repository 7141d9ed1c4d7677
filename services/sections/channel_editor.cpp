/*
 * Keeps one shared editor callback, empty at first, for callers to set or call.
 */
#include "services/sections/channel_editor.h"

TChannelEditor &ChannelEditor()
{
    static TChannelEditor editor;
    return editor;
}
