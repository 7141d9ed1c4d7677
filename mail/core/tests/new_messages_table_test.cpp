/*
 * Opens an in-memory table with the field definitions under test, prepares its fields, and checks
 * the captions, the defaults of a new row and the text shown for edited values. The clock is fixed
 * before anything else, because the default Sent_date and the short form for today's dates both
 * depend on it.
 */
#include "mail/core/new_messages_table.h"

#include "foundation/format_settings.h"
#include "foundation/text_utils.h"
#include "platform/core/clock.h"
#include "platform/db/session.h"
#include "platform/db/table.h"

#include <gtest/gtest.h>

namespace {

TEST(NewMessagesTable, CaptionsDisplayTextsAndNewRowValues)
{
    const QDateTime today(QDate(2026, 3, 14), QTime(18, 0));
    zv::FixedClock clock(today);
    zv::ScopedClock scoped(clock);
    TZvSession session;
    TZvMemTable table;
    table.SessionName = session.SessionName();
    table.TableName = QStringLiteral("NewMessages");
    table.TableDef.Fields = NewMessagesFieldDefs();
    table.Open();
    PrepareNewMessagesFields(table);
    EXPECT_EQ(table.FieldByName("Read").DisplayLabel, QStringLiteral("Przeczytana"));
    EXPECT_EQ(table.FieldByName("Delete").DisplayLabel, QStringLiteral("Usuń"));
    EXPECT_EQ(table.FieldByName("UID").DisplayLabel, QString());

    // Append fills in the defaults, so they are read here while the row is still being inserted,
    // before Post.
    table.Append();
    EXPECT_EQ(table.FieldByName("From").AsString(), QStringLiteral("<Nieznany adres>"));
    EXPECT_EQ(table.FieldByName("Subject").AsString(), QStringLiteral("Nieznany"));
    EXPECT_EQ(table.FieldByName("Size").AsInteger(), 0);
    EXPECT_EQ(table.FieldByName("Sent_date").AsDateTime(), today);
    table.Post();

    struct Case
    {
        const char *field;
        QVariant value;
        QString shown;
    };
    // One day before the fixed date, so the date is shown too; 07:05 on the fixed day shows as the
    // time alone.
    const QDateTime earlier(QDate(2026, 3, 13), QTime(9, 30));
    const Case cases[] = {
        {"Size", 123456, FormatByteSize(123456).trimmed()},
        {"From", QStringLiteral("Łukasz Nowak <lukasz@example.pl>, anna@example.pl"),
         QStringLiteral("Łukasz Nowak; anna@example.pl")},
        {"Sent_date", QDateTime(today.date(), QTime(7, 5)), TimeToStr(QTime(7, 5))},
        {"Sent_date", earlier, DateTimeToStr(earlier)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        table.Edit();
        table.FieldByName(QLatin1String(c.field)).SetValue(c.value);
        table.Post();
        EXPECT_EQ(table.FieldByName(QLatin1String(c.field)).DisplayText(), c.shown);
        // The same text, asked for by row and field index instead of through the field.
        EXPECT_EQ(table.DisplayTextAt(0, table.FieldByName(QLatin1String(c.field)).Index()), c.shown);
    }
}

} // namespace
