#pragma once

#include "foundation/settings.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One weather station of the catalogue.
struct TWeatherLocation
{
    QString Code;    // station code
    QString Country; // the catalogue section it came from
    QString Name;    // place name
};

// The station catalogue "Locations.ini": one section per country, one key
// per station (code = place name), read in file order.
class TWeatherLocList
{
public:
    // When not empty, LoadFromFile reads only this country.
    QString Country;
    // The countries found by the last load of all countries, in file order.
    QStringList CountryList;

    void LoadFromFile(const QString &fileName);
    // The code of the first station named exactly `name`; empty when none.
    QString FindCode(const QString &name) const;

    TWeatherLocation &Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    const TWeatherLocation &Items(int index) const { return FItems.at(static_cast<size_t>(index)); }

private:
    std::vector<TWeatherLocation> FItems;
};

// A chosen station with the proxy settings; it holds no weather values.
struct TWeather
{
    TWeatherLocation Location;
    TZvProxySettings Proxy;
};

// The chosen stations of the summary page.
class TWeatherList
{
public:
    TWeather &Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TWeather &Items(int index) const { return *FItems.at(static_cast<size_t>(index)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TWeather>> FItems;
};
