/*
 * Reads and rewrites the signatures table with direct SQL.
 */
#include "datastore/signature_rows.h"

#include "platform/db/database.h"

void MakeDefaultSignature(TZvDatabase &db, int signatureId)
{
    // Without a WHERE, the comparison gives the chosen row 1 and the rest 0, so an unknown id
    // leaves no default.
    db.Execute(QStringLiteral("UPDATE signatures SET default_signature=(signature_id=?), "
                              "default_reply=(signature_id=?)"),
               {signatureId, signatureId});
    db.InvalidateDataSets();
}

bool SignatureNameTaken(TZvDatabase &db, const QString &name)
{
    return !db.QueryValue(QStringLiteral("SELECT 1 FROM signatures WHERE signature_name=?"), {name}).isNull();
}
