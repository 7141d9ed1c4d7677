#pragma once

#include "services/sections/options_pages.h"

#include <QString>

// The information centre's pages of the settings dialog: the news channels
// ("Informacje", with their site icons kept in `feedIconFolder`, the user's
// own folder when empty) and the weather stations ("Pogoda", shown switched
// off: the service is gone, its list is still kept).
TZvOptionsPagesEntry NewsChannelOptionsPages(const QString &feedIconFolder = QString());
TZvOptionsPagesEntry WeatherOptionsPages();
