/*
 * Shows the anniversaries of one month or of the whole year in a read-only grid, with actions to
 * add, edit, delete, select and look up their person. The month buttons, Reopen and the editing
 * commands all lead to OpenMonth, which reruns the list query and restores the column widths. Two
 * datasets work together: SelAnnivers feeds the grid, while FDM.Annivers is the one edited, and
 * rows are matched between them by annivers_id. The selected ids in FKeys are kept apart from the
 * grid's current row. The section view at the end passes the main window's requests on to the
 * form.
 */
#include "calendar/ui/annivers_form.h"

#include "calendar/calendar_services.h"
#include "calendar/doc_calendar_operations.h"
#include "calendar/logging.h"
#include "calendar/ui/annivers_entry.h"
#include "calendar/ui/list_painting.h"
#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "platform/core/clock.h"
#include "platform/db/query.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/sections/section_host.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString kLayoutPath = QStringLiteral("AnniversForm\\Anniversaries\\");
const QString kId = QStringLiteral("annivers_id");

// Action names and captions of the month buttons; the thirteenth is the year.
struct MonthAction
{
    const char *name;
    const char *caption;
};
// The order carries meaning: entries 0 to 11 are months 1 to 12 and entry 12 is the year.
// createActions, actionIndex and CheckedMonth all convert by position.
constexpr std::array<MonthAction, 13> kMonthActions = {{{"DisplayJen", "I"},
                                                        {"DisplayFeb", "II"},
                                                        {"DisplayMar", "III"},
                                                        {"DisplayApr", "IV"},
                                                        {"DisplayMay", "V"},
                                                        {"DisplayJun", "VI"},
                                                        {"DisplayJul", "VII"},
                                                        {"DisplayAug", "VIII"},
                                                        {"DisplaySep", "IX"},
                                                        {"DisplayOct", "X"},
                                                        {"DisplayNov", "XI"},
                                                        {"DisplayDec", "XII"},
                                                        {"DisplayYear", "Rok"}}};

// The action of month 1..12, or the year's for 0.
size_t actionIndex(int month) { return month >= 1 && month <= 12 ? size_t(month - 1) : 12; }

} // namespace

TAnniversForm::TAnniversForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
    : TZvSectionForm(parent), FDM(dm), FHost(host), FSelAnnivers(dm.SelAnnivers), FKeys(dm.SelAnniversKeys())
{
    zv::ui::SetHelpTopic(this, HelpContext);
    setObjectName(QStringLiteral("AnniversForm"));
    setWindowTitle(QStringLiteral("Rocznice"));
    // The adapter has to exist before createControls, which hands its raw pointer to the grid; the
    // actions likewise come before the controls, because the toolbar and the context menu are
    // filled with them.
    FKeySet = std::make_unique<zv::ui::KeySetOf<TKeyList>>(FKeys);
    loadImages();
    createActions();
    createControls();

    // FormCreate: the grid's keys and its stored layout.
    FLayoutStore = std::make_unique<zv::ui::LayoutStoreOf<TZvAppStorage>>(host.AppStorage());
    AnniversGrid->AppStorage = FLayoutStore.get();
    AnniversGrid->AppStoragePath = kLayoutPath;
    // The callback captures this form, so the destructor must clear it before the form goes away.
    CalendarServices().AnniversViewUpdate = [this] { UpdateStatus(); };
    UpdateActions();
}

TAnniversForm::~TAnniversForm()
{
    // FormClose and FormDestroy.
    CalendarServices().AnniversViewUpdate = nullptr;
    // Saved only if the stored layout was loaded; otherwise a form that never opened its list
    // would overwrite the user's layout.
    if (FLayoutLoaded)
        AnniversGrid->SaveLayout();
    // The filters come off first, so that events sent while the grid is being destroyed no longer
    // reach this half-destroyed form.
    AnniversGrid->removeEventFilter(this);
    AnniversGrid->viewport()->removeEventFilter(this);
    // Deleted by hand because Qt would delete the child only in the base destructor, after the key
    // set, layout store and image lists the grid points to are already gone.
    delete AnniversGrid;
    AnniversGrid = nullptr;
}

void TAnniversForm::loadImages()
{
    // Called again by CategoriesChanged to fetch the pictures anew.
    zv::ui::copySkinImages(FMenuImages, QStringLiteral("Menu"));
    zv::ui::copySkinImages(FAnniversImages, QStringLiteral("Anniversaries"));
}

// ---- actions ----

QAction *TAnniversForm::makeAction(const char *name, const QString &text, const QString &hint,
                                   const QKeySequence &key)
{
    return zv::ui::NewViewAction(this, name, text, hint, key);
}

void TAnniversForm::createActions()
{
    FMonthGroup = new QActionGroup(this);
    FMonthGroup->setExclusive(true);
    for (size_t i = 0; i < kMonthActions.size(); ++i) {
        // Position 0 gives month 1, position 11 gives 12, and position 12 gives 0, which means the
        // whole year.
        const int month = i < 12 ? int(i) + 1 : 0;
        QAction *a = makeAction(kMonthActions[i].name, QLatin1String(kMonthActions[i].caption), QString());
        a->setCheckable(true);
        FMonthGroup->addAction(a);
        // Uses triggered, not toggled: a click or trigger() clears the selection and opens the
        // list, while a plain setChecked() only moves the button.
        connect(a, &QAction::triggered, this, [this, month] {
            FKeys.Clear();
            OpenMonth(month);
        });
        MonthActions[i] = a;
    }
    DisplayYear = MonthActions[12];

    const auto ctrl = [](Qt::Key k) { return QKeySequence(Qt::CTRL | k); };
    NewAnnivers = makeAction("NewAnnivers", QStringLiteral("&Nowa rocznica"), QStringLiteral("Nowa rocznica"),
                             ctrl(Qt::Key_N));
    NewAnnivers->setProperty("menuImage", 125);
    EditAnnivers = makeAction("EditAnnivers", QStringLiteral("&Edytuj rocznicę"),
                              QStringLiteral("Edytuj rocznicę"), ctrl(Qt::Key_E));
    DelAnnivers = makeAction("DelAnnivers", QStringLiteral("&Usuń rocznicę"), QStringLiteral("Usuń rocznicę"),
                             ctrl(Qt::Key_D));
    DelAnnivers->setProperty("toolImage", 5);
    SelectAll = makeAction("SelectAll", QStringLiteral("Zaznacz wszystko"), QString(), ctrl(Qt::Key_A));
    UnselectAll = makeAction("UnselectAll", QStringLiteral("Odznacz wszystko"), QString(), ctrl(Qt::Key_U));
    FindAddress = makeAction("FindAddress", QStringLiteral("&Znajdź adres"), QString());
    AnniversCategories = makeAction("AnniversCategories", QStringLiteral("Kategorie..."), QString());
    CopyAnnivers = makeAction("CopyAnnivers", QStringLiteral("&Kopiuj"), QString());

    connect(NewAnnivers, &QAction::triggered, this, [this] { NewAnniversExecute(); });
    connect(EditAnnivers, &QAction::triggered, this, [this] { EditAnniversExecute(); });
    connect(DelAnnivers, &QAction::triggered, this, [this] { DelAnniversExecute(); });
    connect(SelectAll, &QAction::triggered, this, [this] { SelectAllExecute(); });
    connect(UnselectAll, &QAction::triggered, this, [this] { UnselectAllExecute(); });
    connect(FindAddress, &QAction::triggered, this, [this] { FindAddressExecute(); });
    connect(AnniversCategories, &QAction::triggered, this, [this] { FHost.EditCategories(2); });
    connect(CopyAnnivers, &QAction::triggered, this, [this] { AnniversGrid->CopyToClipboard(); });

    ViewMenu = new QMenu(QStringLiteral("&Widok"), this);
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    ViewMenu->addActions(FMonthGroup->actions());
    AnniversMenu = new QMenu(QStringLiteral("&Rocznice"), this);
    AnniversMenu->setObjectName(QStringLiteral("AnniversMenu"));
    AnniversMenu->addActions({NewAnnivers, DelAnnivers, EditAnnivers});
    AnniversMenu->addSeparator();
    AnniversMenu->addAction(FindAddress);
    // The current row may have changed since the last update, so the states are worked out again
    // just before the menu appears.
    connect(AnniversMenu, &QMenu::aboutToShow, this, &TAnniversForm::UpdateActions);
}

// An open transaction blocks editing because the editor starts its own on the same database.
bool TAnniversForm::editable() const { return FDM.CanModifyData() && !FDM.DocDB.InTransaction(); }

void TAnniversForm::UpdateActions()
{
    const bool listed = FSelAnnivers.Active() && !FSelAnnivers.IsEmpty();
    // Editing and deleting depend on selected ids, not on the current row. With rows listed but
    // none selected, both are disabled while finding the address may still be possible.
    const bool selected = FDM.CanModifyData() && FKeys.Count() > 0;
    NewAnnivers->setEnabled(editable());
    EditAnnivers->setEnabled(selected && listed);
    DelAnnivers->setEnabled(selected);
    // `listed` is tested first so that the field is not read from a closed or empty list.
    FindAddress->setEnabled(listed && !FSelAnnivers.FieldByName(QStringLiteral("ADDRESS_ID")).IsNull());
}

// ---- controls ----

void TAnniversForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MonthBar = new QToolBar(this);
    MonthBar->setObjectName(QStringLiteral("MonthBar"));
    MonthBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The toolbar shows the same action objects as the View menu, so the checked month agrees in
    // both.
    MonthBar->addActions(FMonthGroup->actions());
    layout->addWidget(MonthBar);

    AnniversGrid = new TZarvoDBGrid(this);
    AnniversGrid->setObjectName(QStringLiteral("AnniversGrid"));
    AnniversGrid->SetDataSource(FDM.DataSource(QStringLiteral("dsSelAnnivers")));
    AnniversGrid->SetColumns({QStringLiteral("icon_index"), QStringLiteral("ANNIVERS_DATE"),
                              QStringLiteral("ANNIVERS_TYPE"), QStringLiteral("ANNIVERS"),
                              QStringLiteral("DISPLAY_NAME")});
    AnniversGrid->SetReadOnly(true);
    AnniversGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AnniversGrid->KeyField = kId;
    AnniversGrid->KeyList = FKeySet.get();
    AnniversGrid->ImageList = &FMenuImages;
    // Rows are at least 18 pixels high: a font height of 12 gives 18, one of 16 gives 20.
    AnniversGrid->verticalHeader()->setDefaultSectionSize(std::max(18, fontMetrics().height() + 4));
    AnniversGrid->horizontalHeader()->setStretchLastSection(true);
    AnniversGrid->OnDrawTitle = [this](TZarvoDBGrid &, TZvField &f, QString &title, int &image) {
        // The picture replaces the title only if the skin has it; otherwise the column keeps its
        // text label.
        if (f.FieldName().compare(QLatin1String("icon_index"), Qt::CaseInsensitive) == 0 &&
            FMenuImages.Count() > kIconTitlePicture) {
            image = kIconTitlePicture;
            title.clear();
        }
    };
    AnniversGrid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                            bool selected) { drawCell(p, r, f, row, selected); };
    // These two names must match the columns drawCell paints; a column added in one place has to
    // be added in the other.
    AnniversGrid->OwnerDrawsContent = [](const TZvField &f) {
        const QString &name = f.FieldName();
        return name.compare(QLatin1String("icon_index"), Qt::CaseInsensitive) == 0 ||
               name.compare(QLatin1String("annivers_date"), Qt::CaseInsensitive) == 0;
    };
    // The note of the row under the mouse.
    AnniversGrid->OnHint = [this](TZarvoDBGrid &, TZvField &, int row, QString &hint) {
        // Reads by row number because the row under the mouse need not be the current one.
        // DESCRIPTION is not a grid column, so it is looked up in the dataset.
        if (const TZvField *d = FSelAnnivers.FindField(QStringLiteral("DESCRIPTION")))
            hint = FSelAnnivers.ValueAt(row, d->Index()).toString();
    };
    // Both objects are watched: key events arrive at the grid, mouse events at its viewport.
    AnniversGrid->installEventFilter(this);
    AnniversGrid->viewport()->installEventFilter(this);
    AnniversGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Makes a new action per call, since a widget lists the same action only once and a shared
    // separator would appear in a single place.
    auto separator = [this] {
        auto *s = new QAction(this);
        s->setSeparator(true);
        return s;
    };
    AnniversGrid->addActions({CopyAnnivers, separator(), NewAnnivers, DelAnnivers, EditAnnivers, separator(),
                              SelectAll, UnselectAll, separator(), FindAddress, separator(),
                              AnniversCategories});
    layout->addWidget(AnniversGrid, 1);
}

// The grid's columns come with the list's first opening and go with every
// closing: the first gets the default widths and the stored layout, the
// others keep the widths the user left.
QList<int> TAnniversForm::columnWidths() const
{
    QList<int> widths;
    if (!FSelAnnivers.Active()) {
        const QFontMetrics fm(font());
        // Defaults for the first four columns; the fifth, the person, takes the remaining width as
        // the stretched last section.
        return {22, fm.horizontalAdvance(QStringLiteral("0000-00-00")) + 16, 120,
                fm.horizontalAdvance(QStringLiteral("Która")) + 16};
    }
    for (int c = 0; c < AnniversGrid->horizontalHeader()->count(); ++c)
        widths << AnniversGrid->columnWidth(c);
    return widths;
}

void TAnniversForm::drawCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected)
{
    if (!FSelAnnivers.Active() || FSelAnnivers.IsEmpty())
        return;
    // Lower case, because the columns are named in mixed case while the comparisons below use
    // small letters.
    const QString name = field.FieldName().toLower();
    const QColor background = palette().color(selected ? QPalette::Highlight : QPalette::Base);
    if (name == QLatin1String("icon_index")) {
        // The whole cell: the type's number must not show beside its picture.
        painter.fillRect(rect, background);
        const QVariant picture = FSelAnnivers.ValueAt(row, field.Index());
        // A row without a picture keeps just the filled background.
        if (picture.isValid() && !picture.isNull())
            FAnniversImages.Draw(painter, rect.left() + 1, rect.top() + 1, picture.toInt());
        return;
    }
    if (name != QLatin1String("annivers_date"))
        return;
    // Dates stand right-aligned.
    painter.fillRect(rect, background);
    painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The text area is 2 pixels narrower on the left and 3 on the right: a cell 100 wide leaves 95
    // for the date.
    painter.drawText(rect.adjusted(2, 0, -3, 0), Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
                     FSelAnnivers.DisplayTextAt(row, field.Index()));
}

void TAnniversForm::labelFields()
{
    static const std::pair<const char *, const char *> labels[] = {{"ANNIVERS_DATE", "Data"},
                                                                   {"ANNIVERS_TYPE", "Rocznica"},
                                                                   {"ANNIVERS", "Która"},
                                                                   {"DISPLAY_NAME", "Osoba"},
                                                                   {"icon_index", "K"}};
    // Run after every opening attempt; a field the list does not have, as after a failed opening,
    // is skipped. The labels are read as UTF-8 because of their Polish letters.
    for (const auto &[field, label] : labels)
        if (TZvField *f = FSelAnnivers.FindField(QLatin1String(field)))
            f->DisplayLabel = QString::fromUtf8(label);
}

// ---- the list ----

void TAnniversForm::OpenMonth(int month)
{
    // Recorded before the query runs, so that Reopen tries the same month again even if this
    // opening fails.
    FMonth = month;
    // Must be read before Close(), which takes the columns and their widths away.
    const QList<int> widths = columnWidths();
    FSelAnnivers.Close();
    FSelAnnivers.ParamByName(QStringLiteral("MONTH")).SetAsInteger(month);
    try {
        FSelAnnivers.Open();
    } catch (const std::exception &e) {
        qCWarning(zvLogCalendar) << "opening the anniversaries of month" << month << e.what();
    }
    labelFields();
    // Stops at the shorter of the two: on the first opening four default widths meet five columns,
    // and the last is left alone.
    for (int c = 0; c < widths.size() && c < AnniversGrid->horizontalHeader()->count(); ++c)
        AnniversGrid->setColumnWidth(c, widths.at(c));
    // The stored layout is applied once, over the defaults. Setting the flag also allows
    // CommitPendingEdits and the destructor to save.
    if (!FLayoutLoaded && FSelAnnivers.Active()) {
        FLayoutLoaded = true;
        AnniversGrid->LoadLayout();
    }
    UpdateStatus();
}

// Returns 1 to 12 for a month, 0 for the year and -1 while no button is checked; position 4, for
// example, gives 5.
int TAnniversForm::CheckedMonth() const
{
    for (size_t i = 0; i < MonthActions.size(); ++i)
        if (MonthActions[i]->isChecked())
            return i < 12 ? int(i) + 1 : 0;
    return -1;
}

// Goes through the action so that the button becomes checked and the selection is cleared, just as
// with a click.
void TAnniversForm::runMonthAction(int month) { MonthActions[actionIndex(month)]->trigger(); }

bool TAnniversForm::CommitPendingEdits()
{
    // The grid is read-only, so there are no edits to commit; this is used to save the column
    // layout, and it never refuses.
    if (FLayoutLoaded)
        AnniversGrid->SaveLayout();
    return true;
}

void TAnniversForm::FormShow()
{
    if (FShown)
        return;
    // The month of today is opened on the first show only; later shows keep the month the user
    // chose.
    FShown = true;
    runMonthAction(zv::today().month());
}

void TAnniversForm::showEvent(QShowEvent *event)
{
    TZvSectionForm::showEvent(event);
    FormShow();
    UpdateStatus(); // the panels held another section's counts
}

void TAnniversForm::Reopen()
{
    // A negative month means that no list has been opened yet, so there is nothing to repeat.
    if (FMonth < 0)
        return;
    // The id is taken before the list closes, and the row is looked up again afterwards. The
    // selected keys stay, unlike with a month button.
    const int id = currentId();
    OpenMonth(FMonth);
    if (id)
        FSelAnnivers.Locate(kId, id);
}

void TAnniversForm::CategoriesChanged()
{
    loadImages();
    Reopen();
    AnniversGrid->viewport()->update();
}

int TAnniversForm::currentId()
{
    // Returns 0 for "no row", which the callers test before using the id.
    return FSelAnnivers.Active() && !FSelAnnivers.IsEmpty() ? FSelAnnivers.FieldByName(kId).AsInteger() : 0;
}

bool TAnniversForm::GotoAnniversary(int anniversId)
{
    // On a form not yet shown this opens today's month first, so that the later first show does
    // not replace the list opened here.
    FormShow();
    FKeys.Clear();
    bool found = false;
    if (DisplayYear->isChecked()) {
        // The year list covers every month, so the row is searched for in place and the month need
        // not change.
        found = FSelAnnivers.Active() && FSelAnnivers.Locate(kId, anniversId);
    } else {
        TZvDataSet &annivers = FDM.Annivers;
        if (!annivers.Active())
            annivers.Open();
        // The month is learned from FDM.Annivers, because the list may hold a different month. It
        // is refreshed first so that a row stored elsewhere in the meantime can be found.
        annivers.Refresh();
        if (annivers.Locate(kId, anniversId)) {
            const int month = annivers.FieldByName(QStringLiteral("annivers_date")).AsDate().month();
            // The month's button follows the list, so that "Zaznacz
            // wszystko" selects what is shown.
            MonthActions[actionIndex(month)]->setChecked(true);
            OpenMonth(month);
            found = FSelAnnivers.Locate(kId, anniversId);
        }
    }
    // An id that is not found leaves the selection empty.
    if (found)
        FKeys.AddKey(anniversId);
    if (FSelAnnivers.Active())
        FSelAnnivers.Refresh();
    AnniversGrid->setFocus();
    UpdateStatus();
    return found;
}

void TAnniversForm::UpdateStatus()
{
    // The actions are updated even while the form is hidden; only the shared status panels wait
    // until it is visible.
    UpdateActions();
    // The panels belong to the section in front; its rows change behind it too.
    if (!isVisible())
        return;
    if (!FSelAnnivers.Active()) {
        FHost.SetStatusText(2, QString());
        FHost.SetStatusText(3, QString());
        return;
    }
    FHost.SetStatusText(2, QString::number(FSelAnnivers.RecordCount()));
    // Counts the selected ids, which is independent of the number of rows in the panel beside it.
    FHost.SetStatusText(3, QStringLiteral("Zaznaczonych: ") + QString::number(FKeys.Count()));
}

// ---- editing ----

void TAnniversForm::NewAnniversExecute()
{
    // Checked here as well, since a double click on an empty list triggers the action without
    // refreshing its state first.
    if (!editable())
        return;
    if (!ExecuteAnniversaryEntry(FDM, true, window()))
        return;
    zv::ui::BusyCursor busy;
    // Relies on the editor leaving the stored row current in FDM.Annivers; its id is then looked
    // up in the reopened list.
    const int id = FDM.Annivers.FieldByName(kId).AsInteger();
    // If no month was opened yet, today's month is shown.
    OpenMonth(FMonth < 0 ? zv::today().month() : FMonth);
    FKeys.Clear();
    // A new anniversary of another month is not listed; nothing stays selected.
    if (FSelAnnivers.Locate(kId, id))
        FKeys.AddKey(id);
    FSelAnnivers.Refresh();
}

void TAnniversForm::EditAnniversExecute()
{
    // The row edited is the grid's current one, even when several ids are selected.
    const int id = currentId();
    if (!id || !editable())
        return;
    {
        // The block ends the wait cursor before the dialog opens. Inside it, FDM.Annivers is
        // brought to the listed row, because the editor works on that dataset's current row.
        zv::ui::BusyCursor busy;
        if (!FDM.Annivers.Active())
            FDM.Annivers.Open();
        FDM.Annivers.Refresh();
        if (!FDM.Annivers.Locate(kId, id))
            return;
    }
    if (!ExecuteAnniversaryEntry(FDM, false, window()))
        return;
    zv::ui::BusyCursor busy;
    // The list is read again because a changed date can move the row to another month; the row is
    // then not found and the list simply shows the rest.
    OpenMonth(FMonth);
    FSelAnnivers.Locate(kId, id);
}

void TAnniversForm::DelAnniversExecute()
{
    if (!FDM.CanModifyData() || FKeys.Count() == 0)
        return;
    if (zv::ui::question(QStringLiteral("Czy chcesz trwale usunąć zaznaczone rocznice?"),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    int failed = 0;
    {
        zv::ui::BusyCursor busy;
        // Counted before the deletion so that failures can be told afterwards: 3 selected and 2
        // deleted give 1. If the deletion throws, `deleted` stays 0 and every selected row counts
        // as failed.
        const int selected = FKeys.Count();
        int deleted = 0;
        try {
            deleted = DeleteSelectedAnniversaries(FDM);
        } catch (const std::exception &e) {
            qCWarning(zvLogCalendar) << "deleting the selected anniversaries:" << e.what();
        }
        failed = selected - deleted;
        // The row FDM.Annivers stands on after the deletion becomes the current one in the
        // reopened list, if that month contains it.
        const int stay = !FDM.Annivers.IsEmpty() ? FDM.Annivers.FieldByName(kId).AsInteger() : 0;
        OpenMonth(FMonth);
        if (stay)
            FSelAnnivers.Locate(kId, stay);
    }
    // Shown after the block above, so the wait cursor is already gone.
    if (failed > 0)
        zv::ui::userInterface().showMessage(QStringLiteral("Rocznicy nie można usunąć."),
                                            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning);
}

void TAnniversForm::SelectAllExecute()
{
    // Takes the month from the checked button, which is why GotoAnniversary keeps the button in
    // step with the list.
    const int month = CheckedMonth();
    if (month < 0)
        return;
    // The cast turns the two-digit text into a number: for May, '05' becomes 5 and matches the 5
    // inserted here. The year adds no condition.
    const QString condition =
        month == 0 ? QString()
                   : QStringLiteral("CAST(strftime('%m', annivers_date) AS INTEGER)=%1").arg(month);
    try {
        FDM.SelectAllKeys(QStringLiteral("anniversaries"), kId, nullptr, {}, condition, FKeys);
    } catch (const std::exception &e) {
        qCWarning(zvLogCalendar) << "selecting every anniversary:" << e.what();
    }
    if (FSelAnnivers.Active())
        FSelAnnivers.Refresh();
    AnniversGrid->viewport()->update();
}

void TAnniversForm::UnselectAllExecute()
{
    // Empties the whole selection, including ids that the current list does not show.
    FKeys.Clear();
    if (FSelAnnivers.Active())
        FSelAnnivers.Refresh();
    AnniversGrid->viewport()->update();
}

void TAnniversForm::FindAddressExecute()
{
    if (!FSelAnnivers.Active() || FSelAnnivers.IsEmpty())
        return;
    const TZvField &address = FSelAnnivers.FieldByName(QStringLiteral("ADDRESS_ID"));
    // An anniversary may have no person, as storePerson clears the address for an empty name.
    if (address.IsNull())
        return;
    // The address book is another section: the main window shows it there.
    (void)FHost.GotoRecord(sectAddress, address.AsInteger());
}

bool TAnniversForm::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true below ends an event here; breaking out of the switch lets the base class and
    // the grid handle it as well.
    if (watched != AnniversGrid && watched != AnniversGrid->viewport())
        return TZvSectionForm::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // During a transaction a double click is swallowed, so it neither opens the editor nor
        // reaches the grid.
        if (FDM.DocDB.InTransaction())
            return true;
        if (FSelAnnivers.Active() && !FSelAnnivers.IsEmpty()) {
            // The first click of the pair may have changed the selection, so the state is computed
            // again before it is tested.
            UpdateActions();
            if (EditAnnivers->isEnabled())
                EditAnnivers->trigger();
        } else {
            NewAnnivers->trigger();
        }
        return true;
    case QEvent::MouseButtonRelease:
        // A click may have changed the selection.
        UpdateStatus();
        break;
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Key combinations such as Ctrl+A belong to the actions' shortcuts and are passed on.
        if (key->modifiers() != Qt::NoModifier)
            break;
        if (key->key() == Qt::Key_Space) {
            // Space adds the current row to the selection or takes it out.
            if (FSelAnnivers.Active())
                FDM.ToggleSelectedKey(FSelAnnivers, kId, FKeys);
            UpdateStatus();
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            // Delete follows the action's state, so it does nothing without a selection; the
            // question comes from DelAnniversExecute.
            UpdateActions();
            if (DelAnnivers->isEnabled())
                DelAnnivers->trigger();
            return true;
        }
        // Other keys, such as the arrows, may have moved the current row, on which FindAddress
        // depends.
        UpdateStatus();
        break;
    }
    default:
        break;
    }
    return TZvSectionForm::eventFilter(watched, event);
}

// ---- in the main window ----

TAnniversSectionView::TAnniversSectionView(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
    : TFormSectionView(parent, dm.DataSource(QStringLiteral("dsSelAnnivers")))
{
    // The view is the form's Qt parent, so FForm stays valid as long as the view's own methods can
    // be called.
    FForm = SetForm(new TAnniversForm(dm, host, this));
    Commit = [this] { return FForm->CommitPendingEdits(); };
}

void TAnniversSectionView::RefreshView() { FForm->Reopen(); }

void TAnniversSectionView::CategoriesChanged() { FForm->CategoriesChanged(); }

// The date itself is not used: the month on show stays and its query is run again.
void TAnniversSectionView::SetToday(const QDate &) { FForm->Reopen(); }

bool TAnniversSectionView::GotoRecord(qint64 id, int /*kind*/) { return FForm->GotoAnniversary(int(id)); }

QAction *TAnniversSectionView::ToolbarAction(const QString &name)
{
    // Maps the main window's general button names to this section's actions; null tells the caller
    // that the section has no action for the name.
    if (name == QLatin1String("Action1"))
        return FForm->NewAnnivers;
    if (name == QLatin1String("Del"))
        return FForm->DelAnnivers;
    return nullptr;
}

// The menus belong to the form and are only lent to the caller.
QList<QMenu *> TAnniversSectionView::SectionMenus() { return {FForm->ViewMenu, FForm->AnniversMenu}; }
