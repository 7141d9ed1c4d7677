#include "calendar/ui/calendar_left_panel.h"

// The day lists and the month calendar, when this build has them; a plain
// calendar of one day otherwise.
#if __has_include("calendar/ui/calendar_day_lists.h") && __has_include("calendar/ui/month_calendar.h")
#define ZV_CALENDAR_DAY_LISTS 1
#include "calendar/ui/calendar_day_lists.h"
#include "calendar/ui/month_calendar.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#endif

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
            if (MonthShown)
                MonthShown();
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

private:
    QWidget *FWidget;
    QCalendarWidget *FCalendar;
    QDate FFirst, FLast;
};

#ifdef ZV_CALENDAR_DAY_LISTS
class TListsLeftPanel : public TCalendarLeftPanel
{
public:
    TListsLeftPanel(TDocDM &dm, TZvSectionHost &host, QWidget *parent) : FWidget(new QWidget(parent))
    {
        FWidget->setObjectName(QStringLiteral("Panel"));
        auto *layout = new QVBoxLayout(FWidget);
        layout->setContentsMargins(2, 2, 2, 2);
        FCalendar = new TZvMonthCalendar(FWidget);
        FCalendar->setObjectName(QStringLiteral("MonthCalendar"));
        layout->addWidget(FCalendar);
        FLists = new TCalendarDayLists(dm, host, FWidget);
        layout->addWidget(FLists, 1);
        QObject::connect(FCalendar, &TZvMonthCalendar::SelChange, FWidget, [this](const QDate &d) {
            if (SelChange)
                SelChange(d);
        });
        QObject::connect(FCalendar, &TZvMonthCalendar::MonthShown, FWidget, [this](const QDate &) {
            if (MonthShown)
                MonthShown();
        });
        QObject::connect(FLists, &TCalendarDayLists::ListEntered, FWidget,
                         [this](QAction *del, QAction *edit) {
                             if (ListEntered)
                                 ListEntered(del, edit);
                         });
        QObject::connect(FLists, &TCalendarDayLists::DataChanged, FWidget, [this] {
            if (DataChanged)
                DataChanged();
        });
        FLists->ShowDay = [this](const QDate &d) {
            if (ShowDay)
                ShowDay(d);
        };
        FLists->FirstSelectedDay = [this] { return FCalendar->FirstDay(); };
    }
    QWidget *Widget() override { return FWidget; }
    void SetMultiSelect(bool on, int maxDays) override { FCalendar->SetMultiSelect(on, maxDays); }
    void SetSelection(const QDate &first, const QDate &last) override
    {
        FCalendar->SetSelection(first, last);
    }
    QDate FirstDay() const override { return FCalendar->FirstDay(); }
    QDate LastDay() const override { return FCalendar->LastDay(); }
    void SetBoldDays(const QList<QDate> &days) override { FCalendar->SetBoldDays(days); }
    QDate FirstShown() const override { return FCalendar->FirstShown(); }
    void OpenTasksRange(const QDate &first, const QDate &last) override
    {
        FLists->OpenTasksRange(first, last);
    }
    void OpenAnniversariesRange(const QDate &first, const QDate &last) override
    {
        FLists->OpenAnniversariesRange(first, last);
    }
    bool UpdateStatus() override
    {
        FLists->UpdateStatus();
        return FLists->TasksGrid->hasFocus() || FLists->AnniversGrid->hasFocus();
    }
    void Relayout(int availableHeight) override { FLists->Relayout(availableHeight - FCalendar->height()); }
    QAction *Action(const QString &name) override { return FLists->findChild<QAction *>(name); }
    QList<QMenu *> Menus() override { return {FLists->TaskMenu, FLists->AnniversMenu}; }
    void GotoTask(int taskId) override { FLists->GotoTask(taskId); }
    void GotoAnniversary(int anniversId) override { FLists->GotoAnniversary(anniversId); }

private:
    QWidget *FWidget;
    TZvMonthCalendar *FCalendar;
    TCalendarDayLists *FLists;
};
#endif

} // namespace

std::unique_ptr<TCalendarLeftPanel> MakeCalendarLeftPanel(TDocDM &dm, TZvSectionHost *host, QWidget *parent)
{
#ifdef ZV_CALENDAR_DAY_LISTS
    if (host)
        return std::make_unique<TListsLeftPanel>(dm, *host, parent);
#else
    Q_UNUSED(dm);
    Q_UNUSED(host);
#endif
    return std::make_unique<TPlainLeftPanel>(parent);
}
