#pragma once

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

#include <optional>

// The process-wide formats: how the program turns dates, times and numbers
// into text and reads them back wherever it uses "the default formats"
// (status bar, backup file names, texts of queries and replies). Start-up fixes
// them to the program's own values and puts them back whenever the system
// reports changed regional settings; they never follow the user's locale.
//
// Format patterns use the program's letters, without regard to case:
//   yyyy, yy   year (four or two digits)
//   m, mm      month (one or two digits); minutes right after an hour token
//   mmm, mmmm  short and long Polish month name
//   d, dd      day; ddd, dddd short and long Polish day name
//   h, hh      hour (24-hour clock)
//   n, nn      minutes
//   s, ss      seconds
//   z, zzz     milliseconds
//   /          the date separator
//   :          the time separator
//   "..." or '...' copied as it is; any other character copied as it is.
struct TFormatSettings
{
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QChar DecimalSeparator;

    // The program's values: "-", ":", "yyyy-mm-dd", "hh:nn:ss" (short and
    // long time), ".".
    static TFormatSettings Program();
    // What a system with these regional settings would hand the program.
    static TFormatSettings FromLocale(const QLocale &locale);

    friend bool operator==(const TFormatSettings &, const TFormatSettings &) = default;
};

// The current formats (a copy; safe from any thread). The program's values
// until something sets others.
TFormatSettings FormatSettings();
void SetFormatSettings(const TFormatSettings &settings);
// Fixes the program's own formats (start-up; changed regional settings).
void SetProcessFormats();

QString FormatDateTime(const QString &format, const QDateTime &value);
QString FormatDateTime(const QString &format, const QDate &value);
QString FormatDateTime(const QString &format, const QTime &value);
// The short date format; empty for an invalid date.
QString DateToStr(const QDate &value);
// The long time format; empty for an invalid time.
QString TimeToStr(const QTime &value);
// The short date, a blank and the long time; the time is left out at
// midnight, as the program has always written date-times.
QString DateTimeToStr(const QDateTime &value);

// Readers of the same forms: the numbers of a date in the order of the short
// date format, split at the date separator (a year of one or two digits falls
// in the century window of 50 years around today); a time as hours, minutes
// and optional seconds and milliseconds split at the time separator; a
// date-time as a date, optionally followed by blanks and a time. Blanks at
// both ends are ignored; anything else makes the text unreadable (nothing).
std::optional<QDate> StrToDate(const QString &text);
std::optional<QTime> StrToTime(const QString &text);
std::optional<QDateTime> StrToDateTime(const QString &text);

// Up to 15 significant digits with the decimal separator ("0.5", "1234",
// "1E20").
QString FloatToStr(double value);
// Fixed notation with `decimals` digits after the decimal separator, padded
// with blanks on the left to `width` characters (the "%w.df" form).
QString FormatFixed(double value, int decimals, int width = 0);
// A number written with the decimal separator (and an optional exponent);
// nothing for any other text, a '.' where the separator is another included.
std::optional<double> StrToFloat(const QString &text);
