// The settings dialog's frame: the page tree, page switching, help and the
// order of loading and saving. The pages' own mapping is in options_pages.cpp.
#include "shell/options/options_dlg.h"

#include "datastore/doc_dm.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "services/html/ie_viewer.h"
#include "shell/options/infocentre_pages.h"
#include "shell/options/signatures_page.h"
#include "shell/options/spam_pages.h"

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

// A page built in its own files takes the notebook page of its placeholder.
template <typename TPage> TPage *InstallPage(QWidget *notebookPage, QWidget *placeholder)
{
    delete placeholder;
    QLayout *layout = notebookPage->layout();
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
    auto *page = new TPage(notebookPage);
    layout->addWidget(page);
    return page;
}

} // namespace

TOptionsDlg::TOptionsDlg(TZvSettings &settings, TOptionsEnvironment &environment, QWidget *parent)
    : QDialog(parent), FSettings(settings), FEnv(environment)
{
    setupUi(this);
    SpamPages = new TSpamPages(DocDM(), this);
    SpamPages->PlaceInto({WhiteList, BlackList, BlockCountries, BlockLanguages, BlockHeaders, SpamLog},
                         AntiSpam);
    Q_ASSERT(Notebook->count() == PageCount);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // "Podpisy" makes its HTML editor when first shown.
    TZvIEViewer::PrepareWindow(this);
    SettingsTree->setFocusPolicy(Qt::StrongFocus);
    SettingsTree->setMouseTracking(true);
    BuildTree();
    InstallOwnPages();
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

void TOptionsDlg::InstallOwnPages()
{
    SignaturesPage = InstallPage<TSignaturesPage>(MsgSign, MsgSignPending);
    NewsChannelsPage = InstallPage<TNewsChannelsPage>(InfoSummary, InfoSummaryPending);
    NewsChannelsPage->ShowReaderSettings = [this] { SelectNode(5); };
    // The weather service is switched off; its page still loads and stores its list.
    WeatherPage = InstallPage<TWeatherPage>(WeatherSummary, WeatherSummaryPending);
    WeatherPage->setEnabled(false);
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
    if (Notebook->currentWidget() == MsgSign)
        SignaturesPage->StoreSignatureEdit();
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
    // Asked of the desktop only when its page shows: the questions take a
    // while.
    if (Notebook->widget(page) == System && FLoaded)
        ReadDesktopStateOnce();
    // The catalogues are read on the first visit only.
    if (Notebook->widget(page) == WeatherSummary && !WeatherPage->Loaded()) {
        zv::ui::BusyCursor busy;
        WeatherPage->Load(FSettings, ProgramFolder);
    }
    if (Notebook->widget(page) == InfoSummary && !NewsChannelsPage->Loaded()) {
        zv::ui::BusyCursor busy;
        NewsChannelsPage->Load(FSettings, ProgramFolder);
    }
    if (Notebook->widget(page) == MsgSign) {
        SignaturesPage->PictureFolder = ProgramFolder + QStringLiteral("Images/Skype/");
        SignaturesPage->Enter();
    }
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
    LoadPlainBindings();
    LoadSpecialPages();
    SpamPages->ProgramFolder = ProgramFolder;
    SpamPages->Load(FSettings);
    UpdateEnabling();
    SettingsTreeChange();
    if (Notebook->currentWidget() == System)
        ReadDesktopStateOnce();
}

void TOptionsDlg::SaveSettings()
{
    zv::ui::BusyCursor busy;
    if (Notebook->currentWidget() == MsgSign)
        SignaturesPage->StoreSignatureEdit();
    SavePlainBindings();
    SaveSpecialPages();
    SpamPages->Save(FSettings);
    if (WeatherPage->Loaded())
        WeatherPage->Store(FSettings);
    if (NewsChannelsPage->Loaded())
        NewsChannelsPage->Store(FSettings);
}
