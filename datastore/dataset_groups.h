#pragma once

#include "platform/db/dataset.h"

#include <functional>
#include <memory>
#include <vector>

class TZvDatabase;

// A dataset of a TDBDoc, opened with the group.
class TDBDocItem
{
public:
    bool AutoOpen = true;
    TZvDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TZvDataSet *dataSet);
    bool Prepare() const { return FPrepare; }
    // Only a query (or no dataset yet) can be prepared; otherwise ignored.
    void SetPrepare(bool value);

    // False when there is no dataset or opening raised.
    bool OpenDataSet();
    // Re-reads the dataset (a query is closed and opened again).
    bool RefreshDataSet();

private:
    TZvDataSet *FDataSet = nullptr;
    bool FPrepare = false;
};

class TDBDocItems
{
public:
    TDBDocItem &Add();
    TDBDocItem &Add(TZvDataSet *dataSet, bool autoOpen = true, bool prepare = false);
    int Count() const { return int(FItems.size()); }
    TDBDocItem &Items(int index) const { return *FItems.at(size_t(index)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TDBDocItem>> FItems;
};

// All datasets of one database connection, opened, refreshed and closed
// together.
class TDBDoc
{
public:
    TDBDoc() = default;
    ~TDBDoc();
    TDBDoc(const TDBDoc &) = delete;
    TDBDoc &operator=(const TDBDoc &) = delete;

    bool Active() const { return FActive; }
    void SetActive(bool value);
    TZvDatabase *Database = nullptr;
    QString SessionName;
    TDBDocItems DataSets;
    bool Exclusive = false; // kept with the group; the operations do not use it

    std::function<void(TDBDoc &Sender)> BeforeOpen;
    std::function<void(TDBDoc &Sender)> AfterOpen;
    std::function<void(TDBDoc &Sender, int Index)> OnProgress;

    bool Open();
    void Close();
    void RefreshAll();
    void FlushAll();

private:
    bool FActive = false;
};

class TDBSectionItem
{
public:
    bool AutoOpen = true;
    TZvDataSet *DataSet = nullptr;
    TZvBookmark Bookmark;
};

class TDBSectionItems
{
public:
    TDBSectionItem &Add(TZvDataSet *dataSet = nullptr, bool autoOpen = true);
    int Count() const { return int(FItems.size()); }
    TDBSectionItem &Items(int index) const { return *FItems.at(size_t(index)); }

private:
    std::vector<std::unique_ptr<TDBSectionItem>> FItems;
};

// The datasets one view needs; opened when the view is shown, closed when it
// is left. Keeps a bookmark per dataset to come back to the shown row.
class TDBSection
{
public:
    TDBSection() = default;
    ~TDBSection();
    TDBSection(const TDBSection &) = delete;
    TDBSection &operator=(const TDBSection &) = delete;

    bool Active() const { return FActive; }
    void SetActive(bool value);
    TDBSectionItems DataSets;

    std::function<void(TDBSection &Sender)> BeforeOpen;
    std::function<void(TDBSection &Sender)> AfterOpen;
    std::function<void(TDBSection &Sender, int Index)> OnProgress;
    std::function<void(TDBSection &Sender)> OnRefresh;

    bool Open();
    void Close();
    void Refresh();
    void SaveBookmarks();
    void RestoreBookmarks();
    void FreeBookmarks();

private:
    bool FActive = false;
};
