/*
 * Keeps one shared callback slot, empty until something is assigned through the returned
 * reference.
 */
#include "services/sections/business_card_viewer.h"

std::function<void(const QString &fileName)> &BusinessCardViewer()
{
    static std::function<void(const QString &)> viewer;
    return viewer;
}
