/*
 * Passes the command line and the nine section installers to RunProgram, whose return value
 * becomes the exit code of the process.
 */
#include "calendar/ui/calendar_section.h"
#include "contacts/ui/contacts_section.h"
#include "exchange/ui/exchange_section.h"
#include "infocentre/ui/infocentre_section.h"
#include "mail/ui/mail_section.h"
#include "notes/ui/notes_section.h"
#include "printing/ui/printing_section.h"
#include "safe/ui/safe_section.h"
#include "shell/startup.h"
#include "sms/ui/sms_section.h"

// The program's sections, each through its one install entry.
int main(int argc, char **argv)
{
    // The installers are named without being called, so when each one runs is decided inside
    // RunProgram.
    return zv::shell::RunProgram(argc, argv,
                                 {InstallMailSection, InstallCalendarSection, InstallNotesSection,
                                  InstallSafeSection, InstallContactsSection, InstallSmsSection,
                                  InstallPrinting, InstallExchangeSection, InstallInfoCentreSection});
}
