#pragma once

#include "calendar/calendar_entry.h"
#include "ui_calendar_entry_dlg.h"

#include <QDialog>

#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QFontComboBox;
class QToolBar;
class TZvDataSet;
class TZvHTMLEdit;

// The task and appointment editor's window. It shows one entry as plain
// values (FromState) and gives them back (ToState); the handlers keep the
// controls consistent while the user edits. Saving is the caller's: OK runs
// Save once the checks passed, and a Save that fails keeps the window open
// with what the user typed.
class TCalendarEntryDlg : public QDialog, public Ui::TCalendarEntryDlg
{
    Q_OBJECT

public:
    // Address book rows offered by the find edits (`address_id`,
    // `search_name`, `display_name`); categories from `cal_categories`.
    TCalendarEntryDlg(TCalEntryType type, TZvDataSet *lookup, TZvDataSet *categories,
                      QWidget *parent = nullptr);
    ~TCalendarEntryDlg() override;

    // ---- fields ----
    bool IsAppointment = false;
    bool IsSeriesMember = false;
    bool Modified = false;
    int HelpContext = 0;

    // Asks the scope of an edit of a series member (0..3; nothing when
    // cancelled). Shows TRepeatActionDlg unless replaced.
    std::function<std::optional<int>(bool isAppointment, bool isDelete)> AskScope;
    // Stores what the dialog shows; false keeps the dialog open.
    std::function<bool()> Save;

    void FromState(const TCalendarEntryState &state);
    // Everything the dialog shows, the description editor's HTML included;
    // Scope is the answer of the last scope question.
    TCalendarEntryState ToState();
    // The repeat page's values alone (what the summary is made of).
    TCalendarEntryState RepeatState() const;

    TZvHTMLEdit *ActiveDescrEditor() const { return FDescr; }
    // The description editor and its format tool bar (only the entry type's
    // page has them).
    TZvHTMLEdit *TaskDescr = nullptr;
    TZvHTMLEdit *AppointmDescr = nullptr;
    QToolBar *FormatToolBar = nullptr;
    QFontComboBox *FontNameList = nullptr;
    QComboBox *FontSizeList = nullptr;
    QComboBox *TextColorList = nullptr;

    // ---- actions ----
    QAction *AddPerson, *RemovePerson, *AddDate, *RemoveDate;
    QAction *FontBold, *FontItalic, *FontUnderline;

    // ---- handlers ----
    void BeginTaskClick();
    void BeginDateChange();
    void EndDateChange();
    void AppointmDateChange();
    void TaskStateChange();
    void CompleteLevelChange();
    void AlarmOnClick();
    void AlarmBeforeUnitChange();
    void AlarmFileNameBtnClick();
    void RepeatOnClick();
    void FrequencyChange();
    void IntervalChange();
    void OccurrNumChange();
    void RepeatForChange();
    void RepeatForUnitChange();
    void RepeatUntilChange();
    void AddDateExecute();
    void RemoveDateExecute();
    void AddPersonExecute();
    void RemovePersonExecute();
    void FindEdit2Change();
    void UpdateActions();
    void UpdateRepeatSummary();
    void UpdateFormatToolbar();
    void OKBtnClick();
    void HelpBtnClick();

    // The members as shown (in grid order).
    const QList<TCalendarEntryState::Member> &Members() const { return FMembers; }
    QTableWidget *MembersGrid() const;
    TZvFindEdit *MembersFindEdit() const;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createFormatToolBar();
    void connectHandlers();
    void fillCategories(TZvComboBoxImgClr *box);
    void setFrequency(int position, const TModifierItems *items);
    void fillModifier(const TModifierItems &items);
    void setRepeatUntil(const QDate &date);
    void addMemberRow(const TCalendarEntryState::Member &member);
    QString displayNameOf(int addressId) const;
    QDate entryDate() const;
    bool repeatActive() const;
    int frequency() const { return Frequency->currentIndex() + 1; }
    void DescrDocumentComplete();

    TCalEntryType FType;
    TZvDataSet *FLookup;
    TZvDataSet *FCategories;
    TZvHTMLEdit *FDescr = nullptr;
    QList<TCalendarEntryState::Member> FMembers;
    int FScope = 0;
    bool FShown = false;
    bool FLoading = false;
};

// Paints the invitation status column: picture and letter of "I", "A", "D",
// "C" (status combo positions 0..3).
QPixmap InvitationPicture(int position);
