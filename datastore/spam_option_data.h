#pragma once

// The spam filter's tables as the options pages show and clear them: the
// training data's counts and the white and black lists of addresses.

#include <QString>

class TZvDatabase;

// The training data's message totals (its row of the empty word).
qint64 TrainedHamMessages(TZvDatabase &db);
qint64 TrainedSpamMessages(TZvDatabase &db);
// Words learnt from subjects and from bodies.
qint64 SpamSubjectWordCount(TZvDatabase &db);
qint64 SpamBodyWordCount(TZvDatabase &db);
// Body words seen at most once as spam and once as ham.
qint64 WeakSpamWordCount(TZvDatabase &db);
// Forgets everything learnt.
void ClearSpamTraining(TZvDatabase &db);

// The white and black lists: `table` is "white_list" or "black_list" (our
// own names, spliced into the statement); addresses compare without case.
bool AddressListContains(TZvDatabase &db, const QString &table, const QString &address);
void RemoveFromAddressList(TZvDatabase &db, const QString &table, const QString &address);
void EmptyAddressList(TZvDatabase &db, const QString &table);
