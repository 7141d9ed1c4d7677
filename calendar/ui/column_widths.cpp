/*
 * Reads a grid's column widths at construction and writes them back at destruction, so the object
 * must live across the reopening and the grid must outlive it.
 */
#include "calendar/ui/column_widths.h"

#include "platform/db/dataset.h"
#include "platform/ui/widgets/zarvo_db_grid.h"

#include <QHeaderView>

TKeepColumnWidths::TKeepColumnWidths(TZarvoDBGrid *grid) : FGrid(grid)
{
    for (int c = 0; c < grid->horizontalHeader()->count(); ++c)
        FWidths << grid->columnWidth(c);
}

TKeepColumnWidths::TKeepColumnWidths(TZarvoDBGrid *grid, const TZvDataSet &ds, QList<int> defaults)
    : FGrid(grid), FFirst(!ds.Active())
{
    if (FFirst)
        FWidths = std::move(defaults);
    else
        for (int c = 0; c < grid->horizontalHeader()->count(); ++c)
            FWidths << grid->columnWidth(c);
}

TKeepColumnWidths::~TKeepColumnWidths()
{
    // The reopened list may have another number of columns, so only those in both are set.
    for (int c = 0; c < FWidths.size() && c < FGrid->horizontalHeader()->count(); ++c)
        FGrid->setColumnWidth(c, FWidths.at(c));
    if (FFirst && FGrid->AppStorage)
        FGrid->LoadLayout();
}
