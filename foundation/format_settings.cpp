#include "foundation/format_settings.h"

#include "platform/core/clock.h"

#include <QReadWriteLock>
#include <QRegularExpression>

#include <algorithm>

namespace {

QReadWriteLock g_lock;

TFormatSettings &current()
{
    static TFormatSettings settings = TFormatSettings::Program();
    return settings;
}

QString padded(int value, int width)
{
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

const QLocale &polish()
{
    static const QLocale locale(QLocale::Polish, QLocale::Poland);
    return locale;
}

bool isToken(QChar lower) { return QStringView(u"ymdhnsz").contains(lower); }

// One pass over the pattern; `date` or `time` may be invalid when the caller
// has only the other part (their tokens then write nothing).
QString format(const QString &pattern, const QDate &date, const QTime &time, const TFormatSettings &fs)
{
    QString out;
    bool afterHour = false;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype end = pattern.indexOf(c, i + 1);
            if (end < 0)
                end = pattern.size();
            out += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        const QChar lower = c.toLower();
        if (!isToken(lower)) {
            if (c == QLatin1Char('/'))
                out += fs.DateSeparator;
            else if (c == QLatin1Char(':'))
                out += fs.TimeSeparator;
            else
                out += c;
            ++i;
            continue;
        }
        int n = 1;
        while (i + n < pattern.size() && pattern.at(i + n).toLower() == lower)
            ++n;
        i += n;
        const bool d = date.isValid();
        const bool t = time.isValid();
        switch (lower.unicode()) {
        case 'y':
            if (d)
                out += n <= 2 ? padded(date.year() % 100, 2) : padded(date.year(), 4);
            break;
        case 'm':
            if (afterHour && n <= 2) {
                if (t)
                    out += padded(time.minute(), n);
            } else if (d) {
                if (n <= 2)
                    out += padded(date.month(), n);
                else
                    out += polish().standaloneMonthName(date.month(),
                                                        n == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            }
            break;
        case 'd':
            if (d) {
                if (n <= 2)
                    out += padded(date.day(), n);
                else
                    out += polish().dayName(date.dayOfWeek(),
                                            n == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            }
            break;
        case 'h':
            if (t)
                out += padded(time.hour(), qMin(n, 2));
            break;
        case 'n':
            if (t)
                out += padded(time.minute(), qMin(n, 2));
            break;
        case 's':
            if (t)
                out += padded(time.second(), qMin(n, 2));
            break;
        case 'z':
            if (t)
                out += padded(time.msec(), n >= 3 ? 3 : 1);
            break;
        }
        afterHour = lower == QLatin1Char('h');
    }
    return out;
}

// Digits only, at most `maxDigits` of them.
std::optional<int> number(QStringView text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return text.toInt();
}

// The positions of year, month and day in the short date format.
void dateOrder(const QString &pattern, int &year, int &month, int &day)
{
    struct Part
    {
        qsizetype at;
        int *slot;
    };
    const QString p = pattern.toLower();
    Part parts[] = {{p.indexOf(QLatin1Char('y')), &year},
                    {p.indexOf(QLatin1Char('m')), &month},
                    {p.indexOf(QLatin1Char('d')), &day}};
    if (parts[0].at < 0 || parts[1].at < 0 || parts[2].at < 0) {
        year = 0, month = 1, day = 2;
        return;
    }
    std::sort(std::begin(parts), std::end(parts), [](const Part &a, const Part &b) { return a.at < b.at; });
    for (int i = 0; i < 3; ++i)
        *parts[i].slot = i;
}

int fullYear(int year, qsizetype digits)
{
    if (digits > 2)
        return year;
    // The 100 years from 50 years before today.
    const int first = zv::today().year() - 50;
    int y = first - first % 100 + year;
    if (y < first)
        y += 100;
    return y;
}

} // namespace

TFormatSettings TFormatSettings::Program()
{
    return {QLatin1Char('-'),           QLatin1Char(':'),           QStringLiteral("yyyy-mm-dd"),
            QStringLiteral("hh:nn:ss"), QStringLiteral("hh:nn:ss"), QLatin1Char('.')};
}

TFormatSettings TFormatSettings::FromLocale(const QLocale &locale)
{
    // Qt's patterns in the program's letters: minutes are "mm" after an hour
    // there, and month names need no translation of their own.
    auto program = [](QString p) {
        p.replace(QStringLiteral("mm"), QStringLiteral("nn"));
        p.replace(QStringLiteral("MM"), QStringLiteral("mm"));
        p.replace(QLatin1Char('H'), QLatin1Char('h'));
        return p;
    };
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    QChar dateSeparator = QLatin1Char('/');
    for (QChar c : date)
        if (!c.isLetter()) {
            dateSeparator = c;
            break;
        }
    return {dateSeparator,
            QLatin1Char(':'),
            program(date),
            program(locale.timeFormat(QLocale::ShortFormat)),
            program(locale.timeFormat(QLocale::LongFormat)),
            locale.decimalPoint().at(0)};
}

TFormatSettings FormatSettings()
{
    QReadLocker lock(&g_lock);
    return current();
}

void SetFormatSettings(const TFormatSettings &settings)
{
    QWriteLocker lock(&g_lock);
    current() = settings;
}

void SetProcessFormats() { SetFormatSettings(TFormatSettings::Program()); }

QString FormatDateTime(const QString &pattern, const QDateTime &value)
{
    if (!value.isValid())
        return {};
    return format(pattern, value.date(), value.time(), FormatSettings());
}

QString FormatDateTime(const QString &pattern, const QDate &value)
{
    if (!value.isValid())
        return {};
    return format(pattern, value, QTime(0, 0), FormatSettings());
}

QString FormatDateTime(const QString &pattern, const QTime &value)
{
    if (!value.isValid())
        return {};
    return format(pattern, QDate(1899, 12, 30), value, FormatSettings());
}

QString DateToStr(const QDate &value)
{
    const TFormatSettings fs = FormatSettings();
    return value.isValid() ? format(fs.ShortDateFormat, value, QTime(), fs) : QString();
}

QString TimeToStr(const QTime &value)
{
    const TFormatSettings fs = FormatSettings();
    return value.isValid() ? format(fs.LongTimeFormat, QDate(), value, fs) : QString();
}

QString DateTimeToStr(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    const TFormatSettings fs = FormatSettings();
    QString out = format(fs.ShortDateFormat, value.date(), QTime(), fs);
    if (value.time() != QTime(0, 0))
        out += QLatin1Char(' ') + format(fs.LongTimeFormat, QDate(), value.time(), fs);
    return out;
}

std::optional<QDate> StrToDate(const QString &text)
{
    const TFormatSettings fs = FormatSettings();
    const QStringList parts = text.trimmed().split(fs.DateSeparator);
    if (parts.size() != 3)
        return std::nullopt;
    int y = 0, m = 1, d = 2;
    dateOrder(fs.ShortDateFormat, y, m, d);
    const auto year = number(parts.at(y), 4);
    const auto month = number(parts.at(m), 2);
    const auto day = number(parts.at(d), 2);
    if (!year || !month || !day)
        return std::nullopt;
    const QDate date(fullYear(*year, parts.at(y).size()), *month, *day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QTime> StrToTime(const QString &text)
{
    const TFormatSettings fs = FormatSettings();
    const QStringList parts = text.trimmed().split(fs.TimeSeparator);
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    const auto hour = number(parts.at(0), 2);
    const auto minute = number(parts.at(1), 2);
    std::optional<int> second = 0, msec = 0;
    if (parts.size() == 3) {
        const QStringList s = parts.at(2).split(fs.DecimalSeparator);
        if (s.size() > 2)
            return std::nullopt;
        second = number(s.at(0), 2);
        if (s.size() == 2)
            msec = number(s.at(1), 3);
    }
    if (!hour || !minute || !second || !msec)
        return std::nullopt;
    const QTime time(*hour, *minute, *second, *msec);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<QDateTime> StrToDateTime(const QString &text)
{
    const QString t = text.trimmed();
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    const auto date = StrToDate(blank < 0 ? t : t.left(blank));
    if (!date)
        return std::nullopt;
    if (blank < 0)
        return date->startOfDay();
    const auto time = StrToTime(t.mid(blank + 1));
    if (!time)
        return std::nullopt;
    return QDateTime(*date, *time);
}

QString FloatToStr(double value)
{
    QString s = QString::number(value, 'g', 15).toUpper();
    // "1E+20" -> "1E20", "1E-05" -> "1E-5"
    const qsizetype e = s.indexOf(QLatin1Char('E'));
    if (e >= 0) {
        QString exponent = s.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        if (negative || exponent.startsWith(QLatin1Char('+')))
            exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        s = s.left(e + 1) + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return s.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
}

QString FormatFixed(double value, int decimals, int width)
{
    QString s = QString::asprintf("%*.*f", width, decimals, value);
    return s.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
}

std::optional<double> StrToFloat(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QChar separator = FormatSettings().DecimalSeparator;
    QString t = text.trimmed();
    if (separator != QLatin1Char('.')) {
        if (t.contains(QLatin1Char('.')))
            return std::nullopt;
        t.replace(separator, QLatin1Char('.'));
    }
    if (!form.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok)
        return std::nullopt;
    return v;
}
