/*
 * Checks sunrise, sunset and solar noon against known times, and the angle types that hold the
 * coordinates. A test sets the place, then the date, and reads the times back with GetTime. They
 * are compared as HH:mm text or as minutes with a tolerance. Further tests cover the choice
 * between system zone and fixed offset, carries between degrees, minutes and seconds, change
 * notification, and recomputation after the place moves.
 */
#include "infocentre/sun_time.h"

#include <gmock/gmock.h>

namespace {

// An invalid time becomes "--", which equals no expected clock time, so a missing sunrise cannot
// pass for midnight.
QString hhmm(const QDateTime &t)
{
    return t.isValid() ? t.time().toString(QStringLiteral("HH:mm")) : QStringLiteral("--");
}

// Turns "05:13" into 5 * 60 + 13 = 313 so that times can be compared with a tolerance. The "--" of
// an invalid time gives 0, since toInt returns 0 for text that is not a number.
int minutes(const QString &hhmm) { return hhmm.left(2).toInt() * 60 + hhmm.mid(3, 2).toInt(); }

void place(TSunTime &s, int latDeg, int latMin, int lonDeg, int lonMin)
{
    s.Latitude().SetDMS(latDeg, latMin, 0);
    s.Latitude().SetDir(dNorth);
    s.Longitude().SetDMS(lonDeg, lonMin, 0);
    s.Longitude().SetDir(dEast);
}

TEST(SunTime, JulianDayAndCentury)
{
    EXPECT_DOUBLE_EQ(TSunTime::JulianDay(2000, 1, 1), 2451544.5);
    EXPECT_DOUBLE_EQ(TSunTime::JulianDay(1999, 1, 1),
                     2451179.5); // a January date goes through the shifted year
    // 2451545 is noon on 1 January 2000, half a day after the midnight checked above; centuries
    // are counted from there.
    EXPECT_DOUBLE_EQ(TSunTime::JulianCentury(2451545), 0);
}

TEST(SunTime, WarsawAtTheSolstices)
{
    TSunTime s; // the tests run in Europe/Warsaw
    place(s, 52, 13, 21, 2);
    s.SetDate(QDate(2024, 6, 21));
    EXPECT_EQ(hhmm(s.GetTime(TSunTime::Sunrise)), "04:14");
    EXPECT_EQ(hhmm(s.GetTime(TSunTime::Sunset)), "21:01");
    EXPECT_EQ(hhmm(s.GetTime(TSunTime::SolarNoon)), "12:37");
    EXPECT_EQ(s.Day(), TSunDay::RisesAndSets);
    s.SetDate(QDate(2024, 12, 21));
    EXPECT_EQ(hhmm(s.GetTime(TSunTime::Sunrise)), "07:43");
    EXPECT_EQ(hhmm(s.GetTime(TSunTime::Sunset)), "15:25");
    // Numbers that select none of the times give an invalid result, not a default one.
    EXPECT_FALSE(s.GetTime(4).isValid());
    EXPECT_FALSE(s.GetTime(0).isValid());
}

// Reference times from an independent implementation of NOAA's published
// solar calculator (evaluated at local noon), to the minute; the two-pass
// computation may differ from it by one minute.
struct Reference
{
    const char *zone;
    int latDeg, latMin, lonDeg, lonMin;
    QDate date;
    const char *rise, *set, *noon; // "day"/"night" where the sun does not cross
};

class SunTimeReference : public testing::TestWithParam<Reference>
{
};

TEST_P(SunTimeReference, MatchesTheTable)
{
    const Reference &r = GetParam();
    TSunTime s;
    // The zone comes from the row, so the expected times do not depend on the zone the tests run
    // in.
    s.SetZone(QTimeZone(r.zone));
    place(s, r.latDeg, r.latMin, r.lonDeg, r.lonMin);
    s.SetDate(r.date);
    // Solar noon exists even when the sun stays up or down all day, so it is checked before the
    // polar rows return.
    EXPECT_NEAR(minutes(hhmm(s.GetTime(TSunTime::SolarNoon))), minutes(QString::fromLatin1(r.noon)), 1);
    const QString rise = QString::fromLatin1(r.rise);
    if (rise == QLatin1String("day") || rise == QLatin1String("night")) {
        EXPECT_EQ(s.Day(), rise == QLatin1String("day") ? TSunDay::AlwaysUp : TSunDay::AlwaysDown);
        EXPECT_FALSE(s.GetTime(TSunTime::Sunrise).isValid());
        EXPECT_FALSE(s.GetTime(TSunTime::Sunset).isValid());
        // Polar rows leave the set time empty, so it must not reach the comparisons below.
        return;
    }
    EXPECT_EQ(s.Day(), TSunDay::RisesAndSets);
    EXPECT_NEAR(minutes(hhmm(s.GetTime(TSunTime::Sunrise))), minutes(rise), 1);
    EXPECT_NEAR(minutes(hhmm(s.GetTime(TSunTime::Sunset))), minutes(QString::fromLatin1(r.set)), 1);
}

// Across the March change Warsaw's sunrise goes from 05:13 to 06:11: one hour of clock change,
// less two minutes because the mornings are getting lighter.
INSTANTIATE_TEST_SUITE_P(
    NoaaTable, SunTimeReference,
    testing::Values(
        // Warsaw around the daylight-saving changes: the offset is the one of the date.
        Reference{"Europe/Warsaw", 52, 13, 21, 2, QDate(2024, 3, 30), "05:13", "18:06", "11:40"},
        Reference{"Europe/Warsaw", 52, 13, 21, 2, QDate(2024, 3, 31), "06:11", "19:08", "12:39"},
        Reference{"Europe/Warsaw", 52, 13, 21, 2, QDate(2024, 10, 27), "06:23", "16:16", "11:19"},
        Reference{"Europe/Warsaw", 52, 13, 21, 2, QDate(2025, 2, 10), "07:00", "16:39", "11:50"},
        // Tromsø: polar day and polar night, and ordinary days between.
        Reference{"Europe/Oslo", 69, 39, 18, 57, QDate(2024, 6, 21), "day", "", "12:46"},
        Reference{"Europe/Oslo", 69, 39, 18, 57, QDate(2024, 12, 21), "night", "", "11:42"},
        Reference{"Europe/Oslo", 69, 39, 18, 57, QDate(2024, 3, 20), "05:40", "18:02", "11:51"},
        Reference{"Europe/Oslo", 69, 39, 18, 57, QDate(2024, 9, 22), "06:26", "18:46", "12:36"}));

TEST(SunTime, FixedOffset)
{
    TSunTime s;
    place(s, 52, 13, 21, 2);
    s.SetDate(QDate(2024, 6, 21));
    s.SetTimeZone(13); // refused
    EXPECT_TRUE(s.UseSysTimeZone());
    // The refused value leaves the system zone in force, which in June is UTC+2.
    EXPECT_DOUBLE_EQ(s.TimeZone(), 2);
    s.SetTimeZone(1);
    EXPECT_FALSE(s.UseSysTimeZone());
    // One hour less offset shows the same sunrise as 03:14 instead of 04:14.
    EXPECT_EQ(hhmm(s.GetTime(TSunTime::Sunrise)), "03:14");
    s.SetTimeZone(-5);
    EXPECT_DOUBLE_EQ(s.TimeZone(), -5);
    s.SetUseSysTimeZone(true);
    EXPECT_DOUBLE_EQ(s.TimeZone(), 2);
    EXPECT_EQ(hhmm(s.GetTime(TSunTime::Sunrise)), "04:14");
}

TEST(SunTime, AnglesFoldAndCarry)
{
    TLatitude lat;
    // Degrees past the limit fold back into range: 100 is 10 beyond 90 for a latitude, 200 is 20
    // beyond 180 for a longitude.
    lat.SetDegrees(100);
    EXPECT_EQ(lat.Degrees(), 10);
    TLongitude lon;
    lon.SetDegrees(200);
    EXPECT_EQ(lon.Degrees(), 20);
    TAngle a;
    a.SetMinutes(75);
    EXPECT_EQ(a.Degrees(), 1);
    EXPECT_EQ(a.Minutes(), 15);
    // 130 s is 2 min 10 s; the two minutes are added to the 15 already there, giving 17.
    a.SetSeconds(130);
    EXPECT_EQ(a.Minutes(), 17);
    EXPECT_EQ(a.Seconds(), 10);

    TAngle b;
    // 0.625 of a degree is 37.5 minutes, hence 37 minutes 30 seconds. The sign is held apart, so
    // the parts stay positive.
    b.SetValue(-12.625);
    EXPECT_TRUE(b.Negative());
    EXPECT_EQ(b.Degrees(), 12);
    EXPECT_EQ(b.Minutes(), 37);
    EXPECT_EQ(b.Seconds(), 30);
}

TEST(SunTime, AnUpdateBracketReportsOnce)
{
    TAngle a;
    int changes = 0;
    a.OnChange = [&] { ++changes; };
    // Three parts change but one change is reported. The minus applies to the whole angle: -(52 +
    // 13/60 + 30/3600) = -52.225.
    a.SetDMS(-52, 13, 30);
    EXPECT_EQ(changes, 1);
    EXPECT_NEAR(a.Value(), -(52 + 13 / 60.0 + 30 / 3600.0), 1e-9);
    a.SetDegrees(52);
    EXPECT_EQ(changes, 1); // same value: no change
    a.SetDegrees(53);
    EXPECT_EQ(changes, 2);
}

TEST(SunTime, ChangingThePlaceRecomputes)
{
    TSunTime s;
    place(s, 52, 13, 21, 2);
    s.SetDate(QDate(2024, 6, 21));
    const QDateTime warsaw = s.GetTime(TSunTime::Sunrise);
    // The place is 6°29' further west; at four minutes a degree, sunrise comes about 26 minutes
    // later.
    s.Longitude().SetDMS(14, 33, 0); // Szczecin's longitude: later sunrise
    EXPECT_GT(s.GetTime(TSunTime::Sunrise), warsaw);
}

} // namespace
