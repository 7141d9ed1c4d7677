#include "foundation/local_time_zone.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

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

// The instants whose local wall time, by the C library, is `date` `time`:
// asked once as standard and once as summer time, so that the answer does not
// depend on the library's previous conversion.
QList<qint64> wallTimeInstants(QDate date, QTime time)
{
    QList<qint64> found;
    for (const int dst : {0, 1}) {
        tm fields{};
        fields.tm_year = date.year() - 1900;
        fields.tm_mon = date.month() - 1;
        fields.tm_mday = date.day();
        fields.tm_hour = time.hour();
        fields.tm_min = time.minute();
        fields.tm_isdst = dst;
        const time_t at = mktime(&fields);
        tm back{};
        localtime_r(&at, &back);
        if (back.tm_isdst == dst && back.tm_year == date.year() - 1900 && back.tm_mon == date.month() - 1 &&
            back.tm_mday == date.day() && back.tm_hour == time.hour() && back.tm_min == time.minute())
            found << qint64(at) * 1000;
    }
    return found;
}

// Every quarter hour of the days around each change of offset: a skipped
// time is invalid, a repeated one its later instant, every other the one
// instant the C library finds. Years past the zone file's last transition
// follow its rule.
TEST_P(LocalTimeZoneAcrossTransitions, MatchesTheCLibrary)
{
    const ZoneYears p = GetParam();
    const ScopedTz tz(p.zone);
    LocalTimeZone local;
    const QTimeZone zone(p.zone);
    const auto changes = zone.transitions(QDateTime(QDate(p.fromYear, 1, 1), QTime(0, 0), Qt::UTC),
                                          QDateTime(QDate(p.toYear, 12, 31), QTime(0, 0), Qt::UTC));
    ASSERT_FALSE(changes.isEmpty());
    int skipped = 0, repeated = 0;
    for (const QTimeZone::OffsetData &change : changes) {
        const QDate day = change.atUtc.toTimeZone(zone).date();
        for (QDate d = day.addDays(-1); d <= day.addDays(1); d = d.addDays(1)) {
            for (int minute = 0; minute < 24 * 60; minute += 15) {
                const QTime t(minute / 60, minute % 60);
                SCOPED_TRACE(
                    QStringLiteral("%1 %2").arg(d.toString(Qt::ISODate), t.toString()).toStdString());
                const QList<qint64> instants = wallTimeInstants(d, t);
                const QDateTime got = local.dateTime(d, t);
                skipped += instants.isEmpty();
                repeated += instants.size() > 1;
                ASSERT_EQ(got.isValid(), !instants.isEmpty());
                if (instants.isEmpty())
                    continue;
                EXPECT_EQ(got.toMSecsSinceEpoch(), *std::max_element(instants.cbegin(), instants.cend()));
                EXPECT_EQ(got.date(), d);
                EXPECT_EQ(got.time(), t);
            }
        }
    }
    EXPECT_GT(skipped, 0);
    EXPECT_GT(repeated, 0);
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeZoneAcrossTransitions,
                         testing::Values(ZoneYears{"Europe/Warsaw", 1977, 1981},
                                         ZoneYears{"Europe/Warsaw", 2025, 2027},
                                         ZoneYears{"Europe/Warsaw", 2038, 2040},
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
    LocalTimeZone local;
    // 02:30 on the last Sunday of March never happened
    EXPECT_FALSE(local.dateTime(QDate(2026, 3, 29), QTime(2, 30)).isValid());
    // 02:30 on the last Sunday of October happened twice: the winter one
    const QDateTime twice = local.dateTime(QDate(2026, 10, 25), QTime(2, 30));
    EXPECT_EQ(twice.offsetFromUtc(), 3600);
    EXPECT_EQ(twice, QDateTime(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC));
    EXPECT_EQ(local.dateTime(QDate(1980, 6, 24), QTime(0, 0)), QDateTime(QDate(1980, 6, 24), QTime(0, 0)));
    EXPECT_FALSE(local.dateTime(QDate(2026, 2, 30), QTime(0, 0)).isValid());
}

TEST(LocalTimeZone, ZoneWithoutChanges)
{
    const ScopedTz tz("UTC");
    LocalTimeZone local;
    EXPECT_EQ(local.dateTime(QDate(2026, 10, 25), QTime(2, 30)),
              QDateTime(QDate(2026, 10, 25), QTime(2, 30), Qt::UTC));
}

} // namespace
