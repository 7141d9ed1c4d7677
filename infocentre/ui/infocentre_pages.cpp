/*
 * Fills and stores two settings pages, each with a list to pick from and a list of what is picked.
 * On the news page, channels live in a tree plus parallel lists of names, addresses and groups;
 * the picked list holds names only, and addresses are looked up by name when storing. On the
 * weather page the picked list holds place names, and their codes are looked up in the same way.
 * Load must come before the other actions, since it creates the icons, the own channels' node and
 * the station file's path. Changes stay in the widgets and lists until Store writes them to the
 * settings.
 */
#include "infocentre/ui/infocentre_pages.h"

#include "foundation/app_storage.h"
#include "foundation/identity_list.h"
#include "foundation/ini_file.h"
#include "foundation/settings.h"
#include "infocentre/ui/feed_icons.h"

#include <QCollator>
#include <QSignalBlocker>

#include <algorithm>

namespace {

const QString kMyChannels = QStringLiteral("Moje kanały");
const QString kUserChannelsPath = QStringLiteral("UserInfoCenters");
// Holds an item's icon number next to its picture, so that a picked channel can take over the
// number from its tree node.
constexpr int kIconRole = Qt::UserRole + 1;

// "name=value" entries of the settings.
QString EntryName(const QString &entry) { return entry.section(QLatin1Char('='), 0, 0); }
// Everything after the first '=' belongs to the value: "a=b=c" gives "b=c".
QString EntryValue(const QString &entry) { return entry.section(QLatin1Char('='), 1); }

// A place of the station lists, sorted in Polish order ("Łódź" after "Lublin").
class TPlaceItem : public QListWidgetItem
{
public:
    using QListWidgetItem::QListWidgetItem;
    // The list widget calls this when it sorts. The collator is built once and shared by all
    // items.
    bool operator<(const QListWidgetItem &other) const override
    {
        static const QCollator polish{QLocale(QLocale::Polish, QLocale::Poland)};
        return polish.compare(text(), other.text()) < 0;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// News channels

TNewsChannelsPage::TNewsChannelsPage(QWidget *parent)
    : QWidget(parent), FeedIconFolder(UserDataFolder() + QStringLiteral("FavIcons/"))
{
    setupUi(this);
    // Item texts serve as lookup keys for the address lists, so renaming has to go through
    // EditInfoCenterExecute, which updates both.
    AllInfoCenters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(AllInfoCenters, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
    connect(AllInfoCenters, &QTreeWidget::itemDoubleClicked, this, [this] { AddInfoCenterExecute(); });
    connect(SelInfoCenters, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
    connect(SelInfoCenters, &QListWidget::itemDoubleClicked, this, [this] { RemoveInfoCenterExecute(); });
    connect(AddInfoCenterBtn, &QPushButton::clicked, this, &TNewsChannelsPage::AddInfoCenterExecute);
    connect(RemoveInfoCenterBtn, &QPushButton::clicked, this, &TNewsChannelsPage::RemoveInfoCenterExecute);
    connect(InfoCenterUpBtn, &QPushButton::clicked, this, [this] { MoveChosen(-1); });
    connect(InfoCenterDownBtn, &QPushButton::clicked, this, [this] { MoveChosen(1); });
    connect(NewInfoCenterBtn, &QPushButton::clicked, this, &TNewsChannelsPage::NewInfoCenterExecute);
    connect(EditInfoCenterBtn, &QPushButton::clicked, this, &TNewsChannelsPage::EditInfoCenterExecute);
    connect(DelInfoCenterBtn, &QPushButton::clicked, this, &TNewsChannelsPage::DelInfoCenterExecute);
    connect(Label68, &QLabel::linkActivated, this, [this] {
        if (ShowReaderSettings)
            ShowReaderSettings();
    });
}

// Defined here because the header only declares TFeedIcons, and the unique_ptr needs the full type
// to destroy it.
TNewsChannelsPage::~TNewsChannelsPage() = default;

// Entries are appended without clearing the lists first, so this counts on being called once on a
// fresh page. The icons come first because SetIconIndex uses them for every item; bold marking
// comes last because it compares both lists.
void TNewsChannelsPage::Load(const TZvSettings &settings, const QString &programFolder)
{
    FLoaded = true;
    FIcons = std::make_unique<TFeedIcons>(programFolder, FeedIconFolder);
    FIcons->LoadFavIcons();
    LoadChannelCatalogue(settings, programFolder);
    // Only the name is taken from a stored entry. The address is looked up again in the catalogue
    // by Store.
    for (const QString &entry : settings.InfoCenters) {
        auto *item = new QListWidgetItem(EntryName(entry), SelInfoCenters);
        SetIconIndex(item, FIcons->FavIconIndex(item->text()));
    }
    UpdateBold();
    UpdateActions();
}

void TNewsChannelsPage::SetIconIndex(QTreeWidgetItem *item, int index)
{
    item->setData(0, kIconRole, index);
    item->setIcon(0, FIcons->Icon(index));
}

void TNewsChannelsPage::SetIconIndex(QListWidgetItem *item, int index)
{
    item->setData(kIconRole, index);
    item->setIcon(FIcons->Icon(index));
}

// Without a parent the channel becomes a top-level node.
QTreeWidgetItem *TNewsChannelsPage::AddCatalogueItem(QTreeWidgetItem *parent, const QString &name,
                                                     const QString &url, const QString &group)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(AllInfoCenters);
    item->setText(0, name);
    // Top-level nodes, single channels too, show the group icon.
    SetIconIndex(item, parent ? FIcons->FavIconIndex(name) : 0);
    // The three lists are parallel: one index means the same channel in each, so they must be
    // extended and shortened together.
    FChannelNames << name;
    FChannelUrls << url;
    FChannelGroups << group;
    return item;
}

void TNewsChannelsPage::LoadChannelCatalogue(const TZvSettings &settings, const QString &programFolder)
{
    // The own channels are added before the program's, so a name present in both is found first,
    // with the user's address, by IndexOfChannel.
    FMyChannelsNode = new QTreeWidgetItem(AllInfoCenters);
    FMyChannelsNode->setText(0, kMyChannels);
    SetIconIndex(FMyChannelsNode, 0);
    // With no storage, or nothing saved yet, the node stays empty but is still shown and can
    // receive new channels.
    if (TZvAppStorage *storage = settings.Storage; storage && storage->PathExists(kUserChannelsPath))
        for (const QString &name : storage->ChildNames(kUserChannelsPath))
            AddCatalogueItem(FMyChannelsNode, name.section(QLatin1Char('\\'), -1),
                             storage->ReadString(kUserChannelsPath + QLatin1Char('\\') + name), kMyChannels);
    // A section of one channel shows as that channel; any other as a group.
    const TZvIniFile catalogue(programFolder + QStringLiteral("RSS.ini"));
    for (const QString &section : catalogue.Sections()) {
        const QStringList keys = catalogue.Keys(section);
        if (keys.size() == 1) {
            // The key becomes the visible name; the section name survives only in the list of
            // groups.
            AddCatalogueItem(nullptr, keys.first(), catalogue.ReadString(section, keys.first()), section);
            continue;
        }
        auto *group = new QTreeWidgetItem(AllInfoCenters);
        group->setText(0, section);
        SetIconIndex(group, 0);
        for (const QString &key : keys)
            AddCatalogueItem(group, key, catalogue.ReadString(section, key), section);
    }
}

// Letter case is ignored and the first match wins; -1 means the name is not in the catalogue.
int TNewsChannelsPage::IndexOfChannel(const QString &name) const
{
    for (int i = 0; i < FChannelNames.size(); ++i)
        if (FChannelNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// This comparison is exact, unlike IndexOfChannel: "Sport" and "sport" count as two different
// picks.
int TNewsChannelsPage::IndexOfChosenChannel(const QString &name) const
{
    for (int i = 0; i < SelInfoCenters->count(); ++i)
        if (SelInfoCenters->item(i)->text() == name)
            return i;
    return -1;
}

// A child node, or a top-level node without children (the own channels'
// node is a group even while it is empty).
bool TNewsChannelsPage::IsChannel(const QTreeWidgetItem *item)
{
    // The own channels' node is told apart by its text, since without children it would otherwise
    // look like a single channel.
    return item && (item->parent() || (item->childCount() == 0 && item->text(0) != kMyChannels));
}

void TNewsChannelsPage::AddInfoCenterExecute()
{
    QTreeWidgetItem *node = AllInfoCenters->currentItem();
    // Double-clicks arrive here for groups too, and are ignored, as is a channel already picked.
    if (!IsChannel(node) || IndexOfChosenChannel(node->text(0)) >= 0)
        return;
    auto *item = new QListWidgetItem(node->text(0), SelInfoCenters);
    SetIconIndex(item, node->data(0, kIconRole).toInt());
    UpdateBold();
    UpdateActions();
}

void TNewsChannelsPage::RemoveInfoCenterExecute()
{
    // Deleting an item also takes it out of its list, and with nothing selected the pointer is
    // null and deleting it does nothing.
    delete SelInfoCenters->currentItem();
    UpdateBold();
    UpdateActions();
}

void TNewsChannelsPage::MoveChosen(int delta)
{
    const int row = SelInfoCenters->currentRow();
    const int to = row + delta;
    if (row < 0 || to < 0 || to >= SelInfoCenters->count())
        return;
    // The item is taken out before the insertion, so the target row counts in the shortened list.
    // With A, B, C, moving row 0 down leaves B, C, and inserting at 1 gives B, A, C. The row is
    // then selected again so that repeated clicks move the same channel.
    SelInfoCenters->insertItem(to, SelInfoCenters->takeItem(row));
    SelInfoCenters->setCurrentRow(to);
}

void TNewsChannelsPage::NewInfoCenterExecute()
{
    QString name, url;
    // The editor is supplied from outside; if it is unset or the user cancels, nothing is added.
    if (!EditChannel || !EditChannel(window(), name, url))
        return;
    QTreeWidgetItem *item = AddCatalogueItem(FMyChannelsNode, name, url, kMyChannels);
    FMyChannelsNode->setExpanded(true);
    // Selecting the new node triggers UpdateActions through the tree's signal, which enables
    // editing and deleting it.
    AllInfoCenters->setCurrentItem(item);
}

void TNewsChannelsPage::EditInfoCenterExecute()
{
    QTreeWidgetItem *node = AllInfoCenters->currentItem();
    // Only children of the own channels' node can be edited; the program's catalogue is read-only
    // here.
    if (!node || node->parent() != FMyChannelsNode || !EditChannel)
        return;
    const int index = IndexOfChannel(node->text(0));
    if (index < 0)
        return;
    const QString oldName = FChannelNames[index];
    // The editor works on copies, so a cancel leaves the lists untouched.
    QString name = oldName, url = FChannelUrls[index];
    if (!EditChannel(window(), name, url))
        return;
    FChannelNames[index] = name;
    FChannelUrls[index] = url;
    // The picked entry is found by the old name, which the node still carries. Renaming the node
    // before this step would lose the match.
    if (const int chosen = IndexOfChosenChannel(node->text(0)); chosen >= 0)
        SelInfoCenters->item(chosen)->setText(name);
    node->setText(0, name);
    SetIconIndex(node, FIcons->FavIconIndex(name));
    UpdateBold();
}

void TNewsChannelsPage::DelInfoCenterExecute()
{
    QTreeWidgetItem *node = AllInfoCenters->currentItem();
    if (!node || node->parent() != FMyChannelsNode)
        return;
    // Both lookups need the node's text, so the node itself is deleted last.
    if (const int index = IndexOfChannel(node->text(0)); index >= 0) {
        FChannelNames.removeAt(index);
        FChannelUrls.removeAt(index);
        FChannelGroups.removeAt(index);
    }
    // The picked entry goes as well, for without a catalogue entry it has no address to be stored
    // with.
    if (const int chosen = IndexOfChosenChannel(node->text(0)); chosen >= 0)
        delete SelInfoCenters->takeItem(chosen);
    delete node;
    UpdateActions();
}

void TNewsChannelsPage::UpdateActions()
{
    const QTreeWidgetItem *node = AllInfoCenters->currentItem();
    // A single top-level channel is added by double-click only.
    AddInfoCenterBtn->setEnabled(node && node->parent());
    // The null check matters before Load: a top-level node has a null parent, which would equal a
    // node not yet created.
    const bool own = node && FMyChannelsNode && node->parent() == FMyChannelsNode;
    EditInfoCenterBtn->setEnabled(own);
    DelInfoCenterBtn->setEnabled(own);
    const int row = SelInfoCenters->currentRow();
    RemoveInfoCenterBtn->setEnabled(row >= 0);
    // Of three rows, row 0 can only go down, row 2 only up, and row 1 both ways. With no selection
    // the row is -1 and all three buttons are off.
    InfoCenterUpBtn->setEnabled(row > 0);
    InfoCenterDownBtn->setEnabled(row >= 0 && row < SelInfoCenters->count() - 1);
}

// Chosen channels show in bold in the catalogue.
void TNewsChannelsPage::UpdateBold()
{
    // Every node is visited and its font set either way, so a channel no longer picked loses its
    // bold. Groups stay plain even when their name equals a picked channel.
    for (QTreeWidgetItemIterator it(AllInfoCenters); *it; ++it) {
        QFont font = (*it)->font(0);
        font.setBold(IsChannel(*it) && IndexOfChosenChannel((*it)->text(0)) >= 0);
        (*it)->setFont(0, font);
    }
}

// Expects a loaded page: on an unfilled one the picked list is empty and the stored selection
// would be cleared.
void TNewsChannelsPage::Store(TZvSettings &settings) const
{
    settings.InfoCenters.clear();
    for (int i = 0; i < SelInfoCenters->count(); ++i) {
        const QString name = SelInfoCenters->item(i)->text();
        // A chosen channel gone from the catalogue is dropped.
        if (const int index = IndexOfChannel(name); index >= 0)
            settings.InfoCenters << name + QLatin1Char('=') + FChannelUrls[index];
    }
    // Without storage, or before the own channels' node exists, the saved channels are left as
    // they are.
    TZvAppStorage *storage = settings.Storage;
    if (!storage || !FMyChannelsNode)
        return;
    // The whole branch is deleted first, otherwise channels that were renamed or removed would
    // remain under their old names.
    storage->DeleteSubTree(kUserChannelsPath);
    for (int i = 0; i < FMyChannelsNode->childCount(); ++i) {
        const QString name = FMyChannelsNode->child(i)->text(0);
        if (const int index = IndexOfChannel(name); index >= 0)
            storage->WriteString(kUserChannelsPath + QLatin1Char('\\') + name, FChannelUrls[index]);
    }
}

// ---------------------------------------------------------------------------
// Weather stations

TWeatherPage::TWeatherPage(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    connect(WeatherCountryCombo, &QComboBox::currentTextChanged, this, &TWeatherPage::FillStations);
    const auto add = [this] {
        // The place moves from one list to the other. A new item is made from the text before the
        // old one is deleted.
        if (QListWidgetItem *item = AllWeatherLocations->currentItem()) {
            new TPlaceItem(item->text(), SelWeatherLocations);
            delete item;
        }
        UpdateActions();
    };
    const auto remove = [this] {
        // Refilling, instead of moving the item back, makes the place reappear only when it
        // belongs to the country now shown.
        delete SelWeatherLocations->currentItem();
        FillStations(WeatherCountryCombo->currentText());
    };
    connect(AddWeatherLocBtn, &QToolButton::clicked, this, add);
    connect(AllWeatherLocations, &QListWidget::itemDoubleClicked, this, add);
    connect(RemoveWeatherLocBtn, &QToolButton::clicked, this, remove);
    connect(SelWeatherLocations, &QListWidget::itemDoubleClicked, this, remove);
    connect(AllWeatherLocations, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
    connect(SelWeatherLocations, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

void TWeatherPage::Load(const TZvSettings &settings, const QString &programFolder)
{
    FLoaded = true;
    FLocationsFile = programFolder + QStringLiteral("Locations.ini");
    // The picked places must be in before FillStations runs, because it leaves them out of the
    // offered list. Only the place is kept: "12=Kraków" shows as "Kraków", and its code is
    // searched for again when storing.
    for (const QString &entry : settings.WeatherLocations)
        new TPlaceItem(EntryValue(entry), SelWeatherLocations);
    QStringList countries = TZvIniFile(FLocationsFile).Sections();
    std::sort(countries.begin(), countries.end(), QCollator(QLocale(QLocale::Polish, QLocale::Poland)));
    {
        // Adding items would otherwise announce a new current country and fill the list too early;
        // it is filled once, below.
        const QSignalBlocker blocker(WeatherCountryCombo);
        WeatherCountryCombo->addItems(countries);
        // If "Polska" is not among the sections, the index is -1, no country is selected and the
        // station list stays empty.
        WeatherCountryCombo->setCurrentIndex(WeatherCountryCombo->findText(QStringLiteral("Polska")));
    }
    FillStations(WeatherCountryCombo->currentText());
}

void TWeatherPage::FillStations(const QString &country)
{
    AllWeatherLocations->clear();
    const TZvIniFile stations(FLocationsFile);
    if (!country.isEmpty())
        for (const QString &code : stations.Keys(country)) {
            const QString place = stations.ReadString(country, code);
            // The whole name is compared, without regard to case, so a place already picked is not
            // offered a second time.
            if (SelWeatherLocations->findItems(place, Qt::MatchFixedString).isEmpty())
                new TPlaceItem(place, AllWeatherLocations);
        }
    UpdateActions();
}

void TWeatherPage::UpdateActions()
{
    AddWeatherLocBtn->setEnabled(AllWeatherLocations->currentItem());
    RemoveWeatherLocBtn->setEnabled(SelWeatherLocations->currentItem());
}

void TWeatherPage::Store(TZvSettings &settings) const
{
    // The code of the first station of that exact name; none gives an empty code.
    const TZvIniFile stations(FLocationsFile);
    // Goes through the countries in file order and compares exactly, so a name shared by two
    // countries gets the code of the earlier one.
    const auto codeOf = [&stations](const QString &place) {
        for (const QString &country : stations.Sections())
            for (const QString &code : stations.Keys(country))
                if (stations.ReadString(country, code) == place)
                    return code;
        return QString();
    };
    settings.WeatherLocations.clear();
    for (int i = 0; i < SelWeatherLocations->count(); ++i) {
        const QString place = SelWeatherLocations->item(i)->text();
        // A place with no station is still kept: "Kraków" without a code is written as "=Kraków",
        // and EntryValue reads the name back from that.
        settings.WeatherLocations << codeOf(place) + QLatin1Char('=') + place;
    }
}
