#pragma once

class TZvDatabase;

// Forgets what the spam filter learnt: the word tables emptied, the totals
// row of the body words back at its start values.
void ResetSpamTraining(TZvDatabase &db);
