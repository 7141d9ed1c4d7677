/*
 * Gives SQLite a Polish sort order and case-blind matching, built on one table that maps each code
 * point below 0x250 to its folded form and sort weight. Comparisons decode both texts through a
 * reader for UTF-8 or UTF-16 and run up to three passes, letters first, then accents, then case,
 * so a later pass only breaks ties. The SQL functions read the engine's UTF-8 bytes directly and
 * turn to QString for sequences their short decoders refuse. A connection needs
 * registerPolishCollation before it prepares SQL that names these collations or functions.
 */
#include "platform/db/polish_collation.h"

#include "platform/db/sqlite_api.h"

#include <QChar>

#include <array>
#include <cstring>

namespace zv::db {

namespace {

// Covers the Latin blocks up to U+024F. Both arrays are indexed by code point, so anything from
// 0x250 up must be sent to QChar instead.
constexpr char32_t kTableSize = 0x250;

struct Tables
{
    std::array<char32_t, kTableSize> folded{};
    // Sort weight in three bands: ASCII other than letters below 0x80, the alphabet from 0x10000,
    // other characters from 0x20000. Digits thus come before letters and foreign signs after them.
    std::array<quint32, kTableSize> primary{};
    Tables()
    {
        const char32_t alphabet[] = U"aąbcćdeęfghijklłmnńoópqrsśtuvwxyzźż";
        std::array<quint32, kTableSize> letterWeight{};
        quint32 pos = 0;
        // The position in the string sets the rank: a gets 0x10000, ą 0x10004, b 0x10008. A weight
        // of 0 is left for characters outside the alphabet, which the next loop tests for.
        for (const char32_t *p = alphabet; *p; ++p, ++pos)
            letterWeight[*p] = 0x10000 + pos * 4;
        for (char32_t cp = 0; cp < kTableSize; ++cp) {
            const char32_t f = QChar::toCaseFolded(cp);
            folded[cp] = f;
            quint32 w = 0;
            if (f < kTableSize && letterWeight[f])
                w = letterWeight[f];
            else if (f < 0x80)
                w = f;
            else {
                // Accented letters sort with their base letter.
                const QString d = QChar::decomposition(f);
                // For é the decomposition starts with e, so it takes the weight of e. Polish
                // letters such as ó never get here, having weights of their own.
                if (!d.isEmpty() && d.at(0).unicode() < 0x80) {
                    const char32_t base = QChar::toCaseFolded(char32_t(d.at(0).unicode()));
                    w = letterWeight[base] ? letterWeight[base] : base;
                } else {
                    w = 0x20000 + f;
                }
            }
            primary[cp] = w;
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

inline char32_t fold(char32_t cp) { return cp < kTableSize ? tables().folded[cp] : QChar::toCaseFolded(cp); }

inline quint32 primaryOf(char32_t cp)
{
    return cp < kTableSize ? tables().primary[cp] : 0x20000 + QChar::toCaseFolded(cp);
}

// Code point readers over UTF-8 and UTF-16 that never read past the end.
struct Utf8Reader
{
    const unsigned char *p;
    const unsigned char *end;
    bool atEnd() const { return p >= end; }
    // Needs !atEnd(). A stray continuation byte or a broken sequence gives 0xfffd, and the byte
    // that broke a sequence is left for the next call. The bytes C4 85 give (4 << 6) | 5 = 0x105,
    // the letter ą.
    char32_t next()
    {
        const unsigned char c = *p++;
        if (c < 0x80)
            return c;
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        char32_t cp = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0f) : (c & 0x1f);
        if (extra == 0)
            return 0xfffd;
        while (extra-- > 0) {
            if (p >= end || (*p & 0xc0) != 0x80)
                return 0xfffd;
            cp = (cp << 6) | (*p++ & 0x3f);
        }
        return cp;
    }
};

struct Utf16Reader
{
    const QChar *p;
    const QChar *end;
    bool atEnd() const { return p >= end; }
    char32_t next()
    {
        const char16_t c = p->unicode();
        ++p;
        if (QChar::isHighSurrogate(c) && p < end && p->isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, p->unicode());
            ++p;
            return cp;
        }
        return c;
    }
};

// The readers come by value, so each pass starts again at the beginning. The first unequal weight
// decides; if there is none, the shorter text goes first. Pass 0 settles lengths, since texts it
// calls equal have the same number of code points.
template <typename Reader> int comparePass(Reader a, Reader b, int pass)
{
    while (!a.atEnd() && !b.atEnd()) {
        const char32_t ca = a.next();
        const char32_t cb = b.next();
        if (ca == cb)
            continue;
        quint32 wa, wb;
        if (pass == 0) {
            wa = primaryOf(ca);
            wb = primaryOf(cb);
        } else if (pass == 1) {
            wa = fold(ca);
            wb = fold(cb);
        } else {
            // Lower case before capitals when only the case differs.
            const bool la = fold(ca) == ca, lb = fold(cb) == cb;
            wa = la ? 0 : 1;
            wb = lb ? 0 : 1;
            if (wa == wb) {
                wa = ca;
                wb = cb;
            }
        }
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (a.atEnd() && b.atEnd())
        return 0;
    return a.atEnd() ? -1 : 1;
}

// For "Ala" and "ala" the first two passes give 0; with caseInsensitive the texts are equal,
// otherwise pass 2 puts "ala" first. An accent such as e against é counts only when all primary
// weights match.
template <typename Reader> int compareAll(Reader a, Reader b, bool caseInsensitive)
{
    if (int r = comparePass(a, b, 0))
        return r;
    if (int r = comparePass(a, b, 1))
        return r;
    if (caseInsensitive)
        return 0;
    return comparePass(a, b, 2);
}

// Only the lengths bound the bytes. Stored indexes rely on this order: if it changes, indexes
// built with PL need a REINDEX.
int collateNoCase(void *, int la, const void *a, int lb, const void *b)
{
    return comparePolishUtf8(static_cast<const char *>(a), la, static_cast<const char *>(b), lb, true);
}

int collateCase(void *, int la, const void *a, int lb, const void *b)
{
    return comparePolishUtf8(static_cast<const char *>(a), la, static_cast<const char *>(b), lb, false);
}

// sqlite3_value_text must run before sqlite3_value_bytes, as it may convert the value to UTF-8 and
// so change its length.
QString textArg(sqlite3_value *v)
{
    const auto *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return t ? QString::fromUtf8(t, sqlite3_value_bytes(v)) : QString();
}

// Writes at most three bytes, so cp must be below 0x10000.
void appendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

// Case folding of well-formed UTF-8 made only of the letters the tables
// hold (every Polish text), without going through QString: the filters call
// it on every row. False for anything else, which takes the general path.
bool foldTableUtf8(const unsigned char *p, int len, QByteArray &out)
{
    // On false, out may hold a partly folded text; sqlFold overwrites it.
    out.reserve(len + 8);
    const unsigned char *end = p + len;
    while (p < end) {
        char32_t cp = *p++;
        if (cp >= 0x80) {
            if (cp < 0xc2 || cp > 0xdf || p >= end || (*p & 0xc0) != 0x80)
                return false;
            cp = ((cp & 0x1f) << 6) | (*p++ & 0x3f);
            if (cp >= kTableSize)
                return false;
        }
        const char32_t f = tables().folded[cp];
        // The folded form of these letters never needs more than 3 bytes.
        if (f >= 0x10000)
            return false;
        appendUtf8(out, f);
    }
    return true;
}

void sqlFold(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *text = static_cast<const unsigned char *>(sqlite3_value_text(argv[0]));
    QByteArray out;
    if (text && foldTableUtf8(text, sqlite3_value_bytes(argv[0]), out)) {
        sqlite3_result_text(ctx, out.constData(), out.size(), SQLITE_TRANSIENT);
        return;
    }
    out = foldCase(textArg(argv[0])).toUtf8();
    sqlite3_result_text(ctx, out.constData(), out.size(), SQLITE_TRANSIENT);
}

// Above the highest code point, 0x10ffff, so no decoded character equals it.
constexpr char32_t kNotShort = 0xffffffff;

// The next code point of a one- or two-byte UTF-8 sequence, or kNotShort
// for anything else (longer, overlong or malformed).
inline char32_t nextShortUtf8(const unsigned char *&p, const unsigned char *end)
{
    // Needs p < end. p moves only when a code point is returned.
    const unsigned char c = *p;
    if (c < 0x80) {
        ++p;
        return c;
    }
    if (c < 0xc2 || c > 0xdf || p + 1 >= end || (p[1] & 0xc0) != 0x80)
        return kNotShort;
    const char32_t cp = (char32_t(c & 0x1f) << 6) | (p[1] & 0x3f);
    p += 2;
    return cp;
}

// NULL in either argument gives 0, not NULL, so a negated test accepts such rows.
void sqlStartsCi(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    // Straight over the UTF-8 the engine holds: the letter filter and the
    // find box call this on every row. Texts of one- and two-byte letters
    // (every Polish one) are read here; anything else takes the QString
    // path, which decodes longer and malformed sequences its own way.
    const auto *text = static_cast<const unsigned char *>(sqlite3_value_text(argv[0]));
    const auto *prefix = static_cast<const unsigned char *>(sqlite3_value_text(argv[1]));
    if (text && prefix) {
        const unsigned char *t = text, *tEnd = text + sqlite3_value_bytes(argv[0]);
        const unsigned char *p = prefix, *pEnd = prefix + sqlite3_value_bytes(argv[1]);
        // 1 is a match, 0 a mismatch, -1 a sequence for the QString path, which then starts over
        // from the first character. An empty prefix matches.
        int result = 1;
        while (p < pEnd) {
            if (t >= tEnd) {
                result = 0;
                break;
            }
            const char32_t ct = nextShortUtf8(t, tEnd);
            const char32_t cp = nextShortUtf8(p, pEnd);
            if (ct == kNotShort || cp == kNotShort) {
                result = -1;
                break;
            }
            if (ct != cp && fold(ct) != fold(cp)) {
                result = 0;
                break;
            }
        }
        if (result >= 0) {
            sqlite3_result_int(ctx, result);
            return;
        }
    }
    sqlite3_result_int(ctx, startsWithNoCase(textArg(argv[0]), textArg(argv[1])) ? 1 : 0);
}

} // namespace

int comparePolish(QStringView a, QStringView b, bool caseInsensitive)
{
    return compareAll(Utf16Reader{a.data(), a.data() + a.size()}, Utf16Reader{b.data(), b.data() + b.size()},
                      caseInsensitive);
}

int comparePolishUtf8(const char *a, int lenA, const char *b, int lenB, bool caseInsensitive)
{
    // Equal texts are common in an index (a series' rows share one subject)
    // and would otherwise be decoded in full by every pass.
    if (lenA == lenB && std::memcmp(a, b, size_t(lenA)) == 0)
        return 0;
    const auto *ua = reinterpret_cast<const unsigned char *>(a);
    const auto *ub = reinterpret_cast<const unsigned char *>(b);
    return compareAll(Utf8Reader{ua, ua + lenA}, Utf8Reader{ub, ub + lenB}, caseInsensitive);
}

QString foldCase(QStringView text) { return text.toString().toCaseFolded(); }

bool startsWithNoCase(QStringView text, QStringView prefix)
{
    Utf16Reader t{text.data(), text.data() + text.size()};
    Utf16Reader p{prefix.data(), prefix.data() + prefix.size()};
    // Folds one code point against one; an empty prefix skips the loop and gives true.
    while (!p.atEnd()) {
        if (t.atEnd())
            return false;
        if (fold(t.next()) != fold(p.next()))
            return false;
    }
    return true;
}

// Builds the tables up front, so the first comparison does not pay for them. SQLITE_DETERMINISTIC
// promises equal results for equal arguments, which SQLite requires of functions used in an index.
void registerPolishCollation(sqlite3 *db)
{
    (void)tables();
    sqlite3_create_collation(db, kCollationNoCase, SQLITE_UTF8, nullptr, collateNoCase);
    sqlite3_create_collation(db, kCollationCase, SQLITE_UTF8, nullptr, collateCase);
    sqlite3_create_function(db, "zv_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlFold, nullptr,
                            nullptr);
    sqlite3_create_function(db, "zv_starts_ci", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlStartsCi,
                            nullptr, nullptr);
}

} // namespace zv::db
