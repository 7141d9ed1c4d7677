#include "datastore/dataset_groups.h"

#include "datastore/logging.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"

// ---------------------------------------------------------------- TDBDocItem

void TDBDocItem::SetDataSet(TZvDataSet *dataSet) { FDataSet = dataSet; }

void TDBDocItem::SetPrepare(bool value)
{
    if (value && FDataSet && !dynamic_cast<TZvQuery *>(FDataSet))
        return;
    FPrepare = value;
}

bool TDBDocItem::OpenDataSet()
{
    if (!FDataSet)
        return false;
    // Scrolling handlers must not run while the group opens.
    auto afterScroll = std::move(FDataSet->AfterScroll);
    FDataSet->AfterScroll = nullptr;
    bool ok = true;
    try {
        if (FPrepare)
            if (auto *q = dynamic_cast<TZvQuery *>(FDataSet))
                q->Prepare();
        if (AutoOpen)
            FDataSet->Open();
    } catch (...) {
        qCWarning(zvLogDatastore) << "dataset" << FDataSet->Name
                                  << "does not open:" << zv::currentExceptionText();
        ok = false;
    }
    FDataSet->AfterScroll = std::move(afterScroll);
    return ok;
}

bool TDBDocItem::RefreshDataSet()
{
    if (!FDataSet)
        return false;
    auto afterScroll = std::move(FDataSet->AfterScroll);
    FDataSet->AfterScroll = nullptr;
    bool ok = true;
    try {
        if (dynamic_cast<TZvQuery *>(FDataSet)) {
            FDataSet->Close();
            FDataSet->Open();
        } else {
            FDataSet->Refresh();
        }
    } catch (...) {
        qCWarning(zvLogDatastore) << "dataset" << FDataSet->Name
                                  << "does not refresh:" << zv::currentExceptionText();
        ok = false;
    }
    FDataSet->AfterScroll = std::move(afterScroll);
    return ok;
}

TDBDocItem &TDBDocItems::Add()
{
    FItems.push_back(std::make_unique<TDBDocItem>());
    return *FItems.back();
}

TDBDocItem &TDBDocItems::Add(TZvDataSet *dataSet, bool autoOpen, bool prepare)
{
    TDBDocItem &item = Add();
    item.SetDataSet(dataSet);
    item.AutoOpen = autoOpen;
    item.SetPrepare(prepare);
    return item;
}

// -------------------------------------------------------------------- TDBDoc

TDBDoc::~TDBDoc()
{
    if (FActive)
        Close();
}

void TDBDoc::SetActive(bool value)
{
    if (value == FActive)
        return;
    if (value)
        Open();
    else
        Close();
}

bool TDBDoc::Open()
{
    if (FActive)
        return false;
    zv::ui::BusyCursor busy;
    bool connected = false;
    if (Database && !SessionName.isEmpty()) {
        try {
            if (Database->Connected()) {
                connected = true;
            } else {
                Database->SetSessionName(SessionName);
                Database->Open();
                connected = true;
            }
        } catch (...) {
            qCWarning(zvLogDatastore)
                << "the group's database does not connect:" << zv::currentExceptionText();
            connected = false;
        }
    }
    if (!connected)
        return false;
    if (BeforeOpen)
        BeforeOpen(*this);
    bool result = true;
    for (int i = 0; i < DataSets.Count(); ++i) {
        TDBDocItem &item = DataSets.Items(i);
        TZvDataSet *ds = item.DataSet();
        if (ds && !ds->Active()) {
            ds->SetDatabase(Database);
            if (!item.OpenDataSet()) {
                FActive = true; // so that Close does its work
                Close();
                result = false;
                break;
            }
        }
        if (OnProgress)
            OnProgress(*this, i);
    }
    FActive = result;
    if (AfterOpen)
        AfterOpen(*this);
    return result;
}

void TDBDoc::Close()
{
    if (!FActive)
        return;
    for (int i = 0; i < DataSets.Count(); ++i)
        if (TZvDataSet *ds = DataSets.Items(i).DataSet(); ds && ds->Active())
            ds->Close();
    if (Database && Database->Connected())
        Database->Close();
    FActive = false;
}

void TDBDoc::RefreshAll()
{
    for (int i = 0; i < DataSets.Count(); ++i) {
        TDBDocItem &item = DataSets.Items(i);
        if (item.DataSet() && item.DataSet()->Active())
            item.RefreshDataSet();
    }
}

void TDBDoc::FlushAll()
{
    // A committed write is on disk for every session; tables keep the call.
    for (int i = 0; i < DataSets.Count(); ++i)
        if (auto *t = dynamic_cast<TZvTable *>(DataSets.Items(i).DataSet());
            t && t->Active() && t->CanModify())
            t->FlushBuffers();
}

// ---------------------------------------------------------------- TDBSection

TDBSectionItem &TDBSectionItems::Add(TZvDataSet *dataSet, bool autoOpen)
{
    FItems.push_back(std::make_unique<TDBSectionItem>());
    FItems.back()->DataSet = dataSet;
    FItems.back()->AutoOpen = autoOpen;
    return *FItems.back();
}

TDBSection::~TDBSection()
{
    if (FActive)
        Close();
}

void TDBSection::SetActive(bool value)
{
    if (value == FActive)
        return;
    if (value)
        Open();
    else
        Close();
}

bool TDBSection::Open()
{
    if (FActive)
        return true;
    zv::ui::BusyCursor busy;
    if (BeforeOpen)
        BeforeOpen(*this);
    bool result = true;
    for (int i = 0; i < DataSets.Count(); ++i) {
        TDBSectionItem &item = DataSets.Items(i);
        if (item.DataSet && item.AutoOpen && !item.DataSet->Active()) {
            item.DataSet->Open(); // exceptions reach the caller
            if (!item.DataSet->Active()) {
                FActive = true;
                Close();
                result = false;
                break;
            }
        }
        if (OnProgress)
            OnProgress(*this, i);
    }
    FActive = result;
    if (result)
        SaveBookmarks();
    if (AfterOpen)
        AfterOpen(*this);
    return result;
}

void TDBSection::Close()
{
    if (!FActive)
        return;
    FreeBookmarks();
    for (int i = 0; i < DataSets.Count(); ++i) {
        TDBSectionItem &item = DataSets.Items(i);
        if (item.DataSet && item.AutoOpen && item.DataSet->Active())
            item.DataSet->Close();
    }
    FActive = false;
}

void TDBSection::Refresh()
{
    for (int i = 0; i < DataSets.Count(); ++i) {
        TZvDataSet *ds = DataSets.Items(i).DataSet;
        if (!ds || !ds->Active())
            continue;
        if (ds->CanModify()) {
            ds->Refresh();
        } else {
            // As the document's refresh: with the scroll event detached, so
            // that a list which comes back on its row (its AfterOpen) is not
            // first moved to its top under the views that follow it.
            TDBDocItem item;
            item.SetDataSet(ds);
            item.RefreshDataSet();
        }
    }
    if (OnRefresh)
        OnRefresh(*this);
}

void TDBSection::SaveBookmarks()
{
    if (!FActive)
        return;
    FreeBookmarks();
    for (int i = 0; i < DataSets.Count(); ++i) {
        TDBSectionItem &item = DataSets.Items(i);
        if (item.DataSet && item.DataSet->Active())
            item.Bookmark = item.DataSet->GetBookmark();
    }
}

void TDBSection::RestoreBookmarks()
{
    if (!FActive)
        return;
    for (int i = 0; i < DataSets.Count(); ++i) {
        TDBSectionItem &item = DataSets.Items(i);
        if (item.DataSet && item.DataSet->Active() && item.Bookmark &&
            item.DataSet->BookmarkValid(item.Bookmark))
            item.DataSet->GotoBookmark(item.Bookmark);
    }
    FreeBookmarks();
}

void TDBSection::FreeBookmarks()
{
    if (!FActive)
        return;
    for (int i = 0; i < DataSets.Count(); ++i)
        DataSets.Items(i).Bookmark.reset();
}
