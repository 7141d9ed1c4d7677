/*
 * Shows the due reminders of one kind in a window with a grid and buttons to snooze, dismiss or
 * find them. The base class does the common work: it wires the buttons, repeats the alarm sound,
 * fits the columns and turns errors into a message, while the three derived windows supply the
 * captions and the calls into TAlarmDM. A snooze or dismissal goes through update(), which closes
 * the window only on success; that closing emits the finished signal on which TAlarmDM starts the
 * next kind. The windows read TAlarmDM's open queries directly, so they must not outlive it.
 */
#include "calendar/ui/alarm_windows.h"

#include "calendar/logging.h"
#include "calendar/ui/alarm_checker.h"
#include "foundation/format_settings.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/sound_player.h"
#include "platform/ui/widgets/zarvo_db_grid.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QScreen>

#include <algorithm>

namespace {

// Each is set by its window's constructor and read through that class's Instance().
TAppointmAlarmDlg *gAppointmWindow = nullptr;
TTasksAlarmDlg *gTasksWindow = nullptr;
TAnniversAlarmDlg *gAnniversWindow = nullptr;

// A hidden main window is not used as the owner, so the reminder then stands as a window of its
// own.
QWidget *visibleOwner(QWidget *owner) { return owner && owner->isVisible() ? owner : nullptr; }

} // namespace

// Units are 0 for minutes, 1 for hours, 2 for days and anything else for weeks. Minutes and hours
// are first split: 90 minutes become 1 hour and 30 minutes, 30 hours become 1 day and 6 hours.
// Whole days are added by the calendar and only the rest as seconds.
QDateTime SnoozeMoment(const QDateTime &now, int value, int unit)
{
    int days = 0, hours = 0, minutes = 0;
    switch (unit) {
    case 0:
        hours = value / 60;
        minutes = value % 60;
        break;
    case 1:
        days = value / 24;
        hours = value % 24;
        break;
    case 2:
        days = value;
        break;
    default:
        days = 7 * value;
        break;
    }
    return now.addDays(days).addSecs(qint64(hours) * 3600 + qint64(minutes) * 60);
}

TAlarmDlg::TAlarmDlg(TAlarmDM &dm, QWidget *owner)
    : QDialog(visibleOwner(owner), Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), FDM(dm)
{
    // The window may have no parent to delete it, so it goes by itself once closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // Once a minute while the window is open. The settings are read at each tick, so switching the
    // sound off works at once.
    Timer.setInterval(60000);
    connect(&Timer, &QTimer::timeout, this, [this] {
        const TZvSettings &s = FDM.Settings();
        if (s.AlarmSound)
            zv::ui::PlaySoundFile(s.AlarmSoundName);
    });
}

// Each derived constructor calls this after setupUi, when the widgets exist, and before the window
// is shown, since showEvent uses the label and grid stored here.
void TAlarmDlg::bindControls(QLabel *image, QLabel *today, bool todayWithTime, TZarvoDBGrid *grid,
                             QPushButton *snooze, QPushButton *close, QPushButton *find)
{
    FGrid = grid;
    grid->SetReadOnly(true);
    grid->horizontalHeader()->setStretchLastSection(true);
    const QString picture = GetProgramFolder() + QStringLiteral("/Images/warning.ico");
    // Without the picture file the label stays as the form made it.
    if (QFileInfo::exists(picture))
        image->setPixmap(QIcon(picture).pixmap(32, 32));
    FToday = today;
    FTodayWithTime = todayWithTime;
    connect(snooze, &QPushButton::clicked, this, &TAlarmDlg::SnoozeBtnClick);
    connect(close, &QPushButton::clicked, this, &TAlarmDlg::CloseBtnClick);
    connect(find, &QPushButton::clicked, this, &TAlarmDlg::FindBtnClick);
}

// The date, and the time where wanted, are those of the moment of showing and do not run on. The
// first repeat of the sound comes a minute later.
void TAlarmDlg::showEvent(QShowEvent *event)
{
    const QDateTime now = zv::now();
    QString text = DateToStr(now.date());
    if (FTodayWithTime)
        text += QStringLiteral("  ") + now.time().toString(QStringLiteral("hh:mm"));
    FToday->setText(text);
    fitColumns();
    Timer.start();
    QDialog::showEvent(event);
}

void TAlarmDlg::fitColumns()
{
    // The window widens, within the screen, until every column shows its
    // caption and texts whole; the last one, the subject or name, takes the
    // rest and is what gives way on a narrow screen.
    FGrid->resizeColumnsToContents();
    QHeaderView *header = FGrid->horizontalHeader();
    const int extra = header->length() - FGrid->viewport()->width();
    if (extra > 0) {
        const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
        const int most = shownOn ? shownOn->availableGeometry().width() * 9 / 10 : width() + extra;
        // With columns 200 too wide, a window of 540 asks for 740; on a screen 800 wide the limit
        // is 720, and it gets 720. The outer max keeps a window that is already wider than the
        // limit from shrinking.
        resize(std::max(width(), std::min(width() + extra, most)), height());
    }
    // A column sized by hand is not stretched again until told.
    header->setStretchLastSection(false);
    header->setStretchLastSection(true);
}

// Closing by a button, by the title bar or with Escape comes through here, so the sound stops at
// once and not only when the window is deleted.
void TAlarmDlg::done(int result)
{
    Timer.stop();
    QDialog::done(result);
}

// Runs the derived window's snooze or dismissal. After an error the window stays open with its
// rows, so the user can try again, and the next kind of reminder does not start yet.
void TAlarmDlg::update(void (TAlarmDlg::*step)())
{
    try {
        (this->*step)();
    } catch (const zv::Error &e) {
        qCWarning(zvLogCalendar) << "a reminder could not be updated:" << e.text();
        zv::ui::messageBox(QStringLiteral("Rekord jest zablokowany."), zv::ui::Icon::Warning);
        return;
    }
    close();
}

void TAlarmDlg::SnoozeBtnClick() { update(&TAlarmDlg::snooze); }

void TAlarmDlg::CloseBtnClick() { update(&TAlarmDlg::dismiss); }

// Finding a record changes nothing in it, so the window stays open and the reminder stays due.
void TAlarmDlg::FindBtnClick() { find(); }

// Gives 0 when the query is closed or has no rows; the callers take only ids above 0.
qint64 TAlarmDlg::currentId(TZvDataSet &rows, const QString &field)
{
    if (!rows.Active() || rows.IsEmpty())
        return 0;
    return rows.FieldByName(field).AsLargeInt();
}

// ---- appointments ----

TAppointmAlarmDlg::TAppointmAlarmDlg(TAlarmDM &dm, QWidget *owner) : TAlarmDlg(dm, owner)
{
    // The query is already open at this point, because CheckAppointmentAlarms creates the window
    // after reading the rows.
    setupUi(this);
    setObjectName(QStringLiteral("AppointmAlarmDlg"));
    gAppointmWindow = this;
    bindControls(Image, TodayLabel, true, Grid, SnoozeBtn, CloseBtn, FindBtn);
    TZvDataSet &a = dm.Appointm;
    a.FieldByName(QStringLiteral("appointm_date")).DisplayLabel = QStringLiteral("Termin");
    a.FieldByName(QStringLiteral("duration")).DisplayLabel = QStringLiteral("Czas");
    a.FieldByName(QStringLiteral("place")).DisplayLabel = QStringLiteral("Miejsce");
    a.FieldByName(QStringLiteral("subject")).DisplayLabel = QStringLiteral("Temat");
    Grid->SetDataSource(&dm.dsAppointm);
    Grid->SetColumns({QStringLiteral("appointm_date"), QStringLiteral("duration"), QStringLiteral("place"),
                      QStringLiteral("subject")});
}

TAppointmAlarmDlg::~TAppointmAlarmDlg()
{
    // The window is deleted some time after it closes, and a newer one may have registered itself
    // by then.
    if (gAppointmWindow == this)
        gAppointmWindow = nullptr;
}

TAppointmAlarmDlg *TAppointmAlarmDlg::Instance() { return gAppointmWindow; }

void TAppointmAlarmDlg::snooze()
{
    // The entries of SnoozeUnit must keep the order that SnoozeMoment expects: minutes, hours,
    // days, weeks.
    FDM.SnoozeAppointments(SnoozeMoment(zv::now(), SnoozeTime->value(), SnoozeUnit->currentIndex()));
}

void TAppointmAlarmDlg::dismiss() { FDM.DismissAppointments(); }

void TAppointmAlarmDlg::find()
{
    if (const qint64 id = currentId(FDM.Appointm, QStringLiteral("appointm_id")); id > 0)
        FDM.GotoAppointment(id);
}

// ---- tasks ----

TTasksAlarmDlg::TTasksAlarmDlg(TAlarmDM &dm, QWidget *owner) : TAlarmDlg(dm, owner)
{
    setupUi(this);
    setObjectName(QStringLiteral("TasksAlarmDlg"));
    gTasksWindow = this;
    bindControls(Image, TodayLabel, true, Grid, SnoozeBtn, CloseBtn, FindBtn);
    // Duration is the text calculated in TAlarmDM from the begin and end, so one column shows
    // both.
    dm.Tasks.FieldByName(QStringLiteral("Duration")).DisplayLabel = QStringLiteral("Termin");
    dm.Tasks.FieldByName(QStringLiteral("subject")).DisplayLabel = QStringLiteral("Temat");
    Grid->SetDataSource(&dm.dsTasks);
    Grid->SetColumns({QStringLiteral("Duration"), QStringLiteral("subject")});
}

TTasksAlarmDlg::~TTasksAlarmDlg()
{
    if (gTasksWindow == this)
        gTasksWindow = nullptr;
}

TTasksAlarmDlg *TTasksAlarmDlg::Instance() { return gTasksWindow; }

void TTasksAlarmDlg::snooze()
{
    FDM.SnoozeTasks(SnoozeMoment(zv::now(), SnoozeTime->value(), SnoozeUnit->currentIndex()));
}

// Completion is marked first, because switching the alarms off may take the rows out of the live
// query and leave nothing to mark. If either step fails, the error goes to update() and the views
// are not refreshed.
void TTasksAlarmDlg::dismiss()
{
    if (CompletedCheck->isChecked())
        FDM.MarkTasksCompleted();
    FDM.DismissTasks();
    FDM.RefreshTaskViews();
}

void TTasksAlarmDlg::find()
{
    if (const qint64 id = currentId(FDM.Tasks, QStringLiteral("task_id")); id > 0)
        FDM.GotoTask(id);
}

// ---- anniversaries ----

TAnniversAlarmDlg::TAnniversAlarmDlg(TAlarmDM &dm, QWidget *owner) : TAlarmDlg(dm, owner)
{
    setupUi(this);
    setObjectName(QStringLiteral("AnniversAlarmDlg"));
    gAnniversWindow = this;
    // Anniversaries go by the day, so the label shows no time.
    bindControls(Image, TodayLabel, false, Grid, SnoozeBtn, CloseBtn, FindBtn);
    TZvDataSet &a = dm.Annivers;
    a.FieldByName(QStringLiteral("annivers_date")).DisplayLabel = QStringLiteral("Data");
    a.FieldByName(QStringLiteral("Annivers_type")).DisplayLabel = QStringLiteral("Rocznica");
    a.FieldByName(QStringLiteral("Annivers")).DisplayLabel = QStringLiteral("Która");
    a.FieldByName(QStringLiteral("Display_name")).DisplayLabel = QStringLiteral("Osoba");
    Grid->SetDataSource(&dm.dsAnnivers);
    Grid->SetColumns({QStringLiteral("annivers_date"), QStringLiteral("Annivers_type"),
                      QStringLiteral("Annivers"), QStringLiteral("Display_name")});
    Grid->CellHints = true;
    // The position is looked up once and used for all hints. The description is not a column of
    // the grid; the hint shows it for whichever cell of the row is pointed at.
    const int description = a.FieldByName(QStringLiteral("description")).Index();
    // Holds a reference to TAlarmDM's query. That is valid because TAlarmDM deletes its windows in
    // its destructor, before its queries go.
    Grid->OnHint = [&a, description](TZarvoDBGrid &, TZvField &, int row, QString &hint) {
        hint = a.ValueAt(row, description).toString();
    };
    CloseBtn->setFocus();
}

TAnniversAlarmDlg::~TAnniversAlarmDlg()
{
    if (gAnniversWindow == this)
        gAnniversWindow = nullptr;
}

TAnniversAlarmDlg *TAnniversAlarmDlg::Instance() { return gAnniversWindow; }

// The value is a plain number of days; this window passes no unit.
void TAnniversAlarmDlg::snooze() { FDM.SnoozeAnniversaries(SnoozeTime->value()); }

void TAnniversAlarmDlg::dismiss() { FDM.DismissAnniversaries(); }

void TAnniversAlarmDlg::find()
{
    if (const qint64 id = currentId(FDM.Annivers, QStringLiteral("annivers_id")); id > 0)
        FDM.GotoAnniversary(id);
}
