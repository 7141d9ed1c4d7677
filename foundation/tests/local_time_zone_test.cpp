#include "foundation/local_time_zone.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <time.h>

namespace {

// Puts TZ for the C library and Qt for its own lifetime.
class ScopedTz
{
public:
    explicit ScopedTz(const char *zone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTz()
    {
        if (FHad)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool FHad;
    QByteArray FOld;
};

struct ZoneYears
{
    const char *zone;
    int fromYear, toYear;
};

class LocalTimeZoneAcrossTransitions : public testing::TestWithParam<ZoneYears>
{
};

// Every quarter hour of the days around each change of offset converts as a
// Qt::LocalTime date-time does: skipped times invalid, repeated ones the
// earlier instant. Years past the zone file's last transition follow its rule.
TEST_P(LocalTimeZoneAcrossTransitions, MatchesLocalTime)
{
    const ZoneYears p = GetParam();
    const ScopedTz tz(p.zone);
    const LocalTimeZone local;
    const QTimeZone zone(p.zone);
    const auto changes = zone.transitions(QDateTime(QDate(p.fromYear, 1, 1), QTime(0, 0), Qt::UTC),
                                          QDateTime(QDate(p.toYear, 12, 31), QTime(0, 0), Qt::UTC));
    ASSERT_FALSE(changes.isEmpty());
    for (const QTimeZone::OffsetData &change : changes) {
        const QDate day = change.atUtc.toTimeZone(zone).date();
        for (QDate d = day.addDays(-1); d <= day.addDays(1); d = d.addDays(1)) {
            for (int minute = 0; minute < 24 * 60; minute += 15) {
                const QTime t(minute / 60, minute % 60);
                SCOPED_TRACE(
                    QStringLiteral("%1 %2").arg(d.toString(Qt::ISODate), t.toString()).toStdString());
                const QDateTime expected(d, t);
                const QDateTime got = local.dateTime(d, t);
                ASSERT_EQ(got.isValid(), expected.isValid());
                if (!expected.isValid())
                    continue;
                EXPECT_EQ(got.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
                EXPECT_EQ(got.date(), d);
                EXPECT_EQ(got.time(), t);
                EXPECT_EQ(got, expected);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeZoneAcrossTransitions,
                         testing::Values(ZoneYears{"Europe/Warsaw", 1977, 1981},
                                         ZoneYears{"Europe/Warsaw", 2025, 2027},
                                         ZoneYears{"Europe/Warsaw", 2040, 2041},
                                         ZoneYears{"America/Sao_Paulo", 1996, 1997},   // changes at midnight
                                         ZoneYears{"Australia/Lord_Howe", 2026, 2026}, // half an hour
                                         ZoneYears{"America/New_York", 2045, 2045}),
                         [](const testing::TestParamInfo<ZoneYears> &param) {
                             QByteArray name = QByteArray(param.param.zone) + "_" +
                                               QByteArray::number(param.param.fromYear);
                             name.replace('/', '_');
                             return name.toStdString();
                         });

TEST(LocalTimeZone, WarsawChangesOfTwentyTwentySix)
{
    const ScopedTz tz("Europe/Warsaw");
    const LocalTimeZone local;
    // 02:30 on the last Sunday of March never happened
    EXPECT_FALSE(local.dateTime(QDate(2026, 3, 29), QTime(2, 30)).isValid());
    // 02:30 on the last Sunday of October happened twice: the summer one
    const QDateTime twice = local.dateTime(QDate(2026, 10, 25), QTime(2, 30));
    EXPECT_EQ(twice.offsetFromUtc(), 2 * 3600);
    EXPECT_EQ(twice, QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC));
    EXPECT_EQ(local.dateTime(QDate(1980, 6, 24), QTime(0, 0)), QDateTime(QDate(1980, 6, 24), QTime(0, 0)));
    EXPECT_FALSE(local.dateTime(QDate(2026, 2, 30), QTime(0, 0)).isValid());
}

TEST(LocalTimeZone, ZoneWithoutChanges)
{
    const ScopedTz tz("UTC");
    const LocalTimeZone local;
    EXPECT_EQ(local.dateTime(QDate(2026, 10, 25), QTime(2, 30)),
              QDateTime(QDate(2026, 10, 25), QTime(2, 30), Qt::UTC));
}

} // namespace
