#pragma once

class TZvSectionHost;

// The printing folder's one entry into the program: the print services the
// main window and the sections request ("PrintCalendar" ... "PrintSafe",
// "PrintEnvelopes", "PrintPicture").
void InstallPrinting(TZvSectionHost &host);
