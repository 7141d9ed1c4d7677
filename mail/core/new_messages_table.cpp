/*
 * Describes the columns of the new-messages table and sets how they look in the header preview.
 * The definitions come first, since PrepareNewMessagesFields looks the same columns up by name in
 * a table that already has them. It attaches captions, display callbacks for size, sender and
 * date, and a callback that fills new rows. The display callbacks only produce text; the stored
 * values stay as they are.
 */
#include "mail/core/new_messages_table.h"

#include "foundation/format_settings.h"
#include "foundation/text_utils.h"
#include "platform/core/clock.h"
#include "platform/db/dataset.h"
#include "services/mime/email_address.h"

#include <QStringList>

QList<TZvFieldDef> NewMessagesFieldDefs()
{
    return {TZvFieldDef::Integer("Msg_number"), TZvFieldDef::String("UID", 70),
            TZvFieldDef::Boolean("Read"),       TZvFieldDef::Boolean("Receive"),
            TZvFieldDef::Boolean("Delete"),     TZvFieldDef::String("Priority", 1),
            TZvFieldDef::Memo("Message_id"),    TZvFieldDef::Memo("From"),
            TZvFieldDef::Memo("Subject"),       TZvFieldDef::Integer("Size"),
            TZvFieldDef::DateTime("Sent_date"), TZvFieldDef::String("char_set", 10)};
}

namespace {

// Each sender by name, or by address when it has no name.
QString sendersText(const QString &from)
{
    TIdEMailAddressList list;
    list.SetAddressText(from);
    QStringList names;
    // Two senders, one named Anna and one without a name, give "Anna; " followed by the second
    // one's address.
    for (int i = 0; i < list.Count(); ++i)
        names << (list[i]->Name().isEmpty() ? list[i]->Address() : list[i]->Name());
    return names.join(QStringLiteral("; "));
}

} // namespace

void PrepareNewMessagesFields(TZvDataSet &table)
{
    static const std::pair<const char *, const char *> captions[] = {
        {"Msg_number", "#"}, {"Read", "Przeczytana"}, {"Receive", "Odbierz"}, {"Delete", "Usuń"},
        {"Priority", "P"},   {"Message_id", "Id"},    {"From", "Od"},         {"Subject", "Temat"},
        {"Size", "Rozmiar"}, {"Sent_date", "Data"}};
    // A column the table lacks is skipped, and UID and char_set, which are not in the list, keep
    // the label they have.
    for (const auto &[field, caption] : captions)
        if (TZvField *f = table.FindField(QLatin1String(field)))
            f->DisplayLabel = QString::fromUtf8(caption);

    if (TZvField *size = table.FindField(QStringLiteral("Size")))
        size->OnGetText = [](TZvField &f, QString &text, bool) {
            text = f.IsNull() ? QString() : FormatByteSize(f.AsLargeInt()).trimmed();
        };
    if (TZvField *from = table.FindField(QStringLiteral("From")))
        from->OnGetText = [](TZvField &f, QString &text, bool) { text = sendersText(f.AsString()); };
    if (TZvField *sent = table.FindField(QStringLiteral("Sent_date")))
        sent->OnGetText = [](TZvField &f, QString &text, bool) {
            const QDateTime at = f.AsDateTime();
            // A missing date shows as blank; only the date part is compared with today, so a
            // message from late yesterday gets the full form.
            text = !at.isValid()              ? QString()
                   : at.date() == zv::today() ? TimeToStr(at.time())
                                              : DateTimeToStr(at);
        };
    table.OnNewRecord = [](TZvDataSet &ds) {
        ds.FieldByName(QStringLiteral("From")).SetAsString(QStringLiteral("<Nieznany adres>"));
        ds.FieldByName(QStringLiteral("Subject")).SetAsString(QStringLiteral("Nieznany"));
        ds.FieldByName(QStringLiteral("Size")).SetAsInteger(0);
        ds.FieldByName(QStringLiteral("Sent_date")).SetAsDateTime(zv::now());
    };
}
