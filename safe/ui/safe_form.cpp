/*
 * Shows the safe's entries in a grid and lets the user search, mark, edit, delete, copy and
 * auto-type them. Search text and category go through one method that rebuilds the filter, resets
 * the marks and ends a pending auto-type choice. Auto-type narrows the rows by window title, then
 * types at once for a single match or waits for the user to pick among several. The grid and the
 * actions share one list of marked keys. The data set comes from the data module and must still
 * exist when the form is destroyed, because the destructor takes its hooks off it.
 */
#include "safe/ui/safe_form.h"

#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "foundation/stored_password_cipher.h"
#include "foundation/text_utils.h"
#include "platform/db/table.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/image_combo_box.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/info_dialogs.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "safe/logging.h"
#include "safe/ui/safe_edit_dlg.h"
#include "safe/ui/secret_clipboard.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

const QString kStoragePath = QStringLiteral("SafeForm\\");
constexpr int kIconTitlePicture = 103;
constexpr int kSearchPicture = 85;

// Doubles each apostrophe and puts the text between two more, so that it stays one literal in a
// filter expression: O'Neil becomes 'O''Neil'.
QString quoted(const QString &text)
{
    QString t = text;
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

// Reads the current record, so the result depends on where the data set stands. Callers that go on
// to move or refilter it take their texts first.
QString field(TZvDataSet &ds, const char *name)
{
    return ds.FieldByName(QString::fromLatin1(name)).AsString();
}

} // namespace

TSafeForm::TSafeForm(TDocDM &dm, QWidget *parent)
    : TZvSectionForm(parent), FDM(dm), FSafe(dm.Safe), FCategories(dm.SafeCategories),
      FKeys(dm.SelectionKeys(TDocDM::selSafe))
{
    zv::ui::SetHelpTopic(this, HelpContext);
    setObjectName(QStringLiteral("SafeForm"));
    setWindowTitle(QStringLiteral("Sejf"));
    // Wraps the key list for the grid. It has to exist before createControls, which hands its
    // pointer to the grid.
    FKeySet = std::make_unique<zv::ui::KeySetOf<TKeyList>>(FKeys);
    // The order matters: the grid's context menu takes the actions made here, and LoadSkinImages
    // uses the label, the combo box and the grid made by createControls.
    createActions();
    createControls();
    LoadSkinImages();
    // The picture column is as wide as its picture; the title, the address
    // and the login as a usual one of theirs, until the user sizes them. The
    // notes, often empty, take what is left.
    SafeGrid->horizontalHeader()->setStretchLastSection(true);
    // Columns 0 to 3 must exist. Sample c - 1 belongs to column c, so the third sample, a login,
    // sizes column 3.
    if (SafeGrid->horizontalHeader()->count() > 3) {
        SafeGrid->setColumnWidth(0, 22);
        const char *const usual[] = {"Poczta – skrzynka służbowa", "https://bankowosc.example.pl/logowanie",
                                     "aleksandra.nowak@example.pl"};
        for (int c = 1; c <= 3; ++c)
            SafeGrid->setColumnWidth(c, SafeGrid->UsualColumnWidth(c, QString::fromUtf8(usual[c - 1])));
    }
    // The stored layout is loaded after the default widths are set, so that the user's own sizes
    // win. Without settings or storage the defaults stay.
    if (TZvAppStorage *storage = dm.Settings ? dm.Settings->Storage : nullptr) {
        FLayoutStore = std::make_unique<zv::ui::LayoutStoreOf<TZvAppStorage>>(*storage);
        SafeGrid->AppStorage = FLayoutStore.get();
        SafeGrid->AppStoragePath = kStoragePath + QStringLiteral("Safe\\");
        SafeGrid->LoadLayout();
    }
    // The key is kept so that the destructor can remove this one handler, whose captured pointer
    // would dangle once the form is gone.
    FAfterScrollKey = FSafe.AfterScroll.Add([this](TZvDataSet &) {
        UpdateStatus();
        updateActions();
    });
    setFocusProxy(FindEdit);
}

TSafeForm::~TSafeForm()
{
    // The data set is not owned here, so the scroll handler comes off by its key and the title
    // filter's callback is dropped as well.
    FSafe.AfterScroll.Remove(FAfterScrollKey);
    FSafe.OnFilterRecord = nullptr;
    // The grid and its layout store are still alive here: members and child widgets are destroyed
    // only after this body has run.
    if (SafeGrid->AppStorage)
        SafeGrid->SaveLayout();
}

void TSafeForm::createActions()
{
    // Adding the action to the form itself lets its shortcut work without a menu being open. The
    // last argument is the method that the action runs.
    auto make = [this](const char *name, const QString &text, const QString &hint, const QKeySequence &key,
                       void (TSafeForm::*run)()) {
        QAction *a = zv::ui::NewViewAction(this, name, text, hint, key);
        addAction(a);
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    NewPassword = make("NewPassword", QStringLiteral("Nowe hasło..."), QStringLiteral("Nowe hasło"),
                       QKeySequence(Qt::CTRL | Qt::Key_N), &TSafeForm::NewPasswordExecute);
    EditPassword = make("EditPassword", QStringLiteral("Edytuj hasło..."), QStringLiteral("Edytuj hasło"),
                        QKeySequence(Qt::CTRL | Qt::Key_E), &TSafeForm::EditPasswordExecute);
    DelPassword = make("DelPassword", QStringLiteral("Usuń hasło"), QStringLiteral("Usuń hasło"),
                       QKeySequence(Qt::CTRL | Qt::Key_D), &TSafeForm::DelPasswordExecute);
    SelectAll = make("SelectAll", QStringLiteral("Zaznacz wszystko"), QString(),
                     QKeySequence(Qt::CTRL | Qt::Key_A), &TSafeForm::SelectAllExecute);
    UnselectAll = make("UnselectAll", QStringLiteral("Odznacz wszystko"), QString(),
                       QKeySequence(Qt::CTRL | Qt::Key_U), &TSafeForm::UnselectAllExecute);
    OpenLocation = make("OpenLocation", QStringLiteral("Otwórz w przeglądarce"), QString(), QKeySequence(),
                        &TSafeForm::OpenLocationExecute);
    CopyID =
        make("CopyID", QStringLiteral("Kopiuj ID"), QString(), QKeySequence(), &TSafeForm::CopyIDExecute);
    CopyPassword = make("CopyPassword", QStringLiteral("Kopiuj hasło"), QString(), QKeySequence(),
                        &TSafeForm::CopyPasswordExecute);
    // The menus hold the same action objects as the form and the grid, so enabling or disabling
    // one in updateActions shows everywhere.
    EditMenu = new QMenu(QStringLiteral("&Edycja"), this);
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    EditMenu->addActions({SelectAll, UnselectAll});
    SafeMenu = new QMenu(QStringLiteral("&Sejf"), this);
    SafeMenu->setObjectName(QStringLiteral("SafeMenu"));
    SafeMenu->addActions({NewPassword, DelPassword, EditPassword});
    SafeMenu->addSeparator();
    SafeMenu->addActions({CopyPassword, OpenLocation});
    Help = zv::ui::NewViewAction(this, "Help", QStringLiteral("Pomoc"), QString(), QKeySequence(Qt::Key_F1));
    addAction(Help);
    connect(Help, &QAction::triggered, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
}

void TSafeForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("TopPanel"));
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 4, 4, 4);
    FSearchPicture = new QLabel(top);
    topLayout->addWidget(FSearchPicture);
    FindEdit = new QLineEdit(top);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setClearButtonEnabled(true);
    topLayout->addWidget(FindEdit, 1);
    auto *categoryLabel = new QLabel(QStringLiteral("Kategoria"), top);
    topLayout->addWidget(categoryLabel);
    Category = new TZvImageComboBox(top);
    Category->setObjectName(QStringLiteral("Category"));
    Category->setToolTip(QStringLiteral("Filtruj wg. kategorii"));
    Category->SetLookupSource(FDM.DataSource(QStringLiteral("SafeCategories")));
    Category->SetLookupField(QStringLiteral("category_id"));
    Category->SetLookupDisplay(QStringLiteral("category"));
    Category->SetPictureField(QStringLiteral("picture_id"));
    Category->SetImages(&FSafeImages);
    Category->setMinimumWidth(150);
    topLayout->addWidget(Category);
    FindEdit->setFixedHeight(Category->sizeHint().height());
    layout->addWidget(top);

    FilterWarnPanel = new QWidget(this);
    FilterWarnPanel->setObjectName(QStringLiteral("FilterWarnPanel"));
    // Without this a plain child widget would not paint the window colour set in its palette
    // below.
    FilterWarnPanel->setAutoFillBackground(true);
    QPalette warn = FilterWarnPanel->palette();
    warn.setColor(QPalette::Window, QColor(0xff, 0xf5, 0xc0));
    FilterWarnPanel->setPalette(warn);
    auto *warnLayout = new QHBoxLayout(FilterWarnPanel);
    warnLayout->setContentsMargins(6, 2, 2, 2);
    AdvToolPanel = new QLabel(FilterWarnPanel);
    AdvToolPanel->setObjectName(QStringLiteral("AdvToolPanel"));
    warnLayout->addWidget(AdvToolPanel, 1);
    FilterCloseBtn = new QToolButton(FilterWarnPanel);
    FilterCloseBtn->setObjectName(QStringLiteral("FilterCloseBtn"));
    FilterCloseBtn->setAutoRaise(true);
    FilterCloseBtn->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    warnLayout->addWidget(FilterCloseBtn);
    // Hidden until FindEditChange finds a filter in force or AutoType asks the user to choose.
    FilterWarnPanel->hide();
    layout->addWidget(FilterWarnPanel);

    SafeGrid = new TZarvoDBGrid(this);
    SafeGrid->setObjectName(QStringLiteral("SafeGrid"));
    SafeGrid->SetDataSource(FDM.DataSource(QStringLiteral("Safe")));
    SafeGrid->SetColumns({QStringLiteral("icon_index"), QStringLiteral("title"), QStringLiteral("location"),
                          QStringLiteral("id"), QStringLiteral("notes")});
    SafeGrid->ImageList = &FMenuImages;
    SafeGrid->OnDrawTitle = [this](TZarvoDBGrid &, TZvField &f, QString &title, int &image) {
        if (f.FieldName() == QLatin1String("icon_index")) {
            // Index 103 exists only if the list holds at least 104 pictures. With fewer, the
            // heading falls back to a letter.
            if (FMenuImages.Count() > kIconTitlePicture) {
                image = kIconTitlePicture;
                title.clear();
            } else {
                title = QStringLiteral("K");
            }
            return;
        }
        static const QHash<QString, QString> labels = {
            {QStringLiteral("title"), QStringLiteral("Tytuł")},
            {QStringLiteral("location"), QStringLiteral("Lokacja")},
            {QStringLiteral("id"), QStringLiteral("ID")},
            {QStringLiteral("notes"), QStringLiteral("Notatki")}};
        // A field missing from the table keeps the title it came with.
        title = labels.value(f.FieldName(), title);
    };
    // The category's picture alone: its number must not show beside it.
    SafeGrid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                        bool selected) {
        if (f.FieldName() != QLatin1String("icon_index"))
            return;
        p.fillRect(r, palette().color(selected ? QPalette::Highlight : QPalette::Base));
        // The value is asked for by row, since the row being painted need not be the current
        // record. An entry without a picture gets the background alone.
        const QVariant picture = FSafe.ValueAt(row, f.Index());
        if (picture.isValid() && !picture.isNull())
            FSafeImages.Draw(p, r.left() + 1, r.top() + 1, picture.toInt());
    };
    SafeGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are marked by their password_id in the list that DelPasswordExecute later reads, so a
    // mark does not depend on a row's position.
    SafeGrid->KeyField = QStringLiteral("password_id");
    SafeGrid->KeyList = FKeySet.get();
    SafeGrid->SetReadOnly(true);
    // The form sees the grid's keys first and can swallow those that eventFilter handles itself.
    SafeGrid->installEventFilter(this);
    // Qt builds this menu from the widget's own actions in the order they were added, which is why
    // the separator is an action too.
    SafeGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *separator = new QAction(SafeGrid);
    separator->setSeparator(true);
    SafeGrid->addActions(
        {NewPassword, DelPassword, EditPassword, OpenLocation, separator, CopyID, CopyPassword});
    layout->addWidget(SafeGrid, 1);

    // Both signals lead to the same method. It ignores the values they carry and reads both
    // controls itself, so either change keeps the other condition.
    connect(FindEdit, &QLineEdit::textChanged, this, &TSafeForm::FindEditChange);
    connect(Category, &QComboBox::currentIndexChanged, this, &TSafeForm::FindEditChange);
    connect(FilterCloseBtn, &QToolButton::clicked, this, &TSafeForm::endFilter);
    // A click marks the row after the record moved: count and enable again.
    connect(SafeGrid, &TZarvoDBGrid::KeyListChanged, this, [this] {
        UpdateStatus();
        updateActions();
    });
    // A pending auto-type choice is tested first, so that a double click then picks the entry
    // instead of opening it. Asking the action whether it is enabled leaves the right to edit
    // decided in updateActions alone.
    connect(SafeGrid, &QAbstractItemView::doubleClicked, this, [this] {
        if (FChoosing)
            SafeGridSelectRecord();
        else if (FSafe.IsEmpty())
            NewPasswordExecute();
        else if (EditPassword->isEnabled())
            EditPasswordExecute();
    });
}

void TSafeForm::showEvent(QShowEvent *event)
{
    TZvSectionForm::showEvent(event);
    // The categories are loaded on the first show only, while the status and the actions are
    // renewed on each one, because UpdateStatus does nothing while the form is hidden.
    if (!FShown) {
        FShown = true;
        LoadCategories();
    }
    UpdateStatus();
    updateActions();
}

void TSafeForm::LoadCategories()
{
    if (!FCategories.Active())
        FCategories.Open();
    // Refilling the list would otherwise signal index changes and run FindEditChange, which throws
    // the user's marks away.
    const QSignalBlocker block(Category);
    const QString current = Category->currentText();
    Category->LoadItems();
    // The choice is kept by its text, since positions may shift on reload. A category that is gone
    // falls back to index 0, which FindEditChange treats as no category.
    const int index = Category->IndexOfText(current);
    Category->setCurrentIndex(index < 0 ? 0 : index);
}

void TSafeForm::LoadSkinImages()
{
    // The grid and the combo box hold pointers to these two lists, so new pictures need no new
    // assignment, only the repaints at the end.
    zv::ui::copySkinImages(FMenuImages, QStringLiteral("Menu"));
    zv::ui::copySkinImages(FSafeImages, QStringLiteral("Safe"));
    // If the skin has no such picture the pixmap is null. The desktop theme's icon is tried next,
    // and the style's own icon stands in when the theme has none.
    QPixmap search = QPixmap::fromImage(FMenuImages.Image(kSearchPicture));
    if (search.isNull())
        search = QIcon::fromTheme(QStringLiteral("edit-find"),
                                  style()->standardIcon(QStyle::SP_FileDialogContentsView))
                     .pixmap(16, 16);
    FSearchPicture->setPixmap(search);
    Category->update();
    SafeGrid->viewport()->update();
    SafeGrid->horizontalHeader()->viewport()->update();
}

bool TSafeForm::eventFilter(QObject *watched, QEvent *event)
{
    // Space marks or unmarks the current entry for deletion.
    if (watched == SafeGrid && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Space && !FChoosing) {
            // Without a current row there is no key to toggle, yet the key press still counts as
            // handled.
            if (FSafe.Active() && !FSafe.IsEmpty())
                FDM.ToggleSelectedKey(FSafe, QStringLiteral("password_id"), FKeys);
            SafeGrid->viewport()->update();
            UpdateStatus();
            updateActions();
            return true;
        }
    }
    if (watched == SafeGrid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Delete) {
            // Calling the method directly bypasses the action, so its enabled state is checked by
            // hand. The key is swallowed either way and does not reach the grid.
            if (DelPassword->isEnabled())
                DelPasswordExecute();
            return true;
        }
        // Enter picks an entry only while a choice is pending. Otherwise it passes on to the base
        // class and the grid.
        if (FChoosing && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            SafeGridSelectRecord();
            return true;
        }
    }
    return TZvSectionForm::eventFilter(watched, event);
}

void TSafeForm::updateActions()
{
    const bool open = FSafe.Active();
    // A closed data set counts as having no rows, and the short-circuit tests keep its fields from
    // being read.
    const bool rows = open && !FSafe.IsEmpty();
    // Editing works on the current record but deleting on the marked keys, so the first asks for
    // rows and the second for at least one mark.
    EditPassword->setEnabled(FDM.CanModifyData() && rows);
    DelPassword->setEnabled(FDM.CanModifyData() && FKeys.Count() > 0);
    OpenLocation->setEnabled(rows && !field(FSafe, "location").isEmpty());
    // Copying a password follows the right to edit: where data may not be modified, this action is
    // disabled too.
    CopyPassword->setEnabled(EditPassword->isEnabled());
}

void TSafeForm::UpdateStatus()
{
    // The panels belong to the section in front; its rows change behind it too.
    if (!FDM.Host || !isVisible())
        return;
    // With the table closed both panels are blanked, so they do not keep the numbers of an earlier
    // state.
    if (!FSafe.Active()) {
        FDM.Host->SetStatusText(2, QString());
        FDM.Host->SetStatusText(3, QString());
        return;
    }
    FDM.Host->SetStatusText(2, QString::number(FSafe.RecordCount()));
    FDM.Host->SetStatusText(3, QStringLiteral("Zaznaczonych: ") + QString::number(FKeys.Count()));
}

bool TSafeForm::GotoEntry(qint32 passwordId)
{
    // The marks go before the search, so a failed search leaves none. On success the entry is both
    // the current one and the only one marked.
    FKeys.Clear();
    if (!FSafe.Locate(QStringLiteral("password_id"), passwordId))
        return false;
    FKeys.AddKey(passwordId);
    SafeGrid->viewport()->update();
    updateActions();
    return true;
}

// ---- filters ----

void TSafeForm::FindEditChange()
{
    // Any change of the search ends a pending auto-type choice.
    FChoosing = false;
    // Drops the callback that FilterSafeByTitle may have set, or it would go on limiting the rows
    // beside the new conditions.
    FSafe.OnFilterRecord = nullptr;
    qint64 categoryId = 0;
    // Index 0 stands for no category. For the others the shown name is looked up to get its id,
    // and a name that is not found gives 0, which adds no condition.
    if (Category->currentIndex() > 0) {
        const QVariant id = FCategories.Lookup(QStringLiteral("category"), {Category->currentText()},
                                               QStringLiteral("category_id"));
        categoryId = id.isNull() ? 0 : id.toLongLong();
    }
    const QString text = FindEdit->text();
    // Typing bank with category 4 chosen gives UPPER(title) LIKE UPPER('%bank%') AND
    // category_id=4. An empty search with no category gives an empty list and so no filter.
    QStringList conditions;
    if (!text.isEmpty())
        conditions << QStringLiteral("UPPER(title) LIKE UPPER(%1)").arg(quoted(u'%' + text + u'%'));
    if (categoryId)
        conditions << QStringLiteral("category_id=%1").arg(categoryId);
    if (FSafe.Active()) {
        // The filter is off while its text changes and comes back on only if there is a condition.
        // The warning panel below relies on that state.
        FSafe.SetFiltered(false);
        FSafe.SetFilter(conditions.join(QStringLiteral(" AND ")));
        if (!conditions.isEmpty())
            FSafe.SetFiltered(true);
        // A mark on a row that the filter now hides could be deleted unseen, so the marks are
        // reset to the current row alone.
        FKeys.Clear();
        if (!FSafe.IsEmpty())
            FKeys.AddKey(FSafe.FieldByName(QStringLiteral("password_id")).AsInteger());
        FSafe.Refresh();
    }
    if (FSafe.Filtered()) {
        AdvToolPanel->setText(
            QStringLiteral("Wyświetlane są tylko rekordy spełniające kryterium filtrowania"));
        FilterWarnPanel->show();
    } else {
        FilterWarnPanel->hide();
    }
    SafeGrid->viewport()->update();
    UpdateStatus();
    updateActions();
}

void TSafeForm::endFilter()
{
    {
        // Clearing two controls could run FindEditChange twice, so their signals are held back
        // until the inner block ends. The explicit call afterwards is needed even when both were
        // already clear, since a title filter may still be in force.
        const QSignalBlocker blockFind(FindEdit);
        const QSignalBlocker blockCategory(Category);
        FindEdit->clear();
        Category->setCurrentIndex(0);
    }
    FindEditChange();
}

void TSafeForm::FilterSafeByTitle(const QString &title)
{
    // The filter text is emptied so that the callback alone decides which rows stay. It holds its
    // own copy of the upper-cased title and can be called after this method returns.
    FSafe.SetFiltered(false);
    const QString pattern = title.toUpper();
    FSafe.SetFilter(QString());
    // The window's title holds the entry's: "Bank" matches "BANK ONLINE".
    FSafe.OnFilterRecord = [pattern](TZvDataSet &ds, bool &accept) {
        const QString entry = ds.FieldByName(QStringLiteral("title")).AsString().toUpper();
        // An empty string is contained in every text, so an entry without a title would match each
        // window if it were not ruled out here.
        accept = !pattern.isEmpty() && !entry.isEmpty() && pattern.contains(entry);
    };
    FSafe.SetFiltered(true);
}

// ---- entries ----

bool TSafeForm::runEditDialog(bool inserting)
{
    TSafeEditDlg dlg(window());
    // Puts the data set into insert or edit state before the dialog opens. From here the outcome
    // is either Cancel or Post, depending on the dialog's result.
    if (inserting)
        FSafe.Insert();
    else
        FSafe.Edit();
    dlg.Category->SetDataSource(FDM.DataSource(QStringLiteral("Safe")));
    dlg.Category->SetDataField(QStringLiteral("category_id"));
    dlg.Category->SetLookupSource(FDM.DataSource(QStringLiteral("SafeCategories")));
    dlg.Category->SetLookupField(QStringLiteral("category_id"));
    dlg.Category->SetLookupDisplay(QStringLiteral("category"));
    dlg.Category->SetPictureField(QStringLiteral("picture_id"));
    if (!FCategories.Active())
        FCategories.Open();
    // The items can be loaded only now that the lookup fields are set and the category table is
    // open.
    dlg.Category->LoadItems();
    // A new entry starts with empty text fields. For an existing one the decrypted password goes
    // into both fields, so that an untouched password passes the dialog's comparison.
    if (!inserting) {
        dlg.Title->setText(field(FSafe, "title"));
        dlg.Location->setText(field(FSafe, "location"));
        dlg.ID->setText(field(FSafe, "id"));
        const QString password = DecryptStoredText(field(FSafe, "password"));
        dlg.Password->setText(password);
        dlg.RepeatPassword->setText(password);
        dlg.Notes->setPlainText(field(FSafe, "notes"));
    }
    // The callback takes the place of exec() and must accept the dialog itself: a new dialog's
    // result is Rejected, which would cancel the record below.
    if (OnEditDialog)
        OnEditDialog(dlg);
    else
        dlg.exec();
    if (dlg.result() != QDialog::Accepted) {
        FSafe.Cancel();
        return false;
    }
    // The category is written by its data-bound combo box, the other values field by field.
    dlg.Category->StoreValue();
    FSafe.FieldByName(QStringLiteral("title")).SetAsString(dlg.Title->text());
    FSafe.FieldByName(QStringLiteral("location")).SetAsString(dlg.Location->text());
    FSafe.FieldByName(QStringLiteral("id")).SetAsString(dlg.ID->text());
    // The password is encrypted before it enters the record, matching the decryption done when the
    // dialog is filled.
    FSafe.FieldByName(QStringLiteral("password")).SetAsString(EncryptStoredText(dlg.Password->text()));
    FSafe.FieldByName(QStringLiteral("notes")).SetAsString(dlg.Notes->toPlainText());
    FSafe.Post();
    return true;
}

bool TSafeForm::offerSafePassword()
{
    // Nothing is offered unless both hooks are set and the table still has no password. The result
    // is true only when the password change was started, which tells the caller to stop.
    if (!ChangePassword || !QuestionStore || !FDM.DocDB.TablePassword(QStringLiteral("safe")).isEmpty())
        return false;
    const std::unique_ptr<TZvInfoDialog> ask =
        CreateInfoDialog(QStringLiteral("SafePasswordDlg"), QuestionStore.get(), window());
    // No dialog, a question the user has switched off or a refusal all give false, so adding the
    // entry goes ahead.
    if (!ask || !ask->GetShowNextTime() || !ask->Execute())
        return false;
    ChangePassword();
    return true;
}

void TSafeForm::NewPasswordExecute()
{
    if (offerSafePassword())
        return;
    // The new entry is current: it is the one marked, so that a delete takes it.
    if (runEditDialog(true))
        markCurrentOnly();
    UpdateStatus();
    updateActions();
}

void TSafeForm::EditPasswordExecute()
{
    if (FSafe.IsEmpty())
        return;
    // The result does not matter here, since the marks stay as they are whether the change was
    // saved or cancelled.
    runEditDialog(false);
    UpdateStatus();
    updateActions();
}

void TSafeForm::markCurrentOnly()
{
    // Used after an insert: older marks go, so the next delete cannot take entries marked earlier.
    FKeys.Clear();
    if (FSafe.Active() && !FSafe.IsEmpty())
        FKeys.AddKey(FSafe.FieldByName(QStringLiteral("password_id")).AsInteger());
    SafeGrid->viewport()->update();
}

void TSafeForm::DelPasswordExecute()
{
    if (zv::ui::question(QStringLiteral("Czy chcesz trwale usunąć zaznaczone hasła?"),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    // The grid follows the deletions in the key list: walk a copy.
    std::vector<qint32> keys;
    for (int i = 0; i < FKeys.Count(); ++i)
        keys.push_back(FKeys.GetKey(i));
    QString failure;
    {
        // The grid loses its place when rows go under it one by one; whatever
        // happens the view follows the table again and the marks go.
        FSafe.DisableControls();
        // Runs when the inner block ends, after a caught error too, so the grid is live again
        // before the message box below opens.
        const auto restore = qScopeGuard([this] {
            FSafe.EnableControls();
            FKeys.Clear();
            SafeGrid->viewport()->update();
            UpdateStatus();
            updateActions();
        });
        try {
            // A key that can no longer be located is skipped. The first error ends the loop, and
            // entries already deleted by then are not put back here.
            for (const qint32 key : keys)
                if (FSafe.Locate(QStringLiteral("password_id"), key))
                    FSafe.Delete();
        } catch (...) {
            failure = zv::currentExceptionText();
            qCWarning(zvLogSafe) << "deleting the marked safe entries:" << failure;
        }
    }
    if (!failure.isEmpty())
        zv::ui::messageBox(QStringLiteral("Nie udało się usunąć hasła.\n%1").arg(failure),
                           zv::ui::Icon::Error);
}

void TSafeForm::SelectAllExecute()
{
    FDM.SelectAllKeys(QStringLiteral("Safe"), QStringLiteral("password_id"), nullptr, nullptr, QString(),
                      FKeys);
    FSafe.Refresh();
    SafeGrid->viewport()->update();
    updateActions();
}

void TSafeForm::UnselectAllExecute()
{
    // Only the marks are dropped; the filter and the search text stay.
    FKeys.Clear();
    FSafe.Refresh();
    SafeGrid->viewport()->update();
    updateActions();
}

void TSafeForm::OpenLocationExecute()
{
    if (!FSafe.IsEmpty() && !field(FSafe, "location").isEmpty())
        zv::ui::urlPolicy().OpenURL(field(FSafe, "location"));
}

void TSafeForm::CopyIDExecute()
{
    // The check is optional: without a callback the copy goes ahead, and with one a false answer
    // stops it.
    if (FSafe.IsEmpty() || (CheckClipboardMonitor && !CheckClipboardMonitor()))
        return;
    SetClipboardText(field(FSafe, "id"));
}

void TSafeForm::CopyPasswordExecute()
{
    if (FSafe.IsEmpty() || (CheckClipboardMonitor && !CheckClipboardMonitor()))
        return;
    // The password is decrypted only after the check has passed and takes the secret route to the
    // clipboard, unlike the ID.
    SetSecretClipboardText(DecryptStoredText(field(FSafe, "password")));
}

// ---- auto-type ----

bool TSafeForm::AutoType(const QString &title, zv::os::WindowId window, zv::os::WindowId focus,
                         bool useSelected, bool typeUserId, bool typePassword)
{
    // The request is kept in members because the typing may happen much later, when the user picks
    // an entry and SafeGridSelectRecord runs.
    TitlePattern = StripBrowserSuffix(title);
    TargetWindow = window;
    TargetFocus = focus;
    TypeUserId = typeUserId;
    TypePassword = typePassword;
    if (!FSafe.Active())
        return false;
    // Takes the current entry without any search by title. TypeCredentials still asks if its title
    // differs from the window's.
    if (useSelected) {
        if (!FSafe.IsEmpty())
            TypeCredentials(field(FSafe, "title"), field(FSafe, "id"),
                            DecryptStoredText(field(FSafe, "password")));
        return false;
    }
    {
        const QSignalBlocker blockFind(FindEdit);
        const QSignalBlocker blockCategory(Category);
        FindEdit->clear();
        Category->setCurrentIndex(0);
    }
    // This has to run before FilterSafeByTitle, whose callback it would otherwise remove. It also
    // ends a choice left pending by an earlier request.
    FindEditChange();
    FilterSafeByTitle(TitlePattern);
    const int found = FSafe.RecordCount();
    if (found == 1) {
        // The texts are copied before the filter goes, because the current record may change with
        // it.
        const QString entryTitle = field(FSafe, "title"), userId = field(FSafe, "id");
        const QString password = DecryptStoredText(field(FSafe, "password"));
        FSafe.SetFiltered(false);
        FSafe.OnFilterRecord = nullptr;
        TypeCredentials(entryTitle, userId, password);
    } else if (found > 1) {
        // The title filter stays on so that only the matches are offered. FChoosing makes Enter
        // and double click pick an entry, and any change of the search calls the choice off.
        AdvToolPanel->setText(QStringLiteral("Wybierz hasło, które chcesz wpisać automatycznie."));
        FilterWarnPanel->show();
        FChoosing = true;
        if (ForceForeground)
            ForceForeground();
        SafeGrid->setFocus();
    } else {
        // Without a match the filter would leave an empty grid, so all entries are brought back
        // before the message.
        FSafe.SetFiltered(false);
        FSafe.OnFilterRecord = nullptr;
        if (ForceForeground)
            ForceForeground();
        zv::ui::messageBox(QStringLiteral("Nie znaleziono hasła dla strony %1").arg(TitlePattern),
                           zv::ui::Icon::Warning);
    }
    UpdateStatus();
    updateActions();
    return false;
}

bool TSafeForm::SafeGridSelectRecord()
{
    if (!FChoosing || FSafe.IsEmpty())
        return false;
    // Everything needed later is read now, since endFilter changes the rows and the marks.
    const QString entryTitle = field(FSafe, "title"), userId = field(FSafe, "id");
    const QString password = DecryptStoredText(field(FSafe, "password"));
    const qint32 picked = FSafe.FieldByName(QStringLiteral("password_id")).AsInteger();
    const bool typed = TypeCredentials(entryTitle, userId, password);
    // The search is reset even if nothing was typed, which also ends the choice. GotoEntry comes
    // last, so that the picked entry is again the current and the marked one.
    endFilter();
    GotoEntry(picked);
    return typed;
}

bool TSafeForm::isOwnWindow(zv::os::WindowId window) const
{
    const auto windows = QApplication::topLevelWidgets();
    // internalWinId() is zero for a widget without a native window, whereas winId() would create
    // one just for this comparison.
    for (const QWidget *w : windows)
        if (w->internalWinId() && zv::os::WindowId(w->internalWinId()) == window)
            return true;
    return false;
}

void TSafeForm::wait(int ms)
{
    // Zero or a negative delay returns at once, without running an event loop.
    if (ms <= 0)
        return;
    // A local loop keeps timers and repaints going during the pause. User input is held back, so
    // that a click or key in this program cannot start another command halfway through the typing.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool TSafeForm::TypeCredentials(const QString &entryTitle, const QString &userId, const QString &password)
{
    zv::os::DesktopInput &input = zv::os::desktopInput();
    // Refuses when there is no target or when the target is one of this program's own windows,
    // where the credentials would land in its own fields.
    if (!TargetWindow || isOwnWindow(TargetWindow))
        return false;
    // Another program watching the clipboard may see the typed keys too.
    if (CheckClipboardMonitor && !CheckClipboardMonitor())
        return false;
    // A title that only contains the entry's may be a look-alike page.
    if (QString::compare(TitlePattern.trimmed(), entryTitle.trimmed(), Qt::CaseInsensitive) != 0 &&
        zv::ui::question(QStringLiteral("Czy wpisać dane „%1” do okna „%2”?").arg(entryTitle, TitlePattern),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return false;
    // Switching windows takes time, so the pause comes before the first look at which window is in
    // front.
    input.activateWindow(TargetWindow);
    wait(ActivateDelayMs);
    // Keys go to whatever has the focus: type only while it is still the target.
    auto targetStillFront = [&] {
        // Asked before the login and again before the password, because the user may switch
        // windows during the pauses between them.
        if (input.foregroundWindow() == TargetWindow)
            return true;
        zv::ui::messageBox(QStringLiteral("Okno, do którego miały zostać wpisane dane, nie jest już aktywne. "
                                          "Nic nie zostało wpisane."),
                           zv::ui::Icon::Warning);
        return false;
    };
    if (TypeUserId) {
        if (!targetStillFront() || !input.typeText(userId))
            return false;
        wait(StepDelayMs);
        // The tab moves on from the login to the next field, normally the one for the password.
        input.typeText(QStringLiteral("\t"));
        wait(StepDelayMs);
    }
    if (TypePassword) {
        // If the target lost its place after the login was typed, the password is held back and
        // the result is false.
        if (!targetStillFront() || !input.typeText(password))
            return false;
        wait(StepDelayMs);
        input.typeText(QStringLiteral("\n"));
    }
    // With neither part requested nothing is typed, and the result is still true.
    return true;
}
