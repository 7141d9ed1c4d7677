/*
 * Reads the id and name of each mail folder in one query, copies them row by row and returns them
 * ordered by id; no folders give an empty list.
 */
#include "datastore/mail_folder_names.h"

#include "platform/db/query.h"

QList<TMailFolderName> MailFolderNames(TZvDatabase &db)
{
    TZvQuery q(&db, QStringLiteral("SELECT folder_id, folder_name FROM mail_folders ORDER BY folder_id"));
    q.Open();
    QList<TMailFolderName> folders;
    for (q.First(); !q.Eof(); q.Next())
        folders << TMailFolderName{q.FieldByName(QStringLiteral("folder_id")).AsInteger(),
                                   q.FieldByName(QStringLiteral("folder_name")).AsString()};
    return folders;
}
