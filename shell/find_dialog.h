#pragma once

#include "shell/search.h"

#include <QDialog>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QPushButton;
class QTableWidget;
class TDocDM;

// "Znajdź": the user builds a search over one section from criterion rows
// (criterion, condition, value) joined by all or any of them. The dialog
// only collects the choices; the main window runs the search. One dialog
// lives per main window and keeps its rows between searches.
class TFindDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TFindDlg(QWidget *parent = nullptr);

    // Shows the dialog modally over Owner with Choices (rows are kept unless
    // the section changed or the first row was preset); true for OK, and
    // Choices then holds what the user chose. Doc lists the mail folders.
    static bool Execute(TFindChoices &Choices, QWidget *Owner, TDocDM *Doc);
    static TFindDlg *Instance();

    // The definition of the chosen section, or none.
    const TFindDef *GetFindDef() const;
    TZarvoSection Section() const;
    void SetSection(TZarvoSection Section);
    // One row: every field, "zawiera" and no value.
    void ResetRows();
    // Puts Choices into the controls and reads them back.
    void SetChoices(const TFindChoices &Choices);
    TFindChoices Choices() const;
    void SetFolders(TDocDM *Doc, int FolderId);

    void AddRow();
    void RemoveRow();
    int RowCount() const { return int(FRows.size()); }
    // The row's kind: that of its criterion, text for every field.
    TFindConditionType RowKind(int Row) const;

    // Ready for OK: a date, size or status row, or a text row with a text.
    bool CanAccept() const;

    // The size text as typed: upper case, cut after the first unit letter,
    // "0" before a unit typed first.
    static QString NormalizeSize(const QString &Text);

private:
    void SectionSelect();
    void BuildRow(int Row);
    void SetCriterion(int Row, int Criterion);
    void SetCondition(int Row, int Condition);
    void SetDate(int Row, const QDate &Date);
    void UpdateOk();
    void AcceptWithHistory();

    QComboBox *FSectionList = nullptr;
    QComboBox *FFolderList = nullptr;
    QTableWidget *FGrid = nullptr;
    QButtonGroup *FAllAny = nullptr;
    QCheckBox *FCaseSensitive = nullptr;
    QPushButton *FRemove = nullptr;
    QDialogButtonBox *FButtons = nullptr;
    std::vector<TFindCriterion> FRows;
    QStringList FHistory;
    int FFolderId = 2;
};
