/*
 * Collects search criteria in a modal dialog whose grid rows mirror FRows, and hands them back as
 * a TFindChoices. Execute loads the caller's choices through SetChoices and SetFolders, runs the
 * dialog and reads the result with Choices. Grid row r and FRows[r] describe the same criterion,
 * so adding, removing or replacing rows must change both. BuildRow makes a row's three editors
 * from FRows, and their signals write the user's edits back there. The chosen section supplies the
 * criteria, so changing it starts the rows afresh.
 */
#include "shell/find_dialog.h"

#include "datastore/doc_dm.h"
#include "datastore/mail_folder_names.h"
#include "platform/core/clock.h"
#include "shell/find_defs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A QPointer turns null when the owner window deletes its child dialog, so Execute then makes a
// new one instead of using a dangling pointer.
QPointer<TFindDlg> gInstance;

constexpr int kSections = 9; // mail .. SMS; list index k is section k + 1

QComboBox *combo(const char *name, const QStringList &items, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    return box;
}

} // namespace

TFindDlg::TFindDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FindDlg"));
    setWindowTitle(QStringLiteral("Znajdź"));
    auto *layout = new QVBoxLayout(this);

    auto *form = new QFormLayout;
    FSectionList = new QComboBox(this);
    FSectionList->setObjectName(QStringLiteral("SectionList"));
    for (int i = 1; i <= kSections; ++i)
        FSectionList->addItem(FindSectionCaption(TZarvoSection(i)));
    auto *sectionLabel = new QLabel(QStringLiteral("&Typ danych:"), this);
    sectionLabel->setBuddy(FSectionList);
    form->addRow(sectionLabel, FSectionList);
    FFolderList = new QComboBox(this);
    FFolderList->setObjectName(QStringLiteral("FolderList"));
    auto *folderLabel = new QLabel(QStringLiteral("&Folder:"), this);
    folderLabel->setBuddy(FFolderList);
    form->addRow(folderLabel, FFolderList);
    layout->addLayout(form);

    FGrid = new QTableWidget(0, 3, this);
    FGrid->setObjectName(QStringLiteral("CriteriaGrid"));
    FGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Kryterium"), QStringLiteral("Warunek"), QStringLiteral("Wyrażenie")});
    FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    FGrid->verticalHeader()->hide();
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setMinimumSize(520, 160);
    auto *rows = new QHBoxLayout;
    rows->addWidget(FGrid);
    auto *rowButtons = new QVBoxLayout;
    auto *add = new QPushButton(QStringLiteral("&Dodaj"), this);
    add->setObjectName(QStringLiteral("AddBtn"));
    FRemove = new QPushButton(QStringLiteral("&Usuń"), this);
    FRemove->setObjectName(QStringLiteral("RemoveBtn"));
    rowButtons->addWidget(add);
    rowButtons->addWidget(FRemove);
    rowButtons->addStretch();
    rows->addLayout(rowButtons);
    layout->addLayout(rows);

    auto *match = new QGroupBox(QStringLiteral("Wyszukaj dane spełniające"), this);
    auto *matchLayout = new QHBoxLayout(match);
    auto *all = new QRadioButton(QStringLiteral("wszystkie poniższe kryteria"), match);
    all->setObjectName(QStringLiteral("AllCriteria"));
    auto *any = new QRadioButton(QStringLiteral("dowolne poniższe kryteria"), match);
    any->setObjectName(QStringLiteral("AnyCriteria"));
    FAllAny = new QButtonGroup(this);
    // SetChoices and Choices rely on these ids: 0 for all criteria, 1 for any.
    FAllAny->addButton(all, 0);
    FAllAny->addButton(any, 1);
    all->setChecked(true);
    matchLayout->addWidget(all);
    matchLayout->addWidget(any);
    layout->addWidget(match);
    FCaseSensitive = new QCheckBox(QStringLiteral("&Uwzględniaj wielkość liter"), this);
    FCaseSensitive->setObjectName(QStringLiteral("CaseSensitive"));
    layout->addWidget(FCaseSensitive);

    FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    FButtons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkBtn"));
    layout->addWidget(FButtons);

    // QComboBox::activated reports only the user's choice, not setCurrentIndex, so code that
    // changes the index itself has to call SectionSelect too, as the constructor and SetSection
    // do.
    connect(FSectionList, &QComboBox::activated, this, [this] { SectionSelect(); });
    connect(add, &QPushButton::clicked, this, &TFindDlg::AddRow);
    connect(FRemove, &QPushButton::clicked, this, &TFindDlg::RemoveRow);
    connect(FFolderList, &QComboBox::activated, this,
            [this](int index) { FFolderId = FFolderList->itemData(index).toInt(); });
    connect(FButtons, &QDialogButtonBox::accepted, this, &TFindDlg::AcceptWithHistory);
    connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    FSectionList->setCurrentIndex(0);
    SectionSelect();
}

TFindDlg *TFindDlg::Instance() { return gInstance; }

// On Cancel, Choices is left untouched, though the dialog keeps the edited rows. A call with
// another Owner gets a new dialog, with a history of its own.
bool TFindDlg::Execute(TFindChoices &Choices, QWidget *Owner, TDocDM *Doc)
{
    if (!gInstance || gInstance->parentWidget() != Owner)
        gInstance = new TFindDlg(Owner);
    TFindDlg &dialog = *gInstance;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.SetChoices(Choices);
    dialog.SetFolders(Doc, Choices.FolderId);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Choices = dialog.Choices();
    return true;
}

// Null when no section is selected or the section has no definition; callers then offer only the
// search over every field.
const TFindDef *TFindDlg::GetFindDef() const
{
    return FSectionList->currentIndex() < 0 ? nullptr : SectionFindDef(Section());
}

TZarvoSection TFindDlg::Section() const { return TZarvoSection(FSectionList->currentIndex() + 1); }

void TFindDlg::SetSection(TZarvoSection Section)
{
    // The list index is one less than the section number, so section 3 is index 2. Values outside
    // 1 to 9 go to the nearest end: 12 becomes index 8.
    const int index = std::clamp(int(Section) - 1, 0, kSections - 1);
    // Choosing the section already shown must not reach SectionSelect, which would throw away the
    // rows.
    if (index == FSectionList->currentIndex())
        return;
    FSectionList->setCurrentIndex(index);
    SectionSelect();
}

void TFindDlg::SectionSelect()
{
    const bool mail = Section() == sectMail;
    FFolderList->setEnabled(mail);
    // A criterion number counts into its own section's definition, so rows of the previous section
    // would mean something else here.
    ResetRows();
}

void TFindDlg::ResetRows()
{
    // FRows has to hold its row before BuildRow reads it. Going through zero grid rows drops the
    // old cell editors along with their row.
    FRows.assign(1, TFindCriterion{});
    FRows.front().SearchDate = zv::today();
    FGrid->setRowCount(0);
    FGrid->setRowCount(1);
    BuildRow(0);
    FGrid->setCurrentCell(0, 2);
    UpdateOk();
}

TFindConditionType TFindDlg::RowKind(int Row) const
{
    const TFindDef *def = GetFindDef();
    // Criterion 3 is item 2. Criterion 0 gives -1 and so counts as text, as do a row or criterion
    // out of range and a section without a definition.
    const int index = Row >= 0 && Row < RowCount() ? FRows[size_t(Row)].Criterion - 1 : -1;
    if (!def || index < 0 || index >= def->FindDefs().Count())
        return fctText;
    return def->FindDefs().GetItem(index).ConditionType;
}

// The three editors of a row follow its criterion's kind.
void TFindDlg::BuildRow(int Row)
{
    // Can be called again for a row that already has editors: setCellWidget replaces and deletes
    // the old ones. The row must already exist in both FRows and the grid.
    TFindCriterion &row = FRows[size_t(Row)];
    const TFindDef *def = GetFindDef();
    QStringList criteria{QStringLiteral("Wszystkie pola")};
    for (int i = 0; def && i < def->FindDefs().Count(); ++i)
        criteria << def->FindDefs().GetItem(i).Criterion;
    auto *criterion = combo("CriterionList", criteria, FGrid);
    criterion->setCurrentIndex(std::clamp(row.Criterion, 0, int(criteria.size()) - 1));
    // The row is looked up by its widget when the signal comes, because AddRow and RemoveRow shift
    // rows and a captured row number would go stale.
    connect(criterion, &QComboBox::activated, this, [this, criterion](int index) {
        for (int r = 0; r < RowCount(); ++r)
            if (FGrid->cellWidget(r, 0) == criterion)
                SetCriterion(r, index);
    });
    FGrid->setCellWidget(Row, 0, criterion);

    const TFindConditionType kind = RowKind(Row);
    const QStringList conditions = FindConditionCaptions(kind);
    // A condition of another kind's list is brought into this one.
    if (row.Condition < 0 || row.Condition >= conditions.size())
        row.Condition = 0;
    auto *condition = combo("ConditionList", conditions, FGrid);
    condition->setCurrentIndex(row.Condition);
    // Returns -1 for a widget that is no longer in the grid. SetCondition and SetDate reject that
    // themselves; the other handlers test it before indexing FRows.
    const auto rowOf = [this](QWidget *w, int column) {
        for (int r = 0; r < RowCount(); ++r)
            if (FGrid->cellWidget(r, column) == w)
                return r;
        return -1;
    };
    connect(condition, &QComboBox::activated, this,
            [this, condition, rowOf](int index) { SetCondition(rowOf(condition, 1), index); });
    FGrid->setCellWidget(Row, 1, condition);

    QWidget *value = nullptr;
    switch (kind) {
    case fctText: {
        auto *text = combo("TextValue", FHistory, FGrid);
        text->setEditable(true);
        text->setInsertPolicy(QComboBox::NoInsert);
        // Each editor gets its starting value before its signal is connected, so building a row
        // doesn't write back into FRows.
        text->setEditText(row.SearchText);
        const TFindDefItem *item = nullptr;
        if (def && row.Criterion > 0 && row.Criterion <= def->FindDefs().Count())
            item = &def->FindDefs().GetItem(row.Criterion - 1);
        // A MaxLength of 0 means no limit.
        if (item && item->MaxLength > 0)
            text->lineEdit()->setMaxLength(item->MaxLength);
        // Only a text row's content decides whether OK is available, so this editor refreshes the
        // button on every change.
        connect(text, &QComboBox::editTextChanged, this, [this, text, rowOf](const QString &t) {
            const int r = rowOf(text, 2);
            if (r >= 0)
                FRows[size_t(r)].SearchText = t;
            UpdateOk();
        });
        value = text;
        break;
    }
    case fctDate: {
        auto *date = new QDateEdit(row.SearchDate.isValid() ? row.SearchDate : zv::today(), FGrid);
        date->setObjectName(QStringLiteral("DateValue"));
        date->setCalendarPopup(true);
        connect(date, &QDateEdit::dateChanged, this,
                [this, date, rowOf](const QDate &d) { SetDate(rowOf(date, 2), d); });
        value = date;
        break;
    }
    case fctSize: {
        auto *size = combo("SizeValue", FindSizeChoices(), FGrid);
        size->setEditable(true);
        size->setInsertPolicy(QComboBox::NoInsert);
        size->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*[KkMmGg]?")), size));
        size->setEditText(row.SearchSize);
        connect(size, &QComboBox::editTextChanged, this, [this, size, rowOf](const QString &t) {
            const QString normal = NormalizeSize(t);
            // Setting the normalized text emits this signal again, and that second pass stores it.
            // This ends because normalizing twice changes nothing more: "k" becomes "0K", which
            // stays "0K".
            if (normal != t) {
                size->setEditText(normal);
                return;
            }
            const int r = rowOf(size, 2);
            if (r >= 0)
                FRows[size_t(r)].SearchSize = normal;
        });
        value = size;
        break;
    }
    case fctStatus: {
        auto *status = combo("StatusValue", FindStatusCaptions(), FGrid);
        status->setCurrentIndex(std::clamp(row.SearchStatus, 0, int(status->count()) - 1));
        connect(status, &QComboBox::activated, this, [this, status, rowOf](int index) {
            const int r = rowOf(status, 2);
            if (r >= 0)
                FRows[size_t(r)].SearchStatus = index;
        });
        value = status;
        break;
    }
    }
    FGrid->setCellWidget(Row, 2, value);
}

void TFindDlg::SetCriterion(int Row, int Criterion)
{
    // Also rejects the -1 that a failed row lookup would give.
    if (Row < 0 || Row >= RowCount())
        return;
    TFindCriterion &row = FRows[size_t(Row)];
    row.Criterion = Criterion;
    switch (RowKind(Row)) {
    case fctDate:
        // A condition number left from another kind's list has no meaning for dates, so the row
        // starts at today, with condition and date set together to agree.
        if (row.Condition != dcToday) {
            row.Condition = dcToday;
            row.SearchDate = zv::today();
        }
        break;
    case fctSize:
        // Gives a fresh size row a usable value; a size entered earlier is kept.
        if (row.SearchSize.isEmpty())
            row.SearchSize = QStringLiteral("10K");
        break;
    case fctText:
    case fctStatus:
        break;
    }
    // The new kind may need other conditions and another value editor, so the whole row is
    // rebuilt. Focus is set afterwards because the previous editor is gone.
    BuildRow(Row);
    FGrid->setCurrentCell(Row, 2);
    if (QWidget *value = FGrid->cellWidget(Row, 2))
        value->setFocus();
    UpdateOk();
}

void TFindDlg::SetCondition(int Row, int Condition)
{
    if (Row < 0 || Row >= RowCount())
        return;
    TFindCriterion &row = FRows[size_t(Row)];
    row.Condition = Condition;
    // Only date rows tie the value to the condition; the other kinds keep their value.
    if (RowKind(Row) != fctDate)
        return;
    const QDate today = zv::today();
    // Conditions other than yesterday and tomorrow, such as on or after, start from today, and the
    // user then edits the date.
    row.SearchDate = Condition == dcYesterday  ? today.addDays(-1)
                     : Condition == dcTomorrow ? today.addDays(1)
                                               : today;
    if (auto *date = qobject_cast<QDateEdit *>(FGrid->cellWidget(Row, 2))) {
        // Without the blocker, dateChanged would run SetDate, which turns today's date into
        // dcToday and so would overwrite a just chosen dcOnOrAfter.
        const QSignalBlocker block(date);
        date->setDate(row.SearchDate);
    }
}

// The reverse of SetCondition: the date picks the condition. A date five days ahead turns dcToday
// into dcOnDay but leaves dcOnOrAfter and dcOnOrBefore as they are.
void TFindDlg::SetDate(int Row, const QDate &Date)
{
    if (Row < 0 || Row >= RowCount())
        return;
    TFindCriterion &row = FRows[size_t(Row)];
    row.SearchDate = Date;
    const QDate today = zv::today();
    if (Date == today.addDays(-1))
        row.Condition = dcYesterday;
    else if (Date == today)
        row.Condition = dcToday;
    else if (Date == today.addDays(1))
        row.Condition = dcTomorrow;
    else if (row.Condition != dcOnOrAfter && row.Condition != dcOnOrBefore)
        row.Condition = dcOnDay;
    // setCurrentIndex doesn't emit activated, so this doesn't call back into SetCondition, which
    // would reset the date.
    if (auto *condition = qobject_cast<QComboBox *>(FGrid->cellWidget(Row, 1)))
        condition->setCurrentIndex(row.Condition);
}

QString TFindDlg::NormalizeSize(const QString &Text)
{
    // Upper case comes first because the search below knows only capital units. "10kb" becomes
    // "10KB" and is cut to "10K"; "m" becomes "0M"; "250" has no unit and returns unchanged.
    QString text = Text.toUpper();
    const qsizetype unit = text.indexOf(QRegularExpression(QStringLiteral("[KMG]")));
    if (unit < 0)
        return text;
    text.truncate(unit + 1);
    return unit == 0 ? QStringLiteral("0") + text : text;
}

void TFindDlg::AddRow()
{
    TFindCriterion row;
    row.SearchDate = zv::today();
    // The new row goes on top in both FRows and the grid, which keeps their indexes aligned.
    // Rebuilding all rows also gives the text editors the current FHistory.
    FRows.insert(FRows.begin(), row);
    FGrid->insertRow(0);
    for (int r = 0; r < RowCount(); ++r)
        BuildRow(r);
    FGrid->setCurrentCell(0, 2);
    UpdateOk();
}

void TFindDlg::RemoveRow()
{
    const int row = FGrid->currentRow();
    // The last row can't be removed, so the grid keeps at least one; currentRow is -1 when no cell
    // is current.
    if (RowCount() <= 1 || row < 0 || row >= RowCount())
        return;
    FRows.erase(FRows.begin() + row);
    FGrid->removeRow(row);
    UpdateOk();
}

bool TFindDlg::CanAccept() const
{
    // One usable row is enough: an empty text row beside a date row doesn't hold back OK.
    for (int r = 0; r < RowCount(); ++r)
        if (RowKind(r) != fctText || !FRows[size_t(r)].SearchText.isEmpty())
            return true;
    return false;
}

void TFindDlg::UpdateOk() { FButtons->button(QDialogButtonBox::Ok)->setEnabled(CanAccept()); }

void TFindDlg::AcceptWithHistory()
{
    if (!CanAccept())
        return;
    // Only the text of the current row enters the history. Size and status editors are combo boxes
    // too, hence the check of the row's kind.
    if (auto *text = qobject_cast<QComboBox *>(FGrid->cellWidget(FGrid->currentRow(), 2))) {
        const QString typed = text->currentText();
        if (text->isEditable() && RowKind(FGrid->currentRow()) == fctText && !typed.isEmpty() &&
            !FHistory.contains(typed))
            FHistory.prepend(typed);
    }
    accept();
}

void TFindDlg::SetChoices(const TFindChoices &Choices)
{
    // Must be read before SetSection, which changes what Section() returns.
    const bool sectionChanged = Choices.Section != Section();
    SetSection(Choices.Section);
    // Empty Criteria leave the dialog's rows alone, and equal ones spare the grid a rebuild. After
    // a section change SetSection has already reset the rows, so given criteria are loaded again.
    if (!Choices.Criteria.empty() && (sectionChanged || Choices.Criteria != FRows)) {
        FRows = Choices.Criteria;
        FGrid->setRowCount(RowCount());
        for (int r = 0; r < RowCount(); ++r)
            BuildRow(r);
        FGrid->setCurrentCell(0, 2);
    }
    FAllAny->button(Choices.AllCriteria ? 0 : 1)->setChecked(true);
    FCaseSensitive->setChecked(Choices.CaseSensitive);
    UpdateOk();
}

TFindChoices TFindDlg::Choices() const
{
    TFindChoices choices;
    choices.Section = Section();
    choices.Criteria = FRows;
    choices.AllCriteria = FAllAny->checkedId() != 1;
    choices.CaseSensitive = FCaseSensitive->isChecked();
    choices.FolderId = FFolderId;
    // The row being edited names the criterion whose filter narrows the query.
    const int current = std::max(FGrid->currentRow(), 0);
    // With no current cell the first row counts. If the current row searches by criterion 3, the
    // index is 3; 0 stands for every field.
    choices.CriterionEditorIndex = current < RowCount() ? FRows[size_t(current)].Criterion : 0;
    return choices;
}

void TFindDlg::SetFolders(TDocDM *Doc, int FolderId)
{
    FFolderList->clear();
    // Set directly, since selecting an item in code doesn't emit activated, the signal that
    // otherwise updates FFolderId. Without a Doc the list stays empty and the id is still kept.
    FFolderId = FolderId;
    if (Doc) {
        for (const TMailFolderName &folder : MailFolderNames(Doc->DocDB))
            FFolderList->addItem(folder.Name, folder.Id);
    }
    const int index = FFolderList->findData(FolderId);
    if (index >= 0)
        FFolderList->setCurrentIndex(index);
}
