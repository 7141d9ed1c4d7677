#pragma once

#include <QString>

#include <functional>

class QWidget;

// The news channel editor, offered by the info centre's install entry to the
// settings dialog, which sits above the sections. Name and address go in and
// come back; true when the user accepted them. Unset, nothing is edited.
using TChannelEditor = std::function<bool(QWidget *owner, QString &name, QString &url)>;
TChannelEditor &ChannelEditor();
