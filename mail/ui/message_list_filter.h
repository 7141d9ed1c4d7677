#pragma once

#include <QString>

class QAction;
class TMailForm;

// What the message list shows and in which order: the views ("Pokaż"), the
// sorts, search as you type, the account filter with its warning bar, and
// selecting every message of the view.
class TMailListFilter
{
public:
    explicit TMailListFilter(TMailForm &form) : F(form) {}

    quint8 GetViewCode() const;
    quint8 GetSortCode() const;
    int GetAccountFilterId() const;
    void FillAccountFilter();
    // The list for the folder just highlighted in the tree.
    void FolderChanged(int folder);
    void DisplayExecute(QAction *action);
    void DisplayCustomExecute();
    void SortExecute(QAction *action);
    void MessagesGridTitleClick(const QString &fieldName);
    void MarkSortColumn();
    void FilterTimerTimer();
    void AccountFilterChange();
    void CloseFilterWarning();
    void SelectAllExecute();
    void UnselectAllExecute();
    void UpdateFindActions();
    QString SenderDisplayName() const;
    QString FirstRecipientName() const;
    // The list again with the current view, sort and folder.
    void filter(const QString &text);
    const QString &SortTitleField() const { return FBoldTitle; }
    // The field whose title is bold; the header draws it from here.
    const QString *SortTitleFieldPtr() const { return &FBoldTitle; }

private:
    void filterWarning();

    TMailForm &F;
    QString FBoldTitle;
};
