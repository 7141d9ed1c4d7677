/*
 * Computes sunrise, sunset and solar noon for one date and place. The angles report each change
 * through OnChange, and these callbacks, like the setters of date and zone, merely mark the stored
 * results as out of date. The next GetTime or Day then runs Compute once, however many inputs
 * changed. Compute works in minutes counted from 0:00 UTC of the date, and LocalTime turns them
 * into local times as the last step.
 */
#include "infocentre/sun_time.h"

#include "platform/core/clock.h"

#include <cmath>
#include <numbers>
#include <optional>

double TAngle::Value() const
{
    const double v = FDegrees + FMinutes / 60.0 + FSeconds / 3600.0;
    return FNegative ? -v : v;
}

void TAngle::Changed()
{
    if (FUpdateCount > 0) {
        FChangedWhileUpdating = true;
        return;
    }
    if (OnChange)
        OnChange();
}

// Brackets nest: the setters open their own inside SetValue and SetDMS, and just the outermost end
// reports, once, if something changed. An end without a begin does nothing.
void TAngle::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedWhileUpdating) {
        FChangedWhileUpdating = false;
        if (OnChange)
            OnChange();
    }
}

void TAngle::StoreDegrees(int value)
{
    if (value == FDegrees)
        return;
    // The added 360 brings negative input into range: -30 is stored as 330.
    FDegrees = static_cast<quint16>(((value % 360) + 360) % 360);
    Changed();
}

void TAngle::SetDegrees(int value) { StoreDegrees(value); }

void TLatitude::SetDegrees(int value)
{
    // 90 itself stays; 100 becomes 10.
    while (value > 90)
        value -= 90;
    StoreDegrees(value);
}

void TLongitude::SetDegrees(int value)
{
    // 180 itself stays; 190 becomes 10.
    while (value > 180)
        value -= 180;
    StoreDegrees(value);
}

void TAngle::SetMinutes(int value)
{
    if (value == FMinutes)
        return;
    BeginUpdate();
    if (value < 60) {
        FMinutes = static_cast<quint16>(value);
    } else {
        FMinutes = static_cast<quint16>(value % 60);
        // The carry goes through the virtual SetDegrees, so a latitude or longitude folds it by
        // its own limit. 75 minutes leave 15 and add one degree.
        SetDegrees(FDegrees + value / 60);
    }
    Changed();
    EndUpdate();
}

void TAngle::SetSeconds(int value)
{
    if (value == FSeconds)
        return;
    BeginUpdate();
    if (value < 60) {
        FSeconds = static_cast<quint16>(value);
    } else {
        FSeconds = static_cast<quint16>(value % 60);
        // The carry can run on into the degrees: with 0 minutes stored, 3700 seconds leave 40 and
        // pass 61 minutes on, which become 1 minute and one more degree.
        SetMinutes(FMinutes + value / 60);
    }
    Changed();
    EndUpdate();
}

void TAngle::SetNegative(bool value)
{
    if (value == FNegative)
        return;
    FNegative = value;
    Changed();
}

// Splits a decimal angle by cutting off, not rounding: 52.515625 gives 52 degrees, 30 minutes
// (from 30.9375) and 56 seconds (from 56.25).
void TAngle::SetValue(double value)
{
    BeginUpdate();
    SetNegative(value < 0);
    const double a = std::fabs(value);
    const double minutes = (a - std::trunc(a)) * 60;
    SetDegrees(static_cast<int>(std::trunc(a)));
    SetMinutes(static_cast<int>(std::trunc(minutes)));
    SetSeconds(static_cast<int>(std::trunc((minutes - std::trunc(minutes)) * 60)));
    EndUpdate();
}

// Degrees must be stored before minutes, and minutes before seconds, because a carry is added to
// the unit already stored. The sign comes from the degrees alone, so an angle between 0 and -1
// degree needs SetNegative afterwards.
void TAngle::SetDMS(int degrees, int minutes, int seconds)
{
    BeginUpdate();
    SetNegative(degrees < 0);
    SetDegrees(std::abs(degrees));
    SetMinutes(minutes);
    SetSeconds(seconds);
    EndUpdate();
}

namespace {

constexpr double kPi = std::numbers::pi;
double rad(double deg) { return deg * kPi / 180.0; }
double deg(double rad) { return rad * 180.0 / kPi; }

// The sun's position terms for a Julian century.
struct SolarTerms
{
    double declination;    // degrees
    double equationOfTime; // minutes
};

SolarTerms solarTerms(double t)
{
    double l0 = 280.46646 + t * (36000.76983 + 0.0003032 * t);
    while (l0 >= 360)
        l0 -= 360;
    while (l0 < 0)
        l0 += 360;
    const double m = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double e = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    const double c = std::sin(rad(m)) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                     std::sin(rad(2 * m)) * (0.019993 - 0.000101 * t) + std::sin(rad(3 * m)) * 0.000289;
    const double omega = 125.04 - 1934.136 * t;
    const double lambda = l0 + c - 0.00569 - 0.00478 * std::sin(rad(omega));
    const double e0 = 23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - 0.001813 * t))) / 60) / 60;
    const double eps = e0 + 0.00256 * std::cos(rad(omega));
    const double delta = deg(std::asin(std::sin(rad(eps)) * std::sin(rad(lambda))));
    const double y = std::pow(std::tan(rad(eps) / 2), 2);
    // The sum is an angle in radians; deg() and the factor 4 turn it into minutes of time, as the
    // earth turns one degree in four minutes.
    const double eqTime = 4 * deg(y * std::sin(2 * rad(l0)) - 2 * e * std::sin(rad(m)) +
                                  4 * e * y * std::sin(rad(m)) * std::cos(2 * rad(l0)) -
                                  0.5 * y * y * std::sin(4 * rad(l0)) - 1.25 * e * e * std::sin(2 * rad(m)));
    return {delta, eqTime};
}

// Cosine of the hour angle at which the sun's centre is `zenith` degrees
// from the zenith; outside [-1, 1] it never gets there that day.
double cosHourAngle(double latitude, double declination, double zenith)
{
    return std::cos(rad(zenith)) / (std::cos(rad(latitude)) * std::cos(rad(declination))) -
           std::tan(rad(latitude)) * std::tan(rad(declination));
}

} // namespace

TSunTime::TSunTime() : FZone(QTimeZone::systemTimeZone()), FDate(zv::today())
{
    // Set before the callbacks are connected; nothing has been computed yet that would need to be
    // invalidated.
    FZenith.SetDMS(90, 50, 0);
    FTimeZone = SystemOffsetHours();
    FLatitude.OnChange = [this] { Invalidate(); };
    FLongitude.OnChange = [this] { Invalidate(); };
    FZenith.OnChange = [this] { Invalidate(); };
}

double TSunTime::SystemOffsetHours() const
{
    // The offset is taken at noon, so on a day when the clocks change during the night it is the
    // one valid for the daytime.
    return FZone.offsetFromUtc(QDateTime(FDate, QTime(12, 0), FZone)) / 3600.0;
}

void TSunTime::SetUseSysTimeZone(bool value)
{
    if (value == FUseSysTimeZone)
        return;
    FUseSysTimeZone = value;
    // Without the zone rules the offset starts at 0, that is UTC, until SetTimeZone gives another.
    FTimeZone = value ? SystemOffsetHours() : 0;
    Invalidate();
}

void TSunTime::SetTimeZone(double value)
{
    if (value == FTimeZone || value < -12 || value > 12)
        return;
    FTimeZone = value;
    FUseSysTimeZone = false;
    Invalidate();
}

void TSunTime::SetZone(const QTimeZone &zone)
{
    FZone = zone;
    if (FUseSysTimeZone)
        FTimeZone = SystemOffsetHours();
    Invalidate();
}

void TSunTime::SetDate(const QDate &date)
{
    if (date == FDate)
        return;
    FDate = date;
    if (FUseSysTimeZone)
        FTimeZone = SystemOffsetHours();
    Invalidate();
}

// Gives the Julian day at 0:00 UTC of a Gregorian date. January and February count as months 13
// and 14 of the year before, which puts the leap day at the year's end. For 1 January 2000: year
// 1999, month 13, b = -13, and -13 + 2452653 + 428 + 1 - 1524.5 = 2451544.5.
double TSunTime::JulianDay(int year, int month, int day)
{
    if (month <= 2) {
        year -= 1;
        month += 12;
    }
    const int a = year / 100;
    const int b = 2 - a + a / 4;
    return b + std::floor(365.25 * (year + 4716)) + std::floor(30.6001 * (month + 1)) + day - 1524.5;
}

QDateTime TSunTime::LocalTime(double minutesUtc) const
{
    // The minutes may be negative or above 1440; 1500 gives 1:00 UTC on the next day.
    const QDateTime utc =
        QDateTime(FDate, QTime(0, 0), Qt::UTC).addMSecs(static_cast<qint64>(std::floor(minutesUtc * 60000)));
    // The zone's rules are applied to the moment itself, not through FTimeZone, which holds the
    // noon offset.
    if (FUseSysTimeZone)
        return utc.toTimeZone(FZone);
    return utc.toOffsetFromUtc(static_cast<int>(std::lround(FTimeZone * 3600)));
}

void TSunTime::Compute()
{
    const double jd = JulianDay(FDate.year(), FDate.month(), FDate.day());
    const double lw = FLongitude.Value();
    const double lat = FLatitude.Value();
    const double zenith = FZenith.Value();

    // Each degree of longitude shifts noon by four minutes, later towards the west: at 15 degrees
    // west it is 720 + 60 = 780 minutes, 13:00 UTC, before the equation of time is taken off.
    const double noon = 720 + 4 * lw - solarTerms(JulianCentury(jd + 0.5 + lw / 360)).equationOfTime;
    FNoon = LocalTime(noon);

    // Two passes: the first estimate gives the time at which the sun's
    // position is taken for the second. Without a crossing there is no time.
    std::optional<TSunDay> none;
    // Sign +1 gives the rise and -1 the set: at longitude 0, an hour angle of 90 degrees gives 720
    // - 360 = 360 minutes, or 1080 for the set, before the equation of time.
    const auto event = [&](double sign) -> QDateTime {
        double t = JulianCentury(jd + noon / 1440);
        double minutes = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const SolarTerms s = solarTerms(t);
            const double x = cosHourAngle(lat, s.declination, zenith);
            if (!std::isfinite(x) || x < -1 || x > 1) {
                // Above 1 the sun does not climb as high as the zenith distance asks, so it stays
                // down; below -1 it does not sink that far.
                none = (x > 1) ? TSunDay::AlwaysDown : TSunDay::AlwaysUp;
                return {};
            }
            const double h = sign * deg(std::acos(x));
            minutes = 720 + 4 * (lw - h) - s.equationOfTime;
            t = JulianCentury(jd + minutes / 1440);
        }
        return LocalTime(minutes);
    };
    FSunrise = event(+1);
    FSunset = event(-1);
    FDay = none.value_or(TSunDay::RisesAndSets);
    FValid = true;
}

QDateTime TSunTime::GetTime(int kind)
{
    if (!FValid)
        Compute();
    switch (kind) {
    case Sunrise:
        return FSunrise;
    case Sunset:
        return FSunset;
    case SolarNoon:
        return FNoon;
    default:
        return {};
    }
}

TSunDay TSunTime::Day()
{
    if (!FValid)
        Compute();
    return FDay;
}
