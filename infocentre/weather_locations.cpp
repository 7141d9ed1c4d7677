/*
 * Fills the station list from an INI catalogue, for one country or for all, and finds station
 * codes by place name.
 */
#include "infocentre/weather_locations.h"

#include "foundation/ini_file.h"

void TWeatherLocList::LoadFromFile(const QString &fileName)
{
    // Both lists are emptied first. A Country that matches no section therefore leaves no
    // stations, and loading one country leaves CountryList empty.
    CountryList.clear();
    FItems.clear();
    const TZvIniFile ini(fileName);
    QStringList countries;
    if (!Country.isEmpty()) {
        // The section's own spelling names the stations' country.
        for (const QString &section : ini.Sections())
            if (section.compare(Country, Qt::CaseInsensitive) == 0) {
                countries.append(section);
                break;
            }
    } else {
        CountryList = ini.Sections();
        countries = CountryList;
    }
    for (const QString &country : countries)
        for (const QString &code : ini.Keys(country))
            FItems.push_back(TWeatherLocation{code, country, ini.ReadString(country, code)});
}

QString TWeatherLocList::FindCode(const QString &name) const
{
    // The comparison is case-sensitive, and the first of several equal names wins.
    for (const TWeatherLocation &l : FItems)
        if (l.Name == name)
            return l.Code;
    return {};
}

// The reference may dangle after the next Add, since the vector can move its items.
TWeatherLocation &TWeatherLocList::Add() { return FItems.emplace_back(); }

// Each item has its own allocation, so earlier references survive later calls of Add.
TWeather &TWeatherList::Add() { return *FItems.emplace_back(std::make_unique<TWeather>()); }
