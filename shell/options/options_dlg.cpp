// The settings dialog's frame: the page tree, page switching, help and the
// order of loading and saving. The pages' own mapping is in options_pages.cpp.
#include "shell/options/options_dlg.h"

#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "services/html/ie_viewer.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidgetItem>

namespace {

struct TNode
{
    const char *Text;
    int Level;
    int Page;
};

// Tree order. The spam log is the last page but the sixth child of
// "Anty-Spam", so the nodes after it show the pages before it.
const TNode kNodes[TOptionsDlg::NodeCount] = {
    {"Ogólne", 0, 0},
    {"Wartości domyślne", 0, 1},
    {"System", 0, 2},
    {"Użytkownik", 0, 3},
    {"Sekcje", 0, 4},
    {"Podsumowanie", 0, 5},
    {"Pogoda", 1, 6},
    {"Informacje", 1, 7},
    {"Poczta", 0, 8},
    {"Podgląd wiadomości", 1, 9},
    {"Redagowanie", 1, 10},
    {"Podpisy", 1, 11},
    {"Odpowiedzi", 1, 12},
    {"Potwierdzenia", 1, 13},
    {"Zabezpieczenia", 1, 14},
    {"Anty-Spam", 0, 15},
    {"Biała lista", 1, 16},
    {"Czarna lista", 1, 17},
    {"Blokowane kraje", 1, 18},
    {"Blokowane języki", 1, 19},
    {"Blokowane nagłówki", 1, 20},
    {"Dziennik", 1, 27},
    {"Kalendarz", 0, 21},
    {"SMS", 0, 22},
    {"Telefon", 0, 23},
    {"Połączenie", 0, 24},
    {"Zarvo Agent", 0, 25},
    {"Powiadomienia", 0, 26},
};

// Help topics by page index.
const int kHelpContexts[TOptionsDlg::PageCount] = {67,  68,  69, 70,  71,  72,  73,  74,  75,  76,
                                                   77,  78,  79, 80,  116, 124, 125, 126, 127, 128,
                                                   134, 120, 81, 135, 117, 91,  119, 145};

constexpr int kPageRole = Qt::UserRole;

} // namespace

TOptionsDlg::TOptionsDlg(TZvSettings &settings, TOptionsEnvironment &environment,
                         const QList<TZvOptionsPagesEntry> &sectionPages, QWidget *parent)
    : QDialog(parent), FSettings(settings), FEnv(environment)
{
    setupUi(this);
    for (const TZvOptionsPagesEntry &entry : sectionPages)
        FSectionPages.push_back({entry, nullptr});
    Q_ASSERT(Notebook->count() == PageCount);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // "Podpisy" makes its HTML editor when first shown.
    TZvIEViewer::PrepareWindow(this);
    SettingsTree->setFocusPolicy(Qt::StrongFocus);
    SettingsTree->setMouseTracking(true);
    BuildTree();
    AddSummaryLinks();
    connect(SettingsTree, &QTreeWidget::currentItemChanged, this, [this] { SettingsTreeChange(); });
    connect(Notebook, &QStackedWidget::currentChanged, this, &TOptionsDlg::NotebookPageChanged);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        SaveSettings();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(PomocBtn, &QPushButton::clicked, this, [this] { zv::ui::ShowHelpTopic(HelpContext()); });
    ConnectPages();
    SetLabelBuddies();
    setFixedSize(sizeHint().expandedTo(QSize(820, 600)));
}

TOptionsDlg::~TOptionsDlg() = default;

// The summary's links to the catalogues; the weather service is switched off.
void TOptionsDlg::AddSummaryLinks()
{
    auto *weatherHeader = new QGroupBox(QStringLiteral("Pogoda"), Summary);
    weatherHeader->setObjectName(QStringLiteral("WeatherGroupHeader"));
    weatherHeader->setEnabled(false);
    auto *weatherLink =
        new QLabel(QStringLiteral("<a href=\"#\">Katalog stacji pogodowych</a>"), weatherHeader);
    weatherLink->setObjectName(QStringLiteral("WeatherLink"));
    connect(weatherLink, &QLabel::linkActivated, this, [this] { SelectNode(6); });
    (new QVBoxLayout(weatherHeader))->addWidget(weatherLink);
    pageLayout58->insertWidget(1, weatherHeader);
    auto *rssLink = new QLabel(QStringLiteral("<a href=\"#\">Katalog kanałów RSS</a>"), Summary);
    rssLink->setObjectName(QStringLiteral("RSSLink"));
    connect(rssLink, &QLabel::linkActivated, this, [this] { SelectNode(7); });
    grid62->addWidget(rssLink, grid62->rowCount(), 0, 1, 2);
}

void TOptionsDlg::BuildTree()
{
    QTreeWidgetItem *parent = nullptr;
    for (const TNode &node : kNodes) {
        auto *item = node.Level == 0 ? new QTreeWidgetItem(SettingsTree) : new QTreeWidgetItem(parent);
        item->setText(0, QString::fromUtf8(node.Text));
        item->setData(0, kPageRole, node.Page);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        if (node.Level == 0)
            parent = item;
    }
}

// A caption's mnemonic moves the focus to the control beside it, or below it
// when the caption has a row of its own.
void TOptionsDlg::SetLabelBuddies()
{
    for (QLabel *label : Notebook->findChildren<QLabel *>()) {
        if (!label->text().contains(QLatin1Char('&')) || label->buddy())
            continue;
        QGridLayout *grid = nullptr;
        int index = -1;
        for (QGridLayout *candidate : label->parentWidget()->findChildren<QGridLayout *>())
            if ((index = candidate->indexOf(label)) >= 0) {
                grid = candidate;
                break;
            }
        if (!grid) {
            // A caption inside a row: the control after it.
            for (QBoxLayout *row : Notebook->findChildren<QBoxLayout *>())
                if (const int at = row->indexOf(label);
                    at >= 0 && row->itemAt(at + 1) && row->itemAt(at + 1)->widget())
                    label->setBuddy(row->itemAt(at + 1)->widget());
            continue;
        }
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QLayoutItem *next = grid->itemAtPosition(row, column + columnSpan);
        if (!next)
            next = grid->itemAtPosition(row + 1, 0);
        while (next && next->layout() && next->layout()->count() > 0)
            next = next->layout()->itemAt(0);
        if (next && next->widget())
            label->setBuddy(next->widget());
    }
}

int TOptionsDlg::PageOfNode(int node) { return node >= 0 && node < NodeCount ? kNodes[node].Page : 0; }

void TOptionsDlg::SelectPage(const QString &name)
{
    const int page = Notebook->indexOf(Notebook->findChild<QWidget *>(name));
    for (int node = 0; node < NodeCount; ++node)
        if (page >= 0 && kNodes[node].Page == page) {
            SelectNode(node);
            return;
        }
}

void TOptionsDlg::SelectNode(int node)
{
    if (node < 0 || node >= NodeCount)
        node = 0;
    // Nodes are counted over the whole tree, parents before their children.
    int index = 0;
    for (QTreeWidgetItemIterator it(SettingsTree); *it; ++it, ++index)
        if (index == node) {
            SettingsTree->setCurrentItem(*it);
            return;
        }
}

void TOptionsDlg::SettingsTreeChange()
{
    QTreeWidgetItem *item = SettingsTree->currentItem();
    if (!item)
        return;
    item->setExpanded(true);
    Notebook->setCurrentIndex(item->data(0, kPageRole).toInt());
    setWindowTitle(QStringLiteral("Ustawienia - ") + item->text(0));
}

int TOptionsDlg::CurrentPage() const { return Notebook->currentIndex(); }

QString TOptionsDlg::CurrentPageName() const
{
    return Notebook->currentWidget() ? Notebook->currentWidget()->objectName() : QString();
}

int TOptionsDlg::HelpContext() const
{
    const int page = CurrentPage();
    return page >= 0 && page < PageCount ? kHelpContexts[page] : 0;
}

void TOptionsDlg::NotebookPageChanged(int page)
{
    if (Notebook->widget(page) == Mail)
        LoadLayoutPictures();
    if (!FLoaded)
        return;
    LeaveSectionPage(FShownPage);
    EnterPage(Notebook->widget(page));
}

// A page is loaded the first time it shows.
void TOptionsDlg::EnterPage(QWidget *page)
{
    LoadPage(page);
    // Asked of the desktop only when its page shows: the questions take a
    // while.
    if (page == System)
        ReadDesktopStateOnce();
    EnterSectionPage(page);
}

void TOptionsDlg::LoadPage(QWidget *page)
{
    if (!page || FLoadedPages.contains(page))
        return;
    FLoadedPages.insert(page);
    LoadPlainBindings(page);
    LoadSpecialPage(page);
    UpdateEnabling();
}

TOptionsDlg::TSectionPages *TOptionsDlg::SectionPagesOf(QWidget *page)
{
    if (page)
        for (TSectionPages &pages : FSectionPages)
            if (pages.Entry.PageNames.contains(page->objectName()))
                return &pages;
    return nullptr;
}

// A section's pages are built and loaded the first time one of them shows.
void TOptionsDlg::EnterSectionPage(QWidget *page)
{
    FShownPage = page;
    TSectionPages *pages = SectionPagesOf(page);
    if (!pages || !pages->Entry.Factory)
        return;
    if (!pages->Pages) {
        zv::ui::BusyCursor busy;
        // Their own controls on the dialog's pages first ("Anty-Spam").
        for (const QString &name : pages->Entry.PageNames)
            LoadPage(Notebook->findChild<QWidget *>(name));
        TZvOptionsPageContext context;
        context.Dialog = this;
        for (const QString &name : pages->Entry.PageNames)
            context.Pages << Notebook->findChild<QWidget *>(name);
        context.ProgramFolder = ProgramFolder;
        context.ShowPage = [this](const QString &name) { SelectPage(name); };
        pages->Pages = pages->Entry.Factory(context);
        if (!pages->Pages)
            return;
        pages->Pages->Load(FSettings);
    }
    pages->Pages->Enter(page);
}

void TOptionsDlg::LeaveSectionPage(QWidget *page)
{
    if (TSectionPages *pages = SectionPagesOf(page); pages && pages->Pages)
        pages->Pages->Leave(page);
    FShownPage = nullptr;
}

void TOptionsDlg::FinishSectionPages(bool accepted)
{
    for (TSectionPages &pages : FSectionPages)
        if (pages.Pages)
            pages.Pages->Finish(accepted);
}

void TOptionsDlg::showEvent(QShowEvent *event)
{
    if (!FLoaded)
        LoadSettings();
    QDialog::showEvent(event);
}

void TOptionsDlg::LoadSettings()
{
    zv::ui::BusyCursor busy;
    FLoaded = true;
    FOpenedOn = Notebook->currentWidget();
    UpdateEnabling();
    SettingsTreeChange();
    EnterPage(Notebook->currentWidget());
}

void TOptionsDlg::SaveSettings()
{
    zv::ui::BusyCursor busy;
    // The page in front keeps its pending edit.
    if (TSectionPages *shown = SectionPagesOf(FShownPage); shown && shown->Pages)
        shown->Pages->Leave(FShownPage);
    SavePlainBindings();
    for (QWidget *page : std::as_const(FLoadedPages))
        SaveSpecialPage(page);
    // Pages never shown were never built and keep what is stored.
    for (TSectionPages &pages : FSectionPages)
        if (pages.Pages)
            pages.Pages->Save(FSettings);
}
