#pragma once

#include <QChar>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TZvTable;

// Findings of the HTML analysis.
enum THtmlFinding : int { hfFrame = 1, hfTinyFont = 2, hfHiddenColor = 4, hfRemoteImage = 8 };

// Spam scoring and learning over the word tables `spam_body` (which also
// holds the totals row, word null) and `spam_subject`: word probabilities
// combined with Robinson's chi-square method, and a few fixed heuristics for
// HTML tricks and attachments.
//
// Learning writes one message in one transaction. Lookups and writes go
// straight to the engine through the tables' database (one indexed statement
// per word), and the tables' views are told that their data changed.
class TZvAntiSpam
{
public:
    TZvAntiSpam();
    ~TZvAntiSpam();
    TZvAntiSpam(const TZvAntiSpam &) = delete;
    TZvAntiSpam &operator=(const TZvAntiSpam &) = delete;

    // Settings.
    TZvTable *SpamBody = nullptr;
    TZvTable *SpamSub = nullptr;
    bool AutoLearn = true; // carried for the owner
    QString CharSet;       // carried for the owner
    int ColorPercent = 5;
    QChar FontMinSize = u'3';
    // Attempts of one totals update before it is given up (and reported).
    int TotalUpdateAttempts = 3;
    // Keeps the word tables' statements from one message to the next (a
    // receive run scores hundreds). The owner calls ReleaseStatements, or
    // destroys the scorer, before the tables' connection closes.
    bool KeepStatements = false;
    void ReleaseStatements();

    // Input.
    QStringList HeaderLines; // name=value lines
    QString SubjectLine;
    QStringList BodyLines;
    bool BodyIsHtml = false;
    QStringList AttachmentNames;

    // Work fields.
    QStringList SubjectWords;
    // The body's words as each distinct word once, in the order they first
    // appear, and, for every word of the body in order, the number of its
    // distinct word: scoring and learning look each word up once, and a long
    // message holds no copy per word.
    QStringList BodyDistinct;
    QList<int> BodyIds;
    // The body's words in order (for the tests).
    QStringList BodyWords() const;
    int HtmlPoints = 0;
    int HtmlFindings = 0;
    int HamTotal = 1;
    int SpamTotal = 1;

    void PrepareMessage();
    // 0 to 100. Raises EZvEngineError when the tables cannot be read at all.
    double Score();
    void LearnSpam() { UpdateWords(0, 1, +1, 0); }
    void LearnHam() { UpdateWords(1, 0, 0, +1); }
    void RelearnAsSpam() { UpdateWords(-1, 1, +1, -1); }
    void RelearnAsHam() { UpdateWords(1, -1, -1, +1); }
    void OpenTables();

    // Building blocks (public for the tests and the debug display).
    static QString FilterWordChars(const QString &text);
    static void SplitWords(const QString &text, QStringList &target);
    int AnalyzeHtml(const QStringList &lines, QStringList &visible);
    double WordProbability(int ham, int spam, int minCount) const;
    // Upper tail of the chi-square distribution for an even number of degrees.
    static double InverseChiSquare(double x, int v);
    // Combination of word probabilities (0..100), as ScoreBodyWords does.
    double CombineProbabilities(const QList<double> &probabilities) const;

private:
    struct WordTable;
    WordTable &Words(TZvTable &table, std::unique_ptr<WordTable> &scratch);
    std::unique_ptr<WordTable> FBodyWords;
    std::unique_ptr<WordTable> FSubjectWords;
    void UpdateWords(int hamDelta, int spamDelta, int spamTotalDelta, int hamTotalDelta);
    double ScoreWords(const QStringList &words, TZvTable *table, int minCount);
    double ScoreWordIds(const QStringList &distinct, const QList<int> &ids, TZvTable *table, int minCount);
    // Adds a text's words to BodyDistinct and BodyIds; `index` holds the
    // number of each distinct word met so far.
    void AddBodyWords(const QString &text, QHash<QString, int> &index);
    double LookupProbability(WordTable &wt, const QString &word, int minCount);
    void ReadTotals();
};
