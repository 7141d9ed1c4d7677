#pragma once

class TZvSectionHost;

// The calendar folder's one entry into the program: the data module's
// calendar services and the view of the Notes section.
void InstallCalendarSection(TZvSectionHost &host);
