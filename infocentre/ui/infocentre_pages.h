#pragma once

#include "ui_news_channels_page.h"
#include "ui_weather_page.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class TFeedIcons;
class TZvSettings;

// The news channels of the summary: the catalogue (the user's own channels
// first, then the program's "RSS.ini") on the left, the chosen channels in
// reading order on the right. Filled on the first visit; stored by OK only
// when it was filled.
class TNewsChannelsPage : public QWidget, public Ui::TNewsChannelsPage
{
public:
    explicit TNewsChannelsPage(QWidget *parent = nullptr);
    ~TNewsChannelsPage() override;

    void Load(const TZvSettings &settings, const QString &programFolder);
    bool Loaded() const { return FLoaded; }
    // "InfoCenters" and the user's own channels in the settings storage.
    void Store(TZvSettings &settings) const;
    int IndexOfChosenChannel(const QString &name) const;

    // The channel editor: true when the user accepted a name and address.
    std::function<bool(QWidget *owner, QString &name, QString &url)> EditChannel;
    // The link to the reader's other settings.
    std::function<void()> ShowReaderSettings;
    // Where the channels' site icons are kept, with its trailing '/'.
    QString FeedIconFolder;
    const TFeedIcons *Icons() const { return FIcons.get(); }

private:
    void LoadChannelCatalogue(const TZvSettings &settings, const QString &programFolder);
    QTreeWidgetItem *AddCatalogueItem(QTreeWidgetItem *parent, const QString &name, const QString &url,
                                      const QString &group);
    int IndexOfChannel(const QString &name) const;
    static bool IsChannel(const QTreeWidgetItem *item);
    void AddInfoCenterExecute();
    void RemoveInfoCenterExecute();
    void MoveChosen(int delta);
    void NewInfoCenterExecute();
    void EditInfoCenterExecute();
    void DelInfoCenterExecute();
    void UpdateActions();
    void UpdateBold();
    void SetIconIndex(QTreeWidgetItem *item, int index);
    void SetIconIndex(QListWidgetItem *item, int index);

    std::unique_ptr<TFeedIcons> FIcons;
    QStringList FChannelNames, FChannelUrls, FChannelGroups;
    QTreeWidgetItem *FMyChannelsNode = nullptr;
    bool FLoaded = false;
};

// The weather stations of the summary, from the program's "Locations.ini"
// (one section per country, code = place name).
class TWeatherPage : public QWidget, public Ui::TWeatherPage
{
public:
    explicit TWeatherPage(QWidget *parent = nullptr);

    void Load(const TZvSettings &settings, const QString &programFolder);
    bool Loaded() const { return FLoaded; }
    // "WeatherLocations": code=place of every chosen place, in list order.
    void Store(TZvSettings &settings) const;

private:
    void FillStations(const QString &country);
    void UpdateActions();

    QString FLocationsFile;
    bool FLoaded = false;
};
