#pragma once

#include "platform/db/table_def.h"

#include <QBitArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class TZvDataSet;
class TZvDatabase;

// Stands for a stored value that cannot be read as its kind; reading the
// field raises ZV_ERR_UNREADABLEVALUE, the rest of the row stays readable.
struct TZvUnreadableValue
{
};
Q_DECLARE_METATYPE(TZvUnreadableValue)
class TZvDataSource;

enum TZvDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields, dsFilter };

// What a field holds: a stored column, a value computed by OnCalcFields, or
// a value looked up in another dataset.
enum TZvFieldRole { fkData, fkCalculated, fkLookup };

enum TZvLocateOption { loCaseInsensitive = 0x1, loPartialKey = 0x2 };
enum TZvFilterOption { foCaseInsensitive = 0x1, foNoPartialCompare = 0x2 };

// A bookmark names a row; it stays usable while the row exists.
using TZvBookmark = std::optional<qint64>;

class TZvField
{
public:
    const QString &FieldName() const { return FName; }
    TZvFieldKind DataType() const { return FDataType; }
    int Size() const { return FSize; }
    TZvFieldRole FieldKind() const { return FRole; }
    int Index() const { return FIndex; }
    TZvDataSet &DataSet() const { return *FDataSet; }
    bool CanModify() const;

    bool IsNull() const;
    QVariant Value() const;
    void SetValue(const QVariant &value);
    void Clear() { SetValue(QVariant()); }

    QString AsString() const;
    void SetAsString(const QString &value);
    int AsInteger() const;
    void SetAsInteger(int value);
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    double AsFloat() const;
    void SetAsFloat(double value);
    double AsCurrency() const { return AsFloat(); }
    void SetAsCurrency(double value) { SetAsFloat(value); }
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime &value);
    QDate AsDate() const;
    void SetAsDate(const QDate &value);
    QTime AsTime() const;
    void SetAsTime(const QTime &value);
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray &value);
    // A text given as its UTF-8. A memo keeps the bytes as they are until
    // the row is written: a huge text costs no copy as UTF-16 on the way.
    void SetAsUtf8Text(const QByteArray &utf8);

    // Text through OnGetText / OnSetText when set.
    QString Text() const;
    QString DisplayText() const;
    void SetText(const QString &text);

    QString DisplayLabel;
    int DisplayWidth = 0;
    bool Visible = true;
    bool ReadOnly = false;

    std::function<void(TZvField &Sender, QString &Text, bool DisplayText)> OnGetText;
    std::function<void(TZvField &Sender, const QString &Text)> OnSetText;
    std::function<void(TZvField &Sender)> OnChange;
    std::function<void(TZvField &Sender)> OnValidate;

    // Lookup fields: the value of LookupResultField in the LookupDataSet row
    // whose LookupKeyFields equal this dataset's KeyFields.
    TZvDataSet *LookupDataSet = nullptr;
    QString LookupKeyFields;
    QString LookupResultField;
    QString KeyFields;

private:
    friend class TZvDataSet;
    TZvField(TZvDataSet *ds, const QString &name, TZvFieldKind type, int size, TZvFieldRole role, int index)
        : FDataSet(ds), FName(name), FDataType(type), FSize(size), FRole(role), FIndex(index)
    {}
    QString defaultText() const;

    TZvDataSet *FDataSet;
    QString FName;
    TZvFieldKind FDataType;
    int FSize;
    TZvFieldRole FRole;
    int FIndex;
    bool FDeclared = false;
};

// Something that shows or follows a dataset (a grid model, a data source).
class TZvDataLink
{
public:
    virtual ~TZvDataLink() = default;
    virtual void ActiveChanged() {}
    // The rows or their order changed: re-read everything.
    virtual void DataSetChanged() {}
    // The current row moved.
    virtual void DataSetScrolled() {}
    // The current row's values changed (Post of an edit, field assignment).
    virtual void RecordChanged(TZvField *) {}
    virtual void StateChanged() {}
    // The dataset is being destroyed: the link must forget it (it is already
    // off the dataset's list and must not call it any more).
    virtual void DataSetDestroyed() {}
    // Links that keep per-row state (a view's selection and current row)
    // follow single-row changes; the others see them as DataSetChanged.
    virtual bool FollowsRows() const { return false; }
    // Rows of the view (0-based) were inserted, removed or rewritten in place.
    // The "about to" calls come while the view still reads as before.
    virtual void RowsAboutToBeInserted(int /*first*/, int /*count*/) {}
    virtual void RowsAboutToBeRemoved(int /*first*/, int /*count*/) {}
    virtual void RowsInserted(int /*first*/, int /*count*/) { DataSetChanged(); }
    virtual void RowsRemoved(int /*first*/, int /*count*/) { DataSetChanged(); }
    virtual void RowChanged(int /*row*/) { DataSetChanged(); }
};

// An event with one assignable handler (kept for `Event = handler`) and any
// number of handlers added beside it, so that the data module and the forms
// that show its datasets can both listen without replacing each other.
template <typename... Args> class TZvEvent
{
public:
    using Handler = std::function<void(Args...)>;

    TZvEvent &operator=(Handler handler)
    {
        FAssigned = std::move(handler);
        return *this;
    }
    // Returns a key for Remove.
    int Add(Handler handler)
    {
        FAdded.push_back({++FLastKey, std::move(handler)});
        return FLastKey;
    }
    void Remove(int key)
    {
        std::erase_if(FAdded, [key](const auto &e) { return e.first == key; });
    }
    explicit operator bool() const { return bool(FAssigned) || !FAdded.empty(); }
    void operator()(Args... args) const
    {
        // Copies: a handler may add or remove handlers.
        const Handler assigned = FAssigned;
        const std::vector<std::pair<int, Handler>> added = FAdded;
        if (assigned)
            assigned(args...);
        for (const auto &e : added)
            if (e.second)
                e.second(args...);
    }

private:
    Handler FAssigned;
    std::vector<std::pair<int, Handler>> FAdded;
    int FLastKey = 0;
};

// Connects a dataset to its views and detail datasets.
class TZvDataSource : public TZvDataLink
{
public:
    explicit TZvDataSource(TZvDataSet *dataSet = nullptr);
    ~TZvDataSource() override;
    TZvDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TZvDataSet *dataSet);
    bool Enabled = true;
    std::function<void(TZvDataSource &Sender, TZvField *Field)> OnDataChange;
    std::function<void(TZvDataSource &Sender)> OnStateChange;
    // For controls bound through the source: it was pointed at another
    // dataset (or none), or it is going away.
    TZvEvent<TZvDataSource &> DataSetReplaced;
    TZvEvent<TZvDataSource &> Destroying;

    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(TZvField *field) override;
    void StateChanged() override;

private:
    friend class TZvDataSet;
    void notifyDetails();
    TZvDataSet *FDataSet = nullptr;
    std::vector<TZvDataSet *> FDetails;
};

// The dataset model shared by tables, queries and memory tables. A dataset
// keeps the ordered row ids of its current view and reads rows on demand, a
// page at a time. Tables read the ids in batches too: the first screen at
// open, the rest when a move, a search or a count needs it, so that opening
// a large sorted view costs its first screen.
class TZvDataSet
{
public:
    using TNotifyEvent = TZvEvent<TZvDataSet &>;

    TZvDataSet();
    virtual ~TZvDataSet();
    TZvDataSet(const TZvDataSet &) = delete;
    TZvDataSet &operator=(const TZvDataSet &) = delete;

    QString Name; // for messages and lookups by name

    // Where the data lives: a database object, or names resolved on opening.
    QString DatabaseName;
    QString SessionName;
    void SetDatabase(TZvDatabase *database);
    TZvDatabase *Database() const;
    // Called by a database that goes away.
    void ForgetDatabase();

    // ---- state ----
    bool Active() const { return FState != dsInactive; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TZvDataSetState State() const { return FState; }
    virtual bool CanModify() const;

    // ---- fields ----
    int FieldCount() const { return int(FFields.size()); }
    TZvField &Fields(int index) const { return *FFields.at(size_t(index)); }
    TZvField *FindField(const QString &name) const;
    TZvField &FieldByName(const QString &name) const; // ZV_ERR_FIELDNOTFOUND when absent
    QVariant FieldValues(const QString &name) const { return FieldByName(name).Value(); }
    // Fields that the dataset adds to its columns; defined while closed.
    TZvField &AddCalculatedField(const QString &name, TZvFieldKind type, int size = 0);
    TZvField &AddLookupField(const QString &name, TZvFieldKind type, int size, TZvDataSet *lookupDataSet,
                             const QString &lookupKeyFields, const QString &lookupResultField,
                             const QString &keyFields);
    const QList<TZvFieldDef> &FieldDefs() const { return FFieldDefs; }
    // A stored field declared before the first open, so that its events and
    // display settings can be set up front; opening fails when the column
    // is missing.
    TZvField &DeclareField(const QString &name);

    // ---- cursor ----
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    bool IsEmpty();
    int RecNo(); // 1-based; 0 when there is no current row
    void SetRecNo(int value);
    int RecordCount();
    // Rows of the current view for a grid or a status line: counted by the
    // engine where it can, so a large view is not read just to learn its size.
    int ViewRowCount();

    // ---- editing ----
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();          // lands on the next row (the previous one at the end)
    void CheckBrowseMode(); // posts a pending edit
    bool Modified() const { return FModified; }

    // ---- searching ----
    // Field names "a;b"; options: loCaseInsensitive, loPartialKey (prefix).
    bool Locate(const QString &keyFields, const QVariantList &keyValues, int options = 0);
    bool Locate(const QString &keyField, const QVariant &keyValue, int options = 0)
    {
        return Locate(keyField, QVariantList{keyValue}, options);
    }
    // The result fields ("a;b": a list) of the first matching row, without moving.
    QVariant Lookup(const QString &keyFields, const QVariantList &keyValues, const QString &resultFields);

    // ---- filters ----
    // A simple expression over field names: comparisons (= <> < > <= >=,
    // LIKE, IS [NOT] NULL), AND, OR, NOT, parentheses, string, number and
    // TRUE/FALSE literals, UPPER()/LOWER(). A trailing '*' in a string makes
    // an = comparison a prefix match unless foNoPartialCompare.
    const QString &Filter() const { return FFilter; }
    void SetFilter(const QString &filter);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool value);
    int FilterOptions() const { return FFilterOptions; }
    void SetFilterOptions(int options);

    // ---- bookmarks, refresh, controls ----
    TZvBookmark GetBookmark();
    bool BookmarkValid(const TZvBookmark &bookmark);
    void GotoBookmark(const TZvBookmark &bookmark);
    // Re-reads the rows and keeps the current one (or the position).
    void Refresh();
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // ---- master-detail ----
    TZvDataSource *MasterSource() const { return FMasterSource; }
    void SetMasterSource(TZvDataSource *source);
    // Master field names "a;b" (tables: matched with the current index fields).
    const QString &MasterFields() const { return FMasterFields; }
    void SetMasterFields(const QString &fields);

    // ---- events ----
    TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TNotifyEvent BeforeRefresh, AfterRefresh;
    TNotifyEvent OnNewRecord, OnCalcFields;
    std::function<void(TZvDataSet &DataSet, bool &Accept)> OnFilterRecord;

    // ---- views and engine ----
    void AddLink(TZvDataLink *link);
    void RemoveLink(TZvDataLink *link);
    // Value of a field in the row at a 0-based position of the view (reads
    // the page of rows around it), for grids.
    QVariant ValueAt(int row, int field);
    // Whether the stored value there cannot be read as its kind (ValueAt
    // gives null for it).
    bool UnreadableAt(int row, int field);
    QString DisplayTextAt(int row, int field);
    // Stored bytes of a BLOB field in the row at a position (not cached).
    QByteArray BlobAt(int row, int field);
    // The row id at a position, and the id of the current row.
    qint64 RowIdAt(int row);
    TZvBookmark CurrentRowId() const;
    // The stored data changed under the dataset: drop cached rows.
    void InvalidateData();
    // Number of rows read from the engine so far (tests, benchmarks).
    qint64 RowsFetched() const { return FRowsFetched; }
    // Number of times the view's ids were read (tests, benchmarks).
    qint64 ViewBuilds() const { return FViewBuilds; }
    // Whether every id of the view has been read (tests, benchmarks).
    bool ViewComplete() const { return FViewComplete; }

    static constexpr int PageSize = 64;

protected:
    // Engine side, given by tables and queries.
    virtual void DoOpen() = 0; // resolve the source and set FFieldDefs
    virtual void DoClose() = 0;
    // Ordered ids of the view; `filterSql` (may be empty) is a condition over
    // the field names with its values in `filterBinds`.
    virtual std::vector<qint64> DoBuildView(const QString &filterSql, const QVariantList &filterBinds) = 0;
    // The view's ids in order, a batch at a time. `restart` begins the view
    // (with the filter); later calls go on after the ids given so far. At
    // most `limit` ids (0: all that are left); `complete` is set when none
    // are left after them. By default the whole view at once (DoBuildView).
    virtual std::vector<qint64> DoReadView(bool restart, const QString &filterSql,
                                           const QVariantList &filterBinds, size_t limit, bool &complete);
    // Rows of the view begun by the last DoReadView(restart), when the engine
    // can count them without reading them.
    virtual std::optional<qint64> DoCountView() { return std::nullopt; }
    // Whether a row belongs to the view begun by the last DoReadView(restart),
    // when the engine can tell without reading the view.
    virtual std::optional<bool> DoRowInView(qint64) { return std::nullopt; }
    // Data values of a row in FFieldDefs order (BLOB fields may stay unread);
    // false when the row is gone.
    virtual bool DoFetch(qint64 id, QVector<QVariant> &values) = 0;
    // DoFetch for several rows at once (at most PageSize); rows that are gone
    // are left out. By default one DoFetch each.
    virtual void DoFetchPage(const std::vector<qint64> &ids,
                             std::unordered_map<qint64, QVector<QVariant>> &rows);
    // Whether DoFetch reads BLOB fields too (else DoFetchBlob reads them).
    virtual bool DoFetchReadsBlobs() const { return false; }
    virtual QByteArray DoFetchBlob(qint64 id, int fieldIndex);
    // Ids of the rows meeting a condition over the field names (any order).
    virtual std::vector<qint64> DoSelectIds(const QString &condition, const QVariantList &binds) = 0;
    // `values` and `assigned`/`changed` cover every field; the data fields
    // come first, in FFieldDefs order.
    virtual qint64 DoInsert(const QVector<QVariant> &values, const QBitArray &assigned);
    virtual void DoUpdate(qint64 id, const QVector<QVariant> &values, const QBitArray &changed);
    virtual void DoDelete(qint64 id);
    // Whether a change to these fields can move or drop rows of the view.
    virtual bool ViewDependsOn(const QStringList &fields) const;
    // A number that changes when another connection commits to the source
    // (strict change detection); -1 when not known.
    virtual qint64 DataVersion() { return -1; }
    // Rows changed through this dataset's connection so far; -1 when not
    // known. With DataVersion it tells whether a view read in batches
    // may meet a row again that moved past the ids already read.
    virtual qint64 ChangeCount() { return -1; }
    // Called by Refresh before the view is rebuilt (kept results re-run).
    virtual void DoRefill() {}
    // Called when the master's current row changed.
    virtual void MasterChanged();
    // Values of the master fields, in MasterFields order.
    QVariantList MasterValues() const;
    TZvDatabase &RequireDatabase() const;
    void SetFieldDefs(const QList<TZvFieldDef> &defs);
    // Rebuild the view now, keeping the current row id.
    void RebuildView();
    // Rows of the view read whole last (also before a close), to make room for.
    size_t ViewSizeHint() const { return FLastViewSize; }
    // Rebuild the view and go to its first row (new range, filter or master).
    void ResetView() { TZvDataSet::MasterChanged(); }
    void NotifyDataSetChanged() { notifyDataSetChanged(); }
    // Quoted column for a field name of the dataset (for SQL conditions).
    virtual QString ColumnSql(const QString &fieldName) const;
    // Fields of this dataset that take the master's values on insert.
    virtual QStringList DetailKeyFields() const { return {}; }

    QList<TZvFieldDef> FFieldDefs;

private:
    friend class TZvField;
    friend class TZvDataSource;
    struct Row
    {
        QVector<QVariant> values; // every field, calculated and lookup ones included
        QBitArray blobLoaded;
    };

    void ensureView();
    // Reads the view on until it holds `rows` ids or is complete.
    void readView(size_t rows);
    void readWholeView() { readView(SIZE_MAX); }
    void appendViewBatch(std::vector<qint64> batch);
    std::pair<qint64, qint64> changeStamp();
    // Position of the first id of the view that matches, reading on as far
    // as needed; -1 when none does.
    int findPosition(const std::function<bool(qint64)> &match);
    int positionOf(qint64 id)
    {
        return findPosition([id](qint64 x) { return x == id; });
    }
    void masterMoved();
    void rememberMaster();
    int findRow(const QString &keyFields, const QVariantList &keyValues, int options);
    const Row *rowById(qint64 id);
    // Reads the page of view rows around position `pos` with one fetch when
    // its row is neither cached nor read already; rowById takes them.
    void fetchPageAround(int pos);
    void makeRoomInCache(int rows);
    Row *currentRow();
    void computeCalcFields(Row &row, qint64 id);
    void setPosition(int pos);
    void afterMove(bool scrolled);
    void notify(const std::function<void(TZvDataLink *)> &fn);
    void notifyDataSetChanged();
    void notifyScrolled();
    void notifyState();
    bool rowLinks() const;
    // Tells the links how the view changed since `before` (the ids before a
    // post), or that it changed wholesale when the change is not one row.
    void notifyRowsSince(std::vector<qint64> before, qint64 id);
    void notifyRows(const std::function<void(TZvDataLink *)> &rowLevel);
    // Row-following links only (the "about to" calls).
    void notifyRowLinks(const std::function<void(TZvDataLink *)> &fn);
    void setState(TZvDataSetState state);
    void checkActive() const;
    void checkEditing() const;
    QVariant fieldValue(const TZvField &field);
    void setFieldValue(TZvField &field, const QVariant &value);
    QString translateFilter(QVariantList &binds) const;
    std::vector<qint64> applyRecordFilter(std::vector<qint64> ids);
    void doFieldChange(TZvField &field);
    void clearCache();

    TZvDatabase *FDatabase = nullptr;
    TZvDataSetState FState = dsInactive;
    std::vector<std::unique_ptr<TZvField>> FFields;
    int FUserFieldsFrom = -1;
    std::vector<std::unique_ptr<TZvField>> FUserFields; // calculated and lookup definitions

    // Ids of the view read so far, all of them once FViewComplete.
    std::vector<qint64> FIds;
    bool FViewComplete = true;
    size_t FNextViewBatch = 0;
    bool FReadingView = false;
    // Whether the data changed since the view began, and then the ids met so
    // far (sorted), so that a row moved past the ids read is not met twice.
    std::pair<qint64, qint64> FViewStamp{-1, -1};
    bool FKeepSeenIds = false;
    std::vector<qint64> FSeenIds;
    static constexpr size_t FirstViewBatch = 2 * PageSize;
    static constexpr size_t MaxViewBatch = 16384;
    size_t FLastViewSize = 0;
    bool FViewValid = false;
    int FPos = -1;
    TZvBookmark FCurrentId;
    bool FBof = true;
    bool FEof = true;

    // Rows read so far. Node-based, so a row keeps its address while others
    // are added; rows are dropped only outside any row read (FReadDepth 0),
    // never while a lookup into this dataset computes a row.
    std::unordered_map<qint64, Row> FCache;
    // Rows read with their page and not used yet: rowById takes one (and
    // computes its calculated fields) when the row is first asked for.
    // Dropped with the cache, and a written or deleted row with it.
    std::unordered_map<qint64, QVector<QVariant>> FPageRows;
    static constexpr size_t CacheLimit = 16 * PageSize;
    int FReadDepth = 0;
    // Rows being computed, on the stack of rowById: a lookup that comes back
    // to one of them (a cycle) sees it as far as it is computed.
    std::vector<std::pair<qint64, Row *>> FComputing;
    Row FEditRow;
    QBitArray FAssigned;
    bool FModified = false;
    qint64 FRowsFetched = 0;
    qint64 FViewBuilds = 0;
    bool FInCalc = false;
    Row *FCalcRow = nullptr;

    QString FFilter;
    bool FFiltered = false;
    int FFilterOptions = 0;

    int FDisableCount = 0;
    bool FPendingChange = false;
    std::vector<TZvDataLink *> FLinks;
    std::vector<TZvDataSource *> FSources;

    TZvDataSource *FMasterSource = nullptr;
    QString FMasterFields;
    QVariantList FLastMasterValues;
    bool FLastMasterHadRow = false;
    TZvBookmark FLastMasterRow;
    bool FMasterKnown = false;
    qint64 FViewVersion = -1;
};

// Splits "a;b" (also "a,b") into trimmed names.
QStringList splitFieldNames(const QString &names);
