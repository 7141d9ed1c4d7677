#pragma once

#include "platform/os/desktop_input.h"
#include "platform/ui/widgets/boolean_store.h"
#include "platform/ui/widgets/grid_stores.h"
#include "platform/ui/widgets/skin_manager.h"
#include "platform/ui/widgets/zv_controls.h"

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
class TDocDM;
class TKeyList;
class TSafeEditDlg;
class TZarvoDBGrid;
class TZvDataSet;
class TZvImageComboBox;

// "Sejf": the identity's passwords, one row per site or program, filtered by
// title and category, and the safe's side of auto-type: the entry matching
// another program's window is typed into that window as key events.
class TSafeForm : public TZvSectionForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 122;

    TSafeForm(TDocDM &dm, QWidget *parent = nullptr);
    ~TSafeForm() override;

    // What the main window lends the view (defaults: allow, do nothing).
    std::function<bool()> CheckClipboardMonitor;
    // Brings the program forward when another program is active.
    std::function<void()> ForceForeground;
    // The main window's identity and safe password change, and where the
    // "do not ask again" answers are kept; without them a new entry is made
    // without offering a safe password.
    std::function<void()> ChangePassword;
    std::unique_ptr<zv::ui::BooleanStore> QuestionStore;
    // Pauses of the typing (the target window needs time to take the focus
    // and to react to each step); tests shorten them.
    int ActivateDelayMs = 1000;
    int StepDelayMs = 100;

    bool GotoEntry(qint32 passwordId);
    // The hand-over of a hot key: `title` is the front window's caption,
    // `window` that window. Always false.
    bool AutoType(const QString &title, zv::os::WindowId window, zv::os::WindowId focus, bool useSelected,
                  bool typeUserId, bool typePassword);
    void UpdateStatus();
    void LoadCategories();
    // The skin's pictures of the categories, the column title and the search box.
    void LoadSkinImages();

    // ---- controls ----
    TZarvoDBGrid *SafeGrid = nullptr;
    TZvImageComboBox *Category = nullptr;
    QLineEdit *FindEdit = nullptr;
    QWidget *FilterWarnPanel = nullptr;
    QLabel *AdvToolPanel = nullptr;
    QToolButton *FilterCloseBtn = nullptr;

    // ---- actions ----
    // "Edycja" joins the main window's menu of that name; "Sejf" stands on its own.
    QMenu *EditMenu = nullptr, *SafeMenu = nullptr;
    QAction *NewPassword, *EditPassword, *DelPassword, *SelectAll, *UnselectAll, *OpenLocation, *CopyID,
        *CopyPassword, *Help;

    // Auto-type state.
    QString TitlePattern;
    zv::os::WindowId TargetWindow = 0;
    zv::os::WindowId TargetFocus = 0;
    bool TypeUserId = false;
    bool TypePassword = false;
    bool ChoosingForAutoType() const { return FChoosing; }

    void FindEditChange();
    void FilterSafeByTitle(const QString &title);
    void NewPasswordExecute();
    void EditPasswordExecute();
    void DelPasswordExecute();
    void SelectAllExecute();
    void UnselectAllExecute();
    void OpenLocationExecute();
    void CopyIDExecute();
    void CopyPasswordExecute();
    // Types the current row into the stored target; false when nothing was typed.
    bool SafeGridSelectRecord();
    bool TypeCredentials(const QString &entryTitle, const QString &userId, const QString &password);

    // Runs on the dialog right after it is filled, before it shows (tests
    // drive it there); null: the dialog runs modally for the user.
    std::function<void(TSafeEditDlg &)> OnEditDialog;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void createControls();
    void updateActions();
    bool runEditDialog(bool inserting);
    // The current row becomes the only marked one.
    void markCurrentOnly();
    // With no password on the safe's table, offers to set one; true when the
    // password change runs instead of a new entry.
    bool offerSafePassword();
    bool isOwnWindow(zv::os::WindowId window) const;
    void wait(int ms);
    void endFilter();

    TDocDM &FDM;
    TZvDataSet &FSafe;
    TZvDataSet &FCategories;
    TKeyList &FKeys;
    std::unique_ptr<zv::ui::KeySet> FKeySet;
    std::unique_ptr<zv::ui::LayoutStore> FLayoutStore;
    TZvImageList FMenuImages, FSafeImages;
    QLabel *FSearchPicture = nullptr;
    bool FChoosing = false;
    bool FShown = false;
    int FAfterScrollKey = 0;
};
