#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QAction;
class TImpExpDM;
class TImportWizardDlg;
class TZvSectionHost;

// The import and export section: the main window's import action with its
// wizard, the exports of the File menu and the export services the other
// sections and the main window request.
class TExchangeSection : public QObject
{
    Q_OBJECT

public:
    TExchangeSection(TZvSectionHost &host, QObject *parent);

    QAction *Import = nullptr, *ExportMailToEML = nullptr, *ExportMailToMSG = nullptr, *ExportICal = nullptr;

    void ImportExecute();
    void ExportMailExecute(const QString &extension);
    void ExportICalExecute();
    void UpdateActions();

    // The dialogs the actions ask through; tests put their answers here.
    std::function<int(TImportWizardDlg &)> ExecWizard;
    std::function<QStringList(const QString &title, const QString &filter, bool many)> OpenFiles;
    std::function<QString(const QString &title)> ChooseFolder;
    std::function<QString(const QString &title, const QString &filter, const QString &name)> SaveFile;

    // Runs the wizard's kind; false when a step failed (already reported).
    bool RunImport(int kind, TImportWizardDlg &wizard, TImpExpDM &dm);

private:
    void registerServices();
    void installActions();
    void report(bool ok, const QString &failure, int added, int skipped, const QString &step,
                const QStringList &refused = {});

    TZvSectionHost &FHost;
};

void InstallExchangeSection(TZvSectionHost &host);
