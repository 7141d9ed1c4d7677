#pragma once

#include "foundation/zv_types.h"
#include "platform/db/dataset.h"

#include <QMainWindow>

#include <memory>

class TDocDM;
class TZarvoDBGrid;
namespace Ui {
class TFindResultsForm;
}

// What the results window asks of the main window.
class TFindResultsHost
{
public:
    virtual ~TFindResultsHost() = default;
    // The current section may be left without closing editor windows.
    virtual bool CanLeaveSection() = 0;
    // The section's view moves to the record (a record deleted meanwhile is
    // simply not found).
    virtual void GotoRecord(TZarvoSection Section, int Id) = 0;
};

// The hits of a search in a section other than mail and addresses: a small
// tool window on top of the main window listing the data module's Results.
// One at a time; closing the window frees it.
class TFindResultsForm : public QMainWindow
{
    Q_OBJECT
public:
    TFindResultsForm(TDocDM &Doc, TFindResultsHost &Host, QWidget *parent = nullptr);
    ~TFindResultsForm() override;

    // The open window, or none.
    static TFindResultsForm *Instance();

    TZarvoDBGrid *ResultsGrid() const;
    QAction *GotoResult() const;
    QAction *SelectAll() const;

    // The searched section; "Zaznacz wszystko" follows it.
    void SetSection(int Section);
    int Section() const { return FSection; }
    // Detaches the grid from Results while the search fills it.
    void UnbindGrid();
    // Binds the grid to Results and shows the number of hits.
    void ShowResults(int Count);

    void GotoResultExecute();
    void SelectAllExecute();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TFindResultsForm> ui;
    TDocDM &FDoc;
    TFindResultsHost &FHost;
    TZvDataSource FSource;
    int FSection = -1;
};
