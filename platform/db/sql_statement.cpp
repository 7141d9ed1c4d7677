/*
 * Wraps a prepared SQLite statement and turns values into their stored form and back. A value goes
 * in through one of the bind calls, which pick the storage by field kind and decide whether the
 * engine copies the bytes, takes them over or reads them in place. Execute runs a statement to its
 * end and then lets long values go, while readers call Step and the column methods and reset the
 * statement themselves. Dates and times are stored as fixed-width text, with quick parsers for
 * that form and slower general ones behind them. Engine failures leave as exceptions.
 */
#include "platform/db/sql_statement.h"

#include "platform/db/dataset.h"
#include "platform/db/engine_error.h"
#include "platform/db/logging.h"
#include "platform/db/sqlite_api.h"
#include "platform/db/table_locks.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cmath>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

namespace zv::db {

namespace {

// The size of the text as UTF-8; -1 when it is not valid UTF-16.
qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A pair is counted whole and its second half skipped. For example "a", the euro sign
            // and one emoji give 1 + 3 + 4 = 8 bytes from four UTF-16 units.
            bytes += 4;
            ++i;
        } else if (QChar::isSurrogate(c)) {
            return -1;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// Binds a text the engine copies. It is converted in a buffer kept by the
// thread: a message body bound as one then costs no freshly allocated memory
// (each first touch of it a page fault) on every row.
int bindTextCopy(sqlite3_stmt *stmt, int index, QStringView text)
{
    constexpr qsizetype kScratchChars = 128 * 1024;
    if (text.size() <= kScratchChars) {
        // Three bytes a character is the worst case: a single UTF-16 unit takes at most three
        // bytes, and a surrogate pair takes four for two units. The buffer can serve the next bind
        // at once, since SQLITE_TRANSIENT makes the engine copy the text before the call returns.
        thread_local const std::unique_ptr<char[]> scratch(new char[kScratchChars * 3]);
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const char *end = encoder.appendToBuffer(scratch.get(), text);
        // Text that is not valid UTF-16 is written as it always was.
        if (!encoder.hasError())
            return sqlite3_bind_text(stmt, index, scratch.get(), int(end - scratch.get()), SQLITE_TRANSIENT);
    }
    // A long text is encoded once, into memory the engine takes over: a copy
    // of a huge note or body would cost its size once more.
    const qsizetype bytes = utf8Size(text);
    char *owned = bytes >= 0 ? static_cast<char *>(sqlite3_malloc64(sqlite3_uint64(bytes) + 1)) : nullptr;
    // Reached both when the text is not valid UTF-16 (bytes is -1) and when the allocation failed;
    // the plain conversion handles either.
    if (!owned) {
        const QByteArray t = text.toUtf8();
        return sqlite3_bind_text(stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const char *end = encoder.appendToBuffer(owned, text);
    // The engine calls sqlite3_free on the memory even when the bind fails, so it must not be
    // freed here.
    return sqlite3_bind_text64(stmt, index, owned, sqlite3_uint64(end - owned), sqlite3_free, SQLITE_UTF8);
}

// Gives the system back the whole pages of `chars` before `upTo`, from
// `released` on (advanced). Only for a text nobody else holds and that is
// dropped before it is read again: those pages then read as zeros.
void givePagesBack(const QChar *chars, qsizetype upTo, quintptr &released)
{
    static const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr start = quintptr(chars);
    // The start is rounded up and the end down, so a page shared with other memory or with
    // characters not yet encoded is left alone. With pages of 4096 bytes, a text at address 10000
    // and 5000 characters done, the range 12288 to 16384 is given back.
    const quintptr from = std::max(released, (start + page - 1) / page * page);
    const quintptr to = (start + quintptr(upTo) * sizeof(QChar)) / page * page;
    if (to <= from)
        return;
    madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
    released = to;
}

// Binds a text taken over. A long one is encoded a piece at a time into
// memory the engine takes over, the text's own pages given back as their
// characters are encoded: a note just under the import's limit is then
// never held as text and as UTF-8 at once.
int bindTextTaken(sqlite3_stmt *stmt, int index, QString &text)
{
    constexpr qsizetype kPieceChars = 256 * 1024;
    // A text up to one piece long is not measured: -1 sends it to bindTextCopy below, as does
    // invalid UTF-16.
    const qsizetype bytes = text.size() > kPieceChars ? utf8Size(text) : -1;
    char *owned = bytes >= 0 ? static_cast<char *>(sqlite3_malloc64(sqlite3_uint64(bytes) + 1)) : nullptr;
    if (!owned) {
        const int rc = bindTextCopy(stmt, index, text);
        text = QString();
        return rc;
    }
    // Another QString sharing these characters would see its text turn to zeros, so pages are
    // given back only when this is the sole holder.
    const bool alone = text.isDetached();
    const QChar *chars = text.constData();
    const qsizetype size = text.size();
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    char *end = owned;
    quintptr released = 0;
    for (qsizetype at = 0; at < size;) {
        // The encoder is stateless and carries nothing from one piece to the next, so a pair cut
        // in two would be encoded as two errors. If the character at 262143 is a high surrogate,
        // the first piece stops before it and the second starts with it.
        qsizetype to = std::min(at + kPieceChars, size);
        if (to < size && chars[to - 1].isHighSurrogate())
            --to; // a pair is encoded in one piece
        end = encoder.appendToBuffer(end, QStringView(chars + at, to - at));
        at = to;
        if (alone)
            givePagesBack(chars, at, released);
    }
    // Dropped before the bind, because its pages may already be gone and the engine needs only the
    // encoded bytes.
    text = QString();
    return sqlite3_bind_text64(stmt, index, owned, sqlite3_uint64(end - owned), sqlite3_free, SQLITE_UTF8);
}

// While a huge value is written, the page cache of each file is kept small:
// the value's overflow pages would fill it, on top of the value and the
// row's record the engine already holds. The sizes are put back after.
class SmallPageCaches
{
public:
    explicit SmallPageCaches(sqlite3 *db) : FDb(db)
    {
        QList<QByteArray> schemas;
        sqlite3_stmt *list = nullptr;
        // The names of the main, temporary and attached databases are gathered first, so that this
        // statement is finished before a cache size is changed.
        if (sqlite3_prepare_v2(FDb, "PRAGMA database_list", -1, &list, nullptr) == SQLITE_OK)
            while (sqlite3_step(list) == SQLITE_ROW)
                schemas << QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(list, 1)));
        sqlite3_finalize(list);
        for (const QByteArray &schema : std::as_const(schemas)) {
            // A quote inside a schema name is doubled, as SQL asks: a"b becomes "a""b".
            const QByteArray quoted = '"' + QByteArray(schema).replace('"', "\"\"") + '"';
            const QByteArray sql = "PRAGMA " + quoted + ".cache_size";
            sqlite3_stmt *size = nullptr;
            if (sqlite3_prepare_v2(FDb, sql.constData(), -1, &size, nullptr) == SQLITE_OK &&
                sqlite3_step(size) == SQLITE_ROW) {
                const qint64 kept = sqlite3_column_int64(size, 0);
                // SQLite gives a positive cache size in pages and a negative one in KiB, hence two
                // limits. Sizes of 2000 or -2000 are saved and lowered to -1024, while 200 or -500
                // are small enough and stay.
                if (kept > kSmallCache || kept < -kSmallCacheKiB) {
                    FSaved.emplace_back(quoted, kept);
                    setSize(quoted, -kSmallCacheKiB);
                }
            }
            sqlite3_finalize(size);
        }
    }
    ~SmallPageCaches()
    {
        for (const auto &[schema, kept] : FSaved)
            setSize(schema, kept);
    }
    SmallPageCaches(const SmallPageCaches &) = delete;
    SmallPageCaches &operator=(const SmallPageCaches &) = delete;

private:
    static constexpr qint64 kSmallCacheKiB = 1024;
    static constexpr qint64 kSmallCache = 256; // pages
    void setSize(const QByteArray &schema, qint64 size)
    {
        const QByteArray sql = "PRAGMA " + schema + ".cache_size=" + QByteArray::number(size);
        // The result is not looked at: the size only affects memory use, and the write can go on
        // with the old one.
        sqlite3_exec(FDb, sql.constData(), nullptr, nullptr, nullptr);
    }

    sqlite3 *FDb;
    std::vector<std::pair<QByteArray, qint64>> FSaved;
};

// The size of a bound value from which on a write keeps the caches small.
constexpr qsizetype kHugeValueBytes = 4 * 1024 * 1024;

} // namespace

QString dateTimeToText(const QDateTime &value)
{
    if (value.isValid()) {
        const QDate day = value.date();
        // dateTimeText writes exactly four digits for the year, so other years go to Qt's
        // formatter.
        if (day.year() >= 1 && day.year() <= 9999)
            return QString::fromLatin1(dateTimeText(day, value.time().msecsSinceStartOfDay()));
    }
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Builds the 23 bytes by hand. The day must be valid with a year of at most four digits, and
// msecsOfDay must lie within one day. For example 3723004 is written as 01:02:03.004: one hour,
// two minutes, three seconds and four milliseconds.
QByteArray dateTimeText(const QDate &day, int msecsOfDay)
{
    QByteArray out(23, Qt::Uninitialized);
    char *p = out.data();
    auto put = [&p](int value, int width) {
        // Digits are filled from the right, which gives the leading zeros: 7 in a width of 2
        // becomes 07. Digits beyond the width are dropped.
        for (int i = width - 1; i >= 0; --i, value /= 10)
            p[i] = char('0' + value % 10);
        p += width;
    };
    int year = 0, month = 0, dayOfMonth = 0;
    day.getDate(&year, &month, &dayOfMonth);
    put(year, 4);
    *p++ = '-';
    put(month, 2);
    *p++ = '-';
    put(dayOfMonth, 2);
    *p++ = ' ';
    put(msecsOfDay / 3600000, 2);
    *p++ = ':';
    put(msecsOfDay / 60000 % 60, 2);
    *p++ = ':';
    put(msecsOfDay / 1000 % 60, 2);
    *p++ = '.';
    put(msecsOfDay % 1000, 3);
    return out;
}

QString dateToText(const QDate &value) { return value.toString(QStringLiteral("yyyy-MM-dd")); }

QString timeToText(const QTime &value) { return value.toString(QStringLiteral("HH:mm:ss.zzz")); }

namespace {

using zv::db::digitsAt; // the form for bytes, beside this one for text

// Digits at [from, from + count) of the text, or -1.
int digitsAt(QStringView t, qsizetype from, int count)
{
    // The caller checks the length first; nothing here guards the index. A result of -1 cannot be
    // mistaken for a number, since no sign is accepted.
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The engine's own form "yyyy-MM-dd HH:mm:ss.zzz" (or without the
// milliseconds), read without the general date parser: views read it for
// every date of every row they show.
QDateTime storedDateTime(QStringView t)
{
    // The length is tested first, which keeps the indexes after it in range. Only 19 and 23
    // characters pass, without and with milliseconds.
    if ((t.size() != 23 && t.size() != 19) || t[4] != u'-' || t[7] != u'-' || t[10] != u' ' ||
        t[13] != u':' || t[16] != u':' || (t.size() == 23 && t[19] != u'.'))
        return {};
    const int ms = t.size() == 23 ? digitsAt(t, 20, 3) : 0;
    const QDate day(digitsAt(t, 0, 4), digitsAt(t, 5, 2), digitsAt(t, 8, 2));
    const QTime time(digitsAt(t, 11, 2), digitsAt(t, 14, 2), digitsAt(t, 17, 2), ms);
    if (ms < 0 || !day.isValid() || !time.isValid())
        return {};
    return QDateTime(day, time);
}

QDateTime textToDateTime(const QString &t)
{
    // The forms are tried from the most common to the loosest. The last resort reads the first ten
    // characters as a day and takes midnight, so "2024-05-06 noon" still gives the start of that
    // day. Text that fits no form gives an invalid value.
    QDateTime d = storedDateTime(t);
    if (d.isValid())
        return d;
    d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!d.isValid()) {
        const QDate day = QDate::fromString(t.left(10), Qt::ISODate);
        if (day.isValid())
            d = QDateTime(day, QTime(0, 0));
    }
    return d;
}

// "yyyy-MM-dd" at the start of the bytes, plain digits only; invalid
// otherwise (the general parser then decides).
QDate isoDayOf(QByteArrayView t)
{
    if (t.size() < 10 || t[4] != '-' || t[7] != '-')
        return {};
    const int year = digitsAt(t, 0, 4), month = digitsAt(t, 5, 2), day = digitsAt(t, 8, 2);
    // The year needs this test as well: QDate accepts negative years, so a -1 from digitsAt would
    // pass as a date.
    if (year < 0 || month < 0 || day < 0)
        return {};
    return QDate(year, month, day);
}

// The engine's own "HH:mm:ss.zzz", plain digits only; invalid otherwise.
QTime storedTimeOf(QByteArrayView t)
{
    if (t.size() != 12 || t[2] != ':' || t[5] != ':' || t[8] != '.')
        return {};
    const int h = digitsAt(t, 0, 2), m = digitsAt(t, 3, 2), s = digitsAt(t, 6, 2), ms = digitsAt(t, 9, 3);
    if (h < 0 || m < 0 || s < 0 || ms < 0)
        return {};
    return QTime(h, m, s, ms);
}

QTime textToTime(const QString &t)
{
    // The stored form comes first; the ISO form also takes times without milliseconds.
    QTime v = QTime::fromString(t, QStringLiteral("HH:mm:ss.zzz"));
    if (!v.isValid())
        v = QTime::fromString(t, Qt::ISODate);
    return v;
}

} // namespace

int digitsAt(QByteArrayView t, qsizetype from, int count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return -1;
        value = value * 10 + (t[i] - '0');
    }
    return value;
}

// Leaves day and msecsOfDay untouched when it returns false. "2024-05-06 01:02:03" gives that day
// and 3723000, the missing milliseconds counting as zero.
bool parseDateTimeText(QByteArrayView t, QDate &day, int &msecsOfDay)
{
    if ((t.size() != 23 && t.size() != 19) || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' ||
        t[16] != ':' || (t.size() == 23 && t[19] != '.'))
        return false;
    const int ms = t.size() == 23 ? digitsAt(t, 20, 3) : 0;
    const QDate d(digitsAt(t, 0, 4), digitsAt(t, 5, 2), digitsAt(t, 8, 2));
    const QTime time(digitsAt(t, 11, 2), digitsAt(t, 14, 2), digitsAt(t, 17, 2), ms);
    if (ms < 0 || !d.isValid() || !time.isValid())
        return false;
    day = d;
    msecsOfDay = time.msecsSinceStartOfDay();
    return true;
}

Statement::Statement(sqlite3 *db, const QString &sql) : FDb(db), FSql(sql)
{
    const QByteArray utf8 = sql.toUtf8();
    // The length includes the closing zero byte, which spares SQLite a copy of the text. No tail
    // pointer is passed, so only the first statement in the text is compiled.
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), utf8.size() + 1, &FStmt, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the cleanup has to happen
        // here.
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        throwSqlite(db, rc, QString());
    }
}

Statement::~Statement()
{
    if (FStmt)
        sqlite3_finalize(FStmt);
}

// Texts bound in place stay valid across the move: the held byte arrays change owner, but their
// bytes keep their address. The source is left without a statement, so its destructor frees
// nothing.
Statement::Statement(Statement &&other) noexcept
    : FDb(other.FDb), FStmt(other.FStmt), FSql(std::move(other.FSql)),
      FHeldTexts(std::move(other.FHeldTexts)), FLongText(other.FLongText), FLargestValue(other.FLargestValue)
{
    other.FStmt = nullptr;
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        // The old statement goes before the old held texts are replaced, as it may still point
        // into them.
        if (FStmt)
            sqlite3_finalize(FStmt);
        FDb = other.FDb;
        FStmt = other.FStmt;
        FSql = std::move(other.FSql);
        FHeldTexts = std::move(other.FHeldTexts);
        FLongText = other.FLongText;
        FLargestValue = other.FLargestValue;
        other.FStmt = nullptr;
    }
    return *this;
}

// Stores a value in the form its field kind asks for; Column reads the same kinds back. Parameters
// count from 1. A null or invalid value binds NULL whatever the kind, and a failed bind throws.
void Statement::Bind(int index, const QVariant &value, TZvFieldKind kind)
{
    int rc = SQLITE_OK;
    FHeldTexts.erase(index);
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(FStmt, index);
    } else {
        switch (kind) {
        case TZvFieldKind::AutoInc:
        case TZvFieldKind::Integer:
        case TZvFieldKind::SmallInt:
        case TZvFieldKind::LargeInt:
            rc = sqlite3_bind_int64(FStmt, index, value.toLongLong());
            break;
        case TZvFieldKind::Boolean:
            rc = sqlite3_bind_int(FStmt, index, value.toBool() ? 1 : 0);
            break;
        case TZvFieldKind::Currency:
            // Money is stored as a whole number of ten-thousandths: 12.34 becomes 123400. Rounding
            // is needed because the product of a double can land just below the whole number, and
            // a plain cast would cut it.
            rc = sqlite3_bind_int64(FStmt, index, std::llround(value.toDouble() * 10000.0));
            break;
        case TZvFieldKind::Float:
            rc = sqlite3_bind_double(FStmt, index, value.toDouble());
            break;
        case TZvFieldKind::DateTime: {
            const QDateTime d = value.toDateTime();
            const QByteArray t = d.isValid() && d.date().year() >= 1 && d.date().year() <= 9999
                                     ? dateTimeText(d.date(), d.time().msecsSinceStartOfDay())
                                     : dateTimeToText(d).toUtf8();
            rc = sqlite3_bind_text(FStmt, index, t.constData(), t.size(), SQLITE_TRANSIENT);
            break;
        }
        case TZvFieldKind::Date: {
            const QByteArray t = dateToText(value.toDate()).toUtf8();
            rc = sqlite3_bind_text(FStmt, index, t.constData(), t.size(), SQLITE_TRANSIENT);
            break;
        }
        case TZvFieldKind::Time: {
            const QByteArray t = timeToText(value.toTime()).toUtf8();
            rc = sqlite3_bind_text(FStmt, index, t.constData(), t.size(), SQLITE_TRANSIENT);
            break;
        }
        case TZvFieldKind::String:
        case TZvFieldKind::Memo:
            // Bytes that are valid UTF-8 are bound as they are. Others fall through to the block
            // below and are converted by way of a QString.
            if (value.typeId() == QMetaType::QByteArray) {
                const QByteArray &utf8 = *static_cast<const QByteArray *>(value.constData());
                if (utf8.isValidUtf8()) {
                    // In place: a huge body read as UTF-8 costs no copy.
                    rc = sqlite3_bind_text64(FStmt, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                             SQLITE_STATIC, SQLITE_UTF8);
                    // SQLITE_STATIC means the engine only keeps the address. This shared copy
                    // keeps the bytes alive, and code that changes its own copy meanwhile detaches
                    // from them instead of altering them.
                    FHeldTexts[index] = utf8;
                    FLargestValue = std::max(FLargestValue, utf8.size());
                    break;
                }
            }
            {
                const QString text = value.typeId() == QMetaType::QString
                                         ? *static_cast<const QString *>(value.constData())
                                         : value.toString();
                // Marks a text long enough to be worth dropping after the run; releaseHeldTexts
                // acts on it.
                FLongText = FLongText || text.size() > 128 * 1024;
                // Counted in UTF-16 units here, while the byte array and blob cases count bytes.
                // The number is only compared with the threshold for small page caches.
                FLargestValue = std::max(FLargestValue, text.size());
                rc = bindTextCopy(FStmt, index, text);
            }
            break;
        case TZvFieldKind::Blob: {
            const QByteArray b = value.toByteArray();
            rc = sqlite3_bind_blob(FStmt, index, b.constData(), b.size(), SQLITE_TRANSIENT);
            FLargestValue = std::max(FLargestValue, b.size());
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throwSqlite(FDb, rc, QString());
}

void Statement::Bind(int index, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        // The kind does not matter here, since a null value is bound before the kind is looked at.
        Bind(index, value, TZvFieldKind::Integer);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        Bind(index, value, TZvFieldKind::Boolean);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        Bind(index, value, TZvFieldKind::LargeInt);
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        Bind(index, value, TZvFieldKind::Float);
        break;
    case QMetaType::QDateTime:
        Bind(index, value, TZvFieldKind::DateTime);
        break;
    case QMetaType::QDate:
        Bind(index, value, TZvFieldKind::Date);
        break;
    case QMetaType::QTime:
        Bind(index, value, TZvFieldKind::Time);
        break;
    case QMetaType::QByteArray:
        // Without a field kind a byte array is taken as binary, whereas the other overload stores
        // one as text for a String or Memo field.
        Bind(index, value, TZvFieldKind::Blob);
        break;
    default:
        Bind(index, value, TZvFieldKind::Memo);
        break;
    }
}

void Statement::BindInt64(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(FStmt, index, value);
    if (rc != SQLITE_OK)
        throwSqlite(FDb, rc, QString());
}

void Statement::BindText(int index, QByteArrayView utf8)
{
    FHeldTexts.erase(index);
    // The engine copies the bytes, so the view may end right after the call. A view with a null
    // pointer binds NULL, not an empty text.
    const int rc = sqlite3_bind_text(FStmt, index, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throwSqlite(FDb, rc, QString());
    FLargestValue = std::max(FLargestValue, utf8.size());
}

void Statement::TakeText(int index, QString &&text)
{
    FHeldTexts.erase(index);
    // Read first, because bindTextTaken empties the text, also when the bind fails.
    const qsizetype size = text.size();
    const int rc = bindTextTaken(FStmt, index, text);
    if (rc != SQLITE_OK)
        throwSqlite(FDb, rc, QString());
    FLongText = FLongText || size > 128 * 1024;
    FLargestValue = std::max(FLargestValue, size);
}

void Statement::BindNull(int index)
{
    const int rc = sqlite3_bind_null(FStmt, index);
    if (rc != SQLITE_OK)
        throwSqlite(FDb, rc, QString());
}

void Statement::ClearBindings()
{
    // The bindings become NULL before the held texts are freed, so the statement does not point at
    // freed bytes in between.
    sqlite3_clear_bindings(FStmt);
    FHeldTexts.clear();
    FLongText = false;
    FLargestValue = 0;
}

void Statement::releaseHeldTexts()
{
    // A cached statement keeps its bindings: a long text would stay in
    // memory, or a text bound in place be read after its owner let it go.
    if (FHeldTexts.empty() && !FLongText)
        return;
    // Short values are cleared along with the long ones. After such a run the next one needs its
    // parameters bound again, while a run with short copied values alone leaves them bound.
    ClearBindings();
}

bool Statement::Step()
{
    const int rc = sqlite3_step(FStmt);
    // Called before the result is looked at, so it happens for a row, the end and a failure alike.
    WriteWaits::End();
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Does not return: it resets the statement and throws, so no value has to follow.
    failStep();
}

void Statement::failStep()
{
    // The statement's error lives on the connection until the reset.
    const int ext = sqlite3_extended_errcode(FDb);
    const QString msg = QString::fromUtf8(sqlite3_errmsg(FDb));
    sqlite3_reset(FStmt);
    throw EZvEngineError(engineCodeFor(ext), msg);
}

void Statement::Reset()
{
    // A reset keeps the bindings. Its return code only repeats the error of the last step, which
    // has been reported by then.
    if (FStmt)
        sqlite3_reset(FStmt);
}

std::vector<qint64> Statement::ColumnInt64List(int column, size_t expected)
{
    // A large view is a million steps: nothing but the step and the read
    // of the integer per row.
    std::vector<qint64> values;
    // A hint for the size, not a limit: more rows than expected only make the vector grow.
    values.reserve(expected);
    int rc;
    while ((rc = sqlite3_step(FStmt)) == SQLITE_ROW)
        values.push_back(sqlite3_column_int64(FStmt, column));
    WriteWaits::End();
    if (rc != SQLITE_DONE)
        failStep();
    Reset();
    // With 100000 expected and 10 rows found, 100000 is above 2 * 10 + 1024 = 1044 and the room is
    // given back. With 1000 expected it is kept, as a new allocation would save little.
    if (values.capacity() > 2 * values.size() + 1024)
        values.shrink_to_fit(); // far fewer rows than expected: give the room back
    return values;
}

// Runs the statement to its end, drops rows it may return, and leaves it reset and ready for the
// next binds, also when it throws.
void Statement::Execute()
{
    // Declared outside the try block, so that the cache sizes are put back after the statement was
    // reset, on success and on failure.
    std::optional<SmallPageCaches> small;
    if (FLargestValue >= kHugeValueBytes)
        small.emplace(FDb);
    // Cleared for the next run; otherwise one huge row would keep the caches small for the rows
    // after it.
    FLargestValue = 0;
    try {
        while (Step()) {
        }
    } catch (...) {
        // The reset comes first: until then the statement is still running and may read a text
        // bound in place.
        Reset();
        releaseHeldTexts();
        throw;
    }
    Reset();
    releaseHeldTexts();
}

int Statement::ColumnCount() const { return sqlite3_column_count(FStmt); }

QString Statement::ColumnName(int i) const { return QString::fromUtf8(sqlite3_column_name(FStmt, i)); }

bool Statement::ColumnIsNull(int i) const { return sqlite3_column_type(FStmt, i) == SQLITE_NULL; }

qint64 Statement::ColumnInt64(int i) const { return sqlite3_column_int64(FStmt, i); }

QByteArrayView Statement::ColumnUtf8(int i) const
{
    // The text is asked for before its size, because this call may convert the value to UTF-8 and
    // the size must be that of the result. The view is good only until the next step, reset or
    // conversion of this column.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(FStmt, i));
    return QByteArrayView(p, sqlite3_column_bytes(FStmt, i));
}

static QString columnText(sqlite3_stmt *stmt, int i, bool strict)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
    const int n = sqlite3_column_bytes(stmt, i);
    if (!strict)
        return QString::fromUtf8(p, n);
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder does its work when its result is turned into a QString. With auto instead of
    // QString, hasError would be asked before anything was decoded.
    QString s = dec.decode(QByteArrayView(p, n));
    if (dec.hasError())
        throw EZvEngineError(ZV_ERR_UNREADABLEVALUE, QStringLiteral("The stored text cannot be read"));
    return s;
}

QVariant Statement::Column(int i, TZvFieldKind kind) const
{
    // Taken before the value is read, since a read may convert it and SQLite then no longer
    // defines the type. NULL comes back as an invalid QVariant for each kind.
    const int type = sqlite3_column_type(FStmt, i);
    if (type == SQLITE_NULL)
        return QVariant();
    switch (kind) {
    case TZvFieldKind::AutoInc:
    case TZvFieldKind::Integer:
    case TZvFieldKind::SmallInt:
        // SQLite would quietly read a text such as "abc" as 0. Throwing lets readColumn mark the
        // value as unreadable.
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
            throw EZvEngineError(ZV_ERR_UNREADABLEVALUE, QStringLiteral("The stored value is not a number"));
        return QVariant(int(sqlite3_column_int64(FStmt, i)));
    case TZvFieldKind::LargeInt:
        return QVariant(qint64(sqlite3_column_int64(FStmt, i)));
    case TZvFieldKind::Boolean:
        return QVariant(sqlite3_column_int64(FStmt, i) != 0);
    case TZvFieldKind::Currency:
        // A value stored as a float is in ten-thousandths too, so 123400.0 also reads as 12.34.
        if (type == SQLITE_FLOAT)
            return QVariant(sqlite3_column_double(FStmt, i) / 10000.0);
        return QVariant(double(sqlite3_column_int64(FStmt, i)) / 10000.0);
    case TZvFieldKind::Float:
        return QVariant(sqlite3_column_double(FStmt, i));
    case TZvFieldKind::DateTime: {
        // The engine's own form is read from the bytes, without a text of its own.
        const QByteArrayView bytes = ColumnUtf8(i);
        QDate day;
        int msecs = 0;
        if (parseDateTimeText(bytes, day, msecs)) {
            const QDateTime d(day, QTime::fromMSecsSinceStartOfDay(msecs));
            if (d.isValid())
                return QVariant(d);
        }
        const QDateTime d = textToDateTime(QString::fromUtf8(bytes));
        // A date that fits no form reads as null, unlike a bad number or text, which throws.
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case TZvFieldKind::Date: {
        const QByteArrayView bytes = ColumnUtf8(i);
        // Only the first ten bytes count, so a Date field that holds "2024-05-06 10:00" still
        // gives its day.
        if (const QDate d = isoDayOf(bytes); d.isValid())
            return QVariant(d);
        const QDate d = QDate::fromString(QString::fromUtf8(bytes).left(10), Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case TZvFieldKind::Time: {
        const QByteArrayView bytes = ColumnUtf8(i);
        if (const QTime t = storedTimeOf(bytes); t.isValid())
            return QVariant(t);
        const QTime t = textToTime(QString::fromUtf8(bytes));
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case TZvFieldKind::String:
    case TZvFieldKind::Memo:
        return QVariant(columnText(FStmt, i, true));
    case TZvFieldKind::Blob: {
        // SQLite returns a null pointer for a blob of no bytes. With a size of zero that makes an
        // empty array, which stays distinct from the invalid QVariant of a NULL.
        const auto *p = static_cast<const char *>(sqlite3_column_blob(FStmt, i));
        return QVariant(QByteArray(p, sqlite3_column_bytes(FStmt, i)));
    }
    }
    return QVariant();
}

// Goes by what is stored, without a field kind: a money value comes back as its raw whole number,
// 123400 for 12.34, and a date as text. Bad UTF-8 is replaced here and does not throw.
QVariant Statement::ColumnAuto(int i) const
{
    switch (sqlite3_column_type(FStmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(FStmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(FStmt, i));
    case SQLITE_TEXT:
        return QVariant(columnText(FStmt, i, false));
    case SQLITE_BLOB:
        return Column(i, TZvFieldKind::Blob);
    default:
        return QVariant();
    }
}

int Statement::ParameterCount() const { return sqlite3_bind_parameter_count(FStmt); }

QString Statement::ParameterName(int i) const
{
    // Parameters count from 1, and the name includes its prefix, such as the colon. A plain "?"
    // has no name and gives an empty text.
    return QString::fromUtf8(sqlite3_bind_parameter_name(FStmt, i));
}

// Takes the statement by value, so it is finalized on return and also when a text cannot be read
// and Column throws. A NULL becomes an empty text.
QStringList firstColumnTexts(Statement st)
{
    QStringList out;
    while (st.Step())
        out << st.Column(0, TZvFieldKind::String).toString();
    return out;
}

QString idPageParams(int count)
{
    QString out;
    out.reserve(2 * count);
    // A count of 3 gives "?,?,?"; zero gives an empty text.
    for (int i = 0; i < count; ++i)
        out += i ? QStringLiteral(",?") : QStringLiteral("?");
    return out;
}

// Reads rows by id, count ids to a run of the same statement. The statement must return the
// columns of defs in their order and the id right after them, and count must be above zero or the
// loop would not advance.
void readIdPage(Statement &st, int firstParam, int count, const std::vector<qint64> &ids,
                const QList<TZvFieldDef> &defs, bool blobs,
                std::unordered_map<qint64, QVector<QVariant>> &rows)
{
    const int idColumn = int(defs.size());
    for (size_t from = 0; from < ids.size(); from += size_t(count)) {
        // Five ids with a count of 2 make the runs (1st, 2nd), (3rd, 4th) and (5th, NULL). The
        // spare parameters need the NULL, because a reset would leave the ids of the run before
        // bound.
        for (int k = 0; k < count; ++k) {
            if (from + size_t(k) < ids.size())
                st.BindInt64(firstParam + k, ids[from + size_t(k)]);
            else
                st.BindNull(firstParam + k);
        }
        try {
            while (st.Step()) {
                QVector<QVariant> values(defs.size());
                // A skipped blob leaves an invalid QVariant in its place, so positions still match
                // defs.
                for (int i = 0; i < defs.size(); ++i)
                    if (blobs || defs.at(i).Kind != TZvFieldKind::Blob)
                        values[i] = readColumn(st, i, defs.at(i).Kind);
                // An id already in rows keeps the values it has; the newly read ones are dropped.
                rows.try_emplace(st.ColumnInt64(idColumn), std::move(values));
            }
        } catch (...) {
            st.Reset();
            throw;
        }
        // SQLite refuses new bindings on a statement that was stepped and not reset, so this must
        // come before the next page.
        st.Reset();
    }
}

QVariant readColumn(const Statement &st, int i, TZvFieldKind kind)
{
    try {
        return st.Column(i, kind);
    } catch (const EZvEngineError &e) {
        // Only an unreadable value becomes a marker, so that one bad field does not cost the whole
        // row. Other engine errors go on to the caller.
        if (e.ErrorCode() != ZV_ERR_UNREADABLEVALUE)
            throw;
        qCDebug(zvLogDb) << "column" << i << "of a row cannot be read:" << e.Message();
        return QVariant::fromValue(TZvUnreadableValue{});
    }
}

void execSql(sqlite3 *db, const QString &sql)
{
    char *err = nullptr;
    // sqlite3_exec accepts several statements in one text and stops at the first that fails; rows
    // they return are dropped.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    WriteWaits::End();
    if (rc != SQLITE_OK) {
        // Copied before err is freed. SQLite may give no message, for instance when memory runs
        // out, and the general text for the code then stands in.
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(err);
        throw EZvEngineError(engineCodeFor(sqlite3_extended_errcode(db)), msg);
    }
}

// Returns the first column of the first row. No row and a stored NULL both give an invalid
// QVariant, so a caller cannot tell them apart.
QVariant queryValue(sqlite3 *db, const QString &sql, const QVariantList &binds)
{
    Statement st(db, sql);
    for (int i = 0; i < binds.size(); ++i)
        st.Bind(i + 1, binds.at(i));
    QVariant v;
    if (st.Step())
        v = st.ColumnAuto(0);
    st.Reset();
    return v;
}

} // namespace zv::db
