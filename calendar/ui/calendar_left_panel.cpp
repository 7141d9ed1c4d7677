#include "calendar/ui/calendar_left_panel.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <QWidget>

TCalendarLeftPanel::~TCalendarLeftPanel() = default;

namespace {

// A month calendar of one day and the headers of the two lists, until the
// day lists take this place.
class TPlainLeftPanel : public TCalendarLeftPanel
{
public:
    explicit TPlainLeftPanel(QWidget *parent) : FWidget(new QWidget(parent))
    {
        FWidget->setObjectName(QStringLiteral("Panel"));
        auto *layout = new QVBoxLayout(FWidget);
        layout->setContentsMargins(2, 2, 2, 2);
        FCalendar = new QCalendarWidget(FWidget);
        FCalendar->setObjectName(QStringLiteral("MonthCalendar"));
        FCalendar->setLocale(QLocale(QLocale::Polish));
        FCalendar->setFirstDayOfWeek(Qt::Monday);
        FCalendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
        FCalendar->setGridVisible(false);
        layout->addWidget(FCalendar);
        for (const char *caption : {"Zadania", "Rocznice"}) {
            auto *header = new QLabel(QString::fromUtf8(caption), FWidget);
            header->setFrameShape(QFrame::StyledPanel);
            header->setStyleSheet(QStringLiteral("font-weight: bold; padding: 2px;"));
            layout->addWidget(header);
            auto *list = new QWidget(FWidget);
            list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            layout->addWidget(list, 1);
        }
        FFirst = FLast = QDate::currentDate();
        QObject::connect(FCalendar, &QCalendarWidget::clicked, FWidget, [this](const QDate &d) {
            FFirst = FLast = d;
            if (SelChange)
                SelChange(d);
        });
        QObject::connect(FCalendar, &QCalendarWidget::currentPageChanged, FWidget, [this](int, int) {
            if (OnPageChanged)
                OnPageChanged();
        });
    }
    QWidget *Widget() override { return FWidget; }
    void SetMultiSelect(bool, int) override {}
    void SetSelection(const QDate &first, const QDate &last) override
    {
        FFirst = first;
        FLast = last;
        FCalendar->setSelectedDate(first);
    }
    QDate FirstDay() const override { return FFirst; }
    QDate LastDay() const override { return FLast; }
    void SetBoldDays(const QList<QDate> &days) override
    {
        FCalendar->setDateTextFormat(QDate(), QTextCharFormat());
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        for (const QDate &d : days)
            FCalendar->setDateTextFormat(d, bold);
    }
    QDate FirstShown() const override { return QDate(FCalendar->yearShown(), FCalendar->monthShown(), 1); }
    void OpenTasksRange(const QDate &, const QDate &) override {}
    void OpenAnniversariesRange(const QDate &, const QDate &) override {}
    bool UpdateStatus() override { return false; }
    void Relayout(int) override {}
    QAction *Action(const QString &) override { return nullptr; }
    QList<QMenu *> Menus() override { return {}; }

    std::function<void()> OnPageChanged;

private:
    QWidget *FWidget;
    QCalendarWidget *FCalendar;
    QDate FFirst, FLast;
};

} // namespace

std::unique_ptr<TCalendarLeftPanel> MakeCalendarLeftPanel(TDocDM &, TZvSectionHost *, QWidget *parent)
{
    return std::make_unique<TPlainLeftPanel>(parent);
}
