#pragma once

class TZvSectionHost;

// The calendar folder's one entry into the program: the data module's
// calendar services and the views of the Calendar, Tasks and Anniversaries
// sections, and the reminders.
void InstallCalendarSection(TZvSectionHost &host);
