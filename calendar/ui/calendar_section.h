#pragma once

class TZvSectionHost;

// The calendar folder's one entry into the program: the data module's
// calendar services and the views of the Calendar and Notes sections.
void InstallCalendarSection(TZvSectionHost &host);
