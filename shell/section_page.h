#pragma once

#include "foundation/zv_types.h"
#include "services/sections/section_view.h"

#include <QWidget>

// The page of a section whose view is not built yet: the section's caption,
// the record count of its main dataset, and the navigation over it.
class TSectionPage : public QWidget, public TSectionView
{
public:
    TSectionPage(TZarvoSection section, TZvDataSource *source, QWidget *parent = nullptr);
    TZvDataSource *MainDataSource() override { return FSource; }

private:
    TZvDataSource *FSource;
};
