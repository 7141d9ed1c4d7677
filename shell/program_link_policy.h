#pragma once

#include <QString>

#include <functional>

// The program's own links ("zarvo:mail"); the main window sets it.
std::function<void(const QString &url)> &InternalLinkHandler();
// A mail address the user clicked in the program's own windows; the main
// window hands it to the mail section.
std::function<void(const QString &address)> &WriteToHandler();

// Installs the program's link policy: web and mail addresses to the desktop,
// mailto: of the program's own windows to a new message, "zarvo:" inside,
// other schemes asked about or refused.
void InstallLinkPolicy();
