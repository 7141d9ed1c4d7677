#pragma once

// The mail folders' names for lists outside the mail section (the search
// dialog's folder choice).

#include <QList>
#include <QString>

class TZvDatabase;

struct TMailFolderName
{
    int Id = 0;
    QString Name;
};

// Every folder by id.
QList<TMailFolderName> MailFolderNames(TZvDatabase &db);
