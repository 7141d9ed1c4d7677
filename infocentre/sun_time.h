#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <functional>

// An angle in degrees, minutes and seconds with a sign; changes are reported
// through OnChange, once per BeginUpdate/EndUpdate bracket.
class TAngle
{
public:
    virtual ~TAngle() = default;

    quint16 Degrees() const { return FDegrees; }
    quint16 Minutes() const { return FMinutes; }
    quint16 Seconds() const { return FSeconds; }
    bool Negative() const { return FNegative; }
    double Value() const;

    // Degrees are taken modulo 360 (subclasses fold further).
    virtual void SetDegrees(int value);
    // Minutes and seconds of 60 or more carry into the unit above.
    void SetMinutes(int value);
    void SetSeconds(int value);
    void SetNegative(bool value);
    void SetValue(double value);
    void SetDMS(int degrees, int minutes, int seconds);
    void Assign(const TAngle &other) { SetValue(other.Value()); }

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

    std::function<void()> OnChange;

protected:
    void StoreDegrees(int value);
    void Changed();

private:
    quint16 FDegrees = 0;
    quint16 FMinutes = 0;
    quint16 FSeconds = 0;
    bool FNegative = false;
    int FUpdateCount = 0;
    bool FChangedWhileUpdating = false;
};

enum TLatitudeDir { dNorth, dSouth };
enum TLongitudeDir { dWest, dEast };

// Latitude: south is negative; degrees above 90 are folded by 90.
class TLatitude : public TAngle
{
public:
    TLatitudeDir Dir() const { return Negative() ? dSouth : dNorth; }
    void SetDir(TLatitudeDir dir) { SetNegative(dir == dSouth); }
    void SetDegrees(int value) override;
};

// Longitude: east is negative, so west is positive in the computation;
// degrees above 180 are folded by 180.
class TLongitude : public TAngle
{
public:
    TLongitudeDir Dir() const { return Negative() ? dEast : dWest; }
    void SetDir(TLongitudeDir dir) { SetNegative(dir == dEast); }
    void SetDegrees(int value) override;
};

// Zenith distance of the sun's centre at rise and set.
class TZenith : public TAngle
{
};

// What happens to the sun on the day: it rises and sets, stays above the
// horizon all day (polar day) or below it (polar night).
enum class TSunDay { RisesAndSets, AlwaysUp, AlwaysDown };

// Local sunrise, sunset and solar noon for a date and place, by the NOAA
// solar equations (after Meeus). The offset from UTC follows the time-zone
// rules for the date itself (daylight saving included) unless a fixed
// offset is set.
class TSunTime
{
public:
    TSunTime();
    TSunTime(const TSunTime &) = delete;
    TSunTime &operator=(const TSunTime &) = delete;

    enum Kind { Sunrise = 1, Sunset = 2, SolarNoon = 3 };

    bool UseSysTimeZone() const { return FUseSysTimeZone; }
    void SetUseSysTimeZone(bool value);
    // Hours east of UTC.
    double TimeZone() const { return FTimeZone; }
    // Accepted in -12..+12 only; switches UseSysTimeZone off.
    void SetTimeZone(double value);
    // The zone whose rules give the offset (the system's unless set).
    void SetZone(const QTimeZone &zone);

    TLatitude &Latitude() { return FLatitude; }
    TLongitude &Longitude() { return FLongitude; }
    TZenith &ZenithDistance() { return FZenith; }
    void SetLatitude(const TAngle &value) { FLatitude.Assign(value); }
    void SetLongitude(const TAngle &value) { FLongitude.Assign(value); }
    void SetZenithDistance(const TAngle &value) { FZenith.Assign(value); }

    QDate Date() const { return FDate; }
    void SetDate(const QDate &date);

    // The local time of the event; invalid for an unknown kind and for a
    // rise or set that does not happen on the day (see Day()).
    QDateTime GetTime(int kind);
    TSunDay Day();

    // The pieces of the computation, for checking against published values.
    static double JulianDay(int year, int month, int day);
    static double JulianCentury(double jd) { return (jd - 2451545.0) / 36525.0; }

private:
    void Invalidate() { FValid = false; }
    void Compute();
    QDateTime LocalTime(double minutesUtc) const;
    double SystemOffsetHours() const;

    bool FUseSysTimeZone = true;
    double FTimeZone = 0;
    QTimeZone FZone;
    TLatitude FLatitude;
    TLongitude FLongitude;
    TZenith FZenith;
    QDate FDate;

    bool FValid = false;
    QDateTime FSunrise, FSunset, FNoon;
    TSunDay FDay = TSunDay::RisesAndSets;
};
