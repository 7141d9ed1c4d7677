/*
 * Supplies the texts of the rule dialogs and translates between the names shown to the user and
 * the ids stored in rules. A text's place in its list is its code minus one, and the editor stores
 * the chosen index plus one, so reordering a list or inserting into its middle would change the
 * meaning of saved rules. The look-ups go through a DocMail made for the call, while
 * CreateLocalFolder writes to the folder table itself.
 */
#include "mail/ui/rule_editor_common.h"

#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"
#include "platform/core/clock.h"
#include "services/formats/mail_filter.h"

namespace zv::mail::ui {

QStringList RuleKindItems()
{
    return {QStringLiteral("Przychodzące wiadomości"), QStringLiteral("Wychodzące wiadomości"),
            QStringLiteral("Wszystkie wiadomości"),
            QStringLiteral("Wyłącznie poprzez jawne \"Zastosuj filtry\"")};
}

QStringList RuleModeItems()
{
    return {QStringLiteral("Jeżeli spełnione są wszystkie warunki"),
            QStringLiteral("Jeżeli spełniony jest którykolwiek z warunków")};
}

QStringList RuleFieldItems()
{
    return {QStringLiteral("nadawca"), QStringLiteral("odbiorca"), QStringLiteral("temat"),
            QStringLiteral("tekst"),   QStringLiteral("nagłówek"), QStringLiteral("konto")};
}

// The group operator stands last so that callers can cut it off with mid(0, 6) for fields that
// cannot be matched against a group.
QStringList RuleOperatorItems()
{
    return {QStringLiteral("zawiera"),        QStringLiteral("nie zawiera"), QStringLiteral("zaczyna się"),
            QStringLiteral("kończy się"),     QStringLiteral("jest równe"),  QStringLiteral("nie jest równe"),
            QStringLiteral("należy do grupy")};
}

QStringList RuleActionItems()
{
    return {QStringLiteral("Przenieś wiadomość do"), QStringLiteral("Kopiuj wiadomość do"),
            QStringLiteral("Usuń wiadomość"),        QStringLiteral("Usuń wiadomość z serwera"),
            QStringLiteral("Ustaw flagę"),           QStringLiteral("Zatrzymaj przetwarzanie"),
            QStringLiteral("Wyświetl alarm"),        QStringLiteral("Wyślij SMS"),
            QStringLiteral("Uruchom aplikację"),     QStringLiteral("Oznacz jako spam")};
}

// An action that passes none of these three tests takes no parameter, and the editor then disables
// the parameter field.
bool ActionTakesFolder(int action) { return action == faMoveTo || action == faCopyTo; }
bool ActionTakesText(int action) { return action == faDisplayAlarm || action == faSendSms; }
bool ActionTakesProgram(int action) { return action == faRunApplication; }

QString FolderName(TDocDM &dm, int folderId) { return DocMail(dm).FolderName(folderId); }

int FolderIdByName(TDocDM &dm, const QString &name) { return DocMail(dm).FolderIdByName(name); }

// Does not look for a folder that already has this name; the rule editor does that before it
// calls.
int CreateLocalFolder(TDocDM &dm, const QString &name)
{
    TZvTable &f = dm.MailFolders;
    if (!f.Active())
        f.Open();
    f.Append();
    // One reading of the clock serves both stamps, so a new folder has equal creation and change
    // times.
    const QDateTime now = zv::now();
    f.FieldByName(QStringLiteral("folder_type")).SetAsString(QStringLiteral("L"));
    f.FieldByName(QStringLiteral("folder_name")).SetAsString(name);
    f.FieldByName(QStringLiteral("parent_folder")).SetAsInteger(2);
    f.FieldByName(QStringLiteral("picture_id")).SetAsInteger(6);
    f.FieldByName(QStringLiteral("created_on")).SetAsDateTime(now);
    f.FieldByName(QStringLiteral("last_modify")).SetAsDateTime(now);
    f.Post();
    // The id is not set above, so it is read only once the row is posted. It is read before
    // Refresh so that it does not depend on which row is current afterwards.
    const int id = f.FieldByName(QStringLiteral("folder_id")).AsInteger();
    f.Refresh();
    return id;
}

QString AccountIdText(TDocDM &dm, const QString &accountName)
{
    return QString::number(DocMail(dm).AccountIdByName(accountName));
}

QString GroupIdText(TDocDM &dm, const QString &groupName)
{
    return QString::number(DocMail(dm).GroupIdByName(groupName));
}

QString AccountNameOf(TDocDM &dm, const QString &idText)
{
    // Text that is not a number converts to 0, so a damaged value leads to a look-up of id 0 and
    // not to an error here.
    return DocMail(dm).AccountNameById(idText.toInt());
}

QString GroupNameOf(TDocDM &dm, const QString &idText) { return DocMail(dm).GroupNameById(idText.toInt()); }

QStringList AccountNames(TDocDM &dm) { return DocMail(dm).AccountNames(); }

QStringList GroupNames(TDocDM &dm) { return DocMail(dm).GroupNames(); }

QStringList RuleNames(TDocDM &dm) { return DocMail(dm).RuleNames(); }

} // namespace zv::mail::ui
