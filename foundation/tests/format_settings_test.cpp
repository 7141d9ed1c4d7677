/*
 * Checks how dates, times and numbers are written and read under the process-wide format settings.
 * These settings are shared state, so the fixture puts the program's own back before and after
 * each test, and a test may replace them freely. Reading is strict: text that doesn't fit the
 * current separators gives no value instead of a guess. The tests of writing share one fixed
 * moment, so their results don't depend on the current time.
 */
#include "foundation/format_settings.h"
#include "foundation/text_utils.h"
#include "platform/core/clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test starts from the program's formats and leaves them so.
class Formats : public ::testing::Test
{
protected:
    void SetUp() override { SetProcessFormats(); }
    void TearDown() override { SetProcessFormats(); }

    // The slash in the pattern stands for the date separator, so with a dot set here the date is
    // written as 07.05.2024.
    static TFormatSettings dotted()
    {
        TFormatSettings fs = TFormatSettings::Program();
        fs.DateSeparator = QLatin1Char('.');
        fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        fs.DecimalSeparator = QLatin1Char(',');
        return fs;
    }
};

// Month, day, hour, minute and second have one digit each, so padded and unpadded patterns give
// different text.
const QDateTime kAt(QDate(2024, 5, 7), QTime(9, 5, 3, 42));

} // namespace

TEST_F(Formats, TheProgramsValues)
{
    const TFormatSettings fs = FormatSettings();
    EXPECT_EQ(fs.DateSeparator, QLatin1Char('-'));
    EXPECT_EQ(fs.TimeSeparator, QLatin1Char(':'));
    EXPECT_EQ(fs.ShortDateFormat, QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(fs.ShortTimeFormat, QStringLiteral("hh:nn:ss"));
    EXPECT_EQ(fs.DecimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(DateToStr(kAt.date()), QStringLiteral("2024-05-07"));
    // The 42 milliseconds are not written.
    EXPECT_EQ(TimeToStr(kAt.time()), QStringLiteral("09:05:03"));
    EXPECT_EQ(DateTimeToStr(kAt), QStringLiteral("2024-05-07 09:05:03"));
    // Midnight leaves the time out.
    EXPECT_EQ(DateTimeToStr(kAt.date().startOfDay()), QStringLiteral("2024-05-07"));
    // Invalid dates and times give empty text.
    EXPECT_EQ(DateToStr(QDate()), QString());
    EXPECT_EQ(TimeToStr(QTime()), QString());
}

TEST_F(Formats, PatternLetters)
{
    // An unquoted slash becomes the current date separator, while quoted text is copied as it
    // stands and an unclosed quote runs to the end. Month and day names are Polish.
    const std::pair<const char *, const char *> cases[] = {
        {"yyyy/mm/dd", "2024-05-07"},
        {"d.m.yy", "7.5.24"},
        {"hh:nn", "09:05"},
        {"h:n:s.zzz", "9:5:3.042"},
        {"hh:mm", "09:05"}, // m after an hour is minutes
        {"HH:MM:SS", "09:05:03"},
        {"dd mmm", "07 maj"},
        {"dddd, d mmmm yyyy", "wtorek, 7 maj 2024"},
        {"yyyy'/'mm\"h\"", "2024/05h"},
        {"'unclosed", "unclosed"},
    };
    for (const auto &[pattern, text] : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(pattern), kAt), QString::fromUtf8(text)) << pattern;
}

TEST_F(Formats, SeparatorsComeFromTheSettings)
{
    SetFormatSettings(dotted());
    EXPECT_EQ(DateToStr(kAt.date()), QStringLiteral("07.05.2024"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy/mm/dd"), kAt.date()), QStringLiteral("2024.05.07"));
    EXPECT_EQ(StrToDate(QStringLiteral("07.05.2024")), kAt.date());
    // The program's usual form is refused while other separators are set.
    EXPECT_EQ(StrToDate(QStringLiteral("2024-05-07")), std::nullopt);
    EXPECT_EQ(FloatToStr(2.5), QStringLiteral("2,5"));
    EXPECT_EQ(StrToFloat(QStringLiteral("2,5")), 2.5);
    EXPECT_EQ(StrToFloat(QStringLiteral("2.5")), std::nullopt);
    // The byte counts follow the decimal separator too.
    EXPECT_EQ(FormatByteSize(1048576000), QStringLiteral("0,98 GB"));
}

TEST_F(Formats, ReadingDates)
{
    // Two-digit years are read against the current year. Fixing it at 2026 puts the window's start
    // 50 years back, so 76 means 1976 and 75 means 2075, whenever the test runs.
    zv::FixedClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
    zv::ScopedClock use(clock);
    const std::pair<const char *, std::optional<QDate>> cases[] = {
        {"2024-05-07", QDate(2024, 5, 7)},
        {" 2024-5-7 ", QDate(2024, 5, 7)},
        {"24-05-07", QDate(2024, 5, 7)},
        {"76-05-07", QDate(1976, 5, 7)}, // the window runs from 1976 to 2075
        {"75-05-07", QDate(2075, 5, 7)},
        {"77-05-07", QDate(1977, 5, 7)},
        {"2024-02-30", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-05", std::nullopt},
        {"2024-05-07-01", std::nullopt},
        {"2024/05/07", std::nullopt},
        {"2024-05-07 10:00", std::nullopt},
        {"2024-+5-07", std::nullopt},
        {"20245-05-07", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, date] : cases)
        EXPECT_EQ(StrToDate(QString::fromUtf8(text)), date) << text;
}

TEST_F(Formats, ReadingTimesAndDateTimes)
{
    // Seconds may be left out but minutes may not, and each part must be within its range.
    const std::pair<const char *, std::optional<QTime>> times[] = {
        {"09:05:03", QTime(9, 5, 3)},
        {"9:5", QTime(9, 5)},
        {"23:59:59.999", QTime(23, 59, 59, 999)},
        {"24:00:00", std::nullopt},
        {"12:60", std::nullopt},
        {"12", std::nullopt},
        {"12:00:00:00", std::nullopt},
        {"12:00:00.1.2", std::nullopt},
        {"12:0a", std::nullopt},
    };
    for (const auto &[text, time] : times)
        EXPECT_EQ(StrToTime(QString::fromUtf8(text)), time) << text;

    EXPECT_EQ(StrToDateTime(QStringLiteral("2024-05-07 09:05:03")), QDateTime(kAt.date(), QTime(9, 5, 3)));
    // A date alone is read as midnight, matching the way midnight is written without a time.
    EXPECT_EQ(StrToDateTime(QStringLiteral("2024-05-07")), kAt.date().startOfDay());
    EXPECT_EQ(StrToDateTime(QStringLiteral("2024-05-07 x")), std::nullopt);
    // What the program writes it reads back.
    EXPECT_EQ(StrToDateTime(DateTimeToStr(QDateTime(kAt.date(), QTime(9, 5, 3)))),
              QDateTime(kAt.date(), QTime(9, 5, 3)));
}

TEST_F(Formats, Numbers)
{
    EXPECT_EQ(FloatToStr(0.5), QStringLiteral("0.5"));
    EXPECT_EQ(FloatToStr(1234), QStringLiteral("1234"));
    EXPECT_EQ(FloatToStr(1e20), QStringLiteral("1E20"));
    EXPECT_EQ(FloatToStr(-1.5e-7), QStringLiteral("-1.5E-7"));
    // The last argument is the least width: "0.98" has four characters, so one space is put in
    // front.
    EXPECT_EQ(FormatFixed(0.976, 2, 5), QStringLiteral(" 0.98"));
    EXPECT_EQ(FormatFixed(999.6, 0), QStringLiteral("1000"));

    // Only plain decimal notation with the current separator is read. Spaces around the number are
    // allowed but not inside it, and "1,5" fails because the separator is a dot here.
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"1.5", 1.5},          {" -2 ", -2.0},          {".5", 0.5},
        {"3.", 3.0},           {"1e3", 1000.0},         {"1E-2", 0.01},
        {"1,5", std::nullopt}, {"1 000", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"0x10", std::nullopt},  {"", std::nullopt},
        {"1e", std::nullopt},  {"--1", std::nullopt},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(StrToFloat(QString::fromUtf8(text)), value) << text;
}

TEST_F(Formats, ALocalesSettingsAreTheSystemsOwn)
{
    // The locale is named explicitly, so the result doesn't depend on the locale set for the user.
    const TFormatSettings pl = TFormatSettings::FromLocale(QLocale(QLocale::Polish, QLocale::Poland));
    EXPECT_EQ(pl.DecimalSeparator, QLatin1Char(','));
    EXPECT_NE(pl, TFormatSettings::Program());
    SetFormatSettings(pl);
    EXPECT_EQ(FormatSettings(), pl);
    SetProcessFormats();
    EXPECT_EQ(FormatSettings(), TFormatSettings::Program());
}
