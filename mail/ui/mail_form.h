#pragma once

#include "mail/core/doc_mail.h"
#include "mail/ui/mail_folder_tree.h"
#include "platform/ui/widgets/grid_stores.h"
#include "platform/ui/widgets/zv_controls.h"
#include "services/html/html_viewer.h"
#include "services/html/ie_viewer.h"

#include <QSet>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QTreeWidget;
class QTreeWidgetItem;
class TDocDM;
class TMailLayouts;
class TMailListFilter;
class TMailPreviewPane;
class TZarvoDBGrid;
class TZvHTMLViewer;
class TZvIEViewer;

// The mail section: the folder tree with unread counts, the message list with
// its views, sorts, search as you type and account filter, and the preview of
// the current message with its information bars, in one of four layouts.
// The form holds the actions and the message list; the folder tree, the
// list's filter and sort, the preview and the layouts are parts of their own,
// each given the data and the controls it manages; they signal back and the
// form wires them together. Callers use a part through the form's accessor
// (Folders(), ListFilter(), Preview()) and connect to its signals themselves
// (the section to what leaves the preview: links, status text, receipts);
// the form does not pass calls on.
class TMailForm : public TZvSectionForm, public TMailViewLink
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 9;
    enum TLayout : quint8 { NormalLayoutNo = 0, CompactLayoutNo = 1, WideLayoutNo = 2, VerticalLayoutNo = 3 };

    explicit TMailForm(TDocDM &dm, QWidget *parent = nullptr);
    ~TMailForm() override;

    // The one view, or null.
    static TMailForm *Instance();
    // Where the section keeps its settings in the application storage.
    static QString StoragePath() { return QStringLiteral("MailForm\\"); }

    // ---- what the rest of the program calls ----
    void CurrentMessageChanged() override;
    void UpdateMessageActions() override;
    void AdjustAddressColumn() override;
    bool Creating() const override { return FCreating; }
    bool CountUnread() const override;
    int SubtreeUnreadCount(int folderId) override;
    void RefreshFolderNodes() override;
    // Makes the message current in the list (0: the first) and shows it.
    void LocateMessage(qint64 id);
    void FormClose();

    // ---- what the window asks of the rest of the program ----
    // The main window's message commands by name ("OpenMsg", "DeleteMsg").
    std::function<void(const QString &command)> RunCommand;

    // ---- the parts others reach ----
    // An action of the form by its name ("DisplayAll", "SortDesc", ...);
    // the section view puts some into its menus.
    QAction *FormAction(const QString &name) const;
    TZarvoDBGrid *MessageList() const { return MessagesGrid; }
    // The folder tree: the folder shown, the folders' nodes and drops on them.
    TMailFolderTree &Folders() const { return *FTree; }
    // What the list shows: views, sorts, search as you type, account filter.
    TMailListFilter &ListFilter() const { return *FFilter; }
    // The preview of the current message with its bars and attachments.
    TMailPreviewPane &Preview() const { return *FPreview; }
    // The items of the section's View menu.
    QMenu *DisplayMenu() const { return ViewMenu; }
    void StopReadTimer() { ReadTimer.stop(); }
    // The controls tests and benches look at.
    struct TControls
    {
        QComboBox *AccountFilter;
        QLineEdit *FindEdit;
        QLabel *FilterWarnPanel;
        TZvHTMLViewer *UnsubscribeFrame, *ReadReceiptFrame, *BlockImagesFrame;
        QListWidget *AttachmentsList;
        QSplitter *OuterSplitter, *InnerSplitter;
        QTimer *ReadTimer, *FilterTimer;
    };
    TControls Controls();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    // The controls, a step each: the bar of views and search, the folder
    // tree, the message list, the preview, the splitters and layouts.
    void createControls();
    void createViewToolBar();
    QWidget *createFilterBar();
    void createFolderTree();
    QWidget *createFilterWarning(QWidget *parent);
    void createMessageList();
    void createListFilter();
    void setMessageColumns();
    void connectMessageGrid();
    void createPreview();
    void createPanes(QVBoxLayout &outer);
    // Arranges the panes in a layout; `recreate` makes the body viewer and
    // the preview again.
    void applyLayout(quint8 layout, bool recreate);
    // Reads the address book's addresses for drawing unknown senders grey.
    void loadKnownSenders();
    void msgColumnsExecute();
    void folderInfoExecute();
    void showSourceExecute();
    void startMessageDrag();
    void drawCell(QPainter &painter, const QRect &rect, const QString &field, int row, bool selected);
    QAction *makeAction(const char *name, const QString &text, QActionGroup *group = nullptr,
                        const QKeySequence &key = {});

    // ---- controls ----
    QToolBar *ToolBar = nullptr;
    QComboBox *AccountFilter = nullptr;
    QLineEdit *FindEdit = nullptr;
    QTreeWidget *FoldersTree = nullptr;
    TZarvoDBGrid *MessagesGrid = nullptr;
    QWidget *FoldersPanel = nullptr, *MessagesPanel = nullptr, *MainPanel = nullptr;
    QLabel *FilterWarnPanel = nullptr;
    QToolButton *FilterWarnClose = nullptr;
    QSplitter *OuterSplitter = nullptr, *InnerSplitter = nullptr;
    QMenu *ViewMenu = nullptr, *EncodingMenu = nullptr;
    QTimer ReadTimer, ReturnReceiptTimer, FilterTimer;

    // ---- actions ----
    QAction *DisplayAll, *DisplayToday, *DisplayYesterday, *DisplayUnread, *DisplayRead, *DisplayFlagged,
        *DisplayAttachments, *DisplayFriends, *DisplayBySender, *DisplayBySubject, *DisplayCustom;
    QAction *SortByPriority, *SortBySentDate, *SortByReceivedDate, *SortByFrom, *SortByRecipient,
        *SortBySubject, *SortBySize, *SortDesc;
    QAction *NormalLayout, *CompactLayout, *WideLayout, *VerticalLayout, *ShowFoldersTree, *MsgPreview,
        *MsgHeader, *UnknownAddress, *MsgColumns, *UnreadMsgCount;
    QAction *SpamSwitch;
    QAction *SelectAll, *UnselectAll, *FindSender, *FindSubject, *FolderInfo, *ShowSource, *PrintMsg;

    TDocDM &FDM;
    TDocMail &FMail;
    std::unique_ptr<zv::ui::KeySet> FKeySet;
    std::unique_ptr<zv::ui::LayoutStore> FLayoutStore;
    std::unique_ptr<TMailFolderTree> FTree;
    std::unique_ptr<TMailListFilter> FFilter;
    std::unique_ptr<TMailPreviewPane> FPreview;
    std::unique_ptr<TMailLayouts> FLayouts;
    QActionGroup *FDisplayGroup = nullptr, *FSortGroup = nullptr, *FLayoutGroup = nullptr;
    QSet<QString> FKnownSenders; // lower-case addresses of the address book
    bool FCreating = true, FShown = false;
    bool FDragArmed = false, FInDoubleClick = false;
    QPoint FDragStart;
    int FAfterScrollKey = 0;
};
