/*
 * Lets the user maintain five category dictionaries through one grid and one entry editor. The
 * combo's index selects a dictionary record, which supplies the data set, field names, pictures
 * and the limit of locked ids to the other methods. editEntry puts the data set into insert or
 * edit state, binds the editor's name box to it, and posts or cancels the row when the editor
 * closes. Colour and picture are copied by hand, and only for the calendar. UpdateActions decides
 * what is allowed on the current row and has to run again whenever that row may have changed.
 */
#include "shell/categories_dialog.h"

#include "datastore/doc_dm.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/skin_manager.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "shell/logging.h"
#include "ui_categories_dialog.h"
#include "ui_category_edit_dialog.h"

#include <QAction>
#include <QColorDialog>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScopeGuard>

namespace {

// Used for the drawn pixmap and for the colour list's icon size, so swatches show unscaled.
const QSize kSwatchSize(40, 12);

QIcon swatch(const QColor &color)
{
    QPixmap pixmap(kSwatchSize);
    pixmap.fill(color);
    QPainter p(&pixmap);
    p.setPen(Qt::gray);
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size, so
    // the 40 by 12 swatch is outlined as 39 by 11 to keep those edges inside.
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

// Pictures of the menu images on the dialog's buttons.
constexpr int kAddPicture = 19;
constexpr int kDeletePicture = 17;
constexpr int kEditPicture = 18;
constexpr int kHelpPicture = 60;

} // namespace

// The stored number holds red in the lowest byte, then green, then blue; higher bits are ignored.
// For example 0xD6AD8D gives red 141, green 173, blue 214.
QColor CategoryColorFromStored(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The reverse of CategoryColorFromStored; alpha is dropped. Pure red becomes 255 and pure blue
// 0xFF0000.
int CategoryColorToStored(const QColor &color)
{
    return color.red() | color.green() << 8 | color.blue() << 16;
}

// ---- the entry editor ----

const std::array<QColor, 21> &TCategoryEditDlg::StandardColors()
{
    // White stands first because EnableColor preselects item 0.
    static const std::array<QColor, 21> colors = {
        QColor(255, 255, 255), QColor(141, 173, 214), QColor(241, 174, 119), QColor(232, 116, 119),
        QColor(156, 215, 147), QColor(166, 143, 223), QColor(252, 252, 120), QColor(128, 0, 0),
        QColor(0, 128, 0),     QColor(128, 128, 0),   QColor(0, 0, 128),     QColor(128, 0, 128),
        QColor(0, 128, 128),   QColor(128, 128, 128), QColor(192, 192, 192), QColor(255, 0, 0),
        QColor(0, 255, 0),     QColor(255, 255, 0),   QColor(0, 0, 255),     QColor(255, 0, 255),
        QColor(255, 153, 255)};
    return colors;
}

TCategoryEditDlg::TCategoryEditDlg(const TZvImageList *pictures, QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TCategoryEditDlg>())
{
    ui->setupUi(this);
    // Replaceable, so the editor can run without the real colour dialog. An invalid colour means
    // the user cancelled.
    PickColor = [this](const QColor &current) {
        return QColorDialog::getColor(current, this, QStringLiteral("Kolor"));
    };
    ui->ColorList->setIconSize(kSwatchSize);
    const int pictureSize = pictures ? pictures->Width() : 16;
    ui->IconList->setIconSize(QSize(pictureSize, pictureSize));
    // Item 0 stands for no picture, which shifts the rest by one: picture 0 is item 1 and is
    // labelled "1". SetPictureId and PictureId undo this shift.
    ui->IconList->addItem(QStringLiteral("(Brak)"));
    for (int i = 0; pictures && i < pictures->Count(); ++i)
        ui->IconList->addItem(pictures->Icon(i), QString::number(i + 1));
    ui->IconList->setCurrentIndex(0);
    connect(ui->Category, &QLineEdit::textChanged, this, &TCategoryEditDlg::CategoryChange);
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
    // activated reports only the user's own choice, so the setCurrentIndex calls in here and in
    // SetColor do not come back to this handler. The last item opens the colour picker and is
    // never remembered in FLastColor.
    connect(ui->ColorList, &QComboBox::activated, this, [this](int index) {
        if (index != ui->ColorList->count() - 1) {
            FLastColor = index;
            return;
        }
        // "Inny...": any colour; cancelling keeps the one before.
        const QColor picked =
            PickColor ? PickColor(ui->ColorList->itemData(FLastColor).value<QColor>()) : QColor();
        if (picked.isValid())
            SetColor(picked);
        else
            ui->ColorList->setCurrentIndex(FLastColor);
    });
    // Colour and picture start switched off, the colour list empty; the caller turns them on when
    // the dictionary has them.
    EnableColor(false);
    EnableIcon(false);
    CategoryChange();
}

TCategoryEditDlg::~TCategoryEditDlg() = default;

// An entry needs a name: OK stays disabled while the box is empty.
void TCategoryEditDlg::CategoryChange() { ui->OKBtn->setEnabled(!ui->Category->text().isEmpty()); }

// Rebuilds the list from scratch, dropping colours added by SetColor, so it must be called before
// SetColor. Switched off, the list has no items at all.
void TCategoryEditDlg::EnableColor(bool on)
{
    ui->ColorLabel->setEnabled(on);
    ui->ColorList->setEnabled(on);
    ui->ColorList->clear();
    if (!on)
        return;
    for (const QColor &c : StandardColors())
        ui->ColorList->addItem(swatch(c), QString(), c);
    ui->ColorList->addItem(QStringLiteral("Inny..."));
    ui->ColorList->setCurrentIndex(0);
    FLastColor = 0;
}

void TCategoryEditDlg::EnableIcon(bool on)
{
    ui->IconLabel->setEnabled(on);
    ui->IconList->setEnabled(on);
}

// Finds a colour's item or, with `add`, inserts one just before "Inny...", which has to stay last.
// With the 21 standard colours "Inny..." is item 21; a new colour takes 21 and moves it to 22.
// Returns -1 when the colour is absent and not to be added, or when the list is empty.
int TCategoryEditDlg::colorItem(const QColor &color, bool add)
{
    const int other = ui->ColorList->count() - 1;
    // The search stops before "Inny...", which carries no colour. Comparing rgb() leaves alpha out
    // of it.
    for (int i = 0; i < other; ++i)
        if (ui->ColorList->itemData(i).value<QColor>().rgb() == color.rgb())
            return i;
    if (!add || other < 0)
        return -1;
    ui->ColorList->insertItem(other, swatch(color), QString(), color);
    return other;
}

// An invalid colour counts as white. While the colour list is switched off there is no item to
// select and the call does nothing.
void TCategoryEditDlg::SetColor(const QColor &color)
{
    const int index = colorItem(color.isValid() ? color : QColor(Qt::white), true);
    if (index < 0)
        return;
    ui->ColorList->setCurrentIndex(index);
    FLastColor = index;
}

// White is also the answer when the current item carries no colour or the list is empty.
QColor TCategoryEditDlg::Color() const
{
    const QVariant v = ui->ColorList->itemData(ui->ColorList->currentIndex());
    return v.isValid() ? v.value<QColor>() : QColor(Qt::white);
}

// A null or out-of-range id selects "(Brak)". With 10 pictures the list has 11 items: id 9 selects
// item 10, while id 10 would need item 11 and falls back to 0.
void TCategoryEditDlg::SetPictureId(const QVariant &picture)
{
    const int item = isNull(picture) ? 0 : picture.toInt() + 1;
    ui->IconList->setCurrentIndex(item >= 0 && item < ui->IconList->count() ? item : 0);
}

// An invalid variant means no picture; editEntry stores it as a null field.
QVariant TCategoryEditDlg::PictureId() const
{
    const int item = ui->IconList->currentIndex();
    return item <= 0 ? QVariant() : QVariant(item - 1);
}

// ---- the dictionaries ----

TCategoriesDlg::TCategoriesDlg(TDocDM &dm, const std::array<const TZvImageList *, DictionaryCount> &images,
                               QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TCategoriesDlg>()), FDM(dm)
{
    ui->setupUi(this);
    const auto entry = [&dm](TZvDataSet &ds, const char *name, const char *id, const TZvImageList *pictures,
                             int limit) {
        return Dictionary{&ds,  dm.DataSource(ds.Name), QLatin1String(name), QLatin1String(id), pictures,
                          limit};
    };
    // The order must agree with the dict... constants and with the combo's texts below, since the
    // combo's index picks the record. The last number is the highest id that stays locked: contact
    // type 6 cannot be edited or deleted, 7 can. The calendar's 0 is not consulted, as
    // UpdateActions skips the check there.
    FDictionaries = {entry(dm.CalCategories, "cal_category", "cal_category_id", images[dictCalendar], 0),
                     entry(dm.ContactTypes, "contact_type", "contact_type_id", images[dictContacts], 6),
                     entry(dm.AnniversTypes, "annivers_type", "annivers_type_id", images[dictAnnivers], 3),
                     entry(dm.ConnectTypes, "connect_type", "connect_type_id", nullptr, 10),
                     entry(dm.SafeCategories, "category", "category_id", images[dictSafe], 4)};
    ui->Dictionaries->addItems({QStringLiteral("Kategorie kalendarza"), QStringLiteral("Kategorie kontaktów"),
                                QStringLiteral("Kategorie rocznic"), QStringLiteral("Kategorie koneksji"),
                                QStringLiteral("Kategorie sejfu")});
    // Replaceable like PickColor; true means the entry is to be stored.
    RunEditor = [](TCategoryEditDlg &editor) { return editor.exec() == QDialog::Accepted; };

    // Ties a button to an action in both directions: a click triggers the action, and the action's
    // enabled state is copied back to the button. The other methods therefore switch only the
    // actions.
    const auto action = [this](const char *name, const QString &text, QPushButton *button, int picture,
                               void (TCategoriesDlg::*run)()) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, run);
        connect(button, &QPushButton::clicked, a, &QAction::trigger);
        connect(a, &QAction::changed, button, [a, button] { button->setEnabled(a->isEnabled()); });
        const QPixmap glyph = zv::ui::skinImage(QStringLiteral("Menu"), picture);
        if (!glyph.isNull())
            button->setIcon(QIcon(glyph));
        return a;
    };
    NewEntry =
        action("NewEntry", QStringLiteral("Nowy"), ui->AddBtn, kAddPicture, &TCategoriesDlg::NewEntryExecute);
    DeleteEntry = action("DeleteEntry", QStringLiteral("Usuń"), ui->DeleteBtn, kDeletePicture,
                         &TCategoriesDlg::DeleteEntryExecute);
    EditEntry = action("EditEntry", QStringLiteral("Edytuj"), ui->EditBtn, kEditPicture,
                       &TCategoriesDlg::EditEntryExecute);
    const QPixmap help = zv::ui::skinImage(QStringLiteral("Menu"), kHelpPicture);
    if (!help.isNull())
        ui->HelpBtn->setIcon(QIcon(help));
    connect(ui->CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpContext); });

    TZarvoDBGrid *grid = ui->DBGrid;
    grid->horizontalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->SetReadOnly(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                    bool selected) { drawCell(p, r, f, row, selected); };
    // Mouse events of an item view arrive at its viewport, so the double-click filter has to sit
    // there and not on the grid.
    grid->viewport()->installEventFilter(this);
    // A click can move between a locked row and an editable one, so the actions are worked out
    // again.
    connect(grid, &QAbstractItemView::clicked, this, &TCategoriesDlg::UpdateActions);
    connect(ui->Dictionaries, &QComboBox::currentIndexChanged, this, &TCategoriesDlg::DictionariesChange);
    // The combo was filled before its signal was connected, so the first dictionary has to be
    // shown by a direct call.
    DictionariesChange();
}

// The data source comes from the data module, not from this dialog, so the grid lets go of it
// while the widgets still exist.
TCategoriesDlg::~TCategoriesDlg() { ui->DBGrid->SetDataSource(nullptr); }

// An index outside the dictionaries is ignored and the current choice stays.
void TCategoriesDlg::SetDictionary(int index)
{
    if (index >= 0 && index < DictionaryCount)
        ui->Dictionaries->setCurrentIndex(index);
}

// A combo without a selection reports -1; this becomes 0 so that Current always has a valid array
// index.
int TCategoriesDlg::CurrentDictionary() const { return std::max(0, ui->Dictionaries->currentIndex()); }

const TCategoriesDlg::Dictionary &TCategoriesDlg::Current() const
{
    return FDictionaries[size_t(CurrentDictionary())];
}

void TCategoriesDlg::DictionariesChange()
{
    const Dictionary &d = Current();
    TZarvoDBGrid *grid = ui->DBGrid;
    grid->SetDataSource(d.DataSource);
    QStringList columns{QStringLiteral("picture_id")};
    // Only the calendar shows a colour column. It sits between picture and name, which is why
    // column 1 gets a fixed width below for that dictionary alone.
    if (CurrentDictionary() == dictCalendar)
        columns << QStringLiteral("color");
    columns << d.NameField;
    grid->SetColumns(columns);
    grid->setColumnWidth(0, 24);
    if (CurrentDictionary() == dictCalendar)
        grid->setColumnWidth(1, 40);
    if (d.DataSet->Active() && !d.DataSet->IsEmpty())
        d.DataSet->First();
    UpdateActions();
}

// Entries up to the dictionary's BuiltInLimit can be neither edited nor deleted: with the
// anniversaries' limit of 3, id 3 is locked and id 4 is free. Calendar entries have no such lock.
// A closed data set disables all three actions, an empty one leaves only adding.
void TCategoriesDlg::UpdateActions()
{
    const Dictionary &d = Current();
    TZvDataSet &ds = *d.DataSet;
    NewEntry->setEnabled(ds.Active());
    bool editable = ds.Active() && !ds.IsEmpty();
    if (editable && CurrentDictionary() != dictCalendar)
        editable = ds.FieldByName(d.IdField).AsInteger() > d.BuiltInLimit;
    EditEntry->setEnabled(editable);
    DeleteEntry->setEnabled(editable);
}

void TCategoriesDlg::NewEntryExecute() { editEntry(true); }

void TCategoriesDlg::EditEntryExecute()
{
    // The row can change without a click in the grid, and a double-click comes here directly, so
    // the lock is checked again on the row that is current now.
    UpdateActions();
    if (EditEntry->isEnabled())
        editEntry(false);
}

// Runs the editor on a new row or on the current one. Callers editing an existing row must have
// checked that it is not locked; this method only checks that the data set is open.
void TCategoriesDlg::editEntry(bool isNew)
{
    const Dictionary &d = Current();
    TZvDataSet &ds = *d.DataSet;
    if (!ds.Active())
        return;
    ui->DBGrid->setEnabled(false);
    // Guards run in reverse order of declaration: the row is cancelled first, then the editor is
    // destroyed, and last the grid is enabled again. UpdateActions thus sees the data set after
    // the edit has ended.
    const auto enableGrid = qScopeGuard([this] {
        ui->DBGrid->setEnabled(true);
        UpdateActions();
    });
    const bool calendar = CurrentDictionary() == dictCalendar;
    // The calendar's pictures are passed for whichever dictionary is shown; for the others the
    // picture list is disabled and its value is not stored.
    TCategoryEditDlg editor(FDictionaries[dictCalendar].Images, this);
    if (isNew)
        ds.Append();
    else
        ds.Edit();
    // Every way out of the editor posts the row or cancels it.
    const auto cancel = qScopeGuard([&ds] {
        // After a successful Post the data set is no longer in insert or edit state, so nothing is
        // undone. A rejected editor or an exception on the way leaves it in one of them, and the
        // row is dropped.
        if (ds.State() == dsInsert || ds.State() == dsEdit)
            ds.Cancel();
    });
    editor.ui->Category->Binding().SetDataSource(d.DataSource);
    editor.ui->Category->Binding().SetDataField(d.NameField);
    // Has to come before SetColor, which finds no item to select in a list that is still empty.
    editor.EnableColor(calendar);
    editor.EnableIcon(calendar);
    if (calendar) {
        const TZvField &color = ds.FieldByName(QStringLiteral("color"));
        // A new entry, or one stored without a colour, starts as white.
        editor.SetColor(isNew || color.IsNull() ? QColor(Qt::white)
                                                : CategoryColorFromStored(color.AsInteger()));
        editor.SetPictureId(isNew ? QVariant() : ds.FieldByName(QStringLiteral("picture_id")).Value());
    }
    if (!RunEditor || !RunEditor(editor))
        return;
    try {
        // Moves the typed name into the row before Post. Colour and picture have no binding and
        // are written below.
        editor.ui->Category->Binding().UpdateRecord();
        if (calendar) {
            ds.FieldByName(QStringLiteral("color")).SetAsInteger(CategoryColorToStored(editor.Color()));
            const QVariant picture = editor.PictureId();
            if (isNull(picture))
                ds.FieldByName(QStringLiteral("picture_id")).Clear();
            else
                ds.FieldByName(QStringLiteral("picture_id")).SetAsInteger(picture.toInt());
        }
        ds.Post();
    } catch (const std::exception &e) {
        // Mostly a name the unique index already holds.
        qCWarning(zvLogShell) << "storing a category:" << e.what();
        // The row is released before the message box opens, so it is not left in edit state while
        // the box waits for the user.
        ds.Cancel();
        zv::ui::messageBox(
            isNew ? QStringLiteral("Nie można dodać kategorii lub podana kategoria już istnieje.")
                  : QStringLiteral("Nie można zmienić kategorii lub podana kategoria już istnieje."),
            zv::ui::Icon::Error);
    }
}

void TCategoriesDlg::DeleteEntryExecute()
{
    // Refreshed for the row that is current now, so a locked entry is turned away before the
    // question is asked.
    UpdateActions();
    TZvDataSet &ds = *Current().DataSet;
    if (!DeleteEntry->isEnabled() || ds.IsEmpty())
        return;
    if (zv::ui::question(QStringLiteral("Czy chcesz usunąć wybraną kategorię?"),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    try {
        ds.Delete();
    } catch (const std::exception &e) {
        qCWarning(zvLogShell) << "deleting a category:" << e.what();
        zv::ui::userInterface().showMessage(QStringLiteral("Kategorii nie można usunąć."),
                                            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning);
    }
    // Another row, or none, may be current after the deletion.
    UpdateActions();
}

// Draws the picture and colour cells; for a field of another name it paints nothing.
void TCategoriesDlg::drawCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected)
{
    TZvDataSet &ds = field.DataSet();
    if (!ds.Active() || ds.IsEmpty())
        return;
    const QString name = field.FieldName().toLower();
    if (name == QLatin1String("picture_id")) {
        painter.fillRect(rect, palette().color(selected ? QPalette::Highlight : QPalette::Base));
        // The grid paints many rows while the data set stands on one, so the value is read by row
        // number and not from the current record.
        const QVariant v = ds.ValueAt(row, field.Index());
        if (Current().Images && !isNull(v))
            Current().Images->Draw(painter, rect.left() + 1, rect.top() + 1, v.toInt());
    } else if (name == QLatin1String("color")) {
        const QVariant v = ds.ValueAt(row, field.Index());
        painter.fillRect(rect, palette().color(selected ? QPalette::Highlight : QPalette::Base));
        // The two-pixel margin leaves the highlight visible as a frame around the colour box of a
        // selected row.
        const QRect box = rect.adjusted(2, 2, -2, -2);
        painter.fillRect(box, isNull(v) ? QColor(Qt::white) : CategoryColorFromStored(v.toInt()));
        painter.setPen(Qt::gray);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
}

bool TCategoriesDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->DBGrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        TZvDataSet &ds = *Current().DataSet;
        // A double-click in an open but empty dictionary starts a new entry. Otherwise it means
        // edit, and EditEntryExecute refuses locked rows and a closed data set.
        if (ds.Active() && ds.IsEmpty())
            NewEntryExecute();
        else
            EditEntryExecute();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
