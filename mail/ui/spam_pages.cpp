/*
 * Runs the address list, country, language, header and spam log pages of the settings dialog, and
 * adds LEDs and training counts to its filter page. The widgets are created on a hidden form and
 * PlaceInto moves them into the dialog. Options travel through Load and Save, while changes to the
 * address lists, the log and the training data act on the database at once. UpdateActions derives
 * the buttons' state from the tables and is called again after edits and row changes. Without an
 * open identity the data pointers are null and the table actions do nothing.
 */
#include "mail/ui/spam_pages.h"

#include "datastore/doc_dm.h"
#include "datastore/doc_mail_services.h"
#include "datastore/spam_option_data.h"
#include "foundation/ini_file.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "mail/ui/logging.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/mime/mail_strings.h"
#include "services/sections/options_pages.h"
#include "ui_spam_pages.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

const QString kEmail = QStringLiteral("email");

// One log column: the dataset field, its title and its width in pixels. The array's order is the
// order on screen, and the constructor uses the same index for the width; the widths add up to
// 520.
struct TLogColumn
{
    const char *Field, *Title;
    int Width;
};
// Together within the log's width at the settings dialog's size.
const TLogColumn kLogColumns[] = {{"icon_index", "Status", 50},  {"log_date", "Data", 120},
                                  {"spam_score", "Punkty", 50},  {"msg_from", "Nadawca", 120},
                                  {"msg_subject", "Temat", 120}, {"msg_size", "Rozmiar", 60}};

// Setting a check state is what gives the item its check box. The tree owns the item.
QTreeWidgetItem *Group(QTreeWidget *tree, const QString &text)
{
    auto *item = new QTreeWidgetItem(tree, {text});
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

} // namespace

// A data module whose identity is not open is stored as null, so the other methods need to test
// only FDM. The dialog is the QObject parent and so owns this object.
TSpamPages::TSpamPages(TDocDM *dm, QWidget *dialog)
    : QObject(dialog), FDM(dm && dm->IdentityOpen() ? dm : nullptr), FDialog(dialog),
      ui(std::make_unique<Ui::TSpamPagesForm>())
{
    // Kept in a member, so the file dialog can be replaced by another function. An empty name
    // means the user cancelled; ImportList and ExportList both test for it.
    ChooseTextFile = [](QWidget *owner, bool save) {
        const QString filter = QStringLiteral("*.txt");
        return save ? QFileDialog::getSaveFileName(owner, QString(), QString(), filter)
                    : QFileDialog::getOpenFileName(owner, QString(), QString(), filter);
    };
    // A hidden holder for the widgets until PlaceInto moves them to their pages.
    auto *form = new QWidget(dialog);
    form->hide();
    ui->setupUi(form);
    // The values are positional and must follow the order of the fields in TAddressList. The table
    // name goes to the datastore functions that work through DocDB, and the %1 of the count text
    // is filled in by UpdateActions.
    FWhite = {FDM ? &FDM->WhiteList : nullptr,
              FDM ? FDM->DataSource(QStringLiteral("dsWhiteList")) : nullptr,
              QStringLiteral("white_list"),
              QStringLiteral("Liczba adresów na białej liscie: %1"),
              ui->WhiteListGrid,
              ui->WhiteListEdit,
              ui->WhiteListLabel,
              ui->AddToWhiteListBtn,
              ui->DelFromWhiteListBtn,
              ui->Button1,
              ui->ImportWhiteListBtn,
              ui->ExportWhiteListBtn};
    FBlack = {FDM ? &FDM->BlackList : nullptr,
              FDM ? FDM->DataSource(QStringLiteral("dsBlackList")) : nullptr,
              QStringLiteral("black_list"),
              QStringLiteral("Liczba adresów na czarnej liscie: %1"),
              ui->BlackListGrid,
              ui->BlackListEdit,
              ui->BlackListLabel,
              ui->AddToBlackListBtn,
              ui->DelFromBlackListBtn,
              ui->Button3,
              ui->ImportBlackListBtn,
              ui->ExportBlackListBtn};
    FWhite.Grid->SetReadOnly(true);
    // The true flag marks a file whose keys are codes and whose values are the names to show; the
    // language file's keys are shown as they are. The last false means the tree is not built yet.
    FCountries = {ui->BlockCountriesTree, QStringLiteral("Countries.ini"), true, {}, false};
    FLanguages = {ui->BlockLanguagesTree, QStringLiteral("Languages.ini"), false, {}, false};
    ui->BlockCountriesLabel->setBuddy(ui->BlockCountriesTree);
    ui->BlockLanguagesLabel->setBuddy(ui->BlockLanguagesTree);

    // Done before the UpdateActions at the end of the constructor, which enables the list and log
    // buttons only for active tables.
    OpenTables();
    ConnectList(FWhite);
    ConnectList(FBlack);
    // The filter waits for the Show event that builds a tree on its first visit. The lambda copies
    // the pointer, not the loop variable, and the pointer leads to a member, so it stays valid
    // after the loop.
    for (TBlockTree *tree : {&FCountries, &FLanguages}) {
        tree->Tree->installEventFilter(this);
        connect(tree->Tree, &QTreeWidget::itemChanged, this,
                [this, tree](QTreeWidgetItem *item) { TreeItemChanged(*tree, item); });
    }

    ui->SpamLogGrid->SetReadOnly(true);
    ui->SpamLogGrid->horizontalHeader()->setStretchLastSection(true);
    if (FDM) {
        ui->SpamLogGrid->SetDataSource(FDM->DataSource(QStringLiteral("dsSpamLog")));
        QStringList columns;
        for (const TLogColumn &column : kLogColumns)
            columns << QLatin1String(column.Field);
        ui->SpamLogGrid->SetColumns(columns);
        for (int i = 0; i < columns.size(); ++i)
            ui->SpamLogGrid->setColumnWidth(i, kLogColumns[i].Width);
        // The grid would otherwise head the columns with the title it passes in; a field that is
        // not in kLogColumns keeps that title.
        ui->SpamLogGrid->OnDrawTitle = [](TZarvoDBGrid &, TZvField &field, QString &title, int &) {
            for (const TLogColumn &column : kLogColumns)
                if (field.FieldName() == QLatin1String(column.Field))
                    title = QString::fromUtf8(column.Title);
        };
        // The sender buttons depend on the current row, so moving in the log has to recompute
        // them.
        connect(&ui->SpamLogGrid->Model(), &TZvDataSetModel::currentRowChanged, this,
                [this] { UpdateActions(); });
    }
    ui->SpamLogFind->installEventFilter(this);
    connect(ui->SpamLogFind, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    connect(ui->SpamLogFindBtn, &QPushButton::clicked, this, [this] { FindInLog(); });
    connect(ui->BitBtn4, &QPushButton::clicked, this, [this] { DeleteLogEntry(); });
    connect(ui->BitBtn5, &QPushButton::clicked, this, [this] { EmptyLog(); });
    connect(ui->BitBtn6, &QPushButton::clicked, this, [this] { SetSenderBlocked(true); });
    connect(ui->BitBtn7, &QPushButton::clicked, this, [this] { SetSenderBlocked(false); });
    UpdateActions();
}

// The pages, and their grids, went with the dialog before this object.
TSpamPages::~TSpamPages() { CloseTables(false); }

// detachGrids must be false once the dialog has destroyed its widgets, because the grid pointers
// then lead nowhere. Tables opened by OpenTables are closed; those already open before are in use
// elsewhere and are only refreshed. Clearing FDM makes a later call, such as the destructor's,
// leave the tables alone.
void TSpamPages::CloseTables(bool detachGrids)
{
    if (detachGrids)
        for (TZarvoDBGrid *grid : {ui->WhiteListGrid, ui->BlackListGrid, ui->SpamLogGrid})
            grid->SetDataSource(nullptr);
    if (!FDM)
        return;
    for (TZvTable *table :
         {&FDM->WhiteList, &FDM->BlackList, &FDM->SpamLog, &FDM->SpamBody, &FDM->SpamSubject})
        if (FOpened.contains(table))
            table->Close();
        else if (table->Active())
            table->Refresh();
    FOpened.clear();
    FDM = nullptr;
}

// Pages and content are paired by position, so the caller's list must follow the order of the
// content list below. When the lengths differ, the surplus on either side is left as it is.
void TSpamPages::PlaceInto(const QList<QWidget *> &pages, QWidget *antiSpamPage)
{
    ExtendAntiSpamPage(antiSpamPage);
    const QList<QWidget *> content{ui->WhiteListPage,      ui->BlackListPage,    ui->BlockCountriesPage,
                                   ui->BlockLanguagesPage, ui->BlockHeadersPage, ui->SpamLogPage};
    for (qsizetype i = 0; i < pages.size() && i < content.size(); ++i)
        ReplaceOptionsPage(pages[i], content[i]);
}

void TSpamPages::OpenTables()
{
    if (!FDM)
        return;
    // The spam log is optional.
    for (TZvTable *table :
         {&FDM->WhiteList, &FDM->BlackList, &FDM->SpamLog, &FDM->SpamBody, &FDM->SpamSubject})
        if (!table->Active() && (table != &FDM->SpamLog || table->Exists())) {
            // Remembered so that CloseTables can tell these tables from the ones that were open
            // before.
            table->Open();
            FOpened << table;
        }
}

void TSpamPages::Load(const TZvSettings &settings)
{
    ui->cbKnownAsWhiteList->setChecked(settings.KnownAsWhiteList);
    ui->cbAutoUpdateWhiteList->setChecked(settings.AutoUpdateWhiteList);
    ui->cbIncludeWhiteList->setChecked(settings.IncludeWhiteList);
    ui->cbUnknownAsBlackList->setChecked(settings.UnknownAsBlackList);
    ui->cbAutoUpdateBlackList->setChecked(settings.AutoUpdateBlackList);
    ui->cbIncludeBlackList->setChecked(settings.IncludeBlackList);
    ui->cbBlockHeaders->setChecked(settings.BlockHeaders);
    ui->BlockedHeadersMemo->setPlainText(settings.BlockedHeaders.join(QLatin1Char('\n')));
    ui->cbLogDeletedSpam->setChecked(settings.LogDeletedSpam);
    ui->LogExpireDaysEdit->setValue(settings.LogExpireDays);
    FCountries.Blocked = settings.BlockedCountries;
    FLanguages.Blocked = settings.BlockedLanguages;
    // A folder set beforehand is kept. It has to be known before BuildTree runs, which reads the
    // ini files from it.
    if (ProgramFolder.isEmpty())
        ProgramFolder = GetProgramFolder();
    // A tree already on screen shows the loaded choice.
    for (TBlockTree *tree : {&FCountries, &FLanguages})
        if (tree->Built) {
            // BuildTree returns at once while Built is set, and it appends to the tree, so both
            // the flag and the old items must go first.
            tree->Built = false;
            tree->Tree->clear();
            BuildTree(*tree);
        }
    UpdateActions();
    UpdateLeds();
}

void TSpamPages::Save(TZvSettings &settings) const
{
    settings.KnownAsWhiteList = ui->cbKnownAsWhiteList->isChecked();
    settings.AutoUpdateWhiteList = ui->cbAutoUpdateWhiteList->isChecked();
    settings.IncludeWhiteList = ui->cbIncludeWhiteList->isChecked();
    settings.UnknownAsBlackList = ui->cbUnknownAsBlackList->isChecked();
    settings.AutoUpdateBlackList = ui->cbAutoUpdateBlackList->isChecked();
    settings.IncludeBlackList = ui->cbIncludeBlackList->isChecked();
    settings.BlockHeaders = ui->cbBlockHeaders->isChecked();
    // Empty lines are dropped: a header, a blank line and another header are stored as two
    // entries. A line of spaces is not empty and is kept.
    QStringList headers;
    for (const QString &line : ui->BlockedHeadersMemo->toPlainText().split(QLatin1Char('\n')))
        if (!line.isEmpty())
            headers << line;
    settings.BlockedHeaders = headers;
    settings.LogDeletedSpam = ui->cbLogDeletedSpam->isChecked();
    settings.LogExpireDays = ui->LogExpireDaysEdit->value();
    // A tree never shown keeps the stored choice.
    if (FCountries.Built)
        settings.BlockedCountries = CheckedEntries(FCountries);
    if (FLanguages.Built)
        settings.BlockedLanguages = CheckedEntries(FLanguages);
}

// ---- filter page: LEDs and training data ----

QString TSpamPages::AntiSpamLedColor(int score)
{
    // The bounds belong to the better colour: 50 is already green, 30 is already yellow and 29 is
    // red.
    return score >= 50  ? QStringLiteral("green")
           : score < 30 ? QStringLiteral("red")
                        : QStringLiteral("yellow");
}

// Deleting outright is only safe on much training data.
QString TSpamPages::DeleteSpamLedColor(int score, qint64 hamMessages, qint64 spamMessages)
{
    // The larger of the two totals picks the scale. With 6000 ham and 10 spam messages a score of
    // 85 gives yellow; with 3000 and 10 the same 85 gives red, and green cannot be reached. Below
    // 2500 the result is red whatever the score.
    const qint64 most = std::max(hamMessages, spamMessages);
    if (most >= 5000)
        return score >= 90  ? QStringLiteral("green")
               : score < 80 ? QStringLiteral("red")
                            : QStringLiteral("yellow");
    if (most >= 2500)
        return score >= 90 ? QStringLiteral("yellow") : QStringLiteral("red");
    return QStringLiteral("red");
}

// The filter page is built elsewhere, so its controls are looked up by object name; renaming one
// there means renaming it here too. The signals are connected only after all four have been found.
void TSpamPages::ExtendAntiSpamPage(QWidget *page)
{
    FAntiSpamActive = page->findChild<QAbstractButton *>(QStringLiteral("cbAntiSpamActive"));
    FDeleteSpam = page->findChild<QAbstractButton *>(QStringLiteral("cbDeleteSpam"));
    FAntiSpamScore = page->findChild<QSpinBox *>(QStringLiteral("AntiSpamScoreEdit"));
    FDeleteSpamScore = page->findChild<QSpinBox *>(QStringLiteral("DeleteSpamScoreEdit"));
    if (!FAntiSpamActive || !FDeleteSpam || !FAntiSpamScore || !FDeleteSpamScore)
        return;
    // Each LED right after its score's unit label.
    for (const auto &[led, score] :
         {std::pair{ui->AntiSpamLED, FAntiSpamScore}, std::pair{ui->DeleteSpamLED, FDeleteSpamScore}})
        for (QHBoxLayout *row : page->findChildren<QHBoxLayout *>())
            if (const int at = row->indexOf(score); at >= 0) {
                // Counted from the score box: one place on is its unit label, two places on is the
                // LED. A box at index 1 has its label at 2 and gets the LED at 3.
                row->insertWidget(at + 2, led);
                break;
            }
    if (auto *column = qobject_cast<QBoxLayout *>(page->layout()))
        column->insertWidget(1, ui->TrainingGroup);
    ui->OptimizeSpamWarning->hide();
    // The counts are read when the group comes on screen, not when the dialog opens.
    ui->TrainingGroup->installEventFilter(this);
    for (QAbstractButton *box : {FAntiSpamActive, FDeleteSpam})
        connect(box, &QAbstractButton::toggled, this, [this] { UpdateLeds(); });
    for (QSpinBox *score : {FAntiSpamScore, FDeleteSpamScore})
        connect(score, &QSpinBox::valueChanged, this, [this] { UpdateLeds(); });
    connect(ui->CleanSpamDataBtn, &QPushButton::clicked, this, [this] { CleanSpamData(); });
    connect(ui->OptimizeSpamDataBtn, &QPushButton::clicked, this, [this] {
        ui->OptimizeSpamWarning->show();
        ui->OptimizeSpamDataBtn->setEnabled(false);
    });
    // Stays off until ShowTrainingCounts has counted the weak words and found enough of them.
    ui->OptimizeSpamDataBtn->setEnabled(false);
    ui->CleanSpamDataBtn->setEnabled(FDM);
}

// The warning label doubles as the record of the request: hidden by ExtendAntiSpamPage, shown by
// the optimize button. isHidden reports only an explicit hide, so the answer holds while another
// page is in front, where isVisible would be false.
bool TSpamPages::OptimizeRequested() const { return !ui->OptimizeSpamWarning->isHidden(); }

// The message totals are the row of the empty word.
qint64 TSpamPages::TrainingTotal(bool spam) const
{
    if (!FDM)
        return 0;
    return spam ? TrainedSpamMessages(FDM->DocDB) : TrainedHamMessages(FDM->DocDB);
}

void TSpamPages::UpdateLeds()
{
    if (!FAntiSpamActive)
        return;
    // The totals are read again on each call, so the LED for deleting follows the training data as
    // well as the score.
    const qint64 ham = TrainingTotal(false), spam = TrainingTotal(true);
    const std::pair<QLabel *, QString> leds[] = {
        {ui->AntiSpamLED, AntiSpamLedColor(FAntiSpamScore->value())},
        {ui->DeleteSpamLED, DeleteSpamLedColor(FDeleteSpamScore->value(), ham, spam)}};
    for (const auto &[led, colour] : leds) {
        // The property holds the colour name as the rules gave it, while the style sheet paints
        // yellow as gold. Code that asks for the LED's state should read the property.
        led->setProperty("ledColor", colour);
        led->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray; border-radius: 7px;")
                               .arg(colour == QLatin1String("yellow") ? QStringLiteral("gold") : colour));
    }
    // A score can be edited, and its LED is shown, only while its option is ticked.
    FAntiSpamScore->setEnabled(FAntiSpamActive->isChecked());
    ui->AntiSpamLED->setVisible(FAntiSpamActive->isChecked());
    FDeleteSpamScore->setEnabled(FDeleteSpam->isChecked());
    ui->DeleteSpamLED->setVisible(FDeleteSpam->isChecked());
}

// Runs whenever the training group is shown and after CleanSpamData. Without an identity the
// counts read 0.
void TSpamPages::ShowTrainingCounts()
{
    ui->SpamSubjectCount->setText(QString::number(FDM ? SpamSubjectWordCount(FDM->DocDB) : 0));
    ui->SpamBodyCount->setText(QString::number(FDM ? SpamBodyWordCount(FDM->DocDB) : 0));
    ui->HamCount->setText(QString::number(TrainingTotal(false)));
    ui->SpamCount->setText(QString::number(TrainingTotal(true)));
    // The weak words are counted once a dialog: on a large table it takes a while.
    if (ui->OptimizeSpamCount->text().isEmpty() && FDM) {
        // The label's empty text is the sign that the weak words were not counted yet, so nothing
        // else may fill it. The busy cursor lasts until the end of this block.
        zv::ui::BusyCursor busy;
        const qint64 weak = WeakSpamWordCount(FDM->DocDB);
        ui->OptimizeSpamCount->setText(QString::number(weak));
        // Exactly 50000 weak words still leave the button off, and a request already made keeps it
        // off.
        ui->OptimizeSpamDataBtn->setEnabled(weak > 50000 && !OptimizeRequested());
    }
    UpdateLeds();
}

// Without an identity the question is not asked. The counts and LEDs are shown again whatever the
// answer.
void TSpamPages::CleanSpamData()
{
    if (FDM && zv::ui::question(QStringLiteral("Czy chcesz usunąć dane treningowe filtru spamu?"),
                                zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                                zv::ui::Button::Yes, zv::ui::Icon::Warning) == zv::ui::Button::Yes) {
        ClearSpamTraining(FDM->DocDB);
    }
    ShowTrainingCounts();
}

// ---- white and black list ----

void TSpamPages::ConnectList(TAddressList &list)
{
    list.Grid->horizontalHeader()->hide();
    list.Grid->horizontalHeader()->setStretchLastSection(true);
    if (list.Table) {
        list.Grid->SetDataSource(list.Source);
        list.Grid->SetColumns({kEmail});
        connect(&list.Grid->Model(), &TZvDataSetModel::currentRowChanged, this, [this] { UpdateActions(); });
    }
    connect(list.Edit, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    connect(list.Add, &QPushButton::clicked, this, [this, &list] {
        AddAddress(list, list.Edit->text().trimmed());
        UpdateActions();
    });
    connect(list.Delete, &QPushButton::clicked, this, [this, &list] {
        if (Ready(list) && !list.Table->IsEmpty())
            list.Table->Delete();
        UpdateActions();
    });
    connect(list.Empty, &QPushButton::clicked, this, [this, &list] {
        if (!Ready(list))
            return;
        EmptyAddressList(FDM->DocDB, list.TableName);
        // The rows were removed through DocDB and not through this dataset, so it has to read the
        // table again before the count and the buttons are updated.
        list.Table->Refresh();
        UpdateActions();
    });
    connect(list.Import, &QPushButton::clicked, this, [this, &list] { ImportList(list); });
    connect(list.Export, &QPushButton::clicked, this, [this, &list] { ExportList(list); });
}

// The test made before a list is used: Table is null when no identity was open, and a closed table
// has no rows to work on.
bool TSpamPages::Ready(const TAddressList &list) const { return list.Table && list.Table->Active(); }

// A list that is not ready counts as not containing the address, so callers get false and no query
// is run.
bool TSpamPages::Contains(const TAddressList &list, const QString &address) const
{
    return Ready(list) && AddressListContains(FDM->DocDB, list.TableName, address);
}

// Invalid addresses and ones already listed are passed over without a message, which lets
// ImportList call this for each line and lets SetSenderBlocked call it for a sender already on the
// list.
void TSpamPages::AddAddress(TAddressList &list, const QString &address)
{
    if (!Ready(list) || !IsValidEMailAddress(address) || Contains(list, address))
        return;
    list.Table->Append();
    list.Table->FieldByName(kEmail).SetAsString(address);
    list.Table->Post();
}

// Contains is false for a list without an active table, so Table needs no test of its own here.
void TSpamPages::RemoveAddress(TAddressList &list, const QString &address)
{
    if (!Contains(list, address))
        return;
    RemoveFromAddressList(FDM->DocDB, list.TableName, address);
    list.Table->Refresh();
}

// Adds to the list and removes nothing from it. Text mode turns CR LF into LF, and trimmed drops
// blanks around the address. Because each line is posted before the next is checked, an address
// repeated in the file is already listed the second time.
void TSpamPages::ImportList(TAddressList &list)
{
    const QString fileName = ChooseTextFile(FDialog, false);
    QFile file(fileName);
    if (fileName.isEmpty() || !Ready(list) || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Lines that are no address are skipped.
    for (const QByteArray &line : file.readAll().split('\n'))
        AddAddress(list, QString::fromUtf8(line).trimmed());
    UpdateActions();
}

void TSpamPages::ExportList(TAddressList &list)
{
    QString fileName = ChooseTextFile(FDialog, true);
    if (fileName.isEmpty() || !Ready(list))
        return;
    // The name "lista" becomes "lista.txt", while "lista.TXT" stays as it is.
    if (!fileName.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".txt");
    QByteArray text;
    TZvTable &table = *list.Table;
    // The export walks the table with its own cursor, and with the controls enabled the grid would
    // follow it row by row. The guard enables them again however the function is left.
    table.DisableControls();
    const auto restore = qScopeGuard([&table] { table.EnableControls(); });
    for (table.First(); !table.Eof(); table.Next())
        text += table.FieldByName(kEmail).AsString().toUtf8() + "\r\n";
    // QSaveFile replaces the target only in commit, so a failed or short write leaves an existing
    // file untouched. A failure goes to the log and no message is shown.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        qCWarning(zvLogMailUi) << "the address list cannot be written to" << fileName;
}

// ---- country and language trees ----

void TSpamPages::BuildTree(TBlockTree &tree)
{
    // The Show event arrives on each visit to the page, and a second pass would append all the
    // entries again.
    if (tree.Built)
        return;
    tree.Built = true;
    // Each setCheckState below emits itemChanged. The flag makes TreeItemChanged ignore these, so
    // the groups are worked out once at the end and not for each entry.
    FUpdatingTree = true;
    const TZvIniFile ini(ProgramFolder + tree.FileName);
    for (const QString &section : ini.Sections()) {
        QTreeWidgetItem *group = Group(tree.Tree, section);
        for (const QString &key : ini.Keys(section)) {
            // With codes, a key PL whose value is Polska would be shown as "Polska (PL)"; without
            // them the text is the key.
            const QString text =
                tree.Codes ? ini.ReadString(section, key) + QStringLiteral(" (") + key + QLatin1Char(')')
                           : key;
            auto *child = new QTreeWidgetItem(group, {text});
            // The key is kept apart from the shown text because CheckedEntries returns keys, which
            // are also what Blocked is compared with.
            child->setData(0, Qt::UserRole, key);
            child->setCheckState(0, tree.Blocked.contains(key, Qt::CaseInsensitive) ? Qt::Checked
                                                                                    : Qt::Unchecked);
        }
    }
    FUpdatingTree = false;
    UpdateGroups(tree);
}

// A region checked or unchecked by the user takes its entries with it; an
// entry changed by the user redraws its region.
void TSpamPages::TreeItemChanged(TBlockTree &tree, QTreeWidgetItem *item)
{
    if (FUpdatingTree)
        return;
    // Only regions have no parent. The flag is up while their entries change, since each change
    // comes back here as a signal.
    if (!item->parent()) {
        FUpdatingTree = true;
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(0, item->checkState(0));
        FUpdatingTree = false;
    }
    UpdateGroups(tree);
}

// A region is checked when all its entries are and bold when some are.
void TSpamPages::UpdateGroups(TBlockTree &tree)
{
    // Check states and fonts both emit itemChanged, so the flag must be up here too. It is cleared
    // at the end whatever it was before, so callers must be done with their own use of it.
    FUpdatingTree = true;
    for (int g = 0; g < tree.Tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = tree.Tree->topLevelItem(g);
        int checked = 0;
        for (int i = 0; i < group->childCount(); ++i)
            checked += group->child(i)->checkState(0) == Qt::Checked;
        // Of three entries, two checked leave the region bold but unchecked, and three make it
        // bold and checked. The test for more than zero keeps a region without entries unchecked,
        // since 0 would equal its child count.
        group->setCheckState(0, checked > 0 && checked == group->childCount() ? Qt::Checked : Qt::Unchecked);
        QFont font = group->font(0);
        font.setBold(checked > 0);
        group->setFont(0, font);
    }
    FUpdatingTree = false;
}

// Returns the keys of the entries; regions are left out because their state is derived from them.
// A tree not yet built would give an empty list, which is why Save tests Built first.
QStringList TSpamPages::CheckedEntries(const TBlockTree &tree) const
{
    QStringList entries;
    for (int g = 0; g < tree.Tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = tree.Tree->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->checkState(0) == Qt::Checked)
                entries << group->child(i)->data(0, Qt::UserRole).toString();
    }
    return entries;
}

// ---- spam log ----

bool TSpamPages::LogReady() const { return FDM && FDM->SpamLog.Active(); }

// Empty when there is no current row: the log is closed, has no rows, or stands at its end after a
// search without a match.
QString TSpamPages::LogSender() const
{
    if (!LogReady() || FDM->SpamLog.IsEmpty() || FDM->SpamLog.Eof())
        return QString();
    return ExtractEMailAddress(FDM->SpamLog.FieldByName(QStringLiteral("msg_from")).AsString());
}

// Each search starts at the first row and stops at the first match in sender or subject, ignoring
// case, so repeating it finds the same row. Without a match the log is left at its end.
void TSpamPages::FindInLog()
{
    const QString text = ui->SpamLogFind->text().toLower();
    if (text.isEmpty() || !LogReady())
        return;
    TZvTable &log = FDM->SpamLog;
    for (log.First(); !log.Eof(); log.Next())
        if (log.FieldByName(QStringLiteral("msg_from")).AsString().toLower().contains(text) ||
            log.FieldByName(QStringLiteral("msg_subject")).AsString().toLower().contains(text))
            break;
    UpdateActions();
}

void TSpamPages::DeleteLogEntry()
{
    if (!LogReady() || FDM->SpamLog.IsEmpty())
        return;
    // With mail services present the deletion is handed to them along with the table; otherwise
    // only the local row goes.
    if (FDM->MailServices)
        FDM->MailServices->DeleteSpamLogEntry(*FDM, FDM->SpamLog);
    else
        FDM->SpamLog.Delete();
    UpdateActions();
}

// Goes entry by entry through DeleteLogEntry, so the mail services get each one. The loop ends
// when the log is empty or closed, and so relies on each call taking a row out.
void TSpamPages::EmptyLog()
{
    while (LogReady() && !FDM->SpamLog.IsEmpty()) {
        FDM->SpamLog.First();
        DeleteLogEntry();
    }
}

// Blocking takes the sender off the white list and onto the black one,
// unblocking the other way round; the server's copies follow.
void TSpamPages::SetSenderBlocked(bool blocked)
{
    if (!LogReady() || FDM->SpamLog.IsEmpty())
        return;
    // Read before anything changes, because it comes from the log's current row and the Refresh
    // below may move it. Removing from one list before adding to the other keeps the address from
    // standing on both.
    const QString address = LogSender();
    RemoveAddress(blocked ? FWhite : FBlack, address);
    AddAddress(blocked ? FBlack : FWhite, address);
    if (FDM->MailServices)
        FDM->MailServices->SetSpamLogSenderSkip(*FDM, address, blocked);
    FDM->SpamLog.Refresh();
    UpdateActions();
}

// Works everything out from the current state and keeps none of its own, so it can be called at
// any time, and must be called after a change that no signal reports.
void TSpamPages::UpdateActions()
{
    for (TAddressList *list : {&FWhite, &FBlack}) {
        const bool ready = Ready(*list);
        const bool rows = ready && !list->Table->IsEmpty();
        list->Add->setEnabled(ready && IsValidEMailAddress(list->Edit->text().trimmed()));
        list->Delete->setEnabled(rows);
        for (QWidget *w : {static_cast<QWidget *>(list->Empty), static_cast<QWidget *>(list->Import),
                           static_cast<QWidget *>(list->Export), static_cast<QWidget *>(list->Edit)})
            w->setEnabled(ready);
        // A list that is not ready shows a count of 0.
        list->Label->setText(list->CountText.arg(ready ? list->Table->RecordCount() : 0));
    }
    ui->SpamLogFindBtn->setEnabled(!ui->SpamLogFind->text().isEmpty());
    const bool logRows = LogReady() && !FDM->SpamLog.IsEmpty();
    ui->BitBtn4->setEnabled(logRows);
    ui->BitBtn5->setEnabled(logRows);
    // Nothing to block or unblock while the log is empty.
    const bool lists = logRows && Ready(FWhite) && Ready(FBlack);
    const QString sender = lists ? LogSender() : QString();
    // A sender on neither list enables both buttons. One on the black list can only be unblocked,
    // and one on the white list only blocked.
    ui->BitBtn6->setEnabled(lists && !Contains(FBlack, sender));
    ui->BitBtn7->setEnabled(lists && !Contains(FWhite, sender));
}

// Show events start the slow work late: the training counts on each showing of their group, a tree
// on its first. They are then passed on, so the widgets still get them.
bool TSpamPages::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched == ui->TrainingGroup)
        ShowTrainingCounts();
    if (event->type() == QEvent::Show) {
        if (watched == FCountries.Tree)
            BuildTree(FCountries);
        else if (watched == FLanguages.Tree)
            BuildTree(FLanguages);
    }
    // Enter searches the log and never closes the dialog.
    if (watched == ui->SpamLogFind && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (ui->SpamLogFindBtn->isEnabled())
                ui->SpamLogFindBtn->click();
            // Consumed even when the find button is off, as with an empty search text; passed on,
            // the key could press the dialog's default button.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
