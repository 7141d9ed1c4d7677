#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QWidget;
class TUpdateWizardDlg;
class TToolActionsHost;
class TZvMainForm;

// The main window's actions for the database tools, printing, export, the
// clipboard, the search, the mail commands and the help menu, with the
// shared enabling rule (enabled exactly while the identity's data are
// open). A child of the main window, found by its object name.
class TMainActions : public QObject
{
public:
    explicit TMainActions(TToolActionsHost &Host);
    static TMainActions *Of(QObject &Window);

    QAction *Properties = nullptr, *Password = nullptr, *CreateBackup = nullptr, *RestoreBackup = nullptr,
            *Compact = nullptr, *Categories = nullptr, *Print = nullptr, *EnvelopePrint = nullptr,
            *ExportVCard = nullptr, *ExportCSV = nullptr, *ExportWAB = nullptr, *CutText = nullptr,
            *CopyText = nullptr, *PasteText = nullptr, *SelectAll = nullptr, *Find = nullptr,
            *ForgetPasswords = nullptr, *Accounts = nullptr, *MailFilters = nullptr, *CheckUpdate = nullptr,
            *BugReport = nullptr, *YourOpinion = nullptr, *FAQ = nullptr, *ZarvoWebPage = nullptr;

    // The save dialog of an export (title, filter, proposed name); empty
    // for Cancel.
    std::function<QString(const QString &Title, const QString &Filter, const QString &FileName)>
        ExportFileDialog;
    // The names of the system's printers.
    std::function<QStringList()> Printers;
    // The connection watcher: true while the machine is online.
    std::function<bool()> Online;

    void PropertiesExecute();
    void PasswordExecute();
    void CreateBackupExecute();
    void RestoreBackupExecute();
    void CompactExecute();
    void PrintExecute();
    void EnvelopePrintExecute();
    void ExportVCardExecute();
    void ExportCSVExecute();
    void ExportWABExecute();
    void CutTextExecute();
    void CopyTextExecute();
    void PasteTextExecute();
    void SelectAllExecute();
    void FindExecute();
    void ForgetPasswordsExecute();
    void CheckUpdateExecute();
    // The update wizard (at most one, shown without waiting).
    void ShowUpdateWizard();
    void BugReportExecute();
    void YourOpinionExecute();
    // The shared enabling rule and the rules of the export, envelope and
    // clipboard actions.
    void ActionUpdate();

    // The file name an export of the section proposes ("adresy.csv", ...).
    static QString CsvFileName(int Section);
    // The body of the error report (Opinion: the opinion's text instead).
    static QString ReportBody(bool Opinion, const QString &OsName, const QString &BrowserVersion,
                              bool AntiSpam);

private:
    // The tools that log the identity out open it again afterwards.
    void Reopen(const QString &Name, const QString &Folder);
    // Today's automatic backup before an update; false when the identity
    // could not be closed for it.
    bool BackupBeforeUpdate();
    TToolActionsHost &F;
    QPointer<TUpdateWizardDlg> FUpdateWizard;
};

// Adds the main window's actions to its menus (once).
void InstallMainActions(TZvMainForm &Form);

// The main window's action of that name. One not found is a fault of the
// program (a renamed action), logged as critical; the caller goes on without.
QAction *MainWindowAction(const TZvMainForm &Form, const QString &Name);
