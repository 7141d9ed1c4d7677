/*
 * Checks Polish text ordering, case folding and prefix matching, both as C++ functions and as SQL
 * functions run through an in-memory SQLite database. The ordering and plain prefix tests state
 * their expected results by hand. The two SQL tests take the C++ function's answer on the decoded
 * text as the expected value, so they prove that both sides agree, not that either is right. Each
 * of them opens its own connection, registers the functions, then prepares one statement and
 * reuses it for every input.
 */
#include "platform/db/polish_collation.h"
#include "platform/db/sqlite_api.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zv::db;

namespace {

TEST(PolishCollation, SortsThePolishAlphabet)
{
    QStringList words{"żaba", "zebra", "źle",  "łoś",   "lody", "ósemka", "osa", "pies", "ćma",
                      "cyrk", "ąb",    "azot", "ęa",    "ez",   "ńa",     "nz",  "śa",   "sz",
                      "Ala",  "ala",   "Żaba", "Émile", "eryk", "10",     "9a"};
    // The comparison returns a negative, zero or positive number; testing for below zero gives
    // std::sort the strict "comes before" it needs. The last argument, false, makes case count.
    std::sort(words.begin(), words.end(),
              [](const QString &a, const QString &b) { return comparePolish(a, b, false) < 0; });
    // Polish letters stand after their base letter as letters of their own: "azot" comes before
    // "ąb" although z follows b. The foreign É sorts next to e instead, so "Émile" precedes "eryk"
    // because m precedes r. Where only case differs, the lower-case word comes first.
    EXPECT_EQ(words, (QStringList{"10",   "9a", "ala", "Ala",   "azot", "ąb",   "cyrk", "ćma", "Émile",
                                  "eryk", "ez", "ęa",  "lody",  "łoś",  "nz",   "ńa",   "osa", "ósemka",
                                  "pies", "sz", "śa",  "zebra", "źle",  "żaba", "Żaba"}));
}

struct Pair
{
    const char *a;
    const char *b;
    int ci; // expected sign, case-insensitive
    int cs; // expected sign, case-sensitive
};

class PolishPairs : public ::testing::TestWithParam<Pair>
{
};

TEST_P(PolishPairs, ComparesBothWaysInUtf16AndUtf8)
{
    const Pair &p = GetParam();
    const QString a = QString::fromUtf8(p.a), b = QString::fromUtf8(p.b);
    // The tests rely on the sign of a result, not its size, so every result is reduced to -1, 0 or
    // 1.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    EXPECT_EQ(sign(comparePolish(a, b, true)), p.ci);
    // Swapping the arguments must flip the sign; an ordering that fails this would break sorting
    // and index lookups.
    EXPECT_EQ(sign(comparePolish(b, a, true)), -p.ci);
    EXPECT_EQ(sign(comparePolish(a, b, false)), p.cs);
    const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
    // Lengths are passed explicitly, so the empty text arrives as length 0. The UTF-8 comparison
    // is checked here in its case-insensitive mode.
    EXPECT_EQ(sign(comparePolishUtf8(ua.constData(), ua.size(), ub.constData(), ub.size(), true)), p.ci);
}

// A zero for the case-insensitive sign marks pairs differing in case alone, and the other sign
// then shows lower case first: "ą" against "Ą" gives -1, "ĄŁ" against "ął" gives 1. The pair "e"
// and "é" stays unequal even when case is ignored.
INSTANTIATE_TEST_SUITE_P(Letters, PolishPairs,
                         ::testing::Values(Pair{"ą", "Ą", 0, -1}, Pair{"ĄŁ", "ął", 0, 1},
                                           Pair{"ć", "d", -1, -1}, Pair{"c", "ć", -1, -1},
                                           Pair{"Ę", "f", -1, -1}, Pair{"ł", "m", -1, -1},
                                           Pair{"l", "Ł", -1, -1}, Pair{"ń", "o", -1, -1},
                                           Pair{"ó", "p", -1, -1}, Pair{"ś", "t", -1, -1},
                                           Pair{"ź", "ż", -1, -1}, Pair{"z", "Ź", -1, -1},
                                           Pair{"ŻÓŁW", "żółw", 0, 1}, Pair{"abc", "abcd", -1, -1},
                                           Pair{"", "a", -1, -1}, Pair{"e", "é", -1, -1}));

TEST(PolishCollation, PrefixMatchIgnoresCase)
{
    EXPECT_TRUE(startsWithNoCase(QStringLiteral("Żaneta"), QStringLiteral("ŻA")));
    EXPECT_TRUE(startsWithNoCase(QStringLiteral("Łódź"), QStringLiteral("łó")));
    // Case is ignored but diacritics are not: L and o do not match ł and ó.
    EXPECT_FALSE(startsWithNoCase(QStringLiteral("Lodz"), QStringLiteral("łó")));
    EXPECT_FALSE(startsWithNoCase(QStringLiteral("ab"), QStringLiteral("abc")));
    // A null prefix counts as empty and matches.
    EXPECT_TRUE(startsWithNoCase(QStringLiteral("x"), QString()));
}

// The engine's fold function gives what foldCase gives for every kind of
// text a row may hold: ASCII, Polish, other scripts, characters outside the
// basic plane and malformed UTF-8.
TEST(PolishCollation, EngineFoldMatchesFoldCase)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // SQLite resolves function names while preparing, so registration has to come before the
    // statement that calls zv_fold.
    registerPolishCollation(db);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT zv_fold(?)", -1, &st, nullptr), SQLITE_OK);
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // "\x80b" would be read as one oversized character, not as a byte followed by b.
    const QList<QByteArray> texts{"", "Jan Kowalski <JAN@Example.PL>", "ŻÓŁTA GĘŚ", "Łucja 0 <n0@example.pl>",
                                  "\xc3\x9f STRASSE", "ǄEMAL Ǉ", "ΣΊΣΥΦΟΣ", "ПРИВЕТ", "İstanbul",
                                  "\xf0\x9f\x98\x80 Émile", "ＡＢＣ",
                                  // malformed: a lone continuation byte, a cut sequence, an overlong form
                                  "a\x80"
                                  "b",
                                  "ab\xc5", "\xc0\xaf", "\xe2\x82",
                                  "K\xe2\x84\xaa"
                                  "asia"};
    for (const QByteArray &t : texts) {
        SCOPED_TRACE(t.toHex().toStdString());
        sqlite3_bind_text(st, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // The bytes are copied here because resetting the statement invalidates the pointer SQLite
        // returned.
        const QByteArray got(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                             sqlite3_column_bytes(st, 0));
        // QString::fromUtf8 turns malformed bytes into replacement characters, so the engine's
        // function has to do the same to give equal output.
        EXPECT_EQ(got, foldCase(QString::fromUtf8(t)).toUtf8());
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(st);
    }
    // A connection with an open statement cannot be closed by sqlite3_close, so the statement goes
    // first.
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The engine's prefix function answers as startsWithNoCase on the decoded
// texts, whether the UTF-8 is Polish, longer sequences or malformed.
TEST(PolishCollation, EnginePrefixMatchesStartsWithNoCase)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    registerPolishCollation(db);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT zv_starts_ci(?, ?)", -1, &st, nullptr), SQLITE_OK);
    // The malformed pairs catch a plain byte comparison. The last prefix is the first byte of Ł
    // cut in half: its bytes match the start of the text, but decoded it is a replacement
    // character and not Ł. The overlong form of a slash must likewise not match a real slash.
    const std::pair<QByteArray, QByteArray> cases[] = {{"Kowalski, Jan", "k"},
                                                       {"kowalski", "KOW"},
                                                       {"Kowalski", "Kox"},
                                                       {"Ko", "Kow"},
                                                       {"x", ""},
                                                       {"", ""},
                                                       {"", "a"},
                                                       {"Żółć", "żÓŁ"},
                                                       {"Łódź", "lo"},
                                                       {"Émile", "é"},
                                                       {"Émile", "e"},
                                                       {"ΣΊΣΥΦΟΣ", "σ"},
                                                       {"ＡＢＣ", "ａｂ"},
                                                       {"\xf0\x9f\x98\x80 x", "\xf0\x9f\x98\x80"},
                                                       {"K\xe2\x84\xaa", "kk"},
                                                       {"a\x80"
                                                        "b",
                                                        "a"},
                                                       {"a\x80"
                                                        "b",
                                                        "a\x80"},
                                                       {"\xc0\xaf", "/"},
                                                       {"ab\xc5", "ab"},
                                                       {"ab\xc5", "ab\xc5"},
                                                       {"\xe2\x82", "\xe2"},
                                                       {"\xc5\x81x", "\xc5"}};
    for (const auto &[text, prefix] : cases) {
        SCOPED_TRACE((text.toHex() + " / " + prefix.toHex()).toStdString());
        sqlite3_bind_text(st, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, prefix.constData(), int(prefix.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // No expected answer stands in the table; startsWithNoCase supplies it for each pair.
        EXPECT_EQ(sqlite3_column_int(st, 0) != 0,
                  startsWithNoCase(QString::fromUtf8(text), QString::fromUtf8(prefix)));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

} // namespace
