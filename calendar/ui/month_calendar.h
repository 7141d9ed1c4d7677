#pragma once

#include <QDate>
#include <QList>
#include <QSet>
#include <QWidget>

// The month calendar of the calendar section: one shown month with its
// title and arrows, week numbers, today framed and the days that hold
// entries in bold. One day or a run of days is chosen by dragging the mouse
// or by Shift+click; month and day names are Polish.
class TZvMonthCalendar : public QWidget
{
    Q_OBJECT

public:
    explicit TZvMonthCalendar(QWidget *parent = nullptr);

    // One day, or a range of at most `maxDays` days.
    void SetMultiSelect(bool on, int maxDays = 31);
    bool MultiSelect() const { return FMulti; }
    // Selects the days and shows the first one's month, without a SelChange.
    void SetSelection(const QDate &first, const QDate &last);
    QDate FirstDay() const { return FFirst; }
    QDate LastDay() const { return FLast; }
    void SetBoldDays(const QList<QDate> &days);
    bool IsBold(const QDate &day) const { return FBold.contains(day); }
    // The first day of the shown month.
    QDate FirstShown() const { return FShown; }
    void ShowMonth(const QDate &anyDay);
    void SetFirstDayOfWeek(Qt::DayOfWeek day);
    Qt::DayOfWeek FirstDayOfWeek() const { return FWeekStart; }

    // The first day of the grid (the week holding the 1st of the shown month).
    QDate FirstCellDate() const;
    // The cell of a day of the grid and the day under a point (invalid
    // outside the days).
    QRect DayRect(const QDate &day) const;
    QDate DateAt(const QPoint &point) const;
    QRect PrevRect() const;
    QRect NextRect() const;

    static QString MonthName(int month);
    static QString DayName(Qt::DayOfWeek day);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user picked a day or a range.
    void SelChange(const QDate &first);
    // Another month is shown.
    void MonthShown(const QDate &firstShown);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void setRange(const QDate &anchor, const QDate &end);
    void pickSingle(const QDate &day);
    int cellWidth() const;
    int cellHeight() const;
    int titleHeight() const;
    QRect gridRect() const;

    QDate FShown;
    QDate FFirst, FLast, FAnchor;
    QSet<QDate> FBold;
    Qt::DayOfWeek FWeekStart = Qt::Monday;
    int FMaxDays = 31;
    bool FMulti = false;
    bool FPressed = false;
};
