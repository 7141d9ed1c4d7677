/*
 * Connects a dataset to its event handlers and to the detail datasets that follow it as their
 * master. Attaching enters the source in two lists of the dataset, and detaching must take it out
 * of both. When the master opens, scrolls or changes its data, the details follow first and the
 * handlers run after them.
 */
#include "platform/db/dataset.h"

#include <algorithm>

TZvDataSource::TZvDataSource(TZvDataSet *dataSet) { SetDataSet(dataSet); }

TZvDataSource::~TZvDataSource()
{
    Destroying(*this);
    for (TZvDataSet *d : std::vector<TZvDataSet *>(FDetails))
        d->FMasterSource = nullptr;
    SetDataSet(nullptr);
}

void TZvDataSource::SetDataSet(TZvDataSet *dataSet)
{
    if (dataSet == FDataSet)
        return;
    if (FDataSet) {
        FDataSet->RemoveLink(this);
        auto &s = FDataSet->FSources;
        s.erase(std::remove(s.begin(), s.end(), this), s.end());
    }
    FDataSet = dataSet;
    if (FDataSet) {
        FDataSet->AddLink(this);
        FDataSet->FSources.push_back(this);
    }
    notifyDetails();
    DataSetReplaced(*this);
}

void TZvDataSource::notifyDetails()
{
    if (!Enabled)
        return;
    // The copy keeps the loop valid if a detail's reaction changes FDetails.
    for (TZvDataSet *d : std::vector<TZvDataSet *>(FDetails))
        d->masterMoved();
}

void TZvDataSource::ActiveChanged()
{
    notifyDetails();
    if (OnStateChange)
        OnStateChange(*this);
}

void TZvDataSource::DataSetChanged()
{
    notifyDetails();
    if (OnDataChange && Enabled)
        OnDataChange(*this, nullptr);
}

void TZvDataSource::DataSetScrolled()
{
    notifyDetails();
    if (OnDataChange && Enabled)
        OnDataChange(*this, nullptr);
}

void TZvDataSource::RecordChanged(TZvField *field)
{
    // Passes on which field changed; the details are not told.
    if (OnDataChange && Enabled)
        OnDataChange(*this, field);
}

void TZvDataSource::StateChanged()
{
    if (OnStateChange && Enabled)
        OnStateChange(*this);
}
