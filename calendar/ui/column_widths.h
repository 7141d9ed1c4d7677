#pragma once

#include <QList>

class TZarvoDBGrid;
class TZvDataSet;

// Column widths survive the reopening of a list (the grid's model resets):
// the widths are read when it is made and given back when it goes.
class TKeepColumnWidths
{
public:
    explicit TKeepColumnWidths(TZarvoDBGrid *grid);
    // Before the first opening of `ds` the list gets `defaults` and then its
    // stored layout instead.
    TKeepColumnWidths(TZarvoDBGrid *grid, const TZvDataSet &ds, QList<int> defaults);
    ~TKeepColumnWidths();
    TKeepColumnWidths(const TKeepColumnWidths &) = delete;
    TKeepColumnWidths &operator=(const TKeepColumnWidths &) = delete;

private:
    TZarvoDBGrid *FGrid;
    bool FFirst = false;
    QList<int> FWidths;
};
