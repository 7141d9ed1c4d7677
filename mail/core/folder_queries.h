#pragma once

#include <QString>

#include <optional>
#include <vector>

class TZvDatabase;

// The mail folders' statements the folder windows ask for by name.

struct TMailFolderRow
{
    int Id = 0;
    int Parent = 0;
    QString Name;
    std::optional<int> Picture; // none: the folder's standard picture
};
// Every folder in the table's order.
std::vector<TMailFolderRow> ReadMailFolderRows(TZvDatabase &db);

bool MailFolderExists(TZvDatabase &db, int folderId);
