#pragma once

class TZvQuery;

// Points `notes` (the data module's SelNotes) at the notes of one node of the
// notes tree: a day, a month (day 0) or a whole year (month and day 0). The
// caller closes the query before and opens it after.
void SelectNotesOf(TZvQuery &notes, int year, int month = 0, int day = 0);
