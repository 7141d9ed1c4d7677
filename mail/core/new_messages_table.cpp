#include "mail/core/new_messages_table.h"

#include "platform/db/dataset.h"

QList<TZvFieldDef> NewMessagesFieldDefs()
{
    return {TZvFieldDef::Integer("Msg_number"), TZvFieldDef::String("UID", 70),
            TZvFieldDef::Boolean("Read"),       TZvFieldDef::Boolean("Receive"),
            TZvFieldDef::Boolean("Delete"),     TZvFieldDef::String("Priority", 1),
            TZvFieldDef::Memo("Message_id"),    TZvFieldDef::Memo("From"),
            TZvFieldDef::Memo("Subject"),       TZvFieldDef::Integer("Size"),
            TZvFieldDef::DateTime("Sent_date"), TZvFieldDef::String("char_set", 10)};
}

void SetNewMessagesCaptions(TZvDataSet &table)
{
    static const std::pair<const char *, const char *> captions[] = {
        {"Msg_number", "#"}, {"Read", "Przeczytana"}, {"Receive", "Odbierz"}, {"Delete", "Usuń"},
        {"Priority", "P"},   {"Message_id", "Id"},    {"From", "Od"},         {"Subject", "Temat"},
        {"Size", "Rozmiar"}, {"Sent_date", "Data"}};
    for (const auto &[field, caption] : captions)
        if (TZvField *f = table.FindField(QLatin1String(field)))
            f->DisplayLabel = QString::fromUtf8(caption);
}
