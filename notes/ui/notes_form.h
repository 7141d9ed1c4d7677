#pragma once

#include "platform/ui/widgets/grid_stores.h"
#include "platform/ui/widgets/zv_controls.h"

#include <QDateTime>
#include <QPointer>

#include <memory>

class QAction;
class QActionGroup;
class QComboBox;
class QDateEdit;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimeEdit;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TDocDM;
class TKeyList;
class TZarvoDBGrid;
class TZvDataSet;
class TZvHTMLEdit;

// The notes section: a tree of years, months and days (newest first), the
// notes of the chosen node, and the current note's subject, date and time
// above an HTML editor with its formatting tool bar. A note is saved whenever
// it is left with its subject, date, time or body changed.
class TNotesForm : public TZvSectionForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 44;
    struct NoteColor
    {
        const char *action;
        const char *caption;
        int value;
    };
    static const NoteColor Colors[7];

    TNotesForm(TDocDM &dm, QWidget *parent = nullptr);
    ~TNotesForm() override;

    // Shows the note: true when its day is in the tree and it is in the list.
    bool GotoNote(qint32 noteId);
    // Saves the note being edited (the main window calls it before it
    // leaves the section); always true.
    [[nodiscard]] bool CommitPendingEdits();

    // ---- controls ----
    QTreeWidget *TreeView = nullptr;
    TZarvoDBGrid *NotesGrid = nullptr;
    QLineEdit *NoteSubject = nullptr;
    QDateEdit *NoteDate = nullptr;
    QTimeEdit *NoteTime = nullptr;
    QFontComboBox *FontNameList = nullptr;
    QComboBox *FontSizeList = nullptr;
    QComboBox *TextColorList = nullptr;
    TZvHTMLEdit *Note = nullptr;
    QToolBar *FormatToolBar = nullptr;
    // The menu the main window merges into its own.
    QMenu *NoteMenu = nullptr;
    QMenu *ColorMenu = nullptr;

    // ---- actions ----
    QAction *NewNote, *DelNote, *EditNote, *LoadFromFile, *SaveToFile;
    QAction *FontBold, *FontItalic, *FontUnderline, *LeftJustify, *Center, *RightJustify;
    QAction *NumList, *Bullets, *DecreaseIndent, *IncreaseIndent, *InsertHR, *InsertHyperlink, *InsertImage;
    QAction *SetWhite, *SetYellow, *SetOrange, *SetViolet, *SetBlue, *SetGreen, *SetRed;
    QAction *Help;

    qint32 EditingNoteId() const { return FEditingNoteId; }
    bool Editing() const;
    void SetShowTreeView(bool show);

    // ---- the view's steps ----
    QTreeWidgetItem *FindOrAddDateNode(const QDate &date, bool add = true);
    static int NodeLevel(const QTreeWidgetItem *node);
    static int MonthFromName(const QString &name);
    static QString MonthName(int month);
    void RebuildTree();
    void SelectNote(qint32 noteId);
    void ShowCurrentNote();
    void SaveNote(bool reselect);
    void StoreSubject();
    void ShowStoredInList();
    void SetNoteColor(int color);
    void ShowStatus();
    void SetEditableLook();
    void SetReadOnlyLook();

    void FormShow();
    void FormClose();

    void NewNoteExecute();
    void DelNoteExecute();
    void EditNoteExecute();
    void LoadFromFileExecute(const QString &fileName = QString());
    void SaveToFileExecute(const QString &fileName = QString());

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void createActions();
    void updateActions();
    void TreeViewChange();
    void NotesGridSelectRecord();
    void NoteDocumentComplete();
    void NoteCommandStateChange();
    void NoteBeforeNavigate(const QUrl &url, bool &cancel);
    void NotesGridDrawColumnCell(QPainter &painter, const QRect &rect, int field, int row);
    QDateTime editedMoment() const;
    QAction *makeAction(const char *name, const QString &text, const QString &hint,
                        const QKeySequence &key = {});

    TDocDM &FDM;
    TZvDataSet &FNotes;
    TZvDataSet &FSelNotes;
    TKeyList &FKeys;
    std::unique_ptr<zv::ui::KeySet> FKeySet;
    std::unique_ptr<zv::ui::LayoutStore> FLayoutStore;
    QSplitter *FSplitter = nullptr;
    QActionGroup *FColorGroup = nullptr;
    qint32 FEditingNoteId = 0;
    // The editor's HTML as it read right after the note was loaded: the body
    // changed only when it differs from this.
    QString FLoadedHtml;
    bool FCreating = true;
    bool FShown = false;
    bool FSaving = false;
    bool FTreeChangeDetached = false;
    qint32 FMovedNote = 0;
    int FBeforeScrollKey = 0, FAfterScrollKey = 0;
};
