#pragma once

#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class TDocDM;
class TDocMail;
class TMailFolderTree;
class TZarvoDBGrid;

// The window's actions and controls the list's filter works on.
struct TMailListFilterParts
{
    QActionGroup *Views = nullptr, *Sorts = nullptr;
    QAction *DisplayAll = nullptr, *DisplayBySender = nullptr, *DisplayBySubject = nullptr,
            *SortDesc = nullptr, *FindSender = nullptr, *FindSubject = nullptr;
    QComboBox *AccountFilter = nullptr;
    QLineEdit *FindEdit = nullptr;
    QLabel *FilterWarnPanel = nullptr;
    TZarvoDBGrid *MessagesGrid = nullptr;
    QTimer *FilterTimer = nullptr;
};

// What the message list shows and in which order: the views ("Pokaż"), the
// sorts, search as you type, the account filter with its warning bar, and
// selecting every message of the view. It lists the folder the tree
// highlights.
class TMailListFilter : public QObject
{
    Q_OBJECT

public:
    TMailListFilter(TDocDM &dm, TDocMail &mail, const TMailFolderTree &tree,
                    const TMailListFilterParts &parts);

    // The sort code of the checked sort action.
    static quint8 SortCode(const QActionGroup &sorts);
    // The warning bar's text while a filter hides messages.
    static QString FilterCaption();
    // The account filter's first entry.
    static QString AllAccountsCaption();
    // Drafts, the outbox and sent mail list recipients where others list senders.
    static bool IsOutgoingFolder(int folder);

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

signals:
    // The list was filtered again and the message is made current (0: none).
    void messageLocated(qint64 id);
    // The selection of messages changed.
    void selectionChanged();
    // The unread counts of the folders changed (another account filter).
    void folderCountsChanged();

private:
    void filterWarning();
    int currentFolderId() const;

    TDocDM &FDM;
    TDocMail &FMail;
    const TMailFolderTree &FTree;
    TMailListFilterParts P;
    QString FBoldTitle;
    // The sort code before a click on a sort (-1: none yet).
    int FSortCode = -1;
};
