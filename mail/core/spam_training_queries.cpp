#include "mail/core/spam_training_queries.h"

#include "platform/db/database.h"

void ResetSpamTraining(TZvDatabase &db)
{
    db.Execute(QStringLiteral("DELETE FROM spam_body"));
    db.Execute(QStringLiteral("INSERT INTO spam_body (word, spam, ham) VALUES ('', 1, 1)"));
    db.Execute(QStringLiteral("DELETE FROM spam_subject"));
}
