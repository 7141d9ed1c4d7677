/*
 * Reads the folder table into plain rows and tests whether a folder id is present, both straight
 * from the database on each call.
 */
#include "mail/core/folder_queries.h"

#include "platform/db/database.h"
#include "platform/db/sql_statement.h"

std::vector<TMailFolderRow> ReadMailFolderRows(TZvDatabase &db)
{
    std::vector<TMailFolderRow> rows;
    zv::db::Statement st = db.Prepare(
        QStringLiteral("SELECT folder_id, parent_folder, folder_name, picture_id FROM mail_folders"));
    while (st.Step()) {
        // Column numbers below follow the order of the SELECT list.
        TMailFolderRow row;
        row.Id = int(st.ColumnInt64(0));
        row.Parent = int(st.ColumnInt64(1));
        row.Name = st.Column(2, TZvFieldKind::String).toString();
        // NULL leaves Picture unset, which keeps it apart from a stored 0.
        if (!st.ColumnIsNull(3))
            row.Picture = int(st.ColumnInt64(3));
        rows.push_back(row);
    }
    return rows;
}

bool MailFolderExists(TZvDatabase &db, int folderId)
{
    // Only the presence of a value counts, so an id of 0 is found too.
    return zv::db::queryValue(db.Handle(),
                              QStringLiteral("SELECT folder_id FROM mail_folders WHERE folder_id=?"),
                              {folderId})
        .isValid();
}
