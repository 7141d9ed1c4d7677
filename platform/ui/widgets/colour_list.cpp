/*
 * Fills a combo box from a fixed table, giving each entry a 12 x 12 swatch, its Polish name and
 * its integer value as item data.
 */
#include "platform/ui/widgets/colour_list.h"

#include <QComboBox>
#include <QIcon>
#include <QPixmap>

#include <utility>

namespace {

// Named colours, as 0x00BBGGRR.
const std::pair<const char *, int> kColours[] = {
    {"Czarny", 0x000000},    {"Kasztanowy", 0x000080}, {"Zielony", 0x008000},   {"Oliwkowy", 0x008080},
    {"Granatowy", 0x800000}, {"Purpurowy", 0x800080},  {"Morski", 0x808000},    {"Szary", 0x808080},
    {"Srebrny", 0xC0C0C0},   {"Czerwony", 0x0000FF},   {"Limonkowy", 0x00FF00}, {"Żółty", 0x00FFFF},
    {"Niebieski", 0xFF0000}, {"Fuksja", 0xFF00FF},     {"Błękitny", 0xFFFF00},  {"Biały", 0xFFFFFF},
};

} // namespace

void FillColours(QComboBox *combo)
{
    for (const auto &[name, value] : kColours) {
        QPixmap swatch(12, 12);
        // Red is the low byte: 0x000080 gives QColor(128, 0, 0), and 0xFF0000 gives pure blue.
        swatch.fill(QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff));
        combo->addItem(QIcon(swatch), QString::fromUtf8(name), value);
    }
}
