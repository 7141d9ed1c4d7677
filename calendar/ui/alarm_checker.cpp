/*
 * Takes one pass through the due reminders and carries out or shows them. StartAlarmRun creates a
 * TAlarmDM and calls CheckAppointmentAlarms; each check opens its query, lets the automatic
 * actions run, and then either goes straight on to the next kind or shows a window whose closing
 * does so. The windows call back into the object to snooze or dismiss the rows still in the live
 * query. A file-level pointer to the running object keeps a second run from starting, and finish()
 * clears it. When a query cannot be read the chain stops, but the object stays registered until
 * Abort or its destruction.
 */
#include "calendar/ui/alarm_checker.h"

#include "calendar/calendar_queries.h"
#include "calendar/calendar_services.h"
#include "calendar/logging.h"
#include "calendar/ui/alarm_windows.h"
#include "datastore/address_book_reads.h"
#include "datastore/doc_dm.h"
#include "foundation/format_settings.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "platform/db/engine_error.h"
#include "platform/ui/widgets/sound_player.h"
#include "services/sections/section_host.h"
#include "services/sections/section_view.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <memory>

namespace {

// Set by the constructor and cleared by finish() or the destructor, each time only if it still
// points to that same object.
TAlarmDM *gInstance = nullptr;

const QString kAlertSignature = QStringLiteral("Zarvo Agent");

// In these format strings "nn" is the minutes, because "mm" stands for the month, as in the
// "mm-dd" used for anniversaries below.
QString hhnn(const QTime &time) { return FormatDateTime(QStringLiteral("hh:nn"), time); }

// A moment of the windows' lists: date and minutes.
QString moment(const QDateTime &at)
{
    // An invalid moment gives an empty text, so a task without a begin date shows nothing in that
    // place.
    return at.isValid() ? DateToStr(at.date()) + QLatin1Char(' ') + hhnn(at.time()) : QString();
}

} // namespace

// Sets up the session, the queries and their fields, but opens no dataset; OpenDatabase has to
// succeed before the checks are called. Database is built on Session and the datasets on Database,
// so the order in which the class declares them matters: Session is constructed first and
// destroyed last.
TAlarmDM::TAlarmDM(TDocDM &doc, TZvSectionHost &host, QObject *parent)
    : QObject(parent), Database(&Session, QStringLiteral("Alarm")), FDoc(doc), FHost(host)
{
    gInstance = this;
    Session.LockRetryCount = 15;
    Session.LockWaitTime = 100;
    Session.PrivateDir = QDir::tempPath();
    // These two follow the document's session, so that both sessions handle the tables of the
    // identity in the same way.
    Session.StrictChangeDetection = doc.Session.StrictChangeDetection;
    Session.ForceBufferFlush = doc.Session.ForceBufferFlush;
    // The document's passwords are passed on here, before OpenDatabase opens anything.
    for (const QString &password : doc.Session.Passwords())
        Session.AddPassword(password);
    Database.SetDirectory(doc.IdentityFolder());

    Tasks.SetDatabase(&Database);
    Tasks.SetSQL(DueTasksSql());
    Appointm.SetDatabase(&Database);
    Appointm.SetSQL(DueAppointmentsSql());
    Annivers.SetDatabase(&Database);
    Annivers.SetSQL(DueAnniversariesSql());
    // Snoozing, dismissing and the automatic actions edit the rows through these three queries, so
    // their results must be updatable. AnniversTypes is only read and does not ask for it.
    for (TZvQuery *q : {&Tasks, &Appointm, &Annivers})
        q->RequestLive = true;
    AnniversTypes.SetDatabase(&Database);
    AnniversTypes.SetSQL(AnniversaryTypesSql());
    SMSTable.SetDatabase(&Database);
    SMSTable.TableName = QStringLiteral("sms");

    Tasks.AddCalculatedField(QStringLiteral("Completed"), TZvFieldKind::Boolean);
    Tasks.AddCalculatedField(QStringLiteral("Duration"), TZvFieldKind::String, 60);
    // Runs for a row whenever its calculated fields are needed. Duration is the begin, followed by
    // " - " and the end when there is one: a task from 09:00 to 10:30 gives "date 09:00 - date
    // 10:30", and without an end just "date 09:00".
    Tasks.OnCalcFields = [](TZvDataSet &t) {
        const QDateTime begin = t.FieldByName(QStringLiteral("begin_date")).AsDateTime();
        const TZvField &end = t.FieldByName(QStringLiteral("end_date"));
        t.FieldByName(QStringLiteral("Completed")).SetAsBoolean(!t.FieldByName("completed_on").IsNull());
        QString text = moment(begin);
        if (!end.IsNull())
            text += QStringLiteral(" - ") + moment(end.AsDateTime());
        t.FieldByName(QStringLiteral("Duration")).SetAsString(text);
    };
    Annivers.AddCalculatedField(QStringLiteral("Display_name"), TZvFieldKind::String, 100).DisplayLabel =
        QStringLiteral("Osoba");
    // The type's name is looked up in AnniversTypes by id, which is why CheckAnniversaryAlarms
    // opens that query before this one.
    Annivers.AddLookupField(QStringLiteral("Annivers_type"), TZvFieldKind::String, 25, &AnniversTypes,
                            QStringLiteral("Annivers_type_id"), QStringLiteral("Annivers_type"),
                            QStringLiteral("Annivers_type_id"));
    Annivers.AddCalculatedField(QStringLiteral("Annivers"), TZvFieldKind::SmallInt);
    Annivers.OnCalcFields = [this](TZvDataSet &a) {
        const QDate date = a.FieldByName(QStringLiteral("annivers_date")).AsDate();
        TZvField &ordinal = a.FieldByName(QStringLiteral("Annivers"));
        // The number is the difference of the years, whether or not the day has passed this year:
        // for a date in May 1990 it is 35 through the whole of 2025. It stays empty when the row
        // is not to be counted, or when the date is today or still to come.
        if (a.FieldByName(QStringLiteral("count_annivers")).AsBoolean() && zv::today() > date)
            ordinal.SetAsInteger(zv::today().year() - date.year());
        else
            ordinal.Clear();
        const TZvField &person = a.FieldByName(QStringLiteral("Address_id"));
        // With no person linked, Display_name stays unset.
        if (person.IsNull())
            return;
        // The error is caught here because this runs while rows are being read: a person who
        // cannot be read costs one name, not the whole list.
        try {
            if (const std::optional<QString> name = PersonDisplayName(Database, person.AsInteger()))
                a.FieldByName(QStringLiteral("Display_name")).SetAsString(*name);
        } catch (const zv::Error &e) {
            qCWarning(zvLogCalendar) << "the person of an anniversary could not be read:" << e.text();
        }
    };
    Annivers.DeclareField(QStringLiteral("annivers_date")).OnGetText = [this](TZvField &f, QString &text,
                                                                              bool) {
        // IsEmpty is asked as well because the text depends on a second field, count_annivers, of
        // the current row.
        if (f.IsNull() || Annivers.IsEmpty())
            return;
        const QDate date = f.AsDate();
        // A row that is not counted shows no year: 12 May comes out as "05-12".
        text = Annivers.FieldByName(QStringLiteral("count_annivers")).AsBoolean()
                   ? DateToStr(date)
                   : FormatDateTime(QStringLiteral("mm-dd"), date);
    };

    // Minutes are enough in the windows' lists.
    Appointm.DeclareField(QStringLiteral("appointm_date")).OnGetText = [](TZvField &f, QString &text, bool) {
        text =
            f.IsNull() ? QString() : DateToStr(f.AsDateTime().date()) + QLatin1Char(' ') + hhnn(f.AsTime());
    };
    // The length of the appointment, written as an addition to its start: an hour and a half shows
    // as "+ 01:30".
    Appointm.DeclareField(QStringLiteral("duration")).OnGetText = [](TZvField &f, QString &text, bool) {
        text = f.IsNull() ? QString() : QStringLiteral("+ ") + hhnn(f.AsTime());
    };

    dsTasks.SetDataSet(&Tasks);
    dsAppointm.SetDataSet(&Appointm);
    dsAnnivers.SetDataSet(&Annivers);

    // Returns true only when the program was really started; runProgram switches the reminder off
    // on that answer alone.
    StartProgram = [](const QString &program) {
        // Only a program the user chose, as it is: no shell, no arguments.
        const QFileInfo file(program);
        // A relative path is refused because it would be resolved against whatever the current
        // directory happens to be.
        if (program.isEmpty() || !file.isAbsolute() || !file.isFile() || !file.isExecutable()) {
            qCWarning(zvLogCalendar) << "the reminder's program is not an executable file:" << program;
            return false;
        }
        // Started detached, the program goes on when this one ends. Its working directory is its
        // own folder.
        if (!QProcess::startDetached(file.absoluteFilePath(), {}, file.absolutePath())) {
            qCWarning(zvLogCalendar) << "the reminder's program could not be started:" << program;
            return false;
        }
        return true;
    };

    // Started when the anniversaries window closes; one second later finish() ends the run.
    Timer.setSingleShot(true);
    Timer.setInterval(1000);
    connect(&Timer, &QTimer::timeout, this, [this] { finish(); });
}

// Also covers an object destroyed in the middle of a run, for example together with the main
// window that is its parent.
TAlarmDM::~TAlarmDM()
{
    // Set before Abort, so that the finish() inside it returns at once: an object already being
    // destroyed must not emit Finished or ask for its own deletion.
    FFinished = true;
    Abort();
    // The windows hold a reference to this object, and closing them in Abort only schedules their
    // deletion. They are deleted here so that none outlives it; a window already gone reads as
    // null, which delete accepts.
    for (QDialog *w : {AppointmWindow.data(), TasksWindow.data(), AnniversWindow.data()})
        delete w;
    // After finish() another run may have registered itself before this object's delayed deletion,
    // and its pointer must stay.
    if (gInstance == this)
        gInstance = nullptr;
}

TAlarmDM *TAlarmDM::Instance() { return gInstance; }

const TZvSettings &TAlarmDM::Settings() const { return FHost.Settings(); }

// The session is opened before the database that works through it. An engine error is logged and
// turned into false.
bool TAlarmDM::OpenDatabase()
{
    try {
        Session.Open();
        Database.Open();
        return true;
    } catch (const zv::Error &e) {
        qCWarning(zvLogCalendar) << "the reminders' database could not be opened:" << e.text();
        return false;
    }
}

// Closes the query, sets its parameters and opens it, so that it runs afresh with the current
// moment. On false the calling check returns without going on to the next kind.
bool TAlarmDM::openDue(TZvQuery &query, const std::function<void()> &setParams)
{
    try {
        query.Close();
        setParams();
        query.Open();
        return true;
    } catch (const zv::Error &e) {
        qCWarning(zvLogCalendar) << "the due reminders could not be read:" << e.text();
        return false;
    }
}

// Handles the actions "S" (SMS alert) and "R" (run a program); rows with another action are left
// for the window. `sms` and `program` work on the query's current row, so the row is located
// before either is called.
void TAlarmDM::runActions(TZvQuery &query, const QString &keyField, bool (TAlarmDM::*sms)(),
                          bool (TAlarmDM::*program)())
{
    // A row acted on leaves the live set, so the rows are taken by key.
    QList<QPair<QVariant, QString>> rows;
    for (query.First(); !query.Eof(); query.Next()) {
        const QString action = query.FieldByName(QStringLiteral("alarm_action")).AsString();
        if (action == QLatin1String("S") || action == QLatin1String("R"))
            rows << qMakePair(query.FieldByName(keyField).Value(), action);
    }
    // The result is not used: a row whose action failed keeps its alarm and is shown in the window
    // with the others.
    for (const auto &[key, action] : std::as_const(rows)) {
        if (query.Locate(keyField, key))
            (this->*(action == QLatin1String("S") ? sms : program))();
    }
    // Reads the set again so that the rows switched off drop out before the caller asks IsEmpty.
    if (!rows.isEmpty())
        query.Refresh();
    query.First();
}

// First link of the chain. With no appointment left to show it calls the task check directly;
// otherwise it returns while the window is open, and the window's closing carries the chain on.
void TAlarmDM::CheckAppointmentAlarms()
{
    if (!openDue(Appointm,
                 [this] { Appointm.ParamByName(QStringLiteral("ALARM_DATE")).SetAsDateTime(zv::now()); }))
        return;
    runActions(Appointm, QStringLiteral("appointm_id"), &TAlarmDM::SendAppointmentSMS,
               &TAlarmDM::RunAppointmentProgram);
    if (Appointm.IsEmpty()) {
        CheckTaskAlarms();
        return;
    }
    auto *window = new TAppointmAlarmDlg(*this, FHost.MainWindow());
    AppointmWindow = window;
    connect(window, &QDialog::finished, this, [this] {
        // Abort closes the database before the windows, so here a lost connection means that the
        // run was ended and no further kind may start.
        if (Connected())
            CheckTaskAlarms();
    });
    ShowAlarmWindow(window);
}

// Second link, built like the first. It is reached either directly from the appointments check or
// from the finished signal of that window.
void TAlarmDM::CheckTaskAlarms()
{
    if (!openDue(Tasks, [this] { Tasks.ParamByName(QStringLiteral("ALARM_DATE")).SetAsDateTime(zv::now()); }))
        return;
    runActions(Tasks, QStringLiteral("task_id"), &TAlarmDM::SendTaskSMS, &TAlarmDM::RunTaskProgram);
    if (Tasks.IsEmpty()) {
        CheckAnniversaryAlarms();
        return;
    }
    auto *window = new TTasksAlarmDlg(*this, FHost.MainWindow());
    TasksWindow = window;
    connect(window, &QDialog::finished, this, [this] {
        if (Connected())
            CheckAnniversaryAlarms();
    });
    ShowAlarmWindow(window);
}

// An anniversary comes back each year, so its query is given year, month and day as separate
// numbers instead of one moment.
void TAlarmDM::setAnniversaryParams()
{
    const QDate today = zv::today();
    Annivers.ParamByName(QStringLiteral("CURR_YEAR")).SetAsInteger(today.year());
    Annivers.ParamByName(QStringLiteral("CURR_MONTH")).SetAsInteger(today.month());
    Annivers.ParamByName(QStringLiteral("CURR_DAY")).SetAsInteger(today.day());
}

// Last link. It has no runActions: "S" is the only action carried out here, and it is marked as
// done through alarm_year instead of alarm_on.
void TAlarmDM::CheckAnniversaryAlarms()
{
    try {
        if (!AnniversTypes.Active())
            AnniversTypes.Open();
    } catch (const zv::Error &e) {
        qCWarning(zvLogCalendar) << "the anniversary lists could not be read:" << e.text();
        return;
    }
    if (!openDue(Annivers, [this] { setAnniversaryParams(); }))
        return;
    // The keys are collected before any row is changed, since setting alarm_year may take a row
    // out of the live set and upset the walk.
    QVariantList alerts;
    for (Annivers.First(); !Annivers.Eof(); Annivers.Next())
        if (Annivers.FieldByName(QStringLiteral("alarm_action")).AsString() == QLatin1String("S"))
            alerts << Annivers.FieldByName(QStringLiteral("annivers_id")).Value();
    bool acted = false;
    try {
        for (const QVariant &key : std::as_const(alerts)) {
            if (!Annivers.Locate(QStringLiteral("annivers_id"), key) ||
                !QueueSMSAlert(AnniversaryAlertText()))
                continue;
            // Only this year's reminder is done; next year's comes as usual.
            Annivers.Edit();
            Annivers.FieldByName(QStringLiteral("alarm_year")).SetAsInteger(zv::today().year());
            Annivers.Post();
            acted = true;
        }
    } catch (const zv::Error &e) {
        // The run ends here; the object stays so no further run starts
        // before the identity closes.
        qCWarning(zvLogCalendar) << "an anniversary's SMS alert failed:" << e.text();
        // Leaves the row out of edit mode, with its old values.
        if (Annivers.State() == dsEdit)
            Annivers.Cancel();
        return;
    }
    if (acted)
        Annivers.Refresh();
    Annivers.First();
    // Nothing to show, so the run ends at once, without the timer.
    if (Annivers.IsEmpty()) {
        finish();
        return;
    }
    auto *window = new TAnniversAlarmDlg(*this, FHost.MainWindow());
    AnniversWindow = window;
    connect(window, &QDialog::finished, this, [this] {
        if (Connected())
            Timer.start();
    });
    ShowAlarmWindow(window);
}

// Shows the window without blocking: show() returns at once, and the chain goes on only through
// the window's finished signal.
void TAlarmDM::ShowAlarmWindow(QDialog *window)
{
    // The main window is brought forward only when none of the program's windows is active and it
    // is visible; a hidden one stays hidden.
    if (!QApplication::activeWindow()) {
        QWidget *main = FHost.MainWindow();
        if (main && main->isVisible()) {
            main->raise();
            main->activateWindow();
        }
    }
    const TZvSettings &s = Settings();
    // Plays once, on showing; the window's own timer repeats it.
    if (s.AlarmSound)
        zv::ui::PlaySoundFile(s.AlarmSoundName);
    window->show();
    window->raise();
    window->activateWindow();
}

// Errors of the table are not caught here but reach the caller, which must then leave the reminder
// on.
bool TAlarmDM::QueueSMSAlert(const QString &text)
{
    // Opened at the first alert and kept open for the next ones until Abort closes it.
    if (!SMSTable.Active())
        SMSTable.Open();
    const QDateTime now = zv::now();
    SMSTable.Append();
    SMSTable.FieldByName(QStringLiteral("created_on")).SetAsDateTime(now);
    SMSTable.FieldByName(QStringLiteral("last_modify")).SetAsDateTime(now);
    SMSTable.FieldByName(QStringLiteral("sms_type")).SetAsInteger(1);
    SMSTable.FieldByName(QStringLiteral("state")).SetAsString(QStringLiteral("Q"));
    SMSTable.FieldByName(QStringLiteral("number")).SetAsString(FHost.Settings().UserCellPhone);
    SMSTable.FieldByName(QStringLiteral("message")).SetAsString(text);
    SMSTable.FieldByName(QStringLiteral("signature")).SetAsString(kAlertSignature);
    SMSTable.FieldByName(QStringLiteral("sent_date")).SetAsDateTime(now);
    SMSTable.FieldByName(QStringLiteral("status")).SetAsInteger(1);
    SMSTable.Post();
    // The key is read back after Post. If the field does not hold a positive number yet, the last
    // identity value of the database is taken instead.
    qint64 id = SMSTable.FieldByName(QStringLiteral("sms_id")).AsLargeInt();
    if (id <= 0)
        id = Database.LastIdentity();
    // Called after Post, so the row with this id already exists when the sending is asked for.
    FHost.StartSMSThread(2, id);
    return true;
}

// Queues the alert for the current row and only then switches its alarm off, so a reminder whose
// alert could not be queued stays on.
bool TAlarmDM::sendSms(TZvDataSet &rows, const QString &text)
{
    try {
        if (!QueueSMSAlert(text))
            return false;
        rows.Edit();
        rows.FieldByName(QStringLiteral("alarm_on")).SetAsBoolean(false);
        rows.Post();
        return true;
    } catch (const zv::Error &e) {
        qCWarning(zvLogCalendar) << "a reminder's SMS alert failed:" << e.text();
        // The error may have come from either table. Whichever is still in edit or insert mode is
        // cancelled, so that the next row can be located and handled normally.
        if (rows.State() == dsEdit)
            rows.Cancel();
        if (SMSTable.State() == dsInsert)
            SMSTable.Cancel();
        return false;
    }
}

// The text is made from the row that runActions has just located.
bool TAlarmDM::SendAppointmentSMS() { return sendSms(Appointm, AppointmentAlertText()); }

bool TAlarmDM::SendTaskSMS() { return sendSms(Tasks, TaskAlertText()); }

// The program is started first and the alarm switched off after that, so a program that cannot be
// started leaves the reminder in place. An empty StartProgram counts as a failed start.
bool TAlarmDM::runProgram(TZvDataSet &rows)
{
    if (!StartProgram || !StartProgram(rows.FieldByName(QStringLiteral("alarm_params")).AsString()))
        return false;
    try {
        rows.Edit();
        rows.FieldByName(QStringLiteral("alarm_on")).SetAsBoolean(false);
        rows.Post();
        return true;
    } catch (const zv::Error &e) {
        qCWarning(zvLogCalendar) << "a started reminder could not be switched off:" << e.text();
        if (rows.State() == dsEdit)
            rows.Cancel();
        return false;
    }
}

bool TAlarmDM::RunAppointmentProgram() { return runProgram(Appointm); }

bool TAlarmDM::RunTaskProgram() { return runProgram(Tasks); }

// Gives "date time place subject". A time of 00:00 is taken as no time and left out, and an empty
// place is skipped together with its space.
QString TAlarmDM::AppointmentAlertText() const
{
    const QDateTime at = Appointm.FieldByName(QStringLiteral("appointm_date")).AsDateTime();
    QString text = DateToStr(at.date());
    if (at.time() != QTime(0, 0))
        text += QLatin1Char(' ') + hhnn(at.time());
    text += QLatin1Char(' ');
    const TZvField &place = Appointm.FieldByName(QStringLiteral("place"));
    if (!place.IsNull())
        text += place.AsString() + QLatin1Char(' ');
    return text + Appointm.FieldByName(QStringLiteral("subject")).AsString();
}

QString TAlarmDM::TaskAlertText() const
{
    const QString subject = Tasks.FieldByName(QStringLiteral("subject")).AsString();
    if (Tasks.FieldByName(QStringLiteral("begin_date")).IsNull())
        return subject;
    const QDateTime end = Tasks.FieldByName(QStringLiteral("end_date")).AsDateTime();
    QString text = DateToStr(end.date()) + QLatin1Char(' ');
    // As with appointments, midnight means that only the day was given.
    if (end.time().isValid() && end.time() != QTime(0, 0))
        text += hhnn(end.time()) + QLatin1Char(' ');
    return text + subject;
}

// Reads the looked-up type and the calculated name, so the wanted row must be the current one. The
// text has the form "date - type obchodzi name".
QString TAlarmDM::AnniversaryAlertText() const
{
    return DateToStr(Annivers.FieldByName(QStringLiteral("annivers_date")).AsDate()) + QStringLiteral(" - ") +
           Annivers.FieldByName(QStringLiteral("Annivers_type")).AsString() + QStringLiteral(" obchodzi ") +
           Annivers.FieldByName(QStringLiteral("Display_name")).AsString();
}

// Tells the queries apart by address, not by content; anything other than Tasks or Appointm is
// taken as Annivers.
QString TAlarmDM::keyField(const TZvQuery &query) const
{
    if (&query == &Tasks)
        return QStringLiteral("task_id");
    if (&query == &Appointm)
        return QStringLiteral("appointm_id");
    return QStringLiteral("annivers_id");
}

// Applies `change` to each due row and posts it. The rows are posted one by one, so undoing the
// earlier ones after an error needs a transaction around the call, as in SnoozeTasks.
void TAlarmDM::updateEach(TZvQuery &query, const std::function<void(TZvDataSet &)> &change)
{
    // An update may take a row out of the live set, so the rows are taken
    // by key.
    const QString key = keyField(query);
    QVariantList keys;
    for (query.First(); !query.Eof(); query.Next())
        keys << query.FieldByName(key).Value();
    for (const QVariant &k : std::as_const(keys)) {
        // The row has left the set since its key was taken, so nothing is left to change.
        if (!query.Locate(key, k))
            continue;
        query.Edit();
        try {
            change(query);
            query.Post();
        } catch (...) {
            // The row is released before the error goes on to the window, which reports it and
            // stays open.
            if (query.State() == dsEdit)
                query.Cancel();
            throw;
        }
    }
    query.First();
}

// Gives all due appointments the same new moment. Each row is posted on its own, without a
// transaction.
void TAlarmDM::SnoozeAppointments(const QDateTime &alarmDate)
{
    updateEach(Appointm, [&alarmDate](TZvDataSet &r) {
        r.FieldByName(QStringLiteral("alarm")).SetAsString(QStringLiteral("D"));
        r.FieldByName(QStringLiteral("alarm_date")).SetAsDateTime(alarmDate);
    });
}

// All the tasks are moved or none is.
void TAlarmDM::SnoozeTasks(const QDateTime &alarmDate)
{
    Database.StartTransaction();
    // Created after StartTransaction, so a transaction that failed to start is not rolled back,
    // and dismissed after Commit, so a failed commit is.
    auto rollback = qScopeGuard([this] { Database.Rollback(); });
    updateEach(Tasks, [&alarmDate](TZvDataSet &r) {
        r.FieldByName(QStringLiteral("alarm")).SetAsString(QStringLiteral("D"));
        r.FieldByName(QStringLiteral("alarm_date")).SetAsDateTime(alarmDate);
    });
    Database.Commit(true);
    rollback.dismiss();
}

// alarm_year holds the last year that is done, so last year's number makes the reminder due again
// this year, from the month and day set here.
void TAlarmDM::SnoozeAnniversaries(int days)
{
    const QDate today = zv::today();
    const QDate from = today.addDays(days);
    // The day must also exist in the year before. Seven days from 22 February 2028 is the 29th,
    // but February 2027 has 28 days, so alarm_day becomes 28.
    const int day = std::min(from.day(), QDate(from.year() - 1, from.month(), 1).daysInMonth());
    updateEach(Annivers, [&](TZvDataSet &r) {
        r.FieldByName(QStringLiteral("alarm_year")).SetAsInteger(today.year() - 1);
        r.FieldByName(QStringLiteral("alarm_month")).SetAsInteger(from.month());
        r.FieldByName(QStringLiteral("alarm_day")).SetAsInteger(day);
    });
}

void TAlarmDM::DismissAppointments()
{
    updateEach(Appointm,
               [](TZvDataSet &r) { r.FieldByName(QStringLiteral("alarm_on")).SetAsBoolean(false); });
}

// While waiting, it lets the event loop run for up to 50 ms at a time so that the document can
// finish its work; other events are handled meanwhile too. The change itself is all or nothing, as
// in SnoozeTasks.
void TAlarmDM::DismissTasks()
{
    // The document's own transaction ends first; its rows would be locked.
    while (FDoc.DocDB.InTransaction())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    Database.StartTransaction();
    auto rollback = qScopeGuard([this] { Database.Rollback(); });
    updateEach(Tasks, [](TZvDataSet &r) { r.FieldByName(QStringLiteral("alarm_on")).SetAsBoolean(false); });
    Database.Commit(true);
    rollback.dismiss();
}

// Recording this year as done silences the reminder until next year. The year is read once, so all
// rows get the same one.
void TAlarmDM::DismissAnniversaries()
{
    const int year = zv::today().year();
    updateEach(Annivers,
               [year](TZvDataSet &r) { r.FieldByName(QStringLiteral("alarm_year")).SetAsInteger(year); });
}

// Leaves alarm_on as it is; switching the alarm off is the job of DismissTasks, which the window
// calls next.
void TAlarmDM::MarkTasksCompleted()
{
    const QDateTime now = zv::now();
    updateEach(Tasks, [&now](TZvDataSet &r) {
        r.FieldByName(QStringLiteral("completed_on")).SetAsDateTime(now);
        r.FieldByName(QStringLiteral("state")).SetAsInteger(3);
        r.FieldByName(QStringLiteral("complete_level")).SetAsInteger(100);
    });
}

// The hook may be unset. The cast gives null both for a missing view and for one of another type,
// and such a section is skipped.
void TAlarmDM::RefreshTaskViews()
{
    if (CalendarServices().ReopenCalendarTasks)
        CalendarServices().ReopenCalendarTasks();
    for (TZarvoSection section : {sectCalendar, sectTasks})
        if (auto *view = dynamic_cast<TSectionView *>(FHost.SectionView(section)))
            view->RefreshView();
}

void TAlarmDM::GotoAppointment(qint64 id) { FHost.GotoRecord(sectCalendar, id, rkMain); }

// Tasks are shown in the calendar section as well; rkTask tells the id from that of an
// appointment.
void TAlarmDM::GotoTask(qint64 id) { FHost.GotoRecord(sectCalendar, id, rkTask); }

void TAlarmDM::GotoAnniversary(qint64 id) { FHost.GotoRecord(sectAnnivers, id, rkMain); }

// The order matters: the datasets close before their database and the database before its session,
// and the windows come last so that their finished handlers find the connection gone.
void TAlarmDM::Abort()
{
    Timer.stop();
    for (TZvDataSet *ds :
         std::initializer_list<TZvDataSet *>{&Tasks, &Appointm, &Annivers, &AnniversTypes, &SMSTable})
        ds->Close();
    Database.Close();
    Session.Close();
    // Closed with the database gone: their close starts no further link.
    for (QDialog *w : {AppointmWindow.data(), TasksWindow.data(), AnniversWindow.data()})
        if (w)
            w->close();
    finish();
}

// FFinished lets the body run only once, whichever of the timer, the last check and Abort comes
// first. The pointer is cleared before the signal, so a receiver of Finished no longer finds this
// run. The deletion is delayed because the call may come from the object's own timer.
void TAlarmDM::finish()
{
    if (FFinished)
        return;
    FFinished = true;
    Timer.stop();
    if (gInstance == this)
        gInstance = nullptr;
    emit Finished();
    deleteLater();
}

namespace {

// Polls for the end of an identity's opening (its document opens in steps
// of the event loop), for a while, then runs the check once.
void waitForOpening(TDocDM &doc, TZvSectionHost &host)
{
    // Belongs to the main window, so the polling ends with it. The timer keeps references to `doc`
    // and `host`, which must live as long as it runs.
    auto *poll = new QTimer(host.MainWindow());
    poll->setInterval(250);
    // 120 tries at 250 ms make 30 seconds. The count is shared with the lambda because it must
    // outlive this function.
    auto tries = std::make_shared<int>(120);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, &doc, &host] {
        if (host.DataOpen() || --*tries <= 0) {
            poll->stop();
            poll->deleteLater();
            // With `opening` false this call cannot start another wait: if the identity is still
            // not open after the last try, it just returns.
            StartAlarmRun(doc, host, false);
        }
    });
    poll->start();
}

} // namespace

void StartAlarmRun(TDocDM &doc, TZvSectionHost &host, bool opening)
{
    // A run that outlived its identity ends with it.
    if (TAlarmDM *running = TAlarmDM::Instance(); running && !host.DataOpen())
        running->Abort();
    // If the Abort above ended an old run, Instance() is already null here and the same call can
    // go on to wait for the new opening. During a document transaction the check is skipped, not
    // postponed.
    if (!host.Settings().CheckAlarm || TAlarmDM::Instance() || doc.DocDB.InTransaction())
        return;
    if (!host.DataOpen()) {
        // The check at log-in comes while the identity is still opening:
        // it runs once the opening is done.
        if (opening && !doc.IdentityFolder().isEmpty())
            waitForOpening(doc, host);
        return;
    }
    // The main window becomes the parent and deletes the object if the run has not done so itself
    // by then.
    auto *dm = new TAlarmDM(doc, host, host.MainWindow());
    if (!dm->OpenDatabase())
        return; // stays until the identity closes: no run repeats the failure
    dm->CheckAppointmentAlarms();
}
