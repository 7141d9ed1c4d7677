/*
 * Rates a message from its words, its HTML and its attachment, with 100 as the highest score, and
 * learns by moving the words' ham and spam counts. PrepareMessage comes first: it cuts the subject
 * and body into words and searches HTML for hidden content. Score then reads the totals, turns
 * word counts into probabilities, combines them and mixes the parts. UpdateWords applies changes
 * of counts to the same prepared words. Both need the two word tables open, which OpenTables sees
 * to. The totals row in the body table serves both tables.
 */
#include "mail/core/anti_spam.h"

#include "foundation/text_utils.h"
#include "foundation/zv_types.h"
#include "mail/core/logging.h"
#include "platform/db/engine_error.h"
#include "platform/db/session.h"
#include "platform/db/sql_statement.h"
#include "platform/db/table.h"
#include "services/mime/html_helpers.h"
#include "services/mime/mail_strings.h"
#include "services/mime/msg_body.h"

#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

using zv::db::quoteIdent;
using zv::db::Statement;

namespace {

constexpr int kMaxWordLength = 25;

// Covers the tab, digits and ASCII punctuation. The space is left out because it separates words.
constexpr bool isFilteredAscii(char16_t c)
{
    return c == 0x09 || (c >= 0x21 && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Asked for every character of every message received.
constexpr auto kFilteredAscii = [] {
    std::array<bool, 128> table{};
    for (char16_t c = 0; c < 128; ++c)
        table[c] = isFilteredAscii(c);
    return table;
}();

bool isFilteredChar(char16_t c)
{
    // The bound keeps the index inside the table of 128 entries.
    if (c < 128)
        return kFilteredAscii[c];
    // windows-1250 0x84, 0x93, 0x94, 0xA1, 0xB0: low and high double quotes, caron, degree sign
    return c == 0x201E || c == 0x201C || c == 0x201D || c == 0x02C7 || c == 0x00B0;
}

QString qualifiedName(TZvTable &table)
{
    TZvDatabase *db = table.Database();
    if (!db)
        throw EZvEngineError(ZV_ERR_GENERAL,
                             QStringLiteral("Table '%1' has no database").arg(table.TableName));
    // The schema is part of the name, so that SQLite takes the table from its own database when
    // several are attached.
    return quoteIdent(db->SchemaOf(table.TableName)) + u'.' + quoteIdent(table.TableName);
}

} // namespace

// One table's statements: made per pass so that no statement outlives the
// connection, or kept by a scorer told to keep them.
struct TZvAntiSpam::WordTable
{
    // The handle is remembered so that Words can notice when the database has been given a new
    // connection.
    explicit WordTable(TZvTable &t) : table(t), db(*t.Database()), handle(db.Handle()), name(qualifiedName(t))
    {}

    bool Lookup(const QString &word, int &ham, int &spam, qint64 *rowId = nullptr)
    {
        // Prepared at the first use and reused for the words that follow, as are the other
        // statements here.
        if (!select.IsValid())
            select =
                Statement(db.Handle(),
                          QStringLiteral("SELECT rowid, ham, spam FROM %1 WHERE word = ? COLLATE PL LIMIT 1")
                              .arg(name));
        select.Reset();
        select.Bind(1, word);
        // Set before the search, so a word that is not in the table reads as 0 and 0.
        ham = spam = 0;
        const bool found = select.Step();
        if (found) {
            if (rowId)
                *rowId = select.ColumnInt64(0);
            ham = static_cast<int>(select.ColumnInt64(1));
            spam = static_cast<int>(select.ColumnInt64(2));
        }
        // Resetting ends the read at once; otherwise the statement would stay open on its row
        // between words.
        select.Reset();
        return found;
    }

    void Update(qint64 rowId, int ham, int spam)
    {
        if (!update.IsValid())
            update = Statement(db.Handle(),
                               QStringLiteral("UPDATE %1 SET ham = ?, spam = ? WHERE rowid = ?").arg(name));
        update.Bind(1, ham);
        update.Bind(2, spam);
        update.BindInt64(3, rowId);
        update.Execute();
    }

    void Insert(const QString &word, int ham, int spam)
    {
        if (!insert.IsValid())
            insert = Statement(db.Handle(),
                               QStringLiteral("INSERT INTO %1 (word, ham, spam) VALUES (?, ?, ?)").arg(name));
        insert.Bind(1, word);
        insert.Bind(2, ham);
        insert.Bind(3, spam);
        insert.Execute();
    }

    void Remove(qint64 rowId)
    {
        if (!remove.IsValid())
            remove = Statement(db.Handle(), QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(name));
        remove.BindInt64(1, rowId);
        remove.Execute();
    }

    // The totals row (word null), created with both counts 1 when missing.
    qint64 Totals(int &ham, int &spam)
    {
        if (!totals.IsValid())
            totals = Statement(
                db.Handle(),
                QStringLiteral("SELECT rowid, ham, spam FROM %1 WHERE word IS NULL OR word = '' LIMIT 1")
                    .arg(name));
        totals.Reset();
        if (totals.Step()) {
            const qint64 id = totals.ColumnInt64(0);
            ham = static_cast<int>(totals.ColumnInt64(1));
            spam = static_cast<int>(totals.ColumnInt64(2));
            totals.Reset();
            return id;
        }
        totals.Reset();
        Statement ins(db.Handle(),
                      QStringLiteral("INSERT INTO %1 (word, ham, spam) VALUES (NULL, 1, 1)").arg(name));
        ins.Execute();
        ham = spam = 1;
        // Has to be asked on the same connection directly after the insert, since the next insert
        // changes the answer.
        return static_cast<qint64>(
            zv::db::queryValue(db.Handle(), QStringLiteral("SELECT last_insert_rowid()")).toLongLong());
    }

    TZvTable &table;
    TZvDatabase &db;
    sqlite3 *handle;
    QString name;
    Statement select, update, insert, remove, totals;
};

TZvAntiSpam::TZvAntiSpam() = default;

TZvAntiSpam::~TZvAntiSpam() = default;

// With KeepStatements on, this has to run before the connection closes. The next pass prepares the
// statements again.
void TZvAntiSpam::ReleaseStatements()
{
    FBodyWords.reset();
    FSubjectWords.reset();
}

TZvAntiSpam::WordTable &TZvAntiSpam::Words(TZvTable &table, std::unique_ptr<WordTable> &scratch)
{
    // Without KeepStatements the caller's scratch pointer owns the statements, so they go when the
    // caller returns. With it they stay in a member, one for the subject table and one for the
    // other.
    std::unique_ptr<WordTable> &slot = !KeepStatements     ? scratch
                                       : &table == SpamSub ? FSubjectWords
                                                           : FBodyWords;
    // A kept entry is used again only for the same table on the same connection; otherwise it is
    // built anew.
    if (!slot || &slot->table != &table || slot->handle != table.Database()->Handle())
        slot = std::make_unique<WordTable>(table);
    return *slot;
}

// ---------------------------------------------------------------------------
// Words

QString TZvAntiSpam::FilterWordChars(const QString &text)
{
    QString r;
    r.reserve(text.size());
    for (const QChar c : text)
        if (!isFilteredChar(c.unicode()))
            r += c;
    return TrimBlanks(r);
}

namespace {

// Calls `onWord` with each word of `text`: the words of filtering it,
// lowering it and splitting it at blanks, found in one pass without the
// copies in between.
template <typename OnWord> void forEachWord(const QString &text, OnWord &&onWord)
{
    // Cleared between words without giving its room back.
    std::u16string piece;
    piece.reserve(64);
    auto take = [&piece, &onWord] {
        if (piece.empty())
            return;
        // Control characters such as a carriage return pass the filter, so they are trimmed from
        // the ends here.
        qsizetype b = 0, e = qsizetype(piece.size());
        while (b < e && piece[b] <= u' ')
            ++b;
        while (e > b && piece[e - 1] <= u' ')
            --e;
        bool ascii = true;
        for (qsizetype i = b; i < e && ascii; ++i)
            ascii = piece[i] < 0x80;
        // One-letter words are dropped. Plain ASCII is lowered in place, which saves a QString for
        // the most common case.
        if (ascii && e - b > 1) {
            for (qsizetype i = b; i < e; ++i)
                if (piece[i] >= u'A' && piece[i] <= u'Z')
                    piece[i] = char16_t(piece[i] + (u'a' - u'A'));
            onWord(QStringView(piece.data() + b, e - b));
        } else if (!ascii) {
            // Lowering may change the length (U+0130 becomes two letters).
            const QString word = QStringView(piece.data() + b, e - b).toString().toLower();
            // Measured after lowering, because that is the form handed on.
            if (word.size() > 1)
                onWord(QStringView(word));
        }
        piece.clear();
    };
    // Only a space ends a word. A filtered character vanishes without splitting, so "foo-bar baz"
    // gives "foobar" and "baz".
    for (const QChar c : text) {
        if (c == u' ')
            take();
        else if (!isFilteredChar(c.unicode()))
            piece.push_back(c.unicode());
    }
    // The last word has no space after it to end it.
    take();
}

} // namespace

void TZvAntiSpam::SplitWords(const QString &text, QStringList &target)
{
    forEachWord(text, [&target](QStringView word) { target << word.toString(); });
}

// Stores each different word once and the text as a list of positions. "buy now buy" gives
// BodyDistinct "buy", "now" and BodyIds 0, 1, 0. One index has to serve all lines of a message and
// start out empty together with BodyDistinct, because it maps words to positions there.
void TZvAntiSpam::AddBodyWords(const QString &text, QHash<QString, int> &index)
{
    forEachWord(text, [this, &index](QStringView word) {
        // Looked up without a copy; copied only when new.
        const auto found = index.constFind(QString::fromRawData(word.data(), word.size()));
        int id;
        if (found != index.cend()) {
            id = found.value();
        } else {
            // The size before appending is the position the new word will have.
            id = int(BodyDistinct.size());
            BodyDistinct << word.toString();
            index.insert(BodyDistinct.constLast(), id);
        }
        BodyIds << id;
    });
}

// Rebuilds the full word list, in text order and with repeats, from the positions.
QStringList TZvAntiSpam::BodyWords() const
{
    QStringList words;
    words.reserve(BodyIds.size());
    for (const int id : BodyIds)
        words << BodyDistinct.at(id);
    return words;
}

// ---------------------------------------------------------------------------
// HTML analysis

namespace {

// The value after an attribute name found at `at` (name length `len`).
QString attributeValue(const QString &v, qsizetype at, qsizetype len)
{
    // The extra 1 skips the "=" or ":" after the name. From COLOR="#FF0000" SIZE=1 the result is
    // #FF0000: the opening quote is removed and the closing one ends the value.
    QString s = v.mid(at + len + 1).trimmed();
    if (s.startsWith(u'"'))
        s.remove(0, 1);
    if (s.startsWith(QLatin1String("3D")))
        s.remove(0, 2);
    qsizetype end = 0;
    while (end < s.size() && s.at(end) != u' ' && s.at(end) != u'"' && s.at(end) != u';')
        ++end;
    return s.left(end).trimmed();
}

} // namespace

// Walks the text once, collecting either tag characters or visible characters, and judges each tag
// when its ">" arrives. Findings are added to HtmlFindings, so the caller has to clear it first.
// The result counts the kinds of tricks found, from 0 to 4, not how often they occur.
int TZvAntiSpam::AnalyzeHtml(const QStringList &lines, QStringList &visible)
{
    QString t = lines.join(QStringLiteral("\r\n"));
    const qsizetype body = t.toUpper().indexOf(QLatin1String("<BODY"));
    // Whatever stands before the BODY tag, such as the head, is left out. Without such a tag the
    // whole text is read.
    if (body >= 0)
        t = t.mid(body);
    bool inTag = false, pendingBreak = false, hidden = false;
    QString tag, text, textColor;
    QStringList elements, backgrounds;
    auto flushVisible = [&]() {
        const QString line = DecodeHtmlEntities(text).trimmed();
        if (!line.isEmpty())
            visible << line;
        text.clear();
    };
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == u'<') {
            // Six characters are enough for the longest of these tags, "</DIV>". The line is
            // closed only at the tag's ">", with the text collected up to the "<".
            const QStringView rest = QStringView(t).mid(i, 6);
            if (rest.startsWith(QLatin1String("<BR>"), Qt::CaseInsensitive) ||
                rest.startsWith(QLatin1String("</DIV>"), Qt::CaseInsensitive) ||
                rest.startsWith(QLatin1String("</P>"), Qt::CaseInsensitive) ||
                rest.startsWith(QLatin1String("</TR>"), Qt::CaseInsensitive))
                pendingBreak = true;
            inTag = true;
            tag.clear();
            continue;
        }
        if (c == u'>') {
            if (pendingBreak) {
                flushVisible();
                pendingBreak = false;
            }
            inTag = false;
            // Upper case lets the comparisons below ignore how the tag was written.
            const QString v = tag.trimmed().toUpper();
            if (v.startsWith(QLatin1String("IFRAME")))
                HtmlFindings |= hfFrame;
            if (v.startsWith(QLatin1String("IMG ")) || v.contains(QLatin1String("SRC=\"HTTP://")) ||
                v.contains(QLatin1String("SRC=3D\"HTTP://")) ||
                v.contains(QLatin1String("BACKGROUND=\"HTTP://")))
                HtmlFindings |= hfRemoteImage;
            // Hiding lasts until one of these closing tags. The text in between does not reach
            // `visible`, so its words are not scored.
            if (v == QLatin1String("/FONT") || v == QLatin1String("/P"))
                hidden = false;
            // Both lists grow together in pushBackground and must shrink together. The last entry
            // is the background that text colours are compared with.
            if ((v == QLatin1String("/BODY") || v == QLatin1String("/TABLE")) && !backgrounds.isEmpty()) {
                backgrounds.removeLast();
                elements.removeLast();
            }
            if (v.contains(QLatin1String("FONT")) || v.contains(QLatin1String("P STYLE"))) {
                const qsizetype colorAt = v.indexOf(QLatin1String("COLOR"));
                if (colorAt >= 0) {
                    textColor = attributeValue(v, colorAt, 5);
                    if (!backgrounds.isEmpty()) {
                        try {
                            if (ColorsAreSimilar(HtmlColorToColor(textColor),
                                                 HtmlColorToColor(backgrounds.last()), ColorPercent)) {
                                hidden = true;
                                HtmlFindings |= hfHiddenColor;
                            }
                        } catch (const EZarvoError &e) {
                            // Not a colour: nothing to compare.
                            qCDebug(zvLogMail) << "comparing text and background colours:" << e.Message();
                        }
                    }
                } else {
                    textColor = QStringLiteral("black");
                }
                const QString sizeName = v.startsWith(QLatin1String("FONT")) ? QStringLiteral("SIZE")
                                                                             : QStringLiteral("FONT-SIZE");
                const qsizetype sizeAt = v.indexOf(sizeName);
                if (sizeAt >= 0) {
                    const QString after = v.mid(sizeAt);
                    const qsizetype px = after.indexOf(QLatin1String("PX"));
                    if (px >= 0) {
                        // For SIZE=3PX the part before PX is SIZE=3 and the value is "3". Only a
                        // single digit up to FontMinSize counts as tiny, so 12PX is passed over.
                        const QString value = attributeValue(after.left(px), 0, sizeName.size());
                        if (value.size() == 1 && value.at(0) >= u'0' && value.at(0) <= FontMinSize) {
                            hidden = true;
                            HtmlFindings |= hfTinyFont;
                        }
                    }
                }
                QStringList items;
                SplitTagAttributes(v, QStringLiteral(" "), items);
                // A second look at the size, through the STYLE attribute of a FONT tag. It takes
                // bare numbers only: FONT-SIZE:4 is below 5 and hides the text, while 4PT contains
                // letters and is skipped.
                if (!items.isEmpty() && items.first() == QLatin1String("FONT")) {
                    for (int k = 1; k < items.size(); ++k) {
                        QString name, value;
                        SplitHtmlAttribute(items.at(k), name, value);
                        if (name != QLatin1String("STYLE"))
                            continue;
                        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
                            value = value.mid(1, value.size() - 2);
                        for (const QString &decl : value.split(u';')) {
                            QString prop, propValue;
                            SplitStyleProperty(decl, prop, propValue);
                            if (prop != QLatin1String("FONT-SIZE") || propValue.isEmpty())
                                continue;
                            bool letter = false;
                            for (const QChar ch : propValue)
                                letter = letter || IsAlphabetLetter(ch);
                            if (letter)
                                continue;
                            bool ok = false;
                            const double size = propValue.toDouble(&ok);
                            if (ok && size < 5) {
                                hidden = true;
                                HtmlFindings |= hfTinyFont;
                            }
                        }
                        // Only the first STYLE attribute is looked at.
                        break;
                    }
                }
            }
            // A tag without BGCOLOR is entered as WHITE and not left out, so that its closing tag
            // has an entry to remove.
            auto pushBackground = [&](const char *element) {
                const qsizetype at = v.indexOf(QLatin1String("BGCOLOR"));
                elements << QLatin1String(element);
                backgrounds << (at >= 0 ? attributeValue(v, at, 7) : QStringLiteral("WHITE"));
            };
            if (v.contains(QLatin1String("BODY")) && !v.contains(QLatin1String("/BODY")))
                pushBackground("BODY");
            if (v.contains(QLatin1String("TABLE")) && !v.contains(QLatin1String("/TABLE")))
                pushBackground("TABLE");
            continue;
        }
        if (inTag)
            tag += c;
        else if (c != u'\r' && c != u'\n' && !hidden)
            text += c;
    }
    // Text after the last break tag has not been handed over yet.
    flushVisible();
    int result = 0;
    for (const int f : {hfFrame, hfTinyFont, hfHiddenColor})
        if (HtmlFindings & f)
            ++result;
    // A remote picture counts only when the message shows no text at all. Ordinary newsletters
    // with words and pictures gain no point from this.
    if ((HtmlFindings & hfRemoteImage) && visible.isEmpty())
        ++result;
    return result;
}

void TZvAntiSpam::PrepareMessage()
{
    // The lists and findings of the previous message go first, because the steps below only add to
    // them.
    HtmlFindings = 0;
    BodyDistinct.clear();
    BodyIds.clear();
    SubjectWords.clear();
    SplitWords(StripSubjectPrefixes(SubjectLine), SubjectWords);
    // Room for about a word in five characters at once: growing the list
    // word by word copies it over and over.
    qsizetype chars = 0;
    for (const QString &line : std::as_const(BodyLines))
        chars += line.size();
    // A body of 1000 characters reserves 216 places. The cap of 262144 limits what a huge body can
    // claim in advance.
    BodyIds.reserve(std::min<qsizetype>(chars / 5 + 16, qsizetype(1) << 18));
    QHash<QString, int> index;
    QStringList visible;
    if (BodyIsHtml) {
        // Each kind of trick is worth 30 points, so the range is 0 to 120 before Score mixes and
        // limits it.
        HtmlPoints = 30 * AnalyzeHtml(BodyLines, visible);
    } else {
        HtmlPoints = 0;
        // Plain lines give their words where they are: the blanks at the
        // ends of the text never make a word, and a line break inside a
        // line still ends one.
        for (const QString &line : std::as_const(BodyLines)) {
            if (!line.contains(u'\r') && !line.contains(u'\n'))
                AddBodyWords(line, index);
            else
                for (const QString &piece : TextToLines(line))
                    AddBodyWords(piece, index);
        }
    }
    for (const QString &line : std::as_const(visible))
        AddBodyWords(line, index);
    // A forwarding mark still standing first says nothing about the content.
    if (!SubjectWords.isEmpty() && SubjectWords.first() == QLatin1String("fw"))
        SubjectWords.removeFirst();
}

// ---------------------------------------------------------------------------
// Scoring

double TZvAntiSpam::WordProbability(int ham, int spam, int minCount) const
{
    // Ham counts double towards minCount. With minCount 3, a word seen once in ham gives 2, which
    // is too few, and stays nearly neutral at 0.49. Seen twice in ham and never in spam it gives 4
    // and takes 0.01.
    double p;
    if (2 * ham + spam < minCount)
        p = 0.49;
    else if (ham > 0 && spam == 0)
        p = 0.01;
    else if (ham == 0 && spam > 0)
        p = 0.99;
    else {
        // Counts are divided by their totals, so that learning more of one kind does not tilt the
        // result. With 5 of 50 spam and 5 of 100 ham, s is 0.1, h is 0.05 and p about 0.67.
        // ReadTotals keeps both divisors at 1 or more.
        const double s = double(spam) / SpamTotal, h = double(ham) / HamTotal;
        // With minCount 0 an unknown word gets here with both counts 0, and the test avoids
        // dividing 0 by 0.
        p = s + h == 0 ? 0.5 : s / (s + h);
    }
    // Draws rarely seen words towards 0.5. A value of 0.99 becomes 0.745 after one sighting and
    // about 0.985 after 99.
    const double n = ham + spam;
    return (n * p + 0.5) / (n + 1);
}

// Gives the chance that a chi-square value with v degrees of freedom exceeds x. The series holds
// for even v, and callers pass 2 * K. For x = 2 and v = 4 the terms are 0.368 and 0.368, together
// 0.736.
double TZvAntiSpam::InverseChiSquare(double x, int v)
{
    const double m = x / 2;
    double t = std::exp(-m);
    double sum = t;
    for (int i = 1; i < v / 2; ++i) {
        t *= m / i;
        sum += t;
    }
    // Rounding can lift the sum slightly above 1, which a probability must not exceed.
    return std::min(sum, 1.0);
}

namespace {

// The sums of CombineProbabilities taken one word at a time, in the words'
// order, so that a message's score needs no list of its words' values.
struct ProbabilityCombiner
{
    // Sum covers all words. P, Q and K cover only the clear ones: the product of their values, the
    // product of the complements, and their number.
    double Sum = 0, P = 1, Q = 1;
    int K = 0;
    qsizetype Count = 0;

    void Add(double p)
    {
        ++Count;
        Sum += p;
        // Words between 0.1 and 0.9 say little and would only blur the products, so they count in
        // the mean alone.
        if (p < 0.1 || p > 0.9) {
            ++K;
            P *= p;
            Q *= 1 - p;
        }
    }
    double Result() const
    {
        if (Count == 0)
            return 0;
        double result;
        // Long messages can push a product down to 0, whose logarithm is infinite. Then, or with
        // fewer than two clear words, the mean of all words is used.
        if (K > 1 && P > 0 && Q > 0) {
            const double a = TZvAntiSpam::InverseChiSquare(-2 * std::log(P), 2 * K);
            const double b = TZvAntiSpam::InverseChiSquare(-2 * std::log(Q), 2 * K);
            // Two words of 0.95 give a = 0.995 and b = 0.017, so the result is 0.989, a score of
            // about 98.9. Values near 0 mirror this towards 0, and equal evidence on both sides
            // gives 50.
            result = (1 + a - b) / 2;
        } else {
            result = Sum / Count;
        }
        return result * 100;
    }
};

} // namespace

double TZvAntiSpam::CombineProbabilities(const QList<double> &probabilities) const
{
    ProbabilityCombiner combined;
    for (const double p : probabilities)
        combined.Add(p);
    return combined.Result();
}

double TZvAntiSpam::LookupProbability(WordTable &wt, const QString &word, int minCount)
{
    int ham = 0, spam = 0;
    try {
        wt.Lookup(word, ham, spam);
    } catch (const EZvEngineError &e) {
        qCWarning(zvLogMail) << "looking up a word's spam counts:" << e.Message();
        ham = spam = 0; // a failing lookup counts as a word in neither table
    }
    return WordProbability(ham, spam, minCount);
}

double TZvAntiSpam::ScoreWordIds(const QStringList &distinct, const QList<int> &ids, TZvTable *table,
                                 int minCount)
{
    if (ids.isEmpty())
        return 0;
    std::unique_ptr<WordTable> scratch;
    WordTable &wt = Words(*table, scratch);
    std::vector<double> probabilities;
    probabilities.reserve(size_t(distinct.size()));
    // Each different word costs one lookup, and its place in the vector equals its id in BodyIds.
    for (const QString &word : distinct)
        probabilities.push_back(LookupProbability(wt, word, minCount));
    // The same values in the same order as ScoreWords adds them.
    ProbabilityCombiner combined;
    for (const int id : ids)
        combined.Add(probabilities[size_t(id)]);
    return combined.Result();
}

double TZvAntiSpam::ScoreWords(const QStringList &words, TZvTable *table, int minCount)
{
    if (words.isEmpty())
        return 0;
    std::unique_ptr<WordTable> scratch;
    WordTable &wt = Words(*table, scratch);
    QHash<QString, double> seen;
    ProbabilityCombiner combined;
    // A repeated word adds its value again, but the lookup is done once and remembered in `seen`.
    for (const QString &word : words) {
        auto it = seen.constFind(word);
        if (it == seen.cend())
            it = seen.insert(word, LookupProbability(wt, word, minCount));
        combined.Add(it.value());
    }
    return combined.Result();
}

void TZvAntiSpam::ReadTotals()
{
    std::unique_ptr<WordTable> scratch;
    int ham = 1, spam = 1;
    // The row is created when missing, so scoring a message may write to the body table.
    Words(*SpamBody, scratch).Totals(ham, spam);
    HamTotal = ham > 0 ? ham : 1;
    SpamTotal = spam > 0 ? spam : 1;
}

void TZvAntiSpam::OpenTables()
{
    // A table that is not set is passed over here; Score and UpdateWords throw in that case.
    if (SpamBody && !SpamBody->Active())
        SpamBody->Open();
    if (SpamSub && !SpamSub->Active())
        SpamSub->Open();
}

double TZvAntiSpam::Score()
{
    if (!SpamBody || !SpamSub || !SpamBody->Active() || !SpamSub->Active())
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("The spam word tables are not open"));
    double p = HtmlPoints;
    // Has to come before the words are scored, because WordProbability divides by these totals.
    ReadTotals();
    const int b = static_cast<int>(BodyIds.size()), t = static_cast<int>(SubjectWords.size());
    // Subject words count from the first sighting, while body words below need a minimum of 3.
    const double subjectScore = ScoreWords(SubjectWords, SpamSub, 0);
    const QString singleExt =
        AttachmentNames.size() == 1
            ? QStringLiteral(".") + QFileInfo(AttachmentNames.first()).suffix().toLower()
            : QString();
    // Tested apart from the extension, since a name without a dot would still give "." as its
    // extension.
    const bool hasExt = AttachmentNames.size() == 1 && AttachmentNames.first().contains(u'.');
    if (b > 0) {
        const double bodyScore = ScoreWordIds(BodyDistinct, BodyIds, SpamBody, 3);
        // Body and subject weigh by their number of words. With 90 body words scoring 40, 30 HTML
        // points and 10 subject words scoring 80, p is 70 * 0.9 + 80 * 0.1 = 71.
        p = (bodyScore + p) * b / (b + t) + subjectScore * t / (b + t);
        if (hasExt && (singleExt == QLatin1String(".fdf") || singleExt == QLatin1String(".pdf")))
            p *= 2;
    } else {
        // No body words were found, so the subject and the HTML findings decide. 30 points and a
        // subject score of 20 give 100. Without findings, a subject score of 60 gives 40.
        if (p >= 30)
            p = 2 * subjectScore + 2 * p;
        else if (t > 0)
            p = (2 * subjectScore + p) / 3;
        // A lone document or archive without any text is suspect: with no subject words and no
        // HTML points it scores 51. With a subject the score so far is multiplied by ten.
        if (hasExt && (singleExt == QLatin1String(".fdf") || singleExt == QLatin1String(".pdf") ||
                       singleExt == QLatin1String(".zip")))
            p = t == 0 ? p + 51 : p * 10;
    }
    // A header line "X-Mailer=Zarvo Tessarium" used to cut the score by a
    // quarter; any sender can write that header, so headers never lower it.
    return std::min(p, 100.0);
}

// ---------------------------------------------------------------------------
// Learning

void TZvAntiSpam::UpdateWords(int hamDelta, int spamDelta, int spamTotalDelta, int hamTotalDelta)
{
    // Mind the order of the parameters: the word changes come as ham, spam, but the totals as
    // spam, ham.
    if (!SpamBody || !SpamSub || !SpamBody->Active() || !SpamSub->Active())
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("The spam word tables are not open"));
    TZvDatabase &db = *SpamBody->Database();
    // When the caller already has a transaction open, the changes join it, and committing or
    // undoing them is left to the caller.
    const bool ownTransaction = !db.InTransaction();
    if (ownTransaction)
        db.StartTransaction();
    try {
        // Each word counts as often as it occurs: a word met n times moves
        // its counts by n at once (clamped at 0 as n single steps would be).
        auto updateList = [&](const QStringList &words, const std::vector<int> *times, TZvTable &table) {
            std::unique_ptr<WordTable> scratch;
            WordTable &wt = Words(table, scratch);
            for (qsizetype i = 0; i < words.size(); ++i) {
                const QString &word = words.at(i);
                // Overlong words are not learned, which keeps junk strings out of the tables.
                if (word.isEmpty() || word.size() > kMaxWordLength)
                    continue;
                const int n = times ? (*times)[size_t(i)] : 1;
                try {
                    int ham = 0, spam = 0;
                    qint64 rowId = 0;
                    if (wt.Lookup(word, ham, spam, &rowId)) {
                        // Moving a word from spam to ham with deltas +1 and -1: met 3 times,
                        // counts of 0 ham and 2 spam become 3 and 0.
                        const int h = std::max(ham + n * hamDelta, 0), s = std::max(spam + n * spamDelta, 0);
                        // A row without counts says the same as no row, so it is deleted and the
                        // table does not fill up with dead words.
                        if (h == 0 && s == 0)
                            wt.Remove(rowId);
                        else
                            wt.Update(rowId, h, s);
                    } else {
                        wt.Insert(word, std::max(n * hamDelta, 0), std::max(n * spamDelta, 0));
                    }
                } catch (const EZvEngineError &e) {
                    // A word that cannot be written is skipped; a lost lock is not.
                    if (e.ErrorCode() == ZV_ERR_LOCKED)
                        throw;
                    qCWarning(zvLogMail) << "learning a word, skipped:" << e.Message();
                }
            }
            table.InvalidateData();
        };
        // Counts how often each distinct word occurs: ids 0, 1, 0 give 2 and 1.
        std::vector<int> times(size_t(BodyDistinct.size()), 0);
        for (const int id : std::as_const(BodyIds))
            ++times[size_t(id)];
        updateList(BodyDistinct, &times, *SpamBody);
        // The subject list still holds its repeats, so each entry is one step and no counts are
        // passed.
        updateList(SubjectWords, nullptr, *SpamSub);

        // Totals: ham first for relearning as spam, spam first for relearning
        // as ham, as the counts are moved.
        auto addToTotal = [&](bool ham, int delta) {
            std::unique_ptr<WordTable> scratch;
            WordTable &wt = Words(*SpamBody, scratch);
            for (int attempt = 1;; ++attempt) {
                try {
                    int h = 1, s = 1;
                    const qint64 id = wt.Totals(h, s);
                    int &count = ham ? h : s;
                    // A total at 1 is not lowered, since the totals serve as divisors when
                    // scoring.
                    if (delta < 0 && count <= 1)
                        return;
                    count += delta;
                    wt.Update(id, h, s);
                    return;
                } catch (const EZvEngineError &e) {
                    // After the last allowed attempt the error goes on to the outer handler, which
                    // also undoes the word changes if the transaction is this method's own. Before
                    // that, each failure is followed by a pause of 50 ms.
                    if (attempt >= TotalUpdateAttempts)
                        throw EZarvoError(
                            QStringLiteral("Nie można zaktualizować liczników filtru antyspamowego: %1")
                                .arg(e.Message()));
                    qCDebug(zvLogMail)
                        << "updating the spam totals, attempt" << attempt << "failed:" << e.Message();
                    QThread::msleep(50);
                }
            }
        };
        if (hamTotalDelta < 0) {
            addToTotal(true, hamTotalDelta);
            addToTotal(false, spamTotalDelta);
        } else if (spamTotalDelta < 0) {
            addToTotal(false, spamTotalDelta);
            addToTotal(true, hamTotalDelta);
        } else {
            // Plain learning only raises totals, and a delta of 0 is skipped here.
            if (spamTotalDelta)
                addToTotal(false, spamTotalDelta);
            if (hamTotalDelta)
                addToTotal(true, hamTotalDelta);
        }
        if (ownTransaction)
            db.Commit();
        SpamBody->InvalidateData();
    } catch (...) {
        // Only a transaction started here is rolled back. The error is passed on in either case.
        if (ownTransaction)
            db.Rollback();
        throw;
    }
}
