#include "mail/ui/rule_editor_common.h"

#include "datastore/doc_dm.h"
#include "platform/core/clock.h"
#include "platform/db/query.h"
#include "platform/db/sql_statement.h"
#include "services/formats/mail_filter.h"

namespace zv::mail::ui {

namespace {

QVariant firstValue(TDocDM &dm, const QString &sql, const QVariantList &binds)
{
    return zv::db::queryValue(dm.DocDB.Handle(), sql, binds);
}

QStringList column(TDocDM &dm, const QString &sql)
{
    TZvQuery q(&dm.DocDB, sql);
    q.Open();
    QStringList out;
    for (q.First(); !q.Eof(); q.Next())
        out << q.Fields(0).AsString();
    return out;
}

} // namespace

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

bool ActionTakesFolder(int action) { return action == faMoveTo || action == faCopyTo; }
bool ActionTakesText(int action) { return action == faDisplayAlarm || action == faSendSms; }
bool ActionTakesProgram(int action) { return action == faRunApplication; }

QString FolderName(TDocDM &dm, int folderId)
{
    return firstValue(dm, QStringLiteral("SELECT folder_name FROM mail_folders WHERE folder_id=?"),
                      {folderId})
        .toString();
}

int FolderIdByName(TDocDM &dm, const QString &name)
{
    return firstValue(
               dm,
               QStringLiteral("SELECT folder_id FROM mail_folders WHERE folder_name=? ORDER BY folder_id"),
               {name})
        .toInt();
}

int CreateLocalFolder(TDocDM &dm, const QString &name)
{
    TZvTable &f = dm.MailFolders;
    if (!f.Active())
        f.Open();
    f.Append();
    const QDateTime now = zv::now();
    f.FieldByName(QStringLiteral("folder_type")).SetAsString(QStringLiteral("L"));
    f.FieldByName(QStringLiteral("folder_name")).SetAsString(name);
    f.FieldByName(QStringLiteral("parent_folder")).SetAsInteger(2);
    f.FieldByName(QStringLiteral("picture_id")).SetAsInteger(6);
    f.FieldByName(QStringLiteral("created_on")).SetAsDateTime(now);
    f.FieldByName(QStringLiteral("last_modify")).SetAsDateTime(now);
    f.Post();
    const int id = f.FieldByName(QStringLiteral("folder_id")).AsInteger();
    f.Refresh();
    return id;
}

QString AccountIdText(TDocDM &dm, const QString &accountName)
{
    return QString::number(
        firstValue(dm, QStringLiteral("SELECT account_id FROM accounts WHERE account_name=?"), {accountName})
            .toInt());
}

QString GroupIdText(TDocDM &dm, const QString &groupName)
{
    return QString::number(
        firstValue(dm, QStringLiteral("SELECT group_id FROM groups WHERE group_name=?"), {groupName})
            .toInt());
}

QString AccountNameOf(TDocDM &dm, const QString &idText)
{
    return firstValue(dm, QStringLiteral("SELECT account_name FROM accounts WHERE account_id=?"),
                      {idText.toInt()})
        .toString();
}

QString GroupNameOf(TDocDM &dm, const QString &idText)
{
    return firstValue(dm, QStringLiteral("SELECT group_name FROM groups WHERE group_id=?"), {idText.toInt()})
        .toString();
}

QStringList AccountNames(TDocDM &dm)
{
    return column(dm, QStringLiteral("SELECT account_name FROM accounts ORDER BY account_name"));
}

QStringList GroupNames(TDocDM &dm)
{
    return column(dm, QStringLiteral("SELECT group_name FROM groups ORDER BY group_name"));
}

QStringList RuleNames(TDocDM &dm)
{
    return column(dm, QStringLiteral("SELECT name FROM mail_filters ORDER BY \"order\""));
}

} // namespace zv::mail::ui
