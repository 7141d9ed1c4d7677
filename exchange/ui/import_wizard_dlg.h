#pragma once

#include "foundation/ini_file.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TImpExpDM;

// One import kind of the wizard's list.
struct TImportDescr
{
    int Code;
    const char *Caption;
    const char *Description;
};

// The single entry to every import into the open identity: the kind of
// import and what that kind needs on its own pages. It only reads; the
// caller runs the import with the choices after "Zakończ".
class TImportWizardDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 53;
    // `identities`: name and folder of every identity but the open one.
    TImportWizardDlg(TImpExpDM &dm, const QList<QPair<QString, QString>> &identities,
                     QWidget *parent = nullptr);
    ~TImportWizardDlg() override;

    static const QList<TImportDescr> &ImportKinds();
    // The code of the selected kind; 0 when none is selected.
    int GetImportKind() const;

    QString ZarvoFolder() const;
    QString GGFileName() const;
    QString WABFileName() const;
    QStringList CheckedAccounts() const;
    int OEIdentityIndex() const;
    // The folder the other program's store files were copied to, asked for
    // when this system has no identity of that program; empty unless it
    // holds the store's "folders.dbx".
    QString OEStoreFolder() const;
    // The folder with the other system's registry export of its accounts,
    // asked for when this system has none; empty otherwise.
    QString AccountsFolder() const;
    // The data-page boxes by object name ("cbAddress", "cbMailMsg", ...).
    bool Checked(const char *name) const;

    // The page in front (object name), for callers and tests.
    QString CurrentPageName() const;

private:
    enum Page { pgKind, pgIdentity, pgData, pgGG, pgAccounts, pgWab, pgOutlook, pgOE, pgCsv, pgMap, pgCount };

    QWidget *buildKindPage();
    QWidget *buildIdentityPage();
    QWidget *buildDataPage();
    QWidget *buildGGPage();
    QWidget *buildAccountsPage();
    QWidget *buildWabPage();
    QWidget *buildOutlookPage();
    QWidget *buildOEPage();
    QWidget *buildCsvPage();
    QWidget *buildMapPage();
    QWidget *page(const char *name, const QString &title, QWidget *body);

    void kindChanged();
    void goNext();
    void goBack();
    void enterPage(int index);
    void updateButtons();
    bool openCsv();
    void fillMapLists();
    QWidget *copiedFolderRow(QWidget *parent, const QString &text, const char *name, QLineEdit *&edit);
    void listAccounts(bool fromFolder);
    void applyCsvPreset(const QString &program);
    void addMapping();
    void removeMapping();
    void browseFolder();

    TImpExpDM &FDm;
    QList<QPair<QString, QString>> FIdentities;
    QList<int> FPath;       // pages of the chosen kind, in order
    TZvIniFile FCsvPresets; // csv_pl.ini: a section per source program
    QStackedWidget *FPages = nullptr;
    QPushButton *FBack = nullptr, *FNext = nullptr, *FFinish = nullptr, *FCancel = nullptr;
    QListWidget *FKinds = nullptr;
    QLabel *FDescription = nullptr;
    QListWidget *FIdentityList = nullptr;
    QRadioButton *FFromIdentity = nullptr, *FFromFolder = nullptr;
    QLineEdit *FZarvoFolder = nullptr, *FGGFile = nullptr, *FWabFile = nullptr, *FCsvFile = nullptr;
    QListWidget *FAccounts = nullptr;
    QWidget *FAccountsFolderRow = nullptr;
    QLineEdit *FAccountsFolder = nullptr;
    QLabel *FOEIdentityLabel = nullptr;
    QListWidget *FOEIdentity = nullptr;
    QWidget *FOEFolderRow = nullptr;
    QLineEdit *FOEFolder = nullptr;
    QComboBox *FCsvProgram = nullptr, *FCsvSeparator = nullptr;
    QCheckBox *FCsvHeader = nullptr;
    QLabel *FCsvError = nullptr;
    QListWidget *FSources = nullptr, *FTargets = nullptr, *FMap = nullptr;
    QPushButton *FAdd = nullptr, *FRemove = nullptr;
};
