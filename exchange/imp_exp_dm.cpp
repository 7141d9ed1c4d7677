/*
 * Wires one import or export job between two database sessions and answers the engine when a
 * source table asks for a password. SrcDB and ExportDB hang on the job's own session and DstDB on
 * the caller's, so passwords gathered for a source stay out of the open identity's session. A
 * caller sets SourceFolder before OpenSource, and SessionPassword reads that same folder to choose
 * between passwords already held and a prompt.
 */
#include "exchange/imp_exp_dm.h"

#include "datastore/doc_dm.h"
#include "datastore/identity_compact.h"
#include "datastore/identity_descriptor.h"
#include "exchange/logging.h"
#include "foundation/file_utils.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"

#include <QDir>
#include <QFileInfo>

// The match is case-sensitive and the first one wins. The pointer leads into Links, so it holds
// only until that list is changed.
TFieldLinkItem *TFieldLinks::Find(const QString &displayLabel)
{
    for (TFieldLinkItem &item : Links)
        if (item.DisplayLabel == displayLabel)
            return &item;
    return nullptr;
}

TImpExpDM::TImpExpDM(TZvSession &dstSession, const QString &identityFolder, const QString &attachmentsFolder,
                     const QString &identityName)
    : Session(QStringLiteral("ImpExp")), SrcDB(&Session, QStringLiteral("SrcDB")),
      DstDB(&dstSession, QStringLiteral("DstDB")), ExportDB(&Session, QStringLiteral("ExportDB")),
      FDstSession(dstSession), FIdentityFolder(identityFolder), FAttachmentsFolder(attachmentsFolder),
      FIdentityName(identityName)
{
    Session.LockRetryCount = 15;
    Session.LockWaitTime = 100;
    // The handler captures this, which stays valid because the class cannot be copied and owns the
    // session.
    Session.OnPassword = [this](TZvSession &sender, bool &Continue) { SessionPassword(sender, Continue); };
    // Until a caller sets another folder, the source is the open identity itself.
    SourceFolder = identityFolder;
    DstDB.SetDirectory(identityFolder);
    setUpLinks();
}

TImpExpDM::TImpExpDM(TDocDM &doc)
    : TImpExpDM(doc.Session, doc.IdentityFolder(), doc.AttachmentsFolder(), doc.IdentityName())
{
    // Set only here, so with the other constructor FDoc stays null and the mail methods that test
    // it refuse to run.
    FDoc = &doc;
}

TImpExpDM::~TImpExpDM()
{
    if (Session.Active())
        Session.RemoveAllPasswords();
    CsvData.reset();
}

bool TImpExpDM::OpenSource()
{
    try {
        // A connected source is left as it is: a SourceFolder changed after that has no effect
        // here.
        if (!SrcDB.Connected()) {
            SrcDB.SetDirectory(SourceFolder);
            SrcDB.Open();
        }
        return true;
    } catch (const zv::Error &e) {
        qCWarning(zvLogExchange) << "Import: the source identity could not be opened:" << e.text();
        return false;
    }
}

namespace {

// The password kept in the folder's descriptor; empty when there is none.
QString descriptorPassword(const QString &folder)
{
    const QDir dir(folder);
    try {
        // This descriptor wins when both exist; the second is then not looked at, even if this one
        // holds no password or cannot be read.
        if (QFileInfo::exists(dir.filePath(QStringLiteral("zarvo_db.dat")))) {
            TZvDBDescr3 d;
            d.FileName = dir.filePath(QStringLiteral("zarvo_db.dat"));
            d.OpenMode = omReadOnly;
            d.Open();
            return d.DBPassword();
        }
        if (QFileInfo::exists(dir.filePath(QStringLiteral("zarvo_db")))) {
            TZvDBDescr2 d;
            d.FileName = dir.filePath(QStringLiteral("zarvo_db"));
            d.OpenMode = omReadOnly;
            d.Open();
            return d.DBPassword();
        }
    } catch (const zv::Error &e) {
        qCWarning(zvLogExchange) << "Import: the descriptor of the source identity could not be read:"
                                 << e.text();
    }
    return {};
}

constexpr int kPasswordAttempts = 3;

} // namespace

// The open identity's tables open with the passwords its own session holds.
// Another identity's protected tables open only with a password the user
// types, and only when it is that identity's password (its descriptor keeps
// it): a copied folder never opens with the stored password alone.
void TImpExpDM::SessionPassword(TZvSession & /*sender*/, bool &Continue)
{
    SourceFolder = WithTrailingSlash(SourceFolder);
    Continue = false;
    // The count runs on across calls. The first request makes it 1 and each wrong answer adds one,
    // so three wrong answers bring it to 4 and end the loop; a later request is turned down
    // without a prompt.
    if (++FPasswordRequests > kPasswordAttempts)
        return;
    // Both sides are cleaned because SourceFolder has just gained a trailing slash that
    // FIdentityFolder may lack.
    if (QDir::cleanPath(SourceFolder) == QDir::cleanPath(FIdentityFolder)) {
        for (const QString &p : FDstSession.Passwords())
            Session.AddPassword(p);
        // A second request means the passwords handed over did not open the table, and offering
        // the same ones again would not help.
        Continue = !FDstSession.Passwords().isEmpty() && FPasswordRequests == 1;
        return;
    }
    const QString expected = descriptorPassword(SourceFolder);
    const QString name = QDir(SourceFolder).dirName();
    while (FPasswordRequests <= kPasswordAttempts) {
        const std::optional<QString> typed =
            zv::ui::askPassword(PasswordPromptText(name), PasswordDialogCaption());
        if (!typed || typed->isEmpty())
            return;
        // Without a stored password there is nothing to compare with, so the typed one goes to the
        // session unchecked.
        if (expected.isEmpty() || *typed == expected) {
            Session.AddPassword(*typed);
            Continue = true;
            return;
        }
        ++FPasswordRequests;
    }
}
