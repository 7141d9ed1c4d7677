/*
 * Runs the calendar section: a left panel with the month calendar, tasks and anniversaries beside
 * a days view and a month view that show the same appointments. A chosen day, a view switch or an
 * arrow button ends in MonthCalendarSelChange, which moves both views, reloads them and hands the
 * resulting range to the left panel. The views draw from one schedule manager whose callbacks read
 * and write the database, and reloading means replacing that manager. Edits go through dialogs
 * working on the appointment table's current row, after which the tables are flushed and the views
 * reloaded. The section view at the end forwards the host's requests to the form.
 */
#include "calendar/ui/calendar_form.h"

#include "calendar/appointment_rows.h"
#include "calendar/calendar_services.h"
#include "calendar/date_utils.h"
#include "calendar/doc_calendar_operations.h"
#include "calendar/logging.h"
#include "calendar/ui/calendar_entry_dialog.h"
#include "calendar/ui/calendar_left_panel.h"
#include "calendar/ui/days_printout.h"
#include "calendar/ui/days_view.h"
#include "calendar/ui/list_painting.h"
#include "calendar/ui/month_view.h"
#include "calendar/ui/schedule_manager.h"
#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "platform/db/sql_statement.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/skin_images.h"
#include "services/mime/email_address.h"
#include "services/sections/mail_service.h"
#include "services/sections/section_host.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The constructor reads the left panel's width from this path and the destructor writes it back,
// so both must use the same key.
const QString kPanelWidthPath = QStringLiteral("CalendarForm\\Panel.Width");

// Month names in the form Polish uses after a day number ("04 maja"). The month's own form, used
// without a day, comes from QLocale in HeaderText.
const char *const kMonthNamesGenitive[12] = {"stycznia", "lutego",       "marca",     "kwietnia",
                                             "maja",     "czerwca",      "lipca",     "sierpnia",
                                             "września", "października", "listopada", "grudnia"};

// Needs a valid date: an invalid QDate has month 0, which would index before the table.
QString genitive(const QDate &d) { return QString::fromUtf8(kMonthNamesGenitive[d.month() - 1]); }

// "HH:mm:ss[.zzz]" as milliseconds; 0 for anything else.
int timeTextMs(QByteArrayView t)
{
    // The colons are checked by position, so "1:30:00" gives 0 rather than a shifted reading.
    if (t.size() < 8 || t[2] != ':' || t[5] != ':')
        return 0;
    const auto num = [&t](int at, int n) { return zv::db::digitsAt(t, at, n); };
    const int h = num(0, 2), m = num(3, 2), s = num(6, 2);
    if (h < 0 || m < 0 || s < 0)
        return 0;
    int ms = 0;
    // A fraction counts only with all three digits present: "01:30:00.250" gives 5400250, while
    // "01:30:00.5" is read as 5400000.
    if (t.size() >= 12 && t[8] == '.')
        ms = std::max(0, num(9, 3));
    return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

// Splits a key into its database text. A key is the Julian day times kDayMs plus the milliseconds
// since midnight, so the quotient is the day and the remainder the time, and keys can be compared
// and subtracted as plain numbers.
QString keyText(qint64 key)
{
    return QString::fromLatin1(zv::db::dateTimeText(QDate::fromJulianDay(key / kDayMs), int(key % kDayMs)));
}

// Builds the key that keyText and keyDateTime take apart. It uses the date and clock time as they
// stand, without a time zone conversion.
qint64 dateTimeKey(const QDateTime &t)
{
    return t.date().toJulianDay() * kDayMs + t.time().msecsSinceStartOfDay();
}

QDateTime keyDateTime(qint64 key)
{
    return QDateTime(QDate::fromJulianDay(key / kDayMs), QTime::fromMSecsSinceStartOfDay(int(key % kDayMs)));
}

} // namespace

// The order of the steps matters: the controls and menus use the actions, newManager attaches
// itself to both views, and ApplySettings triggers a granularity action that works on the days
// view.
TCalendarForm::TCalendarForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
    : TZvSectionForm(parent), FDM(dm), FHost(host)
{
    zv::ui::SetHelpTopic(this, HelpContext);
    setObjectName(QStringLiteral("CalendarForm"));
    setWindowTitle(QStringLiteral("Kalendarz"));
    // Without shared settings the form keeps a set of its own with the defaults, so that
    // settings() has an object to return.
    if (!FDM.Settings) {
        FOwnSettings = std::make_unique<TZvSettings>();
        FOwnSettings->SetDefaults();
    }
    createActions();
    createControls();
    LoadSkinGlyphs();
    createMenus();

    // FormCreate
    try {
        // A table that can't be opened is logged and the form is still built.
        if (!FDM.Appointm.Active())
            FDM.Appointm.Open();
    } catch (...) {
        qCWarning(zvLogCalendar) << "opening the appointments failed:" << zv::currentExceptionText();
    }
    // The selection comes before the bold days, which are computed for the month the left panel
    // shows.
    FLeft->SetSelection(zv::today(), zv::today());
    RenewBoldDays(true);
    if (TZvAppStorage *storage = FDM.Settings ? FDM.Settings->Storage : nullptr) {
        // Zero stands for no stored width and leaves the sizes set in createControls. The right
        // side is given at least 300, as the form may not have its final width yet.
        const int width = storage->ReadInteger(kPanelWidthPath, 0);
        if (width > 0)
            Splitter->setSizes({width, std::max(300, this->width() - width)});
    }
    DaysView->WorkColor = QColor(255, 255, 213);
    MonthsView->ExtraDayTitleColor = palette().color(QPalette::Button);
    newManager();
    ApplySettings();
    // A task completed in the tasks section or a reminder shows here too.
    CalendarServices().ReopenCalendarTasks = [this] { FLeft->Reread(); };
}

// Undoes the links to the form while its members still exist. QWidget deletes the remaining
// children after the members are gone, so the views must by then hold neither a connection to the
// form nor the manager that FManager owns.
TCalendarForm::~TCalendarForm()
{
    // The callback captures this form, so it must not outlive it.
    CalendarServices().ReopenCalendarTasks = nullptr;
    if (TZvAppStorage *storage = FDM.Settings ? FDM.Settings->Storage : nullptr)
        storage->WriteInteger(kPanelWidthPath, FLeft->Widget()->width());
    // The children go after the members: nothing of theirs may call back.
    DaysView->disconnect(this);
    MonthsView->disconnect(this);
    DaysView->SetManager(nullptr);
    MonthsView->SetManager(nullptr);
    // Deleted here and not by QWidget, since the callbacks set on FLeft use members of this form.
    // The width has to be read before this.
    delete FLeft->Widget();
}

// FOwnSettings exists only if the data module had no settings when the form was built, so settings
// that were there then must stay for the form's life.
TZvSettings &TCalendarForm::settings() const { return FDM.Settings ? *FDM.Settings : *FOwnSettings; }

// Stricter than CanModifyData alone: an open transaction also blocks new appointments.
// UpdateActions and EditAppointment both ask this.
bool TCalendarForm::editable() const { return FDM.CanModifyData() && !FDM.DocDB.InTransaction(); }

QAction *TCalendarForm::makeAction(const char *name, const QString &text, const QString &hint,
                                   const QKeySequence &key)
{
    QAction *a = zv::ui::NewViewAction(this, name, text, hint, key);
    // Qt matches a shortcut only for an action that belongs to a widget, so the form takes each
    // action even if no menu shows it.
    addAction(a);
    return a;
}

void TCalendarForm::createActions()
{
    NewAppointm = makeAction("NewAppointm", QStringLiteral("&Nowe spotkanie"),
                             QStringLiteral("Nowe spotkanie"), QKeySequence(QStringLiteral("Ctrl+N")));
    EditAppointm = makeAction("EditAppointm", QStringLiteral("&Edytuj"), QStringLiteral("Edytuj spotkanie"),
                              QKeySequence(QStringLiteral("Ctrl+E")));
    DelAppointm = makeAction("DelAppointm", QStringLiteral("&Usuń"), QStringLiteral("Usuń spotkanie"),
                             QKeySequence(QStringLiteral("Ctrl+D")));
    SendInvitation = makeAction("SendInvitation", QStringLiteral("&Wyślij zaproszenie..."), QString(), {});
    connect(NewAppointm, &QAction::triggered, this, [this] { EditAppointment(true); });
    connect(EditAppointm, &QAction::triggered, this, [this] { EditAppointment(false); });
    connect(DelAppointm, &QAction::triggered, this, [this] { DelAppointmExecute(); });
    connect(SendInvitation, &QAction::triggered, this, [this] { SendInvitationExecute(); });

    FGranularityGroup = new QActionGroup(this);
    const auto granularity = [this](const char *name, const char *text, int minutes) {
        QAction *a = makeAction(name, QString::fromUtf8(text), QString(), {});
        a->setCheckable(true);
        FGranularityGroup->addAction(a);
        // Connected to triggered and not to toggled: SetGranularity calls setChecked, which emits
        // no triggered signal, so it doesn't call itself again.
        connect(a, &QAction::triggered, this, [this, minutes] { SetGranularity(minutes); });
        return a;
    };
    Granularity60 = granularity("Granularity60", "60 minut", 60);
    Granularity30 = granularity("Granularity30", "30 minut", 30);
    Granularity15 = granularity("Granularity15", "15 minut", 15);

    FViewGroup = new QActionGroup(this);
    const auto view = [this](const char *name, const char *text) {
        QAction *a = makeAction(name, QString::fromUtf8(text), QString(), {});
        a->setCheckable(true);
        FViewGroup->addAction(a);
        return a;
    };
    ShowDayView = view("ShowDayView", "Dzień");
    ShowWorkWeek = view("ShowWorkWeek", "Tydzień roboczy");
    ShowWeekView = view("ShowWeekView", "Tydzień");
    ShowMonthView = view("ShowMonthView", "Miesiąc");
    // Ticking an action from code doesn't trigger it, so this marks the starting view without
    // running a switch.
    ShowDayView->setChecked(true);
    // A checked action of a group is checked before it triggers: the
    // switch asks for the view it leaves.
    for (QAction *a : {ShowDayView, ShowWorkWeek, ShowWeekView})
        connect(a, &QAction::triggered, this, [this, a] { ShowDayViewExecute(a); });
    connect(ShowMonthView, &QAction::triggered, this, [this] { ShowMonthViewExecute(); });
    // Pictures of the main window's tool bar list; the window applies them.
    NewAppointm->setProperty("toolImage", 10);
    DelAppointm->setProperty("toolImage", 5);
    // The delete and edit actions the host's tool bar refers to. They follow the focus:
    // viewEntered sets these two, and ListEntered sets those of a list in the left panel.
    CurrentDel = DelAppointm;
    CurrentEdit = EditAppointm;
}

void TCalendarForm::createControls()
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(Splitter);
    FLeft = MakeCalendarLeftPanel(FDM, FHost, Splitter);
    FLeft->SelChange = [this](const QDate &d) { MonthCalendarSelChange(d); };
    // Unlike SelChange, this moves the calendar's selection itself before it runs the day change.
    FLeft->ShowDay = [this](const QDate &d) {
        FLeft->SetSelection(d, d);
        MonthCalendarSelChange(d);
    };
    FLeft->ListEntered = [this](QAction *del, QAction *edit) {
        CurrentDel = del;
        CurrentEdit = edit;
        FHost.UpdateSectionToolbar();
        UpdateStatus();
    };
    // The task actions share Ctrl+N, Ctrl+E and Ctrl+D and take the keys.
    if (FLeft->Action(QStringLiteral("NewTask"))) {
        // Two enabled actions with the same key in one window are ambiguous to Qt and neither
        // fires. With this context the key counts only while a widget holding the action has the
        // focus.
        for (QAction *a : {NewAppointm, EditAppointm, DelAppointm})
            a->setShortcutContext(Qt::WidgetShortcut);
        // The anniversary list's too, or no command would take them.
        for (const char *name : {"NewAnnivers", "EditAnnivers", "DelAnnivers"})
            if (QAction *a = FLeft->Action(QLatin1String(name)))
                a->setShortcutContext(Qt::WidgetShortcut);
    }
    // Changed data can alter the bold days of the month already shown, so they are read again by
    // force. Paging to another month needs a new read only if the first shown day differs.
    FLeft->DataChanged = [this] { RenewBoldDays(true); };
    FLeft->MonthShown = [this] { RenewBoldDays(false); };
    Splitter->addWidget(FLeft->Widget());

    AppointmPanel = new QWidget(Splitter);
    AppointmPanel->setObjectName(QStringLiteral("AppointmPanel"));
    auto *right = new QVBoxLayout(AppointmPanel);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto *header = new QWidget(AppointmPanel);
    header->setObjectName(QStringLiteral("AppointmHeaderPanel"));
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Mid));
    header->setPalette(pal);
    auto *hl = new QHBoxLayout(header);
    hl->setContentsMargins(2, 2, 2, 2);
    PrevBtn = new QToolButton(header);
    PrevBtn->setObjectName(QStringLiteral("PrevBtn"));
    PrevBtn->setArrowType(Qt::LeftArrow);
    PrevBtn->setAutoRaise(true);
    NextBtn = new QToolButton(header);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setArrowType(Qt::RightArrow);
    NextBtn->setAutoRaise(true);
    AppointmHeader = new QLabel(header);
    AppointmHeader->setObjectName(QStringLiteral("AppointmHeader"));
    AppointmHeader->setTextFormat(Qt::RichText);
    QFont f = AppointmHeader->font();
    f.setPointSize(12);
    f.setBold(true);
    AppointmHeader->setFont(f);
    AppointmHeader->setAlignment(Qt::AlignCenter);
    // A narrow window wraps the range rather than cutting it off.
    AppointmHeader->setWordWrap(true);
    // Lets the label shrink below the width of its text, so the header doesn't dictate the form's
    // minimum width.
    AppointmHeader->setMinimumWidth(1);
    hl->addWidget(PrevBtn);
    hl->addWidget(AppointmHeader, 1);
    hl->addWidget(NextBtn);
    right->addWidget(header);
    connect(PrevBtn, &QToolButton::clicked, this, [this] { PrevBtnClick(); });
    connect(NextBtn, &QToolButton::clicked, this, [this] { NextBtnClick(); });
    PrevBtn->setToolTip(QStringLiteral("Poprzedni dzień"));
    NextBtn->setToolTip(QStringLiteral("Następny dzień"));

    DaysView = new TDaysView(AppointmPanel);
    DaysView->ColumnTitle = &TCalendarForm::ColumnTitle;
    // The null check is needed because the view is made before the first newManager call.
    DaysView->OnDateChanging = [this] {
        if (FManager)
            FManager->Flush();
    };
    right->addWidget(DaysView, 1);
    MonthsView = new TMonthView(AppointmPanel);
    MonthsView->hide();
    right->addWidget(MonthsView, 1);
    Splitter->addWidget(AppointmPanel);
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    // Wide enough for the lists' typical subjects and names beside their
    // other columns.
    Splitter->setSizes({FLeft->DefaultWidth(), 700});

    // With an event selected a double click edits it, otherwise it starts a new appointment in the
    // selected cells.
    connect(DaysView, &TDaysView::DoubleClicked, this,
            [this] { EditAppointment(!DaysView->HasSelectedEvent()); });
    connect(DaysView, &TDaysView::DeleteReleased, this, [this] {
        // Goes through the action, so the state set by UpdateActions decides whether the key
        // deletes.
        if (DelAppointm->isEnabled())
            DelAppointm->trigger();
    });
    connect(DaysView, &TDaysView::Entered, this, [this] { viewEntered(); });
    connect(DaysView, &TDaysView::EventSelected, this, [this] { viewEntered(); });
    // The status text is touched only while the days view has the focus, so a selection cleared by
    // a reload doesn't overwrite what a list in the left panel shows there.
    connect(DaysView, &TDaysView::SelectionChanged, this, [this] {
        UpdateActions();
        if (DaysView->hasFocus())
            UpdateStatus();
    });
    // A double click on the day itself starts a new appointment even if an event is selected; a
    // click on a line edits that line's event.
    connect(MonthsView, &TMonthView::DoubleClicked, this, [this] { EditAppointment(true); });
    connect(MonthsView, &TMonthView::LineDoubleClicked, this,
            [this] { EditAppointment(!MonthsView->HasSelectedEvent()); });
    connect(MonthsView, &TMonthView::Entered, this, [this] { viewEntered(); });
    connect(MonthsView, &TMonthView::SelectionChanged, this, [this] { UpdateActions(); });
    // Ctrl+N, Ctrl+E and Ctrl+D belong to the task actions everywhere but
    // in the anniversary list, which has its own.
    const QList<QAction *> taskKeys = {FLeft->Action(QStringLiteral("NewTask")),
                                       FLeft->Action(QStringLiteral("EditTask")),
                                       FLeft->Action(QStringLiteral("DelTask"))};
    // The task actions are added all together or not at all. The month calendar is looked up by
    // its object name and skipped if the panel has none by that name.
    if (!taskKeys.contains(nullptr))
        for (QWidget *w : {static_cast<QWidget *>(DaysView), static_cast<QWidget *>(MonthsView),
                           FLeft->Widget()->findChild<QWidget *>(QStringLiteral("MonthCalendar"))})
            if (w)
                w->addActions(taskKeys);
    for (QWidget *w : {static_cast<QWidget *>(DaysView), static_cast<QWidget *>(MonthsView)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &pos) {
            // The actions are brought up to date before the menu opens, so its entries match the
            // event selected at that moment. The menu itself is made later, in createMenus, and is
            // read here only when asked for.
            UpdateActions();
            pmSchedule->popup(w->mapToGlobal(pos));
        });
    }
}

void TCalendarForm::createMenus()
{
    ViewMenu = new QMenu(QStringLiteral("&Widok"), this);
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    ViewMenu->addActions({ShowDayView, ShowWorkWeek, ShowWeekView, ShowMonthView});
    AppointmMenu = new QMenu(QStringLiteral("&Spotkanie"), this);
    AppointmMenu->setObjectName(QStringLiteral("AppointmMenu"));
    AppointmMenu->addActions({NewAppointm, DelAppointm, EditAppointm});
    AppointmMenu->addSeparator();
    AppointmMenu->addAction(SendInvitation);
    pmSchedule = new QMenu(this);
    pmSchedule->setObjectName(QStringLiteral("pmSchedule"));
    // The host may have no copy action; then the menu starts with the appointment actions and no
    // leading separator.
    if (QAction *copy = FHost.MainAction(QStringLiteral("CopyText"))) {
        pmSchedule->addAction(copy);
        pmSchedule->addSeparator();
    }
    pmSchedule->addActions({NewAppointm, DelAppointm, EditAppointm});
    pmSchedule->addSeparator();
    pmSchedule->addAction(SendInvitation);
    pmSchedule->addSeparator();
    pmSchedule->addActions({Granularity60, Granularity30, Granularity15});
}

// ---------------------------------------------------------------- settings

int TCalendarForm::DayCount(TView view, quint32 offDays)
{
    // How many columns a view has. The week views start on Monday, so a shorter work week loses
    // days at its end. An off-day mask of 0x41 (bits 0 and 6) gives 5 days, 0x01 alone gives 6,
    // and with bit 0 clear all 7 stay.
    switch (view) {
    case cvDayView:
        return 1;
    case cvWorkWeek:
        if (!(offDays & 1u))
            return 7;
        return (offDays & (1u << 6)) ? 5 : 6;
    default:
        return 7;
    }
}

// Tells which view action is ticked, not which view is on screen: during a switch the new action
// is already ticked while FShownView still names the old view. The day view is the answer when
// none of the other three is ticked.
TCalendarForm::TView TCalendarForm::CheckedView() const
{
    if (ShowWorkWeek->isChecked())
        return cvWorkWeek;
    if (ShowWeekView->isChecked())
        return cvWeekView;
    if (ShowMonthView->isChecked())
        return cvMonthView;
    return cvDayView;
}

void TCalendarForm::ApplySettings()
{
    const TZvSettings &s = settings();
    const quint32 off = s.CalOffDays.Bits();
    // A setter that throws ends this block, so the settings after it stay as they were. The
    // granularity and the month view are still set below.
    try {
        DaysView->SetWorkingHours(QTime(0, 0), QTime(23, 59, 59));
        // An end of work at 00:00 or an invalid one means the end of the day and becomes 23:59:59,
        // since an end at midnight would lie before the beginning.
        const QTime end = s.CalEndWork.isValid() && s.CalEndWork.msecsSinceStartOfDay() != 0
                              ? s.CalEndWork
                              : QTime(23, 59, 59);
        DaysView->SetWorkingHours(s.CalBeginWork.isValid() ? s.CalBeginWork : QTime(0, 0), end);
        DaysView->SetWeekendDays(off);
        DaysView->SetNumberOfDays(DayCount(CheckedView(), off));
    } catch (...) {
        qCDebug(zvLogCalendar) << "the days view kept its settings:" << zv::currentExceptionText();
    }
    // Triggering runs SetGranularity, which ticks the action, sets the view, scrolls it to 08:00
    // and writes the same number back. A stored value outside 0..2 leaves the granularity alone.
    switch (s.CalGranularity) {
    case 0:
        Granularity15->trigger();
        break;
    case 1:
        Granularity30->trigger();
        break;
    case 2:
        Granularity60->trigger();
        break;
    default:
        break;
    }
    // Qt::DayOfWeek of the stored day (Sunday 0 .. Saturday 6).
    const int start = int(s.CalStartOfWeek);
    // Only Sunday differs between the two numberings: 0 becomes Qt's 7, while 1 to 6 are the same
    // days in both.
    MonthsView->SetFirstWeekday(start == 0 ? Qt::Sunday : start);
    MonthsView->SetOffDays(off);
}

void TCalendarForm::SettingsChanged()
{
    // The new settings come first, because the day change at the end reloads the schedule with
    // them. That change starts from the first selected day, so in the week and month views it also
    // makes that day the chosen one.
    ApplySettings();
    FLeft->Reread();
    RenewBoldDays(true);
    // The work week's length and the colours change what the day change shows.
    MonthCalendarSelChange(FLeft->FirstDay());
}

void TCalendarForm::SetGranularity(int minutes)
{
    // A number other than 60 or 30 ticks the 15 minute action.
    QAction *a = minutes == 60 ? Granularity60 : minutes == 30 ? Granularity30 : Granularity15;
    a->setChecked(true);
    DaysView->SetGranularity(minutes);
    // 08:00 on top while the grid still starts at midnight.
    DaysView->ScrollToTime(QTime(8, 0));
    // The reverse of the mapping in ApplySettings: 15, 30 and 60 minutes are stored as 0, 1 and 2.
    // The two must be changed together.
    settings().CalGranularity = minutes == 60 ? 2 : minutes == 30 ? 1 : 0;
}

// ---------------------------------------------------------------- schedule

void TCalendarForm::newManager()
{
    // Replaces the manager with an empty one, which makes the views ask for their events again.
    // The views let go of the old manager before the assignment destroys it, and the callbacks are
    // in place before the views receive the new one.
    DaysView->SetManager(nullptr);
    MonthsView->SetManager(nullptr);
    FManager = std::make_unique<TScheduleManager>();
    FManager->OnLoadBatch = [this](TScheduleManager &, const QDate &first, const QDate &last, int perDay) {
        ScheduleManagerLoadBatch(first, last, perDay);
    };
    FManager->OnRefreshAppt = [this](TScheduleManager &, TScheduleEvent &e) {
        ScheduleManagerRefreshAppt(e);
    };
    FManager->OnPostAppt = [this](TScheduleManager &, TScheduleEvent &e) { ScheduleManagerPostAppt(e); };
    FManager->CustomImage = [](int image) { return zv::ui::skinImage(QStringLiteral("Calendar"), image); };
    DaysView->SetManager(FManager.get());
    MonthsView->SetManager(FManager.get());
}

// The way to show changed data: drops all loaded events and starts over. The inline edit and the
// selections refer to events of the old manager, so they end before it goes. With nothing selected
// any more, the actions are updated last.
void TCalendarForm::ReloadSchedule()
{
    DaysView->FinishInlineEdit();
    DaysView->ClearEventSelection();
    MonthsView->ClearEventSelection();
    DaysView->SetNumberOfDays(DayCount(CheckedView(), settings().CalOffDays.Bits()));
    newManager();
    UpdateActions();
}

// Fills the manager with the appointments from first to last when it asks for them; perDay is
// passed on to the query. An error is logged and the events loaded up to then stay.
void TCalendarForm::ScheduleManagerLoadBatch(const QDate &first, const QDate &last, int perDay)
{
    try {
        const bool colored = settings().AppointmColored;
        const QString schedule = FDM.IdentityName();
        // A series repeats its subject on every day: its events share one string.
        QHash<QByteArray, QString> subjects;
        ReadAppointmentsForViews(FDM.DocDB, first, last, perDay, [&](const TAppointmentViewRow &row) {
            bool created = false;
            TScheduleEvent &e = FManager->FindOrCreate(row.id, created);
            // An event the manager already knows is left as it is, so a range that overlaps an
            // earlier one does not overwrite it.
            if (!created)
                return;
            int startMs = 0;
            QDate day;
            if (!zv::db::parseDateTimeText(row.start, day, startMs))
                return;
            qint64 duration = timeTextMs(row.duration);
            // An event of no length would not show: one second. One that
            // ends on the next midnight stays on its day.
            if (duration == 0)
                duration = 1000;
            const qint64 start = day.toJulianDay() * kDayMs + startMs;
            // An appointment from 23:00 lasting 01:00:00 would end at 86400000 ms, the first
            // moment of the next day. One second less makes it end at 23:59:59.
            if ((startMs + duration) % kDayMs == 0)
                duration -= 1000;
            e.SetStart(start);
            e.SetEnd(start + duration);
            // The lookup borrows the row's bytes without copying them. The key that stays in the
            // hash is a real copy, because it must outlive the row.
            auto subject =
                subjects.constFind(QByteArray::fromRawData(row.subject.data(), row.subject.size()));
            if (subject == subjects.cend())
                subject = subjects.insert(row.subject.toByteArray(), QString::fromUtf8(row.subject));
            e.Description = *subject;
            e.Alarm = row.alarm;
            e.DayLong = row.dayLong;
            // An event without a picture carries -1, as 0 could be a valid picture number.
            e.Image = row.picture ? int(*row.picture) : -1;
            if (colored && row.color)
                e.Color = StoredColor(int(*row.color));
            e.Schedule = schedule;
        });
    } catch (...) {
        qCWarning(zvLogCalendar) << "loading the appointments failed:" << zv::currentExceptionText();
    }
}

void TCalendarForm::ScheduleManagerRefreshAppt(TScheduleEvent &e)
{
    // An entry typed into the view has no row to read again.
    if (!e.HasRow())
        return;
    try {
        ReadAppointmentForViews(FDM.DocDB, e.Id, [&](const TAppointmentViewRow &row) {
            int startMs = 0;
            QDate day;
            if (!zv::db::parseDateTimeText(row.start, day, startMs))
                return;
            const qint64 start = day.toJulianDay() * kDayMs + startMs;
            e.SetStart(start);
            e.SetEnd(start + timeTextMs(row.duration));
            e.Description = QString::fromUtf8(row.subject);
            e.Alarm = row.alarm;
            e.DayLong = row.dayLong;
            e.Image = row.picture ? int(*row.picture) : -1;
            // The event object is reused, so its old colour is cleared first. Otherwise it would
            // stay after the row lost its colour or colouring was switched off.
            e.Color = QColor();
            if (settings().AppointmColored && row.color)
                e.Color = StoredColor(int(*row.color));
            e.Schedule = FDM.IdentityName();
        });
    } catch (...) {
        qCWarning(zvLogCalendar) << "reading appointment" << e.Id << "failed:" << zv::currentExceptionText();
    }
}

// Stores an event that was moved, resized or renamed in a view. Start, duration and text come from
// the event, and an alarm tied to the start moves along with it.
void TCalendarForm::ScheduleManagerPostAppt(TScheduleEvent &e)
{
    // An entry typed into the view has no row and is not stored.
    if (!e.HasRow())
        return;
    try {
        const qint64 start = e.StartKey();
        // The duration is a time of day: less than a day.
        const qint64 duration = std::clamp<qint64>(e.EndKey() - start, 0, kDayMs - 1);
        const QString now = keyText(dateTimeKey(zv::now()));
        const QString durationText = zv::db::timeToText(QTime::fromMSecsSinceStartOfDay(int(duration)));
        TAppointmentMove row{e.Id, now, keyText(start), durationText, e.Description, e.Alarm, QString()};
        const std::optional<TAppointmentAlarm> alarm = ReadAppointmentAlarm(FDM.DocDB, e.Id);
        // No result here means there is no row to update, so the appointment is inserted with the
        // same values.
        if (!alarm) {
            InsertViewAppointment(FDM.DocDB, row);
            return;
        }
        // For kind "B" the alarm lies before the start and for "A" after it. With unit "H", a
        // count of 2 and a new start at 10:00, "B" gives 08:00 and "A" 12:00. An unknown unit
        // counts as no distance, which puts the alarm on the start. For other kinds no new alarm
        // time is worked out.
        if (e.Alarm && (alarm->kind == "B" || alarm->kind == "A")) {
            // The alarm keeps its distance from the new start.
            const qint64 offset = alarm->unit == "M"   ? alarm->before * 60000
                                  : alarm->unit == "H" ? alarm->before * 3600000
                                  : alarm->unit == "D" ? alarm->before * kDayMs
                                                       : 0;
            row.alarmDate = keyText(alarm->kind == "B" ? start - offset : start + offset);
        }
        UpdateMovedAppointment(FDM.DocDB, row);
    } catch (...) {
        qCWarning(zvLogCalendar) << "storing appointment" << e.Id << "failed:" << zv::currentExceptionText();
    }
}

// ---------------------------------------------------------------- day change

QString TCalendarForm::ColumnTitle(const QDate &day)
{
    // The locale is fixed to Polish, so the titles match the form's texts whatever the system
    // language is.
    return QLocale(QLocale::Polish).toString(day, QStringLiteral("ddd, dd MMM"));
}

// The text above the views. A month gives "Spotkania (maj 2024)", a week "Spotkania (29
// kwietnia-05 maja)", and the day view has no date because its column title shows it. Both dates
// must be valid for the week form.
QString TCalendarForm::HeaderText(TView view, const QDate &first, const QDate &last)
{
    switch (view) {
    case cvDayView:
        return QStringLiteral("Spotkania");
    case cvMonthView:
        return QStringLiteral("Spotkania (%1 %2)")
            .arg(QLocale(QLocale::Polish).standaloneMonthName(first.month(), QLocale::LongFormat).trimmed())
            .arg(first.year());
    default:
        return QStringLiteral("Spotkania (%1 %2-%3 %4)")
            .arg(first.toString(QStringLiteral("dd")), genitive(first), last.toString(QStringLiteral("dd")),
                 genitive(last));
    }
}

QDate TCalendarForm::FirstDay() const { return FLeft->FirstDay(); }

QDate TCalendarForm::LastDay() const { return FLeft->LastDay(); }

// The one path by which a new day reaches the whole form. It leaves x as the chosen day, widens it
// to the range of the ticked view, and brings the views, left panel, header and published state in
// line. An invalid date changes nothing.
void TCalendarForm::MonthCalendarSelChange(const QDate &x)
{
    if (!x.isValid())
        return;
    zv::ui::BusyCursor busy;
    FChosenDay = x;
    const TView view = CheckedView();
    // The days view first: its bold days come from the calendar's month.
    if (view == cvDayView)
        DaysView->SetStartDate(x);
    else if (view != cvMonthView)
        DaysView->SetStartDate(x.addDays(1 - IsoDayOfWeek(x)));
    // Comes after the new start date, and also sets the number of days that the range below relies
    // on.
    ReloadSchedule();
    if (DaysView->isVisible())
        DaysView->FocusDate(x);
    if (MonthsView->DisplayDate() != x)
        MonthsView->SetDisplayDate(x);
    MonthsView->SetSelectedDate(x);

    QDate first = x, last = x;
    if (view == cvDayView) {
        FLeft->SetMultiSelect(false);
    } else if (view == cvMonthView) {
        // Several days can be selected only in this mode, so it is set before SetSelection
        // receives the range.
        FLeft->SetMultiSelect(true);
        first = FirstDayOfMonth(x);
        last = first.addDays(DaysInMonth(x) - 1);
    } else {
        FLeft->SetMultiSelect(true);
        const int w = IsoDayOfWeek(x);
        first = x.addDays(1 - w);
        // For a Wednesday in a five-day work week w is 3, so the range runs from two days before
        // it to two days after, Monday to Friday.
        last = x.addDays(DaysView->NumberOfDays() - w);
    }
    FLeft->SetSelection(first, last);
    // Not forced: moving inside the month already shown keeps its bold days.
    RenewBoldDays(false);
    FLeft->OpenTasksRange(first, last);
    FLeft->OpenAnniversariesRange(first, last);
    AppointmHeader->setText(
        QStringLiteral("<P align=\"center\">%1</P>").arg(HeaderText(view, first, last).toHtmlEscaped()));
    relayoutLeft();
    publishState();
}

void TCalendarForm::SetStateHolder(QWidget *holder)
{
    // The state is published at once, so the holder has the properties before the first day
    // change.
    FStateHolder = holder;
    publishState();
}

void TCalendarForm::publishState()
{
    if (!FStateHolder)
        return;
    static const char *const layouts[] = {"day", "workweek", "week", "month"};
    // The names are picked by the number of the view, so their order must follow the values of
    // TView.
    FStateHolder->setProperty("zvDaysLayout", QString::fromLatin1(layouts[CheckedView()]));
    FStateHolder->setProperty("zvMonthFirstDate", FLeft->FirstDay());
    FStateHolder->setProperty("zvMonthLastDate", FLeft->LastDay());
}

bool TCalendarForm::PrintDays(const QString &header, int copies)
{
    // Ends an open inline edit before the printout takes over what the view holds.
    DaysView->FinishInlineEdit();
    return PrintDaysView(*DaysView, header, copies, this);
}

void TCalendarForm::LoadSkinGlyphs()
{
    // Menu pictures 99 and 107; a skin without them leaves the arrows.
    for (auto [button, picture] : {std::pair{PrevBtn, 99}, std::pair{NextBtn, 107}}) {
        const QPixmap glyph = zv::ui::skinImage(QStringLiteral("Menu"), picture);
        if (glyph.isNull())
            continue;
        // A QToolButton draws its arrow instead of its icon as long as an arrow type is set.
        button->setArrowType(Qt::NoArrow);
        button->setIcon(QIcon(glyph));
    }
}

void TCalendarForm::SkinChanged()
{
    LoadSkinGlyphs();
    FLeft->SkinChanged();
    // The manager fetches its pictures from the skin, so the events are loaded anew to be drawn
    // with the new ones.
    ReloadSchedule();
}

void TCalendarForm::CategoriesChanged()
{
    FLeft->CategoriesChanged();
    // The events carry the colours read with their rows, so changed categories show only after a
    // reload.
    ReloadSchedule();
}

void TCalendarForm::RenewBoldDays(bool force)
{
    // The days of a month change only with the data: a move inside the
    // shown month keeps them.
    const QDate shown = FLeft->FirstShown();
    if (!force && shown == FBoldShown)
        return;
    FBoldShown = shown;
    try {
        FLeft->SetBoldDays(BoldDays(FDM, 2, shown));
    } catch (...) {
        // Forgetting the month makes the next call try again even without force; otherwise the
        // failed month would pass as done.
        FBoldShown = QDate();
        qCWarning(zvLogCalendar) << "bold days:" << zv::currentExceptionText();
    }
}

void TCalendarForm::relayoutLeft() { FLeft->Relayout(FLeft->Widget()->height()); }

// Proposes start and length for a new appointment from the selected cells. Row 0 is midnight: at
// 30 minutes, rows 16 and 17 start at 08:00 and end at 08:59:59, and the second added back gives a
// length of one hour.
void TCalendarForm::GetNewAppointmentSpan(QDateTime &start, QTime &duration) const
{
    const TView view = CheckedView();
    const int step = DaysView->Granularity();
    if (view != cvMonthView && DaysView->SelectionValid()) {
        const qint64 s = DaysView->ColumnDate(DaysView->SelFirstCol()).toJulianDay() * kDayMs +
                         qint64(DaysView->SelFirstRow()) * step * 60000;
        // A row ends one second before the next begins.
        const qint64 e = DaysView->ColumnDate(DaysView->SelLastCol()).toJulianDay() * kDayMs +
                         qint64(DaysView->SelLastRow() + 1) * step * 60000 - 1000;
        start = keyDateTime(s);
        // A selection across several days can be longer than a QTime holds. From Monday 08:00 to
        // Tuesday 09:00 it is 25 hours, cut here to just under 24.
        duration = QTime::fromMSecsSinceStartOfDay(int(std::min<qint64>(e - s + 1000, kDayMs - 1)));
        return;
    }
    // Without selected cells the length is one grid step, so 60 minutes becomes 1:00.
    duration = QTime(step / 60, step % 60);
    // In the month view a selected day is proposed at noon; with none selected, the displayed date
    // is taken at midnight.
    if (view == cvMonthView)
        start = MonthsView->SelectedDate().isValid() ? QDateTime(MonthsView->SelectedDate(), QTime(12, 0))
                                                     : QDateTime(MonthsView->DisplayDate(), QTime(0, 0));
    else // in the week views the calendar's selection starts on the Monday
        start = QDateTime(FLeft->FirstDay(), QTime(12, 0));
}

// ---------------------------------------------------------------- switching

void TCalendarForm::ShowDayViewExecute(QAction *sender)
{
    const TView view = sender == ShowDayView ? cvDayView : sender == ShowWorkWeek ? cvWorkWeek : cvWeekView;
    // The group checks the sender before this runs: compare with the view shown.
    if (FShownView == view)
        return;
    sender->setChecked(true);
    // Sets the number of columns for the action now ticked, before the day change computes its
    // range.
    ApplySettings();
    // Picks the day to carry over. A day selected in the month view being left wins, then the
    // first selected column of the days view, then the day chosen earlier. Visibility tells which
    // view is being left, so this must come before hide and show.
    QDate day = dayToKeep();
    if (DaysView->isVisible() && DaysView->SelectionValid())
        day = DaysView->ColumnDate(DaysView->SelFirstCol());
    if (MonthsView->isVisible() && MonthsView->SelectedDate().isValid())
        day = MonthsView->SelectedDate();
    MonthsView->hide();
    DaysView->show();
    FLeft->SetSelection(day, day);
    MonthCalendarSelChange(day);
    DaysView->setFocus();
    if (sender == ShowDayView) {
        settings().CalLastView = clvDay;
        PrevBtn->setToolTip(QStringLiteral("Poprzedni dzień"));
        NextBtn->setToolTip(QStringLiteral("Następny dzień"));
    } else {
        settings().CalLastView = sender == ShowWorkWeek ? clvWorkweek : clvWeek;
        PrevBtn->setToolTip(QStringLiteral("Poprzedni tydzień"));
        NextBtn->setToolTip(QStringLiteral("Następny tydzień"));
    }
    // Set last, since it names the view already shown and guards against switching to it again.
    FShownView = view;
}

// In the week and month views the selection starts on a Monday or on the 1st, which is not what
// the user picked. If the 15th was chosen and the month is selected, this gives the 15th; a chosen
// day outside the selection gives way to its first day.
QDate TCalendarForm::dayToKeep() const
{
    const QDate first = FLeft->FirstDay();
    if (FChosenDay.isValid() && FChosenDay >= first && FChosenDay <= FLeft->LastDay())
        return FChosenDay;
    return first;
}

void TCalendarForm::ShowMonthViewExecute()
{
    if (FShownView == cvMonthView)
        return;
    ShowMonthView->setChecked(true);
    ApplySettings();
    QDate day = dayToKeep();
    // Read before the days view is hidden, as the test asks whether it is still visible.
    if (DaysView->isVisible() && DaysView->SelectionValid())
        day = DaysView->ColumnDate(DaysView->SelFirstCol());
    DaysView->hide();
    MonthsView->show();
    FLeft->SetSelection(day, day);
    MonthCalendarSelChange(day);
    MonthsView->setFocus();
    MonthsView->SetSelectedDate(day);
    PrevBtn->setToolTip(QStringLiteral("Poprzedni miesiąc"));
    NextBtn->setToolTip(QStringLiteral("Następny miesiąc"));
    settings().CalLastView = clvMonth;
    FShownView = cvMonthView;
}

void TCalendarForm::NextBtnClick()
{
    // Steps count from the start of the selection. In the month view that is the 1st, so adding
    // the month's length lands on the next 1st: January 1 plus 31 days is February 1.
    const QDate first = FLeft->FirstDay();
    QDate day;
    switch (CheckedView()) {
    case cvDayView:
        day = first.addDays(1);
        break;
    case cvMonthView:
        day = first.addDays(DaysInMonth(first));
        break;
    default:
        day = first.addDays(7);
        break;
    }
    FLeft->SetSelection(day, day);
    MonthCalendarSelChange(day);
}

void TCalendarForm::PrevBtnClick()
{
    const QDate first = FLeft->FirstDay();
    QDate day;
    switch (CheckedView()) {
    case cvDayView:
        day = first.addDays(-1);
        break;
    case cvMonthView: {
        // One day back from the 1st is the last day of the month before, whose length leads to its
        // own 1st: from March 1 to February 28, then back 27 days to February 1.
        const QDate before = first.addDays(-1);
        day = before.addDays(1 - DaysInMonth(before));
        break;
    }
    default:
        day = first.addDays(-7);
        break;
    }
    FLeft->SetSelection(day, day);
    MonthCalendarSelChange(day);
}

// ---------------------------------------------------------------- editing

TScheduleEvent *TCalendarForm::SelectedEvent() const
{
    // Both views can hold a selection, so the visible one decides which event the actions work on.
    return MonthsView->isVisible() ? MonthsView->SelectedEvent() : DaysView->SelectedEvent();
}

// Follows a dialog that changed something. The tables are flushed before the bold days and the
// schedule are read again, and the bold days are forced because the month shown is still the same.
void TCalendarForm::afterChange()
{
    zv::ui::BusyCursor busy;
    FlushAppointmentTables(FDM);
    RenewBoldDays(true);
    ReloadSchedule();
}

void TCalendarForm::EditAppointment(bool isNew)
{
    if (isNew) {
        if (!editable())
            return;
        QDateTime start;
        QTime duration;
        // The selected cells, or a default if there are none, become the dialog's starting values.
        GetNewAppointmentSpan(start, duration);
        if (ExecuteCalendarEntry(FDM, etAppointm, true, QString(), start, duration, QString(), this))
            afterChange();
        return;
    }
    // The dialog gets no id for an existing appointment, so the table must stand on its row before
    // the call. For the same reason DelAppointmExecute locates first too.
    if (!locateSelectedAppointment())
        return;
    if (ExecuteCalendarEntry(FDM, etAppointm, false, QString(), QDateTime(), QTime(0, 0), QString(), this))
        afterChange();
}

// Moves the appointment table to the selected event's row. It returns false, and its callers then
// do nothing, if no event is selected, the event has no row, the row isn't found or the database
// fails.
bool TCalendarForm::locateSelectedAppointment()
{
    DaysView->FinishInlineEdit();
    const TScheduleEvent *e = SelectedEvent();
    if (!e || !e->HasRow())
        return false;
    // The id is copied before the table is refreshed, so nothing after that depends on the event
    // object.
    const qint64 id = e->Id;
    try {
        FDM.Appointm.Refresh();
        return FDM.Appointm.Locate(QStringLiteral("appointm_id"), id);
    } catch (...) {
        qCWarning(zvLogCalendar) << "finding appointment" << id << "failed:" << zv::currentExceptionText();
        return false;
    }
}

void TCalendarForm::DelAppointmExecute()
{
    if (!locateSelectedAppointment())
        return;
    if (DeleteCalendarEntry(FDM, etAppointm, true, this))
        afterChange();
}

// Asks the database, and UpdateActions calls it on selection changes, so the cheap tests come
// first. A failed query counts as no invitations.
bool TCalendarForm::invitationPossible(const TScheduleEvent *e) const
{
    if (!e || !e->HasRow() || !FDM.CanModifyData())
        return false;
    try {
        return HasInvitations(FDM.DocDB, e->Id);
    } catch (...) {
        qCWarning(zvLogCalendar) << "counting invitations failed:" << zv::currentExceptionText();
        return false;
    }
}

void TCalendarForm::SendInvitationExecute()
{
    // Works from the days view alone; UpdateActions disables the action while the month view is
    // shown.
    const TScheduleEvent *e = DaysView->SelectedEvent();
    if (!e || !e->HasRow())
        return;
    try {
        const std::optional<TInvitationText> row = ReadInvitationText(FDM.DocDB, e->Id);
        if (!row)
            return;
        QDate day;
        int ms = 0;
        zv::db::parseDateTimeText(row->start, day, ms);
        const QString &subject = row->subject;
        const QString &place = row->place;
        const QString &description = row->description;
        // Persons without a default e-mail contact are left out.
        TIdEMailAddressList to;
        for (const auto &[name, address] : ReadInvitees(FDM.DocDB, e->Id)) {
            TIdEMailAddressItem *item = to.Add();
            item->SetAddress(address);
            item->SetName(name);
        }
        // One arg call with all five values replaces the markers in a single pass, so a "%1" typed
        // into the subject or description stays as it is.
        const QString body =
            QStringLiteral("Zaproszenie na spotkanie dnia %1 o godz. %2\nTemat: %3\nMiejsce "
                           "spotkania: %4\nOpis: %5")
                .arg(day.toString(QStringLiteral("yyyy-MM-dd")),
                     QTime::fromMSecsSinceStartOfDay(ms).toString(QStringLiteral("HH:mm:ss")), subject, place,
                     description);
        TZvMailService *mail = FHost.MailService();
        if (!mail) {
            qCWarning(zvLogCalendar) << "no mail service for the invitation";
            return;
        }
        // A name is passed only for a single recipient; with several, the addresses alone describe
        // them.
        mail->NewMessageTo(to.Count() == 1 ? to[0]->Name() : QString(), to.EMailAddresses(),
                           QStringLiteral("Zaproszenie"), body, QString());
    } catch (...) {
        qCWarning(zvLogCalendar) << "the invitation failed:" << zv::currentExceptionText();
    }
}

// Opens the day view on the appointment's day and selects it there. The result is true only if the
// view really shows the event; a missing row or a failed read still ends in the day view, with
// false.
bool TCalendarForm::GotoAppointment(qint64 apptId)
{
    if (FShownView != cvDayView)
        ShowDayViewExecute(ShowDayView);
    try {
        FDM.Appointm.Refresh();
        if (FDM.Appointm.Locate(QStringLiteral("appointm_id"), apptId)) {
            const QDate day = FDM.Appointm.FieldByName(QStringLiteral("appointm_date")).AsDateTime().date();
            FLeft->SetSelection(day, day);
            MonthCalendarSelChange(day);
        }
    } catch (...) {
        qCWarning(zvLogCalendar) << "finding appointment" << apptId
                                 << "failed:" << zv::currentExceptionText();
    }
    DaysView->setFocus();
    // Only ids the view shows at this point are compared, so an appointment that could not be
    // loaded is not reported as found.
    for (qint64 id : DaysView->ShownEventIds()) {
        if (id > 0 && id == apptId) {
            DaysView->SelectEvent(id);
            return true;
        }
    }
    DaysView->ClearCellSelection();
    return false;
}

// ---------------------------------------------------------------- state

void TCalendarForm::viewEntered()
{
    CurrentDel = DelAppointm;
    CurrentEdit = EditAppointm;
    UpdateActions();
    FHost.UpdateSectionToolbar();
    UpdateStatus();
}

void TCalendarForm::UpdateActions()
{
    const TScheduleEvent *e = SelectedEvent();
    const bool selected = FDM.CanModifyData() && e;
    NewAppointm->setEnabled(editable());
    EditAppointm->setEnabled(selected);
    DelAppointm->setEnabled(selected);
    // The visibility test comes first and spares the database query while the month view is shown.
    SendInvitation->setEnabled(!MonthsView->isVisible() && invitationPossible(DaysView->SelectedEvent()));
}

void TCalendarForm::UpdateStatus()
{
    // The left panel has the first say and ends the matter by returning true. A hidden form leaves
    // the status line to whichever section is shown.
    if (FLeft->UpdateStatus() || !isVisible())
        return;
    FHost.SetStatusText(2, QString());
    FHost.SetStatusText(3, QString());
    if (DaysView->hasFocus())
        FHost.SetStatusText(3, QStringLiteral("Zaznaczonych: %1").arg(DaysView->HasSelectedEvent() ? 1 : 0));
}

void TCalendarForm::showEvent(QShowEvent *event)
{
    TZvSectionForm::showEvent(event);
    // Qt sends a show event each time the section comes back; the starting day and view are set up
    // only on the first.
    if (FShown)
        return;
    FShown = true;
    // FormShow
    DaysView->SetStartDate(zv::today());
    DaysView->ScrollToTime(QTime(8, 0));
    MonthsView->SetDisplayDate(zv::today());
    // Triggering runs the full switch to the stored view. For the day view nothing is triggered,
    // as it is ticked already, and the day change below does the filling.
    switch (settings().CalLastView) {
    case clvWorkweek:
        ShowWorkWeek->trigger();
        break;
    case clvWeek:
        ShowWeekView->trigger();
        break;
    case clvMonth:
        ShowMonthView->trigger();
        break;
    default:
        break;
    }
    // FormActivate, the first time
    if (FFirstActivation) {
        FFirstActivation = false;
        // The day shown is today, not the first day of the week or month
        // the last view selects around it.
        MonthCalendarSelChange(dayToKeep());
    }
    UpdateActions();
    UpdateStatus();
}

void TCalendarForm::resizeEvent(QResizeEvent *event)
{
    TZvSectionForm::resizeEvent(event);
    // The left panel divides its height among its parts, so a new size means a new layout.
    relayoutLeft();
}

// ---------------------------------------------------------------- section view

TCalendarSectionView::TCalendarSectionView(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
    : TFormSectionView(parent, nullptr)
{
    FForm = SetForm(new TCalendarForm(dm, host, this));
    // The section view carries the layout and date properties, so they can be read from it without
    // knowing the form.
    FForm->SetStateHolder(this);
    Commit = [this] { return FForm->CommitPendingEdits(); };
}

void TCalendarSectionView::CategoriesChanged() { FForm->CategoriesChanged(); }

void TCalendarSectionView::SkinChanged() { FForm->SkinChanged(); }

void TCalendarSectionView::SettingsChanged() { FForm->SettingsChanged(); }

bool TCalendarSectionView::GotoRecord(qint64 id, int kind)
{
    // Any kind other than a task is taken as an appointment id.
    if (kind == rkTask)
        return FForm->LeftPanel().GotoTask(int(id));
    return FForm->GotoAppointment(id);
}

void TCalendarSectionView::RefreshView()
{
    // Reads everything again but keeps the selected day and view, unlike SettingsChanged, which
    // ends in a day change.
    FForm->LeftPanel().Reread();
    FForm->RenewBoldDays(true);
    FForm->ReloadSchedule();
}

// Finds the action behind a tool bar button by its name and gives null for an unknown one. The
// answer for "Del" changes with the focus, so it holds only until the next UpdateSectionToolbar.
QAction *TCalendarSectionView::ToolbarAction(const QString &name)
{
    TCalendarForm &f = *FForm;
    if (name == QLatin1String("DayView"))
        return f.ShowDayView;
    if (name == QLatin1String("WorkWeekView"))
        return f.ShowWorkWeek;
    if (name == QLatin1String("WeekView"))
        return f.ShowWeekView;
    if (name == QLatin1String("MonthView"))
        return f.ShowMonthView;
    if (name == QLatin1String("Action1"))
        return f.NewAppointm;
    if (name == QLatin1String("Action2"))
        return f.LeftPanel().Action(QStringLiteral("NewTask"));
    if (name == QLatin1String("Action3"))
        return f.LeftPanel().Action(QStringLiteral("NewAnnivers"));
    if (name == QLatin1String("Del"))
        return f.CurrentDel;
    return nullptr;
}

QList<QMenu *> TCalendarSectionView::SectionMenus()
{
    // The order here is the order returned: the view menu, the left panel's menus, then the
    // appointment menu.
    QList<QMenu *> menus{FForm->ViewMenu};
    menus << FForm->LeftPanel().Menus();
    menus << FForm->AppointmMenu;
    return menus;
}
