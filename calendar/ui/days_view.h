#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QDate>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QStaticText>
#include <QTime>

#include <functional>
#include <vector>

class QPainter;
class TScheduleManager;
struct TScheduleEvent;

// The calendar's time-slot view: one column per day from StartDate, rows of
// Granularity minutes from midnight, a row of day-long events under the
// column titles. Events that overlap stand side by side. Cells are selected
// with the mouse or the arrow keys; an event is selected by a click, moved by
// dragging it and lengthened by dragging its bottom edge, after which the
// manager posts it. Typing into a selected empty cell opens an in-place
// entry that becomes an event of the manager's own.
class TDaysView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TDaysView(QWidget *parent = nullptr);
    ~TDaysView() override;

    void SetManager(TScheduleManager *manager);
    TScheduleManager *Manager() const { return FManager; }

    QDate StartDate() const { return FStartDate; }
    void SetStartDate(const QDate &date);
    int NumberOfDays() const { return FDays; }
    void SetNumberOfDays(int days);
    int Granularity() const { return FGranularity; }
    void SetGranularity(int minutes);
    // The working-hours band.
    void SetWorkingHours(const QTime &begin, const QTime &end);
    QTime WorkBegin() const { return FWorkBegin; }
    QTime WorkEnd() const { return FWorkEnd; }
    QColor WorkColor = QColor(255, 255, 213);
    // Drawn for paper: black grid lines, no selection.
    bool PrintLook = false;
    // Off days: bit 0 Sunday .. bit 6 Saturday.
    void SetWeekendDays(quint32 bits);
    quint32 WeekendDays() const { return FWeekend; }
    // The time row shown first.
    void ScrollToTime(const QTime &time);
    int TopRow() const;

    // Title of a day's column; "yyyy-MM-dd" without it.
    std::function<QString(const QDate &)> ColumnTitle;
    // Called before the shown days change.
    std::function<void()> OnDateChanging;

    // ---- cell selection ----
    bool SelectionValid() const { return FSelValid; }
    // First and last column (0-based) and row of the selection.
    int SelFirstCol() const { return std::min(FSelCol1, FSelCol2); }
    int SelLastCol() const { return std::max(FSelCol1, FSelCol2); }
    int SelFirstRow() const { return std::min(FSelRow1, FSelRow2); }
    int SelLastRow() const { return std::max(FSelRow1, FSelRow2); }
    int FocusedCol() const { return FSelCol2; }
    int FocusedRow() const { return FSelRow2; }
    QDate ColumnDate(int col) const { return FStartDate.addDays(col); }
    int RowCount() const { return 1440 / FGranularity; }
    void SelectCells(int col1, int row1, int col2, int row2);
    void ClearCellSelection();
    // Gives the column of `date` the focus, keeping the selected rows.
    void FocusDate(const QDate &date);

    // ---- event selection ----
    bool HasSelectedEvent() const { return FHasEvent; }
    qint64 SelectedEventId() const { return FEventId; }
    TScheduleEvent *SelectedEvent() const;
    void SelectEvent(qint64 id);
    void ClearEventSelection();
    // Ids of the shown events, as they are walked (by column, then start).
    std::vector<qint64> ShownEventIds();

    // The in-place entry: started by typing into a cell; finishing it
    // makes the event (nothing for empty text).
    bool Editing() const { return FEditor != nullptr; }
    void FinishInlineEdit();
    void CancelInlineEdit();

    // ---- geometry (for tests and the printout) ----
    int RowHeight() const { return FRowHeight; }
    int TitleHeight() const { return FTitleHeight; }
    int AllDayHeight() const;
    int TimeColumnWidth() const { return FTimeWidth; }
    // Cell rectangle in viewport coordinates, scrolled.
    QRect CellRect(int col, int row) const;
    // Where an event is painted (its first piece in the shown days), or empty.
    QRect EventRect(qint64 id);
    // All pieces of an event (a piece per day it crosses).
    QList<QRect> EventRects(qint64 id);
    void Relayout();
    // Paints the viewport's content as shown, onto any device (the printout).
    void PaintOn(QPainter &p);

signals:
    void SelectionChanged();
    void EventSelected();
    void DoubleClicked();
    void DeleteReleased();
    void Entered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A piece of an event in one column.
    struct Piece
    {
        const TScheduleEvent *Event;
        int Col, LastCol; // LastCol > Col only for day-long pieces
        int FromMin, ToMin;
        int Lane, Lanes;
        bool DayLong;
    };
    void ensureLayout();
    void placeTimed(std::vector<Piece> &pieces, size_t begin);
    void updateScrollRange();
    void updateMetrics();
    QRect pieceRect(const Piece &p) const;
    const Piece *pieceAt(const QPoint &pos);
    bool cellAt(const QPoint &pos, int &col, int &row, bool clamp) const;
    // A column's title: 0 as ColumnTitle gives it, 1 "ddd d", 2 the day.
    QString titleOf(const QDate &day, int form) const;
    int bodyTop() const { return FTitleHeight + AllDayHeight(); }
    void startInlineEdit(const QString &text);
    void changed();

    TScheduleManager *FManager = nullptr;
    QDate FStartDate;
    int FDays = 1;
    int FGranularity = 30;
    QTime FWorkBegin{8, 0}, FWorkEnd{16, 0};
    quint32 FWeekend = 0x41;
    int FRowHeight = 20, FTitleHeight = 22, FTimeWidth = 52, FLineHeight = 18;

    bool FSelValid = false;
    int FSelCol1 = 0, FSelCol2 = 0, FSelRow1 = 0, FSelRow2 = 0;
    bool FHasEvent = false;
    qint64 FEventId = 0;

    std::vector<const TScheduleEvent *> FEvents;
    std::vector<Piece> FPieces;
    int FAllDayLanes = 0;
    // The boxes' texts laid out once for each text and width (the width
    // doubled, plus one when wrapped): a series repeats its box on every day.
    QHash<std::pair<QString, int>, QStaticText> FBoxTexts;
    const QStaticText &boxText(const QString &text, int width, bool wrapped);
    // An event's text in its box: the laid-out lines kept on screen, drawn
    // afresh on paper.
    void drawBoxText(QPainter &p, QRect text, const QString &description);
    bool FLayoutDirty = true;

    enum class Drag { None, Cells, Move, Resize };
    Drag FDrag = Drag::None;
    int FPressCol = 0, FPressRow = 0;
    qint64 FOrigStart = 0, FOrigEnd = 0;
    bool FDragMoved = false;
    QPointer<QLineEdit> FEditor;
};
