// The settings dialog's frame: the page tree, page switching, help and the
// order of loading and saving. The pages' own mapping is in options_pages.cpp.
#include "shell/options/options_dlg.h"

#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/window_placement.h"
#include "services/html/ie_viewer.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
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

// The least size of the pages' side, in average characters and lines of the
// dialog's font: the largest page fits.
constexpr int kPagesWidthInChars = 88;
constexpr int kPagesHeightInLines = 34;

} // namespace

TOptionsDlg::TOptionsDlg(TZvSettings &settings, TOptionsEnvironment &environment,
                         const QList<TZvOptionsPagesEntry> &sectionPages, QWidget *parent)
    : QDialog(parent), Ui::TOptionsDlg(), TOptionsPageForms(), FSettings(settings), FEnv(environment)
{
    Ui::TOptionsDlg::setupUi(this);
    for (const TZvOptionsPagesEntry &entry : sectionPages)
        FSectionPages.push_back({entry, nullptr});
    Q_ASSERT(Notebook->count() == PageCount);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // "Podpisy" makes its HTML editor when first shown.
    TZvIEViewer::PrepareWindow(this);
    SettingsTree->setFocusPolicy(Qt::StrongFocus);
    SettingsTree->setMouseTracking(true);
    BuildTree();
    connect(SettingsTree, &QTreeWidget::currentItemChanged, this, [this] { SettingsTreeChange(); });
    connect(Notebook, &QStackedWidget::currentChanged, this, &TOptionsDlg::NotebookPageChanged);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        SaveSettings();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(PomocBtn, &QPushButton::clicked, this, [this] { zv::ui::ShowHelpTopic(HelpContext()); });
    // The pages are built later, so their side cannot take its size from
    // them: it gets one every page fits, in the font's characters and lines
    // (the tests check it).
    const QFontMetrics metrics(font());
    Notebook->setMinimumSize(metrics.averageCharWidth() * kPagesWidthInChars,
                             metrics.lineSpacing() * kPagesHeightInLines);
    // The size the dialog always had, unless the screen is smaller.
    QSize size = sizeHint().expandedTo(QSize(820, 600));
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size().shrunkBy(zv::ui::kFrameEstimate));
    setFixedSize(size.expandedTo(minimumSizeHint()));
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

namespace {

template <typename TForm> void BuildWith(TOptionsDlg &dlg, QWidget *page)
{
    static_cast<TForm &>(dlg).setupUi(page);
}

} // namespace

// Makes a page's controls the first time it comes to the front; the page is
// still hidden then, so they show with it.
void TOptionsDlg::BuildPage(QWidget *page)
{
    using TBuild = void (*)(TOptionsDlg &, QWidget *);
    const std::pair<QWidget *, TBuild> builders[] = {
        {General, &BuildWith<Ui::TOptionsGeneralPage>},
        {DefaultValues, &BuildWith<Ui::TOptionsDefaultValuesPage>},
        {System, &BuildWith<Ui::TOptionsSystemPage>},
        {User, &BuildWith<Ui::TOptionsUserPage>},
        {Sections, &BuildWith<Ui::TOptionsSectionsPage>},
        {Summary, &BuildWith<Ui::TOptionsSummaryPage>},
        {Mail, &BuildWith<Ui::TOptionsMailPage>},
        {MsgPreview, &BuildWith<Ui::TOptionsMsgPreviewPage>},
        {MsgEdit, &BuildWith<Ui::TOptionsMsgEditPage>},
        {Reply, &BuildWith<Ui::TOptionsReplyPage>},
        {RequestReceipt, &BuildWith<Ui::TOptionsRequestReceiptPage>},
        {MailSecurity, &BuildWith<Ui::TOptionsMailSecurityPage>},
        {AntiSpam, &BuildWith<Ui::TOptionsAntiSpamPage>},
        {Calendar, &BuildWith<Ui::TOptionsCalendarPage>},
        {SMS, &BuildWith<Ui::TOptionsSMSPage>},
        {Phone, &BuildWith<Ui::TOptionsPhonePage>},
        {Connection, &BuildWith<Ui::TOptionsConnectionPage>},
        {ZarvoAgent, &BuildWith<Ui::TOptionsZarvoAgentPage>},
        {Sounds, &BuildWith<Ui::TOptionsSoundsPage>},
    };
    if (!page || FBuiltPages.contains(page))
        return;
    FBuiltPages.insert(page);
    for (const auto &[own, build] : builders)
        if (own == page) {
            zv::ui::BusyCursor busy;
            build(*this, page);
            WirePage(page);
            SetLabelBuddies(page);
            ButtonsLastInFocusChain();
            UpdateEnabling();
            // Shown already (switched to from outside the tree): its controls
            // would show only after the next pass of the event loop.
            if (page->isVisible())
                for (QWidget *child : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
                        child->show();
            return;
        }
}

// Controls made after the dialog's buttons follow them in the focus chain:
// the buttons move back behind them, so Tab goes from the tree through the
// page to "OK".
void TOptionsDlg::ButtonsLastInFocusChain()
{
    QWidget *last = nullptr;
    for (QWidget *w = PomocBtn->nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            last = w;
    if (!last)
        return;
    setTabOrder(last, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, PomocBtn);
}

// A caption's mnemonic moves the focus to the control beside it, or below it
// when the caption has a row of its own.
void TOptionsDlg::SetLabelBuddies(QWidget *page)
{
    for (QLabel *label : page->findChildren<QLabel *>()) {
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
            for (QBoxLayout *row : page->findChildren<QBoxLayout *>())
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
    const int page = item->data(0, kPageRole).toInt();
    BuildPage(Notebook->widget(page));
    Notebook->setCurrentIndex(page);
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
    BuildPage(Notebook->widget(page));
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
    ButtonsLastInFocusChain();
}

void TOptionsDlg::LoadPage(QWidget *page)
{
    if (!page || FLoadedPages.contains(page))
        return;
    BuildPage(page);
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

// Loaded before the window shows, so the page in front is built with it.
void TOptionsDlg::setVisible(bool visible)
{
    if (visible && !FLoaded)
        LoadSettings();
    QDialog::setVisible(visible);
}

void TOptionsDlg::LoadSettings()
{
    zv::ui::BusyCursor busy;
    FLoaded = true;
    BuildPage(Notebook->currentWidget());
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
