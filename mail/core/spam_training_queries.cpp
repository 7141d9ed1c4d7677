/*
 * Empties the learnt words first, then puts the body totals row back at 1 and 1.
 */
#include "mail/core/spam_training_queries.h"

#include "datastore/spam_option_data.h"
#include "platform/db/database.h"

void ResetSpamTraining(TZvDatabase &db)
{
    ClearSpamTraining(db);
    db.Execute(QStringLiteral("INSERT INTO spam_body (word, spam, ham) VALUES ('', 1, 1)"));
}
