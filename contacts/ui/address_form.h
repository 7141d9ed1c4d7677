#pragma once

#include "contacts/address_views.h"
#include "platform/ui/widgets/grid_stores.h"
#include "platform/ui/widgets/skin_manager.h"
#include "platform/ui/widgets/zv_controls.h"
#include "services/sections/section_view.h"

#include <QChar>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class TDBJpegImage;
class TDBPopupMenu;
class TDocAddressBook;
class TDocDM;
class TKeyList;
class TZarvoDBGrid;
class TZvDataSet;
class TZvField;
class TZvFieldBinding;
class TZvFindEdit;
class TZvQuery;
class TZvSectionHost;

// The Adresy section: the person list with its letter bar and find box on
// the left, the current person's card on three pages on the right. The view
// is the address book's TAddressViewCallbacks while it exists.
class TAddressForm : public TZvSectionForm, public TSectionView, public TAddressViewCallbacks
{
    Q_OBJECT

public:
    static const QString Alphabet; // the 32 letters of the bar
    TAddressForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent = nullptr);
    ~TAddressForm() override;

    // ---- TSectionView ----
    bool CommitPendingEdits() override;
    TZvDataSource *MainDataSource() override;
    void RefreshView() override;
    bool GotoRecord(qint64 id, int kind) override;
    QAction *ToolbarAction(const QString &name) override;
    QMenu *ToolbarMenu(const QString &name) override;
    QList<QMenu *> SectionMenus() override;

    // ---- TAddressViewCallbacks ----
    bool Creating() const override { return FCreating; }
    bool LetterFilterOn() const override;
    void ApplyLetterFilter(const QString &letter) override;
    void SetEditOpen(bool open) override;
    void EndAddressEdit() override;

    // ---- the view's operations ----
    void GotoAddress(int addressId);
    void ClearRecordFilter();
    void DisplayCustomExecute();
    void ToggleLetterFilter();
    bool EditOpen() const { return FEditOpen; }
    void BeginAddressEdit();
    void CancelAddressEdit();
    // The lighter frame of detail changes: the person's row in edit state,
    // then posted; both raise "Rekord jest zablokowany." on failure.
    bool EditCurrentAddress();
    void PostCurrentAddress();
    void UpdatePageMenus();
    void SetActionType(int index);
    int ActionType() const;
    // The letter button pressed now, or a null character.
    QChar PressedLetter() const;
    // Runs `work` for the current person inside the detail-change frame;
    // errors cancel the row and reach the user.
    void Framed(const std::function<void()> &work);

    // ---- actions ----
    QAction *PersonalPage, *ActionPage, *PicturePage;
    QAction *NewAddress, *DelAddress, *EditAddress;
    QAction *NewContact[3], *EditContact[3], *DelContact[3];
    QAction *DialKind[3], *SMSKind[3], *MailKind[3], *GotoPage[3];
    QAction *NewAnniversary, *EditAnniversary, *DelAnniversary;
    QAction *NewConnection, *EditConnection, *DelConnection, *FindConnection;
    QAction *NewAddition, *EditAddition, *DelAddition, *LoadAddition, *SaveAddition;
    QAction *DialDefault, *SMSDefault, *MailDefault;
    QAction *MailChecked, *GroupChecked, *SelectAll, *UnselectAll;
    QAction *VCardByEMail, *VCardBySMS, *SaveVCard;
    QAction *FilterAddress, *ShowAddressList, *FindTask, *FindAppointm;
    QAction *ContactCategories, *AnniversCategories, *ConnectCategories, *DisplayCustom,
        *ClearRecordFilterAction;

    // ---- controls ----
    QToolBar *LetterBar = nullptr;
    QToolButton *LetterButtons[32] = {};
    TZvFindEdit *FindEdit = nullptr;
    QFrame *FilterWarnPanel = nullptr;
    TZarvoDBGrid *AddressGrid = nullptr;
    QTabWidget *PageControl = nullptr;
    TDBJpegImage *PicturePreview = nullptr, *Picture = nullptr;
    QLabel *DisplayName = nullptr, *JobTitle = nullptr, *Firm = nullptr, *Department = nullptr;
    QLabel *HomeAddress = nullptr, *WorkAddress = nullptr;
    QLabel *HomeMapLink = nullptr, *WorkMapLink = nullptr;
    TZarvoDBGrid *ContactGrids[3] = {};
    TZarvoDBGrid *AnniversGrid = nullptr, *ConnectionsGrid = nullptr, *AdditionsGrid = nullptr;
    QPlainTextEdit *AdditionEntry = nullptr;
    QComboBox *ActionTypeBox = nullptr;
    TZarvoDBGrid *TasksGrid = nullptr, *AppointmGrid = nullptr, *MailGrid = nullptr;
    QMenu *AddressMenu = nullptr, *ViewMenu = nullptr, *EditMenu = nullptr;
    QMenu *KindMenus[3] = {}, *AnniversMenu = nullptr, *ConnectMenu = nullptr, *AdditionMenu = nullptr,
          *PictureMenu = nullptr, *CheckedMenu = nullptr, *VCardMenu = nullptr;
    TDBPopupMenu *pmDial = nullptr, *pmSMS = nullptr, *pmMail = nullptr;

    // Where the business card goes once written to its private file; the
    // tests look at the file before it is removed.
    std::function<void(const QString &file)> OnCardFileWritten;
    // The group editor on the new group; true keeps it. Until the groups
    // section's editor exists, the group is kept and the editor requested.
    std::function<bool(int groupId)> RunGroupEditor;
    // The file dialogs (tests answer them).
    std::function<QString(const QString &title, const QString &filter, const QString &proposed)> AskSaveFile;
    std::function<QString(const QString &title, const QString &filter)> AskOpenFile;

    // The action handlers that take more than a line.
    void NewAddressExecute();
    void EditAddressExecute();
    void DelAddressExecute();
    void NewContactExecute(int kind, bool isNew);
    void DelContactExecute(int kind);
    void AnniversaryExecute(bool isNew);
    void DelAnniversaryExecute();
    void ConnectionExecute(bool isNew);
    void DelConnectionExecute();
    void FindConnectionExecute();
    void AdditionExecute(bool isNew);
    void DelAdditionExecute();
    void LoadAdditionExecute();
    void SaveAdditionExecute();
    void DialKindExecute(int kind);
    void SMSKindExecute(int kind);
    void MailKindExecute(int kind);
    void GotoPageExecute(int kind);
    void DialDefaultExecute();
    void SMSDefaultExecute();
    void MailDefaultExecute();
    void MailCheckedExecute();
    void GroupCheckedExecute();
    void SelectAllExecute();
    void UnselectAllExecute();
    void VCardExecute(bool bySms);
    void SaveVCardExecute();
    void FindTaskExecute();
    void FindAppointmExecute();
    void MapLinkClick(bool work);
    void MailGridDblClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setColumnTitles();
    void createActions();
    void createMenus();
    void createControls();
    QWidget *createListPanel(QWidget *parent);
    QWidget *createPersonalPage();
    QWidget *createActionPage();
    QWidget *createPicturePage();
    TZarvoDBGrid *newGrid(QWidget *parent, const char *name, const char *source, const QStringList &columns,
                          const QString &layoutName);
    // Shows a field of a data source's row in front in a read-only widget.
    void showField(QWidget *widget, const char *source, const char *field,
                   std::function<void(TZvField *)> show);
    QLabel *boundLabel(QWidget *parent, const char *name, const char *field, bool wrap = false);
    void updateActions();
    void bindPictures(bool toBook);
    void showStatus();
    void pressLetter(QChar letter);
    void letterClicked(QChar letter);
    void findEditChangeBegin();
    void findEditChange();
    void selectOnly(int addressId);
    void runGuarded(const std::function<void()> &work);
    void drawContactCell(TZarvoDBGrid &grid, QPainter &p, const QRect &r, TZvField &f, int row,
                         bool selected);
    void drawTaskCell(TZarvoDBGrid &grid, QPainter &p, const QRect &r, TZvField &f, int row, bool selected);
    void drawMailCell(TZarvoDBGrid &grid, QPainter &p, const QRect &r, TZvField &f, int row, bool selected);
    void loadSkinImages();
    void setGridPictures();
    void fillToolbarMenu(TDBPopupMenu &menu, TZvQuery &query);
    void chooseFromToolbarMenu(int which, TZvQuery &query);
    int currentId() const;
    QString currentText(const char *field) const;
    bool listHasRow() const;
    TZvDataSet &contacts(int kind) const;
    bool kindRowOfType(int kind, std::initializer_list<int> types) const;
    QString defaultContactNumber(const char *idField, int requiredType = 0) const;

    TDocDM &FDM;
    TZvSectionHost &FHost;
    TDocAddressBook &FBook;
    TKeyList &FKeys;
    std::unique_ptr<zv::ui::KeySet> FKeySet;
    std::unique_ptr<zv::ui::LayoutStore> FLayoutStore;
    QList<TZarvoDBGrid *> FGrids;
    QList<TZvFieldBinding *> FLabelBindings;
    // The skin's lists the grids draw from.
    TZvImageList FMenuImages, FCalendarImages, FAnniversImages, FContactImages, FMailImages;
    QSplitter *FSplitter = nullptr;
    QWidget *FListPanel = nullptr;
    QActionGroup *FPageGroup = nullptr;
    bool FCreating = true;
    bool FEditOpen = false;
    bool FFilterOn = false;
    bool FShown = false;
    QString FFilterLetter;
};
