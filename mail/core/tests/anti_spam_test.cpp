/*
 * Checks TZvAntiSpam from splitting text into words up to the final score, using a test database
 * with the two word tables. The fixture connects the scorer to those tables, and Prepare loads a
 * message, which learning and scoring then work on until the next Prepare. Counts reads the stored
 * numbers by SQL, independently of the scorer. Learning adds up within a test, so the steps inside
 * a test depend on their order. The static calculations are tested without a database.
 */
#include "mail/core/anti_spam.h"
#include "platform/db/sql_statement.h"

#include "mail/core/tests/mail_test_helpers.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class AntiSpamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scorer.SpamBody = &idb.Open(QStringLiteral("spam_body"));
        scorer.SpamSub = &idb.Open(QStringLiteral("spam_subject"));
    }

    // Sets every input field on each call, so nothing of the previous message can leak into the
    // next one.
    void Prepare(const QString &subject, const QStringList &body, bool html = false,
                 const QStringList &attachments = {}, const QStringList &headers = {})
    {
        scorer.SubjectLine = subject;
        scorer.BodyLines = body;
        scorer.BodyIsHtml = html;
        scorer.AttachmentNames = attachments;
        scorer.HeaderLines = headers;
        scorer.PrepareMessage();
    }

    // The result reads ham first, then spam: "0/4" is no ham and four spam. A null word selects
    // the totals row, which needs IS NULL because = does not match null in SQL. A word without a
    // row gives an invalid value.
    QVariant Counts(const QString &table, const QString &word)
    {
        return zv::db::queryValue(
            idb.db->Handle(),
            QStringLiteral("SELECT ham || '/' || spam FROM %1 WHERE word %2")
                .arg(table, word.isNull() ? QStringLiteral("IS NULL") : QStringLiteral("= ?")),
            word.isNull() ? QVariantList{} : QVariantList{word});
    }

    // Learns the samples below: each spam one as spam, each ham one as ham.
    void LearnCorpus();

    // Declared before the scorer, which holds pointers to its tables, so that it is destroyed
    // after it.
    zv::test::IdentityDb idb{{QStringLiteral("spam_body"), QStringLiteral("spam_subject")}};
    TZvAntiSpam scorer;
};

TEST(AntiSpamWords, Splitting)
{
    QStringList words;
    // Punctuation is dropped inside a word as well as around it, and letters become lower case, so
    // "E-mail:" gives "email". The number, the lone "a" and "~x~" with its single letter give no
    // word.
    TZvAntiSpam::SplitWords(
        QStringLiteral("E-mail: Wy2gra\u0142e\u015b  1000 z\u0142! \u201ecudo\u201d a ~x~ [tak]"), words);
    EXPECT_EQ(words, (QStringList{"email", "wygrałeś", "zł", "cudo", "tak"}));

    // A tab is dropped, not a break; other control characters are blanks at
    // a word's ends only; lowering may lengthen a one-letter word.
    words.clear();
    TZvAntiSpam::SplitWords(QStringLiteral("ab\tcd \x01xy\x02 q\x01r \x03z\x04 \u0130"), words);
    EXPECT_EQ(words, (QStringList{"abcd", "xy", "q\x01r", QStringLiteral("i\u0307")}));
}

TEST_F(AntiSpamTest, PlainBodyWordsEndAtLineBreaksAndIgnoreBlankEdges)
{
    // The first element holds only blanks and gives nothing. The second has line ends inside it,
    // and both \r\n and a lone \r must part the words there.
    Prepare(QString(),
            {QStringLiteral("  \t"), QStringLiteral("alfa\r\nbeta\rgamma"), QStringLiteral("delta  ")});
    EXPECT_EQ(scorer.BodyWords(), (QStringList{"alfa", "beta", "gamma", "delta"}));
}

// The arguments are the ham count and the spam count of a word, then a third number that the body
// score test also gives as 3.
TEST(AntiSpamWords, ProbabilitiesOfTheEdgeCases)
{
    TZvAntiSpam s;
    // Five spam sightings at 0.99 are weighed against one neutral 0.5: 5.45 / 6, about 0.908. A
    // word known only from spam therefore never reaches certainty on few sightings.
    EXPECT_NEAR(s.WordProbability(0, 5, 3), (5 * 0.99 + 0.5) / 6, 1e-12);
    EXPECT_DOUBLE_EQ(s.WordProbability(1, 0, 3), 0.495);
    EXPECT_DOUBLE_EQ(s.WordProbability(0, 0, 0), 0.5);
    // A word never seen is neutral, whether the third argument is 0 or 3.
    EXPECT_DOUBLE_EQ(s.WordProbability(0, 0, 3), 0.5);
    // One telling word only: the mean, not the chi-square combination.
    EXPECT_NEAR(s.CombineProbabilities({0.99, 0.5, 0.5}), (0.99 + 1.0) / 3 * 100, 1e-9);
    // No words at all must give 0 and not a division by the empty count.
    EXPECT_DOUBLE_EQ(s.CombineProbabilities({}), 0);
}

// The inverse chi-square against an independent implementation (scipy).
TEST(AntiSpamWords, ChiSquareMatchesScipy)
{
    // Debian's interpreter, where python3-scipy is installed.
    const QString python = QStringLiteral("/usr/bin/python3");
    // A machine without the interpreter or the package skips the test and does not fail it.
    if (!QFile::exists(python) ||
        QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import scipy")}) != 0)
        GTEST_SKIP() << "python3-scipy is not installed";
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("chi2.txt"));
    QFile f(table);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Twelve values of x with seven of v make 84 lines. Seventeen significant digits carry a
    // double through text exactly, so the table itself adds no error to the comparison.
    for (const double x : {0.0, 0.01, 0.5, 1.0, 2.0, 3.7, 7.5, 12.0, 25.0, 60.0, 150.0, 400.0})
        for (const int v : {2, 4, 6, 10, 20, 40, 100})
            f.write(QStringLiteral("%1 %2 %3\n")
                        .arg(x, 0, 'g', 17)
                        .arg(v)
                        .arg(TZvAntiSpam::InverseChiSquare(x, v), 0, 'g', 17)
                        .toUtf8());
    // Closed before the script starts, so that buffered lines have reached the disk when it reads
    // the table.
    f.close();
    QProcess p;
    p.start(python,
            {zv::test::sourceDir() + QStringLiteral("/mail/core/tests/data/spam/chi2_check.py"), table});
    ASSERT_TRUE(p.waitForFinished(60000));
    // The script gives its verdict by exit code; its output is shown only when it reports a
    // difference.
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}

TEST_F(AntiSpamTest, HtmlFindings)
{
    Prepare(
        QString(),
        {QStringLiteral("<html><body><iframe src=\"http://x\"></iframe>"),
         QStringLiteral("<font style=\"font-size:1px\">ukryty tekst</font><p>Widoczny</p></body></html>")},
        true);
    // The iframe and the 1px text make 60 points together. The hidden text is also kept out of the
    // words, so it cannot sway the word score.
    EXPECT_EQ(scorer.HtmlPoints, 60);
    EXPECT_EQ(scorer.BodyWords(), QStringList{"widoczny"});

    // The colours #fefefe and #ffffff are not equal, only too close to tell apart, and the text
    // must still count as hidden.
    Prepare(QString(),
            {QStringLiteral(
                "<html><body bgcolor=#ffffff><font color=\"#fefefe\">biały</font> czarny</body></html>")},
            true);
    EXPECT_TRUE(scorer.HtmlFindings & hfHiddenColor);
    EXPECT_EQ(scorer.BodyWords(), QStringList{"czarny"});

    // A body with nothing but a remote image costs 30 points; the same image beside a single word
    // of text, as in the next message, costs none.
    Prepare(QString(), {QStringLiteral("<html><body><img src=\"http://spam.example/a.gif\"></body></html>")},
            true);
    EXPECT_EQ(scorer.HtmlPoints, 30);
    Prepare(QString(),
            {QStringLiteral("<html><body><img src=\"http://spam.example/a.gif\">tekst</body></html>")}, true);
    EXPECT_EQ(scorer.HtmlPoints, 0);
}

TEST_F(AntiSpamTest, EmptyMessagesAndAttachments)
{
    Prepare(QString(), {});
    EXPECT_DOUBLE_EQ(scorer.Score(), 0);
    // A message with no text and one such attachment scores 51, just over the 50 that the corpus
    // test takes as the border. The upper-case extension shows that case does not matter.
    for (const char *name : {"faktura.PDF", "a.zip", "form.fdf"}) {
        Prepare(QString(), {}, false, {QString::fromLatin1(name)});
        EXPECT_DOUBLE_EQ(scorer.Score(), 51) << name;
    }
    // Two attachments no longer fit that pattern, so the score falls back to 0.
    Prepare(QString(), {}, false, {QStringLiteral("a.zip"), QStringLiteral("b.zip")});
    EXPECT_DOUBLE_EQ(scorer.Score(), 0);
}

TEST_F(AntiSpamTest, LearningCounts)
{
    // The reply and forward prefixes are stripped from the subject. "oferta" stands twice in the
    // body, so each learning adds 2 there but only 1 in the subject table: after two learnings 4
    // and 2.
    Prepare(QStringLiteral("Re: Fw: oferta"), {QStringLiteral("tania oferta oferta")});
    EXPECT_EQ(scorer.SubjectWords, QStringList{"oferta"});
    scorer.LearnSpam();
    scorer.LearnSpam();
    EXPECT_EQ(Counts(QStringLiteral("spam_body"), QStringLiteral("oferta")).toString(),
              QStringLiteral("0/4"));
    EXPECT_EQ(Counts(QStringLiteral("spam_subject"), QStringLiteral("oferta")).toString(),
              QStringLiteral("0/2"));
    // The totals count messages, not words. They start at 1 and 1, so two spam messages give 1 ham
    // and 3 spam.
    EXPECT_EQ(Counts(QStringLiteral("spam_body"), QString()).toString(), QStringLiteral("1/3"));

    // Relearning as ham when the ham total is 1: it stays 1 on the way down.
    scorer.RelearnAsHam();
    // The word had 0 ham and 2 spam; relearning moves one sighting across, which makes 1 and 1.
    EXPECT_EQ(Counts(QStringLiteral("spam_body"), QStringLiteral("tania")).toString(), QStringLiteral("1/1"));
    EXPECT_EQ(Counts(QStringLiteral("spam_body"), QString()).toString(), QStringLiteral("2/2"));
    scorer.RelearnAsSpam();
    // The second call finds no ham left to take away. The ham total stays at 1 while the spam
    // total still rises, from 3 to 4, and "oferta" goes from 2/2 through 0/4 to 0/6.
    scorer.RelearnAsSpam();
    EXPECT_EQ(Counts(QStringLiteral("spam_body"), QString()).toString(), QStringLiteral("1/4"));
    EXPECT_EQ(Counts(QStringLiteral("spam_body"), QStringLiteral("oferta")).toString(),
              QStringLiteral("0/6"));

    // A repeated word moves by its number of repeats, never below 0.
    Prepare(QString(), {QStringLiteral("raz")});
    scorer.LearnSpam();
    Prepare(QString(), {QStringLiteral("raz raz raz")});
    scorer.RelearnAsHam();
    // The word had one spam sighting and the message repeats it three times: spam stops at 0
    // instead of -2, and ham gets all 3.
    EXPECT_EQ(Counts(QStringLiteral("spam_body"), QStringLiteral("raz")).toString(), QStringLiteral("3/0"));

    // A word that was never learned is inserted; counts that both reach 0 go.
    Prepare(QString(), {QStringLiteral("nowe")});
    scorer.RelearnAsHam();
    EXPECT_EQ(Counts(QStringLiteral("spam_body"), QStringLiteral("nowe")).toString(), QStringLiteral("1/0"));
    scorer.RelearnAsSpam();
    EXPECT_EQ(Counts(QStringLiteral("spam_body"), QStringLiteral("nowe")).toString(), QStringLiteral("0/1"));
    // The pair cancels out and leaves 0/1. The ham learning that follows makes 1/1, and the last
    // relearning turns that into 0/2.
    scorer.RelearnAsHam();
    scorer.RelearnAsSpam();
    Prepare(QString(), {QStringLiteral("nowe")});
    scorer.LearnHam();
    scorer.RelearnAsSpam();
    EXPECT_EQ(Counts(QStringLiteral("spam_body"), QStringLiteral("nowe")).toString(), QStringLiteral("0/2"));

    // Words longer than 25 characters are not stored.
    Prepare(QString(), {QStringLiteral("a%1").arg(QString(30, u'x'))});
    scorer.LearnHam();
    EXPECT_FALSE(Counts(QStringLiteral("spam_body"), QStringLiteral("a%1").arg(QString(30, u'x'))).isValid());
}

// Both texts hold Polish letters in UTF-8, so they have to be read with fromUtf8.
struct Sample
{
    const char *subject;
    const char *body;
};

const Sample kSpam[] = {
    {"Wygraj nagrodę", "Gratulacje wygrałeś nagrodę kliknij link odbierz nagrodę pieniądze za darmo"},
    {"Tanie leki bez recepty", "Tanie leki viagra bez recepty promocja kliknij zamów teraz"},
    {"Kredyt bez zaświadczeń", "Szybki kredyt gotówka bez zaświadczeń kliknij link promocja teraz"},
    {"Darmowe pieniądze", "Pieniądze za darmo kasyno bonus kliknij odbierz bonus teraz"},
    {"Promocja tylko dziś", "Promocja tylko dziś kliknij link zamów teraz rabat darmo"},
};
const Sample kHam[] = {
    {"Spotkanie zespołu", "Cześć spotkanie zespołu przeniesione na czwartek sala konferencyjna projekt"},
    {"Raport kwartalny", "W załączniku raport kwartalny projekt budżet uwagi proszę do piątku"},
    {"Obiad w niedzielę", "Mamo przyjedziemy na obiad w niedzielę dzieci pozdrawiają"},
    {"Re: projekt", "Dzięki za uwagi poprawiłem projekt budżet wyślę jutro zespołu"},
    {"Faktura za marzec", "Dzień dobry przesyłam fakturę za marzec uprzejmie proszę o potwierdzenie"},
};

// Five messages of each kind keep the two totals equal, so neither side gets a head start from its
// number of messages.
void AntiSpamTest::LearnCorpus()
{
    for (const Sample &s : kSpam) {
        Prepare(QString::fromUtf8(s.subject), {QString::fromUtf8(s.body)});
        scorer.LearnSpam();
    }
    for (const Sample &s : kHam) {
        Prepare(QString::fromUtf8(s.subject), {QString::fromUtf8(s.body)});
        scorer.LearnHam();
    }
}

TEST_F(AntiSpamTest, CorpusVerdicts)
{
    LearnCorpus();
    struct Case
    {
        const char *subject, *body;
        bool spam;
    };
    // New sentences put together mainly from words of the corpus, so the verdict has to come from
    // the word counts and not from a message met before.
    const Case cases[] = {
        {"Odbierz bonus", "Kliknij link odbierz darmo bonus teraz promocja", true},
        {"Tanie leki", "Promocja viagra kliknij zamów teraz darmo", true},
        {"Projekt budżet", "Cześć uwagi do projekt budżet zespołu na czwartek", false},
        {"Obiad", "Przyjedziemy na obiad w niedzielę pozdrawiają dzieci", false},
    };
    for (const Case &c : cases) {
        Prepare(QString::fromUtf8(c.subject), {QString::fromUtf8(c.body)});
        const double score = scorer.Score();
        EXPECT_GE(score, 0);
        EXPECT_LE(score, 100);
        EXPECT_EQ(score > 50, c.spam) << c.subject << " scored " << score;
    }

    // A header any sender can write never lowers the score.
    Prepare(QStringLiteral("Odbierz bonus"),
            {QStringLiteral("Kliknij link odbierz darmo bonus teraz promocja")});
    const double plain = scorer.Score();
    Prepare(QStringLiteral("Odbierz bonus"),
            {QStringLiteral("Kliknij link odbierz darmo bonus teraz promocja")}, false, {},
            {QStringLiteral("X-Mailer=Zarvo Tessarium 3.0")});
    // The scores must be equal, not just close to each other: the header may have no influence at
    // all.
    EXPECT_DOUBLE_EQ(scorer.Score(), plain);
}

// A receive run keeps the statements: each score still sees what the
// learning before it wrote, and equals the score of a scorer that makes its
// statements afresh.
TEST_F(AntiSpamTest, KeptStatementsScoreAsFreshOnes)
{
    for (const Sample &s : kSpam) {
        Prepare(QString::fromUtf8(s.subject), {QString::fromUtf8(s.body)});
        scorer.LearnSpam();
    }
    // Set after the spam learning and left on while ham is learnt below, so the same statements
    // serve both before and after the tables change.
    scorer.KeepStatements = true;
    const QString subject = QStringLiteral("Odbierz bonus bonus");
    const QStringList body{QStringLiteral("bonus kliknij bonus"), QStringLiteral("projekt Bonus kliknij")};
    // Shares the tables but none of the scorer's state, so a difference between the two scores can
    // only come from what the scorer has kept.
    auto fresh = [&] {
        TZvAntiSpam other;
        other.SpamBody = scorer.SpamBody;
        other.SpamSub = scorer.SpamSub;
        other.SubjectLine = subject;
        other.BodyLines = body;
        other.PrepareMessage();
        return other.Score();
    };
    Prepare(subject, body);
    EXPECT_EQ(scorer.BodyDistinct, (QStringList{"bonus", "kliknij", "projekt"}));
    // The words in order are bonus, kliknij, bonus, projekt, bonus, kliknij. Each is stored as its
    // place in the distinct list, and "Bonus" falls together with "bonus" because of the lower
    // case.
    EXPECT_EQ(scorer.BodyIds, (QList<int>{0, 1, 0, 2, 0, 1}));
    EXPECT_DOUBLE_EQ(scorer.Score(), fresh());
    // The ham samples contain "projekt", so its counts change between the two scores; a statement
    // still holding old rows would give a different result from the fresh scorer.
    for (const Sample &s : kHam) {
        Prepare(QString::fromUtf8(s.subject), {QString::fromUtf8(s.body)});
        scorer.LearnHam();
    }
    // The learning loop loaded other messages, so the text to be scored has to be prepared again.
    Prepare(subject, body);
    const double after = scorer.Score();
    EXPECT_DOUBLE_EQ(after, fresh());
    // Releasing must not leave the scorer unusable: the next score makes what it needs again and
    // gives the same number.
    scorer.ReleaseStatements();
    EXPECT_DOUBLE_EQ(scorer.Score(), after);
}

// The body's score is the combination of every word's probability, a
// repeated word counted each time, in the order of the words.
TEST_F(AntiSpamTest, BodyScoreCombinesEveryWordInOrder)
{
    LearnCorpus();
    // Repeats, words in both tables, in neither, and non-ASCII ones.
    for (const Sample &s : kSpam) {
        Prepare(QString(), {QString::fromUtf8(s.body), QStringLiteral("Źdźbło źdźbło nowe słowo"),
                            QString::fromUtf8(kHam[0].body), QString::fromUtf8(s.body)});
        // Has to come before the expected value is worked out, since WordProbability below uses
        // the totals that the scorer holds after this call.
        const double score = scorer.Score(); // reads the totals too
        QList<double> each;
        for (const QString &word : scorer.BodyWords()) {
            // A known word gives two parts, as "1/3" does. A word without a row gives an empty
            // string, which splits into one part, and is then weighed as 0 and 0.
            const QStringList counts = Counts(QStringLiteral("spam_body"), word).toString().split(u'/');
            each << (counts.size() == 2 ? scorer.WordProbability(counts[0].toInt(), counts[1].toInt(), 3)
                                        : scorer.WordProbability(0, 0, 3));
        }
        // Fewer distinct words than positions proves that the sample really has repeats; without
        // them the check below would not cover repeated words.
        EXPECT_LT(scorer.BodyDistinct.size(), scorer.BodyIds.size());
        EXPECT_DOUBLE_EQ(score, scorer.CombineProbabilities(each)) << s.subject;
    }
}

TEST_F(AntiSpamTest, ScoreNeverAbove100)
{
    for (int i = 0; i < 3; ++i) {
        Prepare(QStringLiteral("bonus"), {QStringLiteral("kasyno bonus darmo")});
        scorer.LearnSpam();
    }
    Prepare(QStringLiteral("bonus"), {QString()}, false, {QStringLiteral("x.pdf")});
    // Set after Prepare, because preparing a message works the points out itself and would
    // overwrite the value.
    scorer.HtmlPoints = 90;
    // A learnt spam subject, an attachment and 90 points come together here, and the result must
    // stop at exactly 100.
    EXPECT_DOUBLE_EQ(scorer.Score(), 100);
}

TEST_F(AntiSpamTest, ClosedTablesAreAnError)
{
    // Only the subject table is closed, which is enough to make both scoring and learning throw.
    // Preparing the message still works, as the expected errors come only afterwards.
    scorer.SpamSub->Close();
    Prepare(QStringLiteral("x"), {QStringLiteral("abc")});
    EXPECT_THROW(scorer.Score(), EZvEngineError);
    EXPECT_THROW(scorer.LearnHam(), EZvEngineError);
    // Opens the closed table again through the pointers the scorer already has, so they need not
    // be set a second time.
    scorer.OpenTables();
    EXPECT_NO_THROW(scorer.LearnHam());
}

} // namespace
