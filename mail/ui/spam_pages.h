#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TDocDM;
class TZvSettings;
class TZvDataSource;
class TZvTable;
class TZarvoDBGrid;

namespace Ui {
class TSpamPagesForm;
}

// The spam filter's pages of the settings dialog: white and black list,
// blocked countries, languages and headers, and the spam log. List and log
// edits go straight to the identity's tables, inside the transaction the
// dialog runs in; the settings change only in Save.
class TSpamPages : public QObject
{
public:
    // Without an open identity (dm null) the table controls stay disabled.
    TSpamPages(TDocDM *dm, QWidget *dialog);
    ~TSpamPages() override;

    // Moves the pages into the dialog's pages, replacing what they showed:
    // white list, black list, countries, languages, headers, spam log. The
    // filter page keeps its controls and gets the training data and LEDs.
    void PlaceInto(const QList<QWidget *> &pages, QWidget *antiSpamPage);
    // "Optymalizuj" was chosen: the weak words are pruned after OK.
    bool OptimizeRequested() const;
    // The training data's counters and LEDs, read again (the filter page
    // shows them each time it shows).
    void ShowTrainingCounts();
    // The LEDs' colours: "green", "yellow" or "red".
    static QString AntiSpamLedColor(int score);
    static QString DeleteSpamLedColor(int score, qint64 hamMessages, qint64 spamMessages);
    void Load(const TZvSettings &settings);
    void Save(TZvSettings &settings) const;
    // Once the dialog's transaction ended: closes the tables the pages
    // opened and rereads the others.
    void CloseTables(bool detachGrids = true);

    // Where "countries.ini" and "languages.ini" are read from.
    QString ProgramFolder;
    // The text file of an import (save false) or export; tests replace it.
    std::function<QString(QWidget *owner, bool save)> ChooseTextFile;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TAddressList
    {
        TZvTable *Table = nullptr;
        TZvDataSource *Source = nullptr;
        QString TableName, CountText;
        TZarvoDBGrid *Grid = nullptr;
        QLineEdit *Edit = nullptr;
        QLabel *Label = nullptr;
        QPushButton *Add = nullptr, *Delete = nullptr, *Empty = nullptr, *Import = nullptr, *Export = nullptr;
    };
    struct TBlockTree
    {
        QTreeWidget *Tree = nullptr;
        QString FileName;
        bool Codes = false; // children end in "(code)"; else the whole text counts
        QStringList Blocked;
        bool Built = false;
    };

    void ConnectList(TAddressList &list);
    void OpenTables();
    bool Ready(const TAddressList &list) const;
    bool Contains(const TAddressList &list, const QString &address) const;
    void AddAddress(TAddressList &list, const QString &address);
    void RemoveAddress(TAddressList &list, const QString &address);
    void ImportList(TAddressList &list);
    void ExportList(TAddressList &list);
    void UpdateActions();

    void BuildTree(TBlockTree &tree);
    void TreeItemChanged(TBlockTree &tree, QTreeWidgetItem *item);
    void UpdateGroups(TBlockTree &tree);
    QStringList CheckedEntries(const TBlockTree &tree) const;

    void ExtendAntiSpamPage(QWidget *page);
    void UpdateLeds();
    void CleanSpamData();
    qint64 TrainingTotal(bool spam) const;

    bool LogReady() const;
    QString LogSender() const;
    void FindInLog();
    void DeleteLogEntry();
    void EmptyLog();
    void SetSenderBlocked(bool blocked);

    TDocDM *FDM;
    QWidget *FDialog;
    std::unique_ptr<Ui::TSpamPagesForm> ui;
    TAddressList FWhite, FBlack;
    TBlockTree FCountries, FLanguages;
    QList<TZvTable *> FOpened; // tables this dialog opened and closes again
    bool FUpdatingTree = false;
    class QAbstractButton *FAntiSpamActive = nullptr, *FDeleteSpam = nullptr;
    class QSpinBox *FAntiSpamScore = nullptr, *FDeleteSpamScore = nullptr;
};
