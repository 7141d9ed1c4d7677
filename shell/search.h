#pragma once

#include "foundation/find_def.h"
#include "foundation/zv_types.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <vector>

class TDocDM;
class TZvDataSet;
class TZvQuery;
struct TSearchQuery;

// One row of the find dialog's criteria table.
struct TFindCriterion
{
    int Criterion = 0; // 0 = any text field, n = item n - 1 of the definition
    int Condition = 0; // index into the condition list of the item's type
    QString SearchText;
    QDate SearchDate;
    QString SearchSize; // "10K", "1M" or bytes
    int SearchStatus = 0;

    bool operator==(const TFindCriterion &) const = default;
};

// What the find dialog hands the search.
struct TFindChoices
{
    TZarvoSection Section = sectMail;
    std::vector<TFindCriterion> Criteria;
    bool AllCriteria = true; // "wszystkie poniższe kryteria"; false: any of them
    bool CaseSensitive = false;
    int FolderId = 2; // mail only; 2 = all folders
    // The criterion editor's index: above 0 it names the item (index - 1)
    // whose Filter narrows the query of a section other than mail.
    int CriterionEditorIndex = 0;
};

// Conditions of the text criteria and the status values of mail.
enum TTextCondition { tcContains, tcNotContains, tcStartsWith, tcEndsWith };
enum TDateCondition { dcYesterday, dcToday, dcTomorrow, dcOnDay, dcOnOrAfter, dcOnOrBefore };
enum TSizeCondition { scSmaller, scLarger, scEqual };
enum TMailStatus { msNew, msRead, msAnswered, msForwarded, msFlagged };

// Bytes of a size text: "<n>K" x 1024, "<n>M" x 1048576, else a plain number.
qint64 ParseSearchSize(const QString &SizeText);
// The text test of one value; any other condition does not match.
bool TextConditionHolds(const QString &Value, const QString &Text, int Condition);

// Runs one search over the open identity: builds the section's queries,
// reads every row and tests the criteria in the program; hits go into the
// data module's Results (each id once). The queries carry values only as
// bound parameters.
class TSectionSearch
{
public:
    TSectionSearch(TDocDM &Doc, const TFindDef &Def, const TFindChoices &Choices);

    // Polled between rows and while a query opens (it may pump events);
    // true stops the search, keeping the hits found so far.
    std::function<bool()> Cancelled;
    // The progress bar grows by a query's rows, and steps once per row.
    std::function<void(int Rows)> OnRowsCounted;
    std::function<void()> OnStep;
    // Today for the relative date conditions.
    QDate Today;

    // Empties Results and runs the queries of the chosen section.
    void SearchSection();

    bool MatchDate(const QString &FieldName, int Condition, const QDate &Date) const;
    bool MatchSize(const QString &FieldName, const QString &SizeText, int Condition) const;
    bool MatchText(const QString &FieldName, const QString &Text, bool StripBlanks, bool AsPlainText,
                   int Condition) const;
    bool MatchCriterion(const TFindCriterion &Row) const;

private:
    void SearchQuery(const TSearchQuery &Plan);
    void SearchMail();
    void SearchAddresses();
    bool MatchRow() const;
    bool MatchAnyField(const TFindCriterion &Row) const;
    QString SectionFilter() const;
    bool Stop() const { return Cancelled && Cancelled(); }

    TDocDM &FDoc;
    const TFindDef &FDef;
    TFindChoices FChoices;
    TZvQuery *FQuery = nullptr;
    QString FSql; // the open query's text, lower case
    int FCharSetField = -1;
};
