#pragma once

#include <QDate>
#include <QPixmap>
#include <QStaticText>
#include <QWidget>

#include <vector>

class TScheduleManager;
struct TScheduleEvent;

// The calendar's month grid: the weeks of the shown month, seven days each
// from FirstWeekday, every cell listing its day's events as lines ("HH:mm
// subject"). A click selects a day, or a line and its day; lines are the
// month's line viewer.
class TMonthView : public QWidget
{
    Q_OBJECT
public:
    explicit TMonthView(QWidget *parent = nullptr);

    void SetManager(TScheduleManager *manager);
    QDate DisplayDate() const { return FDisplay; }
    void SetDisplayDate(const QDate &date);
    // Qt::DayOfWeek of the first column.
    int FirstWeekday() const { return FFirstWeekday; }
    void SetFirstWeekday(int day);
    // Bit 0 Sunday .. bit 6 Saturday.
    void SetOffDays(quint32 bits);
    QColor ExtraDayTitleColor;

    // The shown days: whole weeks around the month.
    QDate FirstShown() const;
    int WeekCount() const;
    QDate LastShown() const { return FirstShown().addDays(WeekCount() * 7 - 1); }

    // Selected dates: one day, or none.
    QDate SelectedDate() const { return FSelected; }
    void SetSelectedDate(const QDate &date);
    // The line viewer's selected event.
    bool HasSelectedEvent() const { return FHasEvent; }
    qint64 SelectedEventId() const { return FEventId; }
    TScheduleEvent *SelectedEvent() const;
    void SelectEvent(qint64 id);
    void ClearEventSelection();

    // Text of an event's line.
    static QString LineText(const TScheduleEvent &event);
    // Geometry (tests): a day's cell and the rectangle of an event's line.
    QRect DayRect(const QDate &date) const;
    QRect LineRect(qint64 id);
    // The text an event's line shows, elided to its room (tests).
    QString ShownText(qint64 id);

signals:
    void SelectionChanged();
    // A double click on a line, and on a cell outside the lines.
    void LineDoubleClicked();
    void DoubleClicked();
    void Entered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // A line as painted: its picture and elided text are made with the
    // layout, so a repaint of an unchanged month shapes no text again.
    struct Line
    {
        const TScheduleEvent *Event;
        QRect Rect;
        QPixmap Image;
        QRect ImageRect;
        QStaticText Text;
        QPoint TextPos;
    };
    void ensureLayout();
    int headerHeight() const;
    // Where a full day's mark goes in its cell.
    QRect markRect(const QRect &cell) const;
    QDate dateAt(const QPoint &pos) const;
    const Line *lineAt(const QPoint &pos);

    TScheduleManager *FManager = nullptr;
    QDate FDisplay;
    int FFirstWeekday = Qt::Monday;
    quint32 FOffDays = 0x41;
    QDate FSelected;
    bool FHasEvent = false;
    qint64 FEventId = 0;
    std::vector<const TScheduleEvent *> FEvents;
    std::vector<Line> FLines;
    // Day indexes (from FirstShown) with more events than lines.
    std::vector<int> FOverflow;
    QSize FLayoutSize;
    bool FLayoutDirty = true;
};
