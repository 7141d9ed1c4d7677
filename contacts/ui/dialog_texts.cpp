/*
 * Supplies the address book dialogs with their Polish messages and a few shared steps: opening a
 * data set on demand, turning a typed connection type into its id, reporting a caught error and
 * choosing a dialog's owner. The text functions only build strings; showing them and acting on the
 * answer is left to the caller.
 */
#include "contacts/ui/dialog_texts.h"

#include "contacts/logging.h"
#include "datastore/doc_dm.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"

#include <QWidget>

namespace zv::contacts::ui {

QString PersonExistsText(const QString &name)
{
    return QStringLiteral("Osoba %1 jest już w bazie danych.\n\rCzy zapisać zmiany mimo to?").arg(name);
}

QString PersonNotFoundText(const QString &typed)
{
    return QStringLiteral(
               "Osoba %1 nie została znaleziona.\n\rCzy chesz dodać nowy wpis do książki adresowej?")
        .arg(typed);
}

QString NoIdentifyingInfoText()
{
    return QStringLiteral("Żadna z informacji identyfikujących osobę nie została wprowadzona.");
}
QString SearchNameMissingText() { return QStringLiteral("Nazwa wyszukiwana musi być określona."); }
QString DisplayNameMissingText() { return QStringLiteral("Nazwa wyświetlana musi być określona."); }
QString InvalidEMailText() { return QStringLiteral("Niepoprawny adres e-mail."); }

void EnsureOpen(TZvDataSet &ds)
{
    if (!ds.Active())
        ds.Open();
}

int FindOrAddConnectType(TDocDM &dm, const QString &text)
{
    TZvTable &types = dm.ConnectTypes;
    EnsureOpen(types);
    const QString name = text.trimmed();
    const QString field = QStringLiteral("connect_type");
    bool found = false;
    // The first match in table order wins, so "tel" takes a row named "Telefon". An empty name is
    // a prefix as well: blank input takes the first row instead of adding one. The loop leaves the
    // cursor on the match, and the id is read from there.
    for (types.First(); !types.Eof(); types.Next())
        if (types.FieldByName(field).AsString().startsWith(name, Qt::CaseInsensitive)) {
            found = true;
            break;
        }
    if (!found) {
        const QDateTime now = zv::now();
        types.Append();
        types.FieldByName(field).SetAsString(name);
        types.FieldByName(QStringLiteral("created_on")).SetAsDateTime(now);
        types.FieldByName(QStringLiteral("last_modify")).SetAsDateTime(now);
        types.Post();
    }
    return types.FieldByName(QStringLiteral("connect_type_id")).AsInteger();
}

void ShowCurrentError(const char *what)
{
    const QString text = zv::currentExceptionText();
    // Logged before the box opens, so the log entry does not wait for the user's answer.
    qCWarning(zvLogContacts) << what << "failed:" << text;
    zv::ui::messageBox(text, zv::ui::Icon::Error);
}

QWidget *DialogOwner(QWidget *owner) { return owner && owner->isVisible() ? owner : nullptr; }

} // namespace zv::contacts::ui
