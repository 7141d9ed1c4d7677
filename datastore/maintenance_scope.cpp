/*
 * Activates the session, adds the password and only then points the database at the folder; at the
 * end the clean-up object closes the database and drops the passwords if asked.
 */
#include "datastore/maintenance_scope.h"

#include "datastore/logging.h"
#include "platform/db/session.h"

TMaintenanceScope::TMaintenanceScope(TZvDatabase &docDB, const QString &folder, const QString &password,
                                     TPasswordsAtEnd atEnd)
    : FCleanUp(docDB, atEnd), FTable(&docDB)
{
    FTable.Exclusive = true;
    TZvSession *session = docDB.Session();
    session->SetActive(true);
    if (!password.isEmpty())
        session->AddPassword(password);
    docDB.SetDirectory(folder);
}

TMaintenanceScope::TCleanUp::~TCleanUp()
{
    // An exception leaving a destructor would end the program, so a failed close is logged and the
    // password step still follows.
    try {
        if (FDB.Connected())
            FDB.Close();
    } catch (const std::exception &e) {
        // Often on the way out of an exception already; that one is reported.
        qCWarning(zvLogDatastore) << "closing the database after maintenance failed:" << e.what();
    }
    if (FAtEnd == TPasswordsAtEnd::Remove)
        FDB.Session()->RemoveAllPasswords();
}
