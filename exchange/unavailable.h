#pragma once

#include <QString>

// The text with which the interfaces to Windows-only programs (the Windows
// Address Book, Outlook automation) refuse on this system.
QString UnavailableOnThisSystemText();
