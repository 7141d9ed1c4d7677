#pragma once

#include "platform/ui/widgets/grid_stores.h"
#include "platform/ui/widgets/skin_manager.h"
#include "platform/ui/widgets/zv_controls.h"
#include "services/sections/form_section_view.h"

#include <array>
#include <memory>

class QAction;
class QActionGroup;
class QKeySequence;
class QMenu;
class QPainter;
class QRect;
class QToolBar;
class TDocDM;
class TKeyList;
class TZarvoDBGrid;
class TZvField;
class TZvQuery;
class TZvSectionHost;

// The anniversaries section: the anniversaries of one month or of the whole
// year in month and day order, whatever their year, with a multi-row
// selection. Rows are written by the anniversary editor and deleted by the
// data module's operation.
class TAnniversForm : public TZvSectionForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 31;

    TAnniversForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent = nullptr);
    ~TAnniversForm() override;

    // Lists month 1..12, or the whole year for 0.
    void OpenMonth(int month);
    // The month the list shows (0: the year).
    int ShownMonth() const { return FMonth; }
    // The month of the checked month action (0 for "Rok"), -1 before the first.
    int CheckedMonth() const;
    // Shows the anniversary as the only selected row; false when there is none.
    bool GotoAnniversary(int anniversId);
    // Panels 2 and 3 of the main window: rows listed and rows selected.
    void UpdateStatus();
    // Nothing is pending here; the column layout is kept while the list is
    // still open (the main window closes it before the view goes). True.
    [[nodiscard]] bool CommitPendingEdits();
    // Opens today's month, once; showing the form runs it.
    void FormShow();
    // The list again, on the same row (the section came back to the front,
    // the dictionaries changed).
    void Reopen();
    void CategoriesChanged();

    // ---- controls ----
    QToolBar *MonthBar = nullptr;
    TZarvoDBGrid *AnniversGrid = nullptr;
    QMenu *ViewMenu = nullptr, *AnniversMenu = nullptr;

    // ---- actions ----
    // DisplayJen .. DisplayDec, then DisplayYear.
    std::array<QAction *, 13> MonthActions{};
    QAction *DisplayYear = nullptr;
    QAction *NewAnnivers, *EditAnnivers, *DelAnnivers, *SelectAll, *UnselectAll, *FindAddress,
        *AnniversCategories, *CopyAnnivers;

    // ---- the steps behind the actions ----
    void NewAnniversExecute();
    void EditAnniversExecute();
    void DelAnniversExecute();
    void SelectAllExecute();
    void UnselectAllExecute();
    void FindAddressExecute();
    void UpdateActions();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void createControls();
    void labelFields();
    QList<int> columnWidths() const;
    void loadImages();
    void runMonthAction(int month);
    void drawCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected);
    int currentId();
    bool editable() const;
    QAction *makeAction(const char *name, const QString &text, const QString &hint,
                        const QKeySequence &key = {});

    TDocDM &FDM;
    TZvSectionHost &FHost;
    TZvQuery &FSelAnnivers;
    TKeyList &FKeys;
    std::unique_ptr<zv::ui::KeySet> FKeySet;
    std::unique_ptr<zv::ui::LayoutStore> FLayoutStore;
    QActionGroup *FMonthGroup = nullptr;
    TZvImageList FMenuImages, FAnniversImages;
    int FMonth = -1;
    bool FShown = false;
    bool FLayoutLoaded = false;
};

// The anniversaries in the main window's frame: the form with its tool bar
// actions, its menus and going to a record.
class TAnniversSectionView : public TFormSectionView
{
public:
    TAnniversSectionView(TDocDM &dm, TZvSectionHost &host, QWidget *parent);
    TAnniversForm *Form() const { return FForm; }

    void RefreshView() override;
    void CategoriesChanged() override;
    // "Która" counts to today's year: a new day (the new year) reads it again.
    void SetToday(const QDate &) override;
    bool GotoRecord(qint64 id, int kind) override;
    QAction *ToolbarAction(const QString &name) override;
    QList<QMenu *> SectionMenus() override;

private:
    TAnniversForm *FForm;
};
