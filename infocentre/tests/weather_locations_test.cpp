/*
 * Loads station lists from INI files in which a section is a country and an entry maps a station
 * code to a name. The fixture writes a small list to a temporary directory for the tests of order,
 * country filter and name lookup. The last test reads the list shipped with the program instead.
 */
#include "infocentre/weather_locations.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace {

class WeatherLocations : public testing::Test
{
protected:
    void SetUp() override
    {
        QFile f(FDir.filePath(QStringLiteral("Locations.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Polska]\nEPWA=Warszawa\nEPKK=Kraków\n[Czechy]\nLKPR=Praga\n[Austria]\nLOWW=Wiedeń\n");
    }
    QString file() const { return FDir.filePath(QStringLiteral("Locations.ini")); }
    static QStringList codes(const TWeatherLocList &l)
    {
        QStringList out;
        // Flattens an entry to "Polska/EPWA=Warszawa", so one comparison covers country, code,
        // name and order.
        for (int i = 0; i < l.Count(); ++i)
            out << l.Items(i).Country + QLatin1Char('/') + l.Items(i).Code + QLatin1Char('=') +
                       l.Items(i).Name;
        return out;
    }
    QTemporaryDir FDir;
};

TEST_F(WeatherLocations, AllCountriesLoadInFileOrder)
{
    TWeatherLocList list;
    list.LoadFromFile(file());
    EXPECT_EQ(list.CountryList, (QStringList{"Polska", "Czechy", "Austria"}));
    EXPECT_EQ(codes(list), (QStringList{"Polska/EPWA=Warszawa", "Polska/EPKK=Kraków", "Czechy/LKPR=Praga",
                                        "Austria/LOWW=Wiedeń"}));
    EXPECT_EQ(list.FindCode(QStringLiteral("Kraków")), QStringLiteral("EPKK"));
    // Lookup does not fold diacritics, and an unknown name gives an empty code.
    EXPECT_EQ(list.FindCode(QStringLiteral("Krakow")), QString());
}

TEST_F(WeatherLocations, OneCountryOrNone)
{
    TWeatherLocList list;
    // The country filter ignores case, while the loaded entry keeps the file's spelling.
    // CountryList is left empty when a filter is set.
    list.Country = QStringLiteral("czechy");
    list.LoadFromFile(file());
    EXPECT_TRUE(list.CountryList.isEmpty());
    EXPECT_EQ(codes(list), QStringList{"Czechy/LKPR=Praga"});

    list.Country = QStringLiteral("Węgry");
    // Loading again replaces the earlier entries: the Czech station is gone although nothing
    // matches now.
    list.LoadFromFile(file());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FindCode(QStringLiteral("Praga")), QString());
}

TEST(WeatherCatalogue, ShippedListOffersTheDefaultStation)
{
    TWeatherLocList list;
    list.LoadFromFile(
        QDir(zv::test::sourceDir()).filePath(QStringLiteral("resources/program/Locations.ini")));
    ASSERT_FALSE(list.CountryList.isEmpty());
    EXPECT_EQ(list.CountryList.constFirst(), QStringLiteral("Polska"));
    EXPECT_EQ(list.FindCode(QStringLiteral("Warszawa")), QStringLiteral("EPWA"));
}

} // namespace
