#pragma once

// A real identity opened by a document data module with the calendar
// services attached, at a fixed time, for the engine's tests.

#include "calendar/calendar_entry.h"
#include "calendar/calendar_services.h"
#include "calendar/doc_calendar_operations.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "datastore/tests/test_helpers.h"
#include "foundation/program_ini.h"
#include "platform/core/clock.h"
#include "platform/db/query.h"
#include "platform/ui/scripted_user_interface.h"
#include "testsupport/test_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zv::test {

// A local date and time, for the tests' fixed moments.
inline QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

class CalendarIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(programDir());
        previous = InstalledDocDMServices();
        InstallCalendarServices();
        folder = dir.path() + QStringLiteral("/Jan/");
        dm = std::make_unique<TDocDM>();
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
    }
    void TearDown() override
    {
        dm.reset();
        InstalledDocDMServices() = previous;
    }

    // The data module's editor of one kind.
    TCalendarEntry editor(TCalEntryType type) { return CalendarEntryEditor(*dm, type); }

    // Rows of a query's first columns, as text.
    QStringList rows(const QString &sql)
    {
        TZvQuery q(&dm->DocDB, sql);
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList cells;
            for (int i = 0; i < q.FieldCount(); ++i)
                cells << q.Fields(i).AsString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    QVariant value(const QString &sql)
    {
        TZvQuery q(&dm->DocDB, sql);
        q.Open();
        return q.IsEmpty() ? QVariant() : q.Fields(0).Value();
    }

    zv::FixedClock clock{QDateTime(QDate(2024, 1, 2), QTime(8, 0))};
    zv::ScopedClock useClock{clock};
    TDocDMServices previous;
    QTemporaryDir dir;
    QString folder;
    ScopedUserInterface<zv::ui::ScriptedUserInterface> script;
    std::unique_ptr<TDocDM> dm;
};

} // namespace zv::test
