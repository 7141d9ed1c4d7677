/*
 * Keeps the view of a dataset as an ordered list of row ids and reads the rows behind it on
 * demand, so that a large table need not be read whole to be shown. Navigation calls ensureView,
 * which rebuilds a view marked invalid, then readView for as many ids as the target needs; rowById
 * supplies the values from a cache or the engine's Do... methods. Edits collect in FEditRow until
 * Post writes them, after which the id list is kept, patched or marked invalid. Links hear of
 * changes through notify, which holds back while controls are disabled.
 */
#include "platform/db/dataset.h"

#include "platform/db/engine_error.h"
#include "platform/db/field_values.h"
#include "platform/db/logging.h"
#include "platform/db/polish_collation.h"
#include "platform/db/session.h"
#include "platform/db/sql_statement.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>

// Takes both separators and drops empty parts: "a, b;;c" becomes "a;  b;;c" in effect and gives a,
// b and c. The order is kept, because callers pair two such lists by position.
QStringList splitFieldNames(const QString &names)
{
    QString list = names;
    list.replace(QLatin1Char(','), QLatin1Char(';'));
    QStringList out;
    for (const QString &n : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            out << n.trimmed();
    return out;
}

namespace {

// Being noreturn, it can end a function that must return a value, as in ColumnSql, with no return
// statement after it.
[[noreturn]] void fail(int code, const QString &message) { throw EZvEngineError(code, message); }

} // namespace

// ---------------------------------------------------------------- TZvDataSet

TZvDataSet::TZvDataSet() = default;

TZvDataSet::~TZvDataSet()
{
    for (TZvDataSource *s : std::vector<TZvDataSource *>(FSources))
        s->FDataSet = nullptr;
    // Moved out before the calls, so that a link that removes itself in DataSetDestroyed finds an
    // empty FLinks and does not change the list being walked.
    const std::vector<TZvDataLink *> links = std::move(FLinks);
    FLinks.clear();
    for (TZvDataLink *l : links)
        l->DataSetDestroyed();
    // The master source keeps plain pointers to its details; one left there would dangle after
    // this.
    if (FMasterSource) {
        auto &d = FMasterSource->FDetails;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    if (FDatabase)
        FDatabase->UnregisterDataSet(this);
}

// Refused while open, because the ids and cached rows belong to the old database. A null database
// leaves DatabaseName and SessionName as they were, so RequireDatabase can later look one up by
// them.
void TZvDataSet::SetDatabase(TZvDatabase *database)
{
    if (Active())
        fail(ZV_ERR_GENERAL, QStringLiteral("The dataset is open"));
    if (FDatabase)
        FDatabase->UnregisterDataSet(this);
    FDatabase = database;
    if (FDatabase) {
        FDatabase->RegisterDataSet(this);
        DatabaseName = FDatabase->DatabaseName();
        SessionName = FDatabase->SessionName();
    }
}

TZvDatabase *TZvDataSet::Database() const { return FDatabase; }

// Closes first, while DoClose can still reach the database. It does not unregister the dataset as
// SetDatabase does, so the database's own list is left to the caller.
void TZvDataSet::ForgetDatabase()
{
    Close();
    FDatabase = nullptr;
}

// Finds the database by session and database name on first use and keeps it. Once FDatabase is set
// the names are not looked at again, so changing them then has no effect here. The const_casts are
// there because the lookup fills in a pointer from a const method.
TZvDatabase &TZvDataSet::RequireDatabase() const
{
    if (!FDatabase) {
        TZvSession *s = TZvSession::FindSession(SessionName);
        if (!s)
            fail(ZV_ERR_NOTOPEN, QStringLiteral("Session '%1' does not exist").arg(SessionName));
        TZvDatabase *db = s->FindDatabase(DatabaseName);
        if (!db)
            fail(ZV_ERR_NOTOPEN, QStringLiteral("Database '%1' does not exist").arg(DatabaseName));
        const_cast<TZvDataSet *>(this)->FDatabase = db;
        db->RegisterDataSet(const_cast<TZvDataSet *>(this));
    }
    return *FDatabase;
}

// The base answer is yes for an open dataset; the default DoInsert, DoUpdate and DoDelete at the
// end still refuse the write itself.
bool TZvDataSet::CanModify() const { return Active(); }

void TZvDataSet::checkActive() const
{
    if (!Active())
        fail(ZV_ERR_NOTOPEN, QStringLiteral("Dataset '%1' is not open").arg(Name));
}

void TZvDataSet::checkEditing() const
{
    if (FState != dsEdit && FState != dsInsert)
        fail(ZV_ERR_NOTEDITING, QStringLiteral("Dataset '%1' is not in edit or insert mode").arg(Name));
}

// Opening runs the engine's open, sets the state, builds the view and only then tells links and
// handlers, so they find a usable first row. A failure on the way leaves the dataset inactive.
// Setting the value it already has does nothing, events included.
void TZvDataSet::SetActive(bool value)
{
    if (value == Active())
        return;
    if (value) {
        if (BeforeOpen)
            BeforeOpen(*this);
        TZvDatabase &db = RequireDatabase();
        db.CheckConnected();
        try {
            DoOpen();
        } catch (...) {
            // DoOpen may have stopped half way, so DoClose has to cope with a partly opened
            // dataset. Its own error is logged and swallowed, which lets the throw below pass on
            // the reason the open failed.
            try {
                DoClose();
            } catch (const EZvEngineError &e) {
                qCWarning(zvLogDb) << "closing" << Name
                                   << "after its open failed also failed:" << e.Message();
            } catch (...) {
                qCWarning(zvLogDb) << "closing" << Name << "after its open failed also failed";
            }
            throw;
        }
        // Set before the view is built: record filters run during the build and put back the state
        // they found, which must by then be browse.
        FState = dsBrowse;
        clearCache();
        FViewValid = false;
        FCurrentId.reset();
        FPos = -1;
        // Notes the master row this view is built for; masterMoved compares with it to skip
        // needless rebuilds.
        rememberMaster();
        try {
            ensureView();
        } catch (...) {
            FState = dsInactive;
            DoClose();
            throw;
        }
        setPosition(FIds.empty() ? -1 : 0);
        FBof = true;
        FEof = FIds.empty();
        notify([](TZvDataLink *l) { l->ActiveChanged(); });
        if (AfterOpen)
            AfterOpen(*this);
        if (AfterScroll)
            AfterScroll(*this);
    } else {
        if (BeforeClose)
            BeforeClose(*this);
        // An unposted edit is dropped here, not posted, and the Cancel events do not run.
        if (FState == dsEdit || FState == dsInsert)
            FState = dsBrowse;
        FState = dsInactive;
        DoClose();
        clearCache();
        FIds.clear();
        // clear alone keeps the capacity; this asks for the memory of a large view to be given
        // back.
        FIds.shrink_to_fit();
        FSeenIds.clear();
        FSeenIds.shrink_to_fit();
        FViewComplete = true;
        FViewValid = false;
        FPos = -1;
        FCurrentId.reset();
        FBof = FEof = true;
        notify([](TZvDataLink *l) { l->ActiveChanged(); });
        if (AfterClose)
            AfterClose(*this);
    }
}

// Matches the definitions to the existing data fields by name and reuses those objects, so
// references and handlers held by callers stay good. Calculated and lookup fields go behind the
// data fields. With data fields A, B and calculated C, the definitions B, D give B (0), D (1), C
// (2), and A is destroyed unless it was declared.
void TZvDataSet::SetFieldDefs(const QList<TZvFieldDef> &defs)
{
    FFieldDefs = defs;
    std::vector<std::unique_ptr<TZvField>> old;
    old.swap(FFields);
    std::vector<std::unique_ptr<TZvField>> user;
    // Moving a field out leaves a null pointer in `old`, which is why the later loops over it test
    // `f` first.
    for (auto &f : old)
        if (f && f->FRole != fkData)
            user.push_back(std::move(f));
    for (const auto &d : defs) {
        std::unique_ptr<TZvField> field;
        for (auto &f : old)
            if (f && f->FName.compare(d.Name, Qt::CaseInsensitive) == 0) {
                field = std::move(f);
                break;
            }
        if (!field)
            field.reset(new TZvField(this, d.Name, d.Kind, d.Size, fkData, 0));
        // Reused fields take the definition's spelling, type and size too; for a declared field
        // this replaces its placeholder type.
        field->FName = d.Name;
        field->FDataType = d.Kind;
        field->FSize = d.Size;
        FFields.push_back(std::move(field));
    }
    // A declared field missing from the definitions is an error, since the code that declared it
    // holds a reference. All the old fields return to FFields before the failure, so none of those
    // references dangles.
    for (auto &f : old)
        if (f && f->FDeclared) {
            // Copied now, because the loop below moves this field out of `old` and leaves `f` null
            // before the message is built.
            const QString name = f->FName;
            for (auto &u : user)
                FFields.push_back(std::move(u));
            for (auto &o : old)
                if (o)
                    FFields.push_back(std::move(o));
            for (size_t i = 0; i < FFields.size(); ++i)
                FFields[i]->FIndex = int(i);
            fail(ZV_ERR_FIELDNOTFOUND, QStringLiteral("%1: field '%2' not found").arg(Name, name));
        }
    for (auto &f : user)
        FFields.push_back(std::move(f));
    // FIndex must equal the position in FFields: it is also the index into a row's values,
    // blobLoaded and FAssigned.
    for (size_t i = 0; i < FFields.size(); ++i)
        FFields[i]->FIndex = int(i);
}

// Hands out a field before the definitions are known. The new one is a Memo placeholder until
// SetFieldDefs finds its name, and fails there if it does not. On an open dataset the definitions
// are already settled, so an unknown name fails at once.
TZvField &TZvDataSet::DeclareField(const QString &name)
{
    if (TZvField *f = FindField(name))
        return *f;
    if (Active())
        fail(ZV_ERR_FIELDNOTFOUND, QStringLiteral("%1: field '%2' not found").arg(Name, name));
    // Data fields come before the calculated and lookup ones.
    auto pos = std::find_if(FFields.begin(), FFields.end(), [](const auto &f) { return f->FRole != fkData; });
    auto it = FFields.insert(
        pos, std::unique_ptr<TZvField>(new TZvField(this, name, TZvFieldKind::Memo, 0, fkData, 0)));
    (*it)->FDeclared = true;
    // The insertion shifts the fields behind it: with A (0) and calculated C (1), declaring B
    // gives B 1 and moves C to 2.
    for (size_t i = 0; i < FFields.size(); ++i)
        FFields[i]->FIndex = int(i);
    return **it;
}

TZvField *TZvDataSet::FindField(const QString &name) const
{
    // Names are nearly always asked for as they are spelt: a plain
    // comparison finds them without folding the case of every name before.
    for (const auto &f : FFields)
        if (f->FName == name)
            return f.get();
    for (const auto &f : FFields)
        if (f->FName.compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TZvField &TZvDataSet::FieldByName(const QString &name) const
{
    TZvField *f = FindField(name);
    if (!f)
        fail(ZV_ERR_FIELDNOTFOUND, QStringLiteral("%1: field '%2' not found").arg(Name, name));
    return *f;
}

// Added only while closed, because rows are sized by FieldCount when they are read. The size
// before the insertion is the new field's index, and appending keeps the data fields in front.
TZvField &TZvDataSet::AddCalculatedField(const QString &name, TZvFieldKind type, int size)
{
    if (Active())
        fail(ZV_ERR_GENERAL, QStringLiteral("Fields are added while the dataset is closed"));
    FFields.emplace_back(new TZvField(this, name, type, size, fkCalculated, int(FFields.size())));
    return *FFields.back();
}

// The two key lists are paired by position: the values of `keyFields` in this dataset are searched
// in `lookupKeyFields` of the other, and `lookupResultField` of the row found becomes the value.
// computeCalcFields does the search when a row is read.
TZvField &TZvDataSet::AddLookupField(const QString &name, TZvFieldKind type, int size,
                                     TZvDataSet *lookupDataSet, const QString &lookupKeyFields,
                                     const QString &lookupResultField, const QString &keyFields)
{
    if (Active())
        fail(ZV_ERR_GENERAL, QStringLiteral("Fields are added while the dataset is closed"));
    FFields.emplace_back(new TZvField(this, name, type, size, fkLookup, int(FFields.size())));
    TZvField &f = *FFields.back();
    f.LookupDataSet = lookupDataSet;
    f.LookupKeyFields = lookupKeyFields;
    f.LookupResultField = lookupResultField;
    f.KeyFields = keyFields;
    return f;
}

// Pointers returned by rowById are no longer valid after this.
void TZvDataSet::clearCache()
{
    FCache.clear();
    FPageRows.clear();
}

// Only marks the data stale; the next ensureView reads it again. FCurrentId and FPos stay, so that
// rebuild can return to the same row or the same place.
void TZvDataSet::InvalidateData()
{
    if (!Active())
        return;
    clearCache();
    FViewValid = false;
}

// Keeps the ids whose row the handler accepts, in their order. While the handler runs, the state
// dsFilter makes currentRow return the candidate, so ordinary field reads see it. Rows that can no
// longer be read are left out.
std::vector<qint64> TZvDataSet::applyRecordFilter(std::vector<qint64> ids)
{
    if (!FFiltered || !OnFilterRecord)
        return ids;
    std::vector<qint64> out;
    out.reserve(ids.size());
    const TZvDataSetState saved = FState;
    // Also covers a handler that throws; otherwise the dataset would stay in dsFilter with
    // FCalcRow pointing to a row that is gone.
    auto restore = qScopeGuard([this, saved] {
        FState = saved;
        FCalcRow = nullptr;
    });
    for (qint64 id : ids) {
        const Row *cached = rowById(id);
        if (!cached)
            continue;
        // A copy: the handler may read other rows and so drop this one.
        Row row = *cached;
        // A handler has to act only to reject: a row it does not decide on stays in.
        bool accept = true;
        FCalcRow = &row;
        FState = dsFilter;
        OnFilterRecord(*this, accept);
        FState = saved;
        FCalcRow = nullptr;
        if (accept)
            out.push_back(id);
    }
    return out;
}

// Makes FIds usable and places the cursor; nearly every public read starts with it. The current
// row is found again by id, and if it has left the view the cursor stays at the same position
// instead.
void TZvDataSet::ensureView()
{
    if (FViewValid && FDatabase && FDatabase->Session() && FDatabase->Session()->StrictChangeDetection) {
        // Another connection's commit shows in the file's data version.
        if (DataVersion() != FViewVersion) {
            clearCache();
            FViewValid = false;
        }
    }
    if (FViewValid)
        return;
    // Read before the rows: a commit that lands during the build then differs at the next call and
    // costs one more rebuild, where a later reading would hide it.
    if (FDatabase && FDatabase->Session() && FDatabase->Session()->StrictChangeDetection)
        FViewVersion = DataVersion();
    ++FViewBuilds;
    std::vector<qint64> ids;
    bool complete = true;
    bool masterEmpty = false;
    // A detail whose master is missing, closed or without a current row gets an empty, complete
    // view, and the engine is not asked.
    if (FMasterSource) {
        TZvDataSet *m = FMasterSource->DataSet();
        masterEmpty = !m || !m->Active() || !m->CurrentRowId();
    }
    FSeenIds.clear();
    FKeepSeenIds = false;
    FNextViewBatch = FirstViewBatch;
    if (!masterEmpty) {
        QVariantList binds;
        const QString filterSql = FFiltered ? translateFilter(binds) : QString();
        // Taken before the first batch, so that appendViewBatch notices a change made while that
        // batch was being read.
        FViewStamp = changeStamp();
        ids = applyRecordFilter(DoReadView(true, filterSql, binds, FirstViewBatch, complete));
    }
    FIds = std::move(ids);
    FViewComplete = complete;
    if (complete)
        FLastViewSize = FIds.size();
    // Must come before readView, which does nothing for an invalid view.
    FViewValid = true;
    // A record filter may have left the first batch short.
    readView(FirstViewBatch);
    int pos = -1;
    if (FCurrentId) {
        // A row the engine says is out of the new view is not looked for:
        // that would read the whole view.
        const auto loaded = std::find(FIds.begin(), FIds.end(), *FCurrentId);
        if (loaded != FIds.end())
            pos = int(loaded - FIds.begin());
        else if (!FViewComplete && DoRowInView(*FCurrentId) != std::optional<bool>(false))
            pos = positionOf(*FCurrentId);
    }
    // The current row is gone: read far enough to stand at its old place.
    if (pos < 0 && FPos >= 0)
        readView(size_t(FPos) + 1);
    // With FPos 5 and five ids left, the clamp gives 4, the new last row. With no earlier
    // position, FPos is -1 and the result is 0.
    if (pos < 0 && !FIds.empty())
        pos = std::clamp(FPos, 0, int(FIds.size()) - 1);
    FPos = FIds.empty() ? -1 : pos;
    FCurrentId = FPos >= 0 ? TZvBookmark(FIds[size_t(FPos)]) : TZvBookmark();
    if (FIds.empty())
        FBof = FEof = true;
}

// For a dataset that builds its view in one go: a restart returns everything and reports it
// complete, so readView has no reason to ask for a continuation.
std::vector<qint64> TZvDataSet::DoReadView(bool restart, const QString &filterSql,
                                           const QVariantList &filterBinds, size_t, bool &complete)
{
    complete = true;
    return restart ? DoBuildView(filterSql, filterBinds) : std::vector<qint64>();
}

// The pair tells whether the data changed between two batches; appendViewBatch compares it with
// the one taken when the view was started.
std::pair<qint64, qint64> TZvDataSet::changeStamp() { return {DataVersion(), ChangeCount()}; }

// Extends FIds until it holds at least `rows` ids or the view ends. It loops because a record
// filter may reject a whole batch, which then adds nothing.
void TZvDataSet::readView(size_t rows)
{
    // Not while a batch is being read: a record filter or a lookup into this
    // dataset searches what is there.
    if (!FViewValid || FViewComplete || FReadingView || FIds.size() >= rows)
        return;
    FReadingView = true;
    auto done = qScopeGuard([this] { FReadingView = false; });
    while (!FViewComplete && FIds.size() < rows) {
        // Asks for the next batch size even if fewer rows are missing, and doubles that size up to
        // MaxViewBatch, so a long walk needs few reads. With 100 ids read, 101 wanted and a batch
        // size of 200, it asks for 200 and the next batch is 400. A limit of 0 goes with a request
        // for the whole view.
        const size_t limit = rows == SIZE_MAX ? 0 : std::max(rows - FIds.size(), FNextViewBatch);
        FNextViewBatch = std::min(FNextViewBatch * 2, MaxViewBatch);
        bool complete = true;
        std::vector<qint64> batch = DoReadView(false, QString(), {}, limit, complete);
        FViewComplete = complete;
        appendViewBatch(applyRecordFilter(std::move(batch)));
    }
    // Seen ids serve only to sift later batches, and none follow a complete view.
    if (FViewComplete) {
        FLastViewSize = FIds.size();
        FSeenIds.clear();
        FSeenIds.shrink_to_fit();
    }
}

void TZvDataSet::appendViewBatch(std::vector<qint64> batch)
{
    // Unchanged data continues exactly where the last batch ended. Once it
    // changed (another dataset moved a row, another connection committed),
    // a row read before may come again: it keeps its first place.
    if (!FKeepSeenIds) {
        const std::pair<qint64, qint64> stamp = changeStamp();
        // A negative number in the stamp counts as changed, so repeats are then sifted out from
        // the first continuation on. Once started, the sifting stays on until the view is rebuilt.
        if (stamp.first < 0 || stamp.second < 0 || stamp != FViewStamp) {
            FKeepSeenIds = true;
            FSeenIds = FIds;
            std::sort(FSeenIds.begin(), FSeenIds.end());
        }
    }
    if (FKeepSeenIds) {
        std::erase_if(batch,
                      [this](qint64 id) { return std::binary_search(FSeenIds.begin(), FSeenIds.end(), id); });
        // FSeenIds must stay sorted for the binary search, while a batch comes in view order. Seen
        // 2, 5, 9 with batch 7, 1: the tail is sorted to 1, 7 and merged into 1, 2, 5, 7, 9.
        const size_t middle = FSeenIds.size();
        FSeenIds.insert(FSeenIds.end(), batch.begin(), batch.end());
        std::sort(FSeenIds.begin() + std::ptrdiff_t(middle), FSeenIds.end());
        std::inplace_merge(FSeenIds.begin(), FSeenIds.begin() + std::ptrdiff_t(middle), FSeenIds.end());
    }
    // The rest of a large view comes in one batch, with room made for the
    // whole view: the few ids before go in front of it, not the other way.
    if (FIds.size() <= batch.size() && batch.capacity() >= FIds.size() + batch.size()) {
        batch.insert(batch.begin(), FIds.begin(), FIds.end());
        FIds = std::move(batch);
    } else {
        FIds.insert(FIds.end(), batch.begin(), batch.end());
    }
}

// Tests the ids already read, then reads on batch by batch, and stops at the first match so that
// the rest of the view can stay unread. A miss costs reading the view to its end.
int TZvDataSet::findPosition(const std::function<bool(qint64)> &match)
{
    size_t from = 0;
    for (;;) {
        for (; from < FIds.size(); ++from)
            if (match(FIds[from]))
                return int(from);
        const size_t read = FIds.size();
        readView(read + FNextViewBatch);
        // No growth means that the view is complete, or that readView declined because a batch is
        // being read right now.
        if (FIds.size() == read)
            return -1;
    }
}

void TZvDataSet::RebuildView()
{
    clearCache();
    FViewValid = false;
    ensureView();
}

// Fills the lookup fields of `row`, then lets OnCalcFields set the others. Field reads and writes
// go to this row meanwhile, because the state dsCalcFields directs them to FCalcRow.
void TZvDataSet::computeCalcFields(Row &row, qint64 id)
{
    (void)id;
    bool hasUser = false;
    for (const auto &f : FFields)
        if (f->FRole != fkData)
            hasUser = true;
    if (!hasUser)
        return;
    // Saved rather than assumed, because these calls nest: a filter handler or a lookup can cause
    // another row to be computed in the middle of this one.
    const TZvDataSetState saved = FState;
    Row *savedRow = FCalcRow;
    auto restore = qScopeGuard([this, saved, savedRow] {
        FState = saved;
        FCalcRow = savedRow;
    });
    FCalcRow = &row;
    FState = dsCalcFields;
    for (const auto &f : FFields) {
        if (f->FRole != fkLookup || !f->LookupDataSet || !f->LookupDataSet->Active())
            continue;
        // Read straight from the row in field order, so a lookup may use the result of a lookup
        // field placed before it. An unknown key field gives an invalid value, which counts as
        // null below.
        QVariantList keys;
        for (const QString &k : splitFieldNames(f->KeyFields)) {
            TZvField *kf = FindField(k);
            keys << (kf ? row.values.value(kf->FIndex) : QVariant());
        }
        // No keys at all or a single null key makes the result null without a search.
        bool anyNull = keys.isEmpty();
        for (const auto &k : keys)
            anyNull = anyNull || !k.isValid() || k.isNull();
        row.values[f->FIndex] =
            anyNull ? QVariant() : f->LookupDataSet->Lookup(f->LookupKeyFields, keys, f->LookupResultField);
    }
    // Runs after the lookups, so the handler can read their results.
    if (OnCalcFields)
        OnCalcFields(*this);
}

// Returns the row with its calculated fields, or null when the engine no longer has it. The
// pointer lasts only while the cache does: another read may clear it in makeRoomInCache, so
// callers that run handlers copy the row first.
const TZvDataSet::Row *TZvDataSet::rowById(qint64 id)
{
    if (auto it = FCache.find(id); it != FCache.end())
        return &it->second;
    // A lookup back into this dataset may ask for the row being computed. It gets that row as far
    // as it is filled, which ends what would otherwise be an endless recursion.
    for (const auto &[computing, row] : FComputing)
        if (computing == id)
            return row;
    // Computed in a row of its own: lookups into this dataset read (and
    // cache) other rows meanwhile.
    Row row;
    {
        // While the depth is above zero makeRoomInCache leaves the cache alone, so rows found by
        // nested reads are not dropped under the calls using them. The block ends before
        // makeRoomInCache(1) below, so only the outermost read can clear it.
        ++FReadDepth;
        auto leave = qScopeGuard([this] { --FReadDepth; });
        if (auto page = FPageRows.find(id); page != FPageRows.end()) {
            row.values = std::move(page->second);
            FPageRows.erase(page);
        } else if (!DoFetch(id, row.values)) {
            return nullptr;
        }
        ++FRowsFetched;
        const int dataCount = FFieldDefs.size();
        row.blobLoaded.resize(FieldCount());
        const bool blobsRead = DoFetchReadsBlobs();
        // A blob the fetch did not bring is marked as not loaded; fieldValue fetches it when it is
        // first asked for.
        for (int i = 0; i < dataCount; ++i)
            row.blobLoaded.setBit(i, blobsRead || FFieldDefs.at(i).Kind != TZvFieldKind::Blob);
        // The engine delivers data fields only; this adds null places for the calculated and
        // lookup fields behind them.
        row.values.resize(FieldCount());
        FComputing.emplace_back(id, &row);
        auto done = qScopeGuard([this] { FComputing.pop_back(); });
        computeCalcFields(row, id);
    }
    makeRoomInCache(1);
    return &FCache.insert_or_assign(id, std::move(row)).first->second;
}

// Fetches the block of rows that `pos` falls in, not one centred on it: with pages of 50 rows,
// position 120 reads 100 to 149. Blocks on fixed borders keep neighbouring positions from reading
// overlapping ranges. `pos` must be a valid index into FIds.
void TZvDataSet::fetchPageAround(int pos)
{
    const qint64 wanted = FIds[size_t(pos)];
    if (FCache.contains(wanted) || FPageRows.contains(wanted))
        return;
    const int start = (pos / PageSize) * PageSize;
    const int end = std::min(int(FIds.size()), start + PageSize);
    std::vector<qint64> ids;
    for (int i = start; i < end; ++i)
        if (const qint64 id = FIds[size_t(i)]; !FCache.contains(id) && !FPageRows.contains(id))
            ids.push_back(id);
    // A single row gains nothing. The page's rows wait here as read: each
    // gets its calculated fields when first used, so a list computes only
    // the rows it shows.
    if (ids.size() <= 1)
        return;
    // Dropped as a whole: these rows are only waiting for first use, and one needed later is
    // fetched again.
    if (FPageRows.size() + ids.size() > CacheLimit)
        FPageRows.clear();
    DoFetchPage(ids, FPageRows);
}

// The plain way, one fetch for each id. A row that no longer exists is simply missing from `rows`,
// and rowById then tries it once more by itself.
void TZvDataSet::DoFetchPage(const std::vector<qint64> &ids,
                             std::unordered_map<qint64, QVector<QVariant>> &rows)
{
    for (qint64 id : ids) {
        QVector<QVariant> values;
        if (DoFetch(id, values))
            rows.insert_or_assign(id, std::move(values));
    }
}

// Clears everything rather than choosing rows to drop. During nested reads it does nothing, so the
// cache may grow past CacheLimit for a while.
void TZvDataSet::makeRoomInCache(int rows)
{
    if (FReadDepth == 0 && FCache.size() + size_t(rows) > CacheLimit)
        FCache.clear();
}

// Decides by state which row field access means: the edit buffer while editing, the row under
// computation in handlers, otherwise the row at the cursor. Null means there is none.
TZvDataSet::Row *TZvDataSet::currentRow()
{
    if (FState == dsEdit || FState == dsInsert)
        return &FEditRow;
    if (FState == dsCalcFields || FState == dsFilter)
        return FCalcRow;
    if (FState == dsInactive)
        return nullptr;
    if (FViewValid && FPos >= 0 && FPos < int(FIds.size())) {
        // The page around the current row: scrolling needs it next.
        fetchPageAround(FPos);
        return const_cast<Row *>(rowById(FIds[size_t(FPos)]));
    }
    // With an invalid view the row is still read by its id, so reading a field does not force a
    // rebuild.
    if (FCurrentId)
        return const_cast<Row *>(rowById(*FCurrentId));
    return nullptr;
}

QVariant TZvDataSet::fieldValue(const TZvField &field)
{
    Row *row = currentRow();
    if (!row || field.FIndex >= row->values.size())
        return QVariant();
    // Reading a damaged value through a field is an error, while ValueAt shows it as null and
    // UnreadableAt tells the two apart.
    if (row->values.at(field.FIndex).metaType() == QMetaType::fromType<TZvUnreadableValue>())
        fail(ZV_ERR_UNREADABLEVALUE,
             QStringLiteral("%1: the value of '%2' cannot be read").arg(Name, field.FName));
    if (field.FDataType == TZvFieldKind::Blob && field.FRole == fkData &&
        !row->blobLoaded.testBit(field.FIndex)) {
        // In a calculation or filter the row shown need not be the current one, so FCurrentId must
        // not be used to fetch its blob; the value then stays null.
        const TZvBookmark id = (FState == dsCalcFields || FState == dsFilter) ? TZvBookmark() : FCurrentId;
        if (id) {
            const QByteArray bytes = DoFetchBlob(*id, field.FIndex);
            // A null byte array means no value, while an empty one is kept as an empty blob. The
            // result is stored in the row, so it is fetched once.
            row->values[field.FIndex] = bytes.isNull() ? QVariant() : QVariant(bytes);
            row->blobLoaded.setBit(field.FIndex);
        }
    }
    return row->values.at(field.FIndex);
}

// Inside calculation and filter handlers the value goes to the row at hand, and data fields are
// refused. Otherwise it goes to FEditRow and nothing reaches the engine before Post.
void TZvDataSet::setFieldValue(TZvField &field, const QVariant &value)
{
    if (FState == dsCalcFields || FState == dsFilter) {
        if (field.FRole == fkData)
            fail(ZV_ERR_READONLY, QStringLiteral("Field '%1' cannot be modified here").arg(field.FName));
        FCalcRow->values[field.FIndex] = zv::db::normaliseValue(field.FDataType, field.FSize, value);
        return;
    }
    checkEditing();
    if (field.FRole == fkData && (field.ReadOnly || !CanModify()))
        fail(ZV_ERR_READONLY, QStringLiteral("Field '%1' cannot be modified").arg(field.FName));
    const QVariant v = zv::db::normaliseValue(field.FDataType, field.FSize, value);
    // The new value is put in place first, so the handler can check it by reading the field. If it
    // throws, the previous value returns and the field is not marked as assigned.
    if (field.OnValidate) {
        const QVariant previous = FEditRow.values.value(field.FIndex);
        FEditRow.values[field.FIndex] = v;
        try {
            field.OnValidate(field);
        } catch (...) {
            FEditRow.values[field.FIndex] = previous;
            throw;
        }
    }
    FEditRow.values[field.FIndex] = v;
    FEditRow.blobLoaded.setBit(field.FIndex);
    // Post writes the marked fields; calculated and lookup fields are never marked, as the engine
    // has no column for them.
    if (field.FRole == fkData)
        FAssigned.setBit(field.FIndex);
    FModified = true;
    doFieldChange(field);
}

void TZvDataSet::doFieldChange(TZvField &field)
{
    if (field.OnChange)
        field.OnChange(field);
    notify([&field](TZvDataLink *l) { l->RecordChanged(&field); });
}

// While controls are disabled the call is dropped and only noted; EnableControls makes up for it
// with one general notice.
void TZvDataSet::notify(const std::function<void(TZvDataLink *)> &fn)
{
    if (FDisableCount > 0) {
        FPendingChange = true;
        return;
    }
    // Walks a copy because a link may add or remove links while it is being told. The search skips
    // a link removed meanwhile, which may no longer exist.
    for (TZvDataLink *l : std::vector<TZvDataLink *>(FLinks))
        if (std::find(FLinks.begin(), FLinks.end(), l) != FLinks.end())
            fn(l);
}

void TZvDataSet::notifyDataSetChanged()
{
    notify([](TZvDataLink *l) { l->DataSetChanged(); });
}

bool TZvDataSet::rowLinks() const
{
    return std::any_of(FLinks.begin(), FLinks.end(), [](TZvDataLink *l) { return l->FollowsRows(); });
}

// Links that follow rows get the precise message, the others a general DataSetChanged.
void TZvDataSet::notifyRows(const std::function<void(TZvDataLink *)> &rowLevel)
{
    notify([&rowLevel](TZvDataLink *l) {
        if (l->FollowsRows())
            rowLevel(l);
        else
            l->DataSetChanged();
    });
}

// For messages sent before a change. Links that do not follow rows get nothing here, since they
// are told once the change is made.
void TZvDataSet::notifyRowLinks(const std::function<void(TZvDataLink *)> &fn)
{
    if (FDisableCount > 0)
        return; // EnableControls re-reads everything
    for (TZvDataLink *l : std::vector<TZvDataLink *>(FLinks))
        if (std::find(FLinks.begin(), FLinks.end(), l) != FLinks.end() && l->FollowsRows())
            fn(l);
}

// Compares the ids before and after a Post to tell row-following links what happened. Before 1, 2,
// 3 and after 1, 4, 2, 3: the lists first differ at 1 and the rest matches shifted by one, so one
// row was inserted at 1. A row that moved, or more than one difference, ends in a general change
// notice.
void TZvDataSet::notifyRowsSince(std::vector<qint64> before, qint64 id)
{
    ensureView();
    // Both lists whole (a row-following link has read the count anyway).
    readWholeView();
    // The first place the two lists differ, and whether the rest is the same
    // shifted by one row.
    const size_t common = std::min(before.size(), FIds.size());
    const size_t at =
        size_t(std::mismatch(before.begin(), before.begin() + common, FIds.begin()).first - before.begin());
    const int row = int(at);
    // "About to" handlers read the view as it was.
    auto announce = [this, &before](const std::function<void(TZvDataLink *)> &fn) {
        // The old list is swapped in for the call, and the guard swaps the new one back even if a
        // handler throws.
        FIds.swap(before);
        auto back = qScopeGuard([this, &before] { FIds.swap(before); });
        notifyRowLinks(fn);
    };
    if (FIds.size() == before.size()) {
        // Identical lists: the posted row kept its place and only its contents changed.
        if (at == FIds.size()) {
            const auto it = std::find(FIds.begin(), FIds.end(), id);
            if (it != FIds.end()) {
                notifyRows([changed = int(it - FIds.begin())](TZvDataLink *l) { l->RowChanged(changed); });
                return;
            }
        }
    } else if (FIds.size() == before.size() + 1 &&
               std::equal(before.begin() + row, before.end(), FIds.begin() + row + 1)) {
        announce([row](TZvDataLink *l) { l->RowsAboutToBeInserted(row, 1); });
        notifyRows([row](TZvDataLink *l) { l->RowsInserted(row, 1); });
        // One id fewer: for instance an edited row that no longer passes the filter.
        return;
    } else if (FIds.size() + 1 == before.size() &&
               std::equal(FIds.begin() + row, FIds.end(), before.begin() + row + 1)) {
        announce([row](TZvDataLink *l) { l->RowsAboutToBeRemoved(row, 1); });
        notifyRows([row](TZvDataLink *l) { l->RowsRemoved(row, 1); });
        return;
    }
    notifyDataSetChanged();
}

void TZvDataSet::notifyScrolled()
{
    notify([](TZvDataLink *l) { l->DataSetScrolled(); });
}

void TZvDataSet::notifyState()
{
    notify([](TZvDataLink *l) { l->StateChanged(); });
}

void TZvDataSet::setState(TZvDataSetState state)
{
    if (state == FState)
        return;
    FState = state;
    notifyState();
}

void TZvDataSet::AddLink(TZvDataLink *link)
{
    if (link && std::find(FLinks.begin(), FLinks.end(), link) == FLinks.end())
        FLinks.push_back(link);
}

void TZvDataSet::RemoveLink(TZvDataLink *link)
{
    FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
}

// Keeps FPos and FCurrentId in step; setting one alone would let ensureView return to another row.
// A position outside the list, such as -1, clears the id. No events are sent.
void TZvDataSet::setPosition(int pos)
{
    FPos = pos;
    FCurrentId = (pos >= 0 && pos < int(FIds.size())) ? TZvBookmark(FIds[size_t(pos)]) : TZvBookmark();
}

void TZvDataSet::afterMove(bool scrolled)
{
    if (scrolled)
        notifyScrolled();
    if (AfterScroll)
        AfterScroll(*this);
}

// Called before the cursor moves. A changed edit is posted and an untouched one cancelled, but an
// insert is posted even when nothing was typed. If Post throws, the move does not take place.
void TZvDataSet::CheckBrowseMode()
{
    checkActive();
    if (FState == dsEdit || FState == dsInsert) {
        if (FModified || FState == dsInsert)
            Post();
        else
            Cancel();
    }
}

void TZvDataSet::First()
{
    CheckBrowseMode();
    ensureView();
    if (BeforeScroll)
        BeforeScroll(*this);
    setPosition(FIds.empty() ? -1 : 0);
    FBof = true;
    FEof = FIds.empty();
    afterMove(true);
}

// The last row is known only once the whole view has been read. An empty view gives position -1.
void TZvDataSet::Last()
{
    CheckBrowseMode();
    ensureView();
    readWholeView();
    if (BeforeScroll)
        BeforeScroll(*this);
    setPosition(int(FIds.size()) - 1);
    FEof = true;
    FBof = FIds.empty();
    afterMove(true);
}

// Returns how many rows it really moved. With 10 rows, FPos 8 and a distance of 5, the target is
// clamped to 9, the result is 1 and FEof is set because 13 lies past the end.
int TZvDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    ensureView();
    if (distance == 0)
        return 0;
    // Rows up to the target (and one beyond the end to know it is the end).
    readView(size_t(std::max<qint64>(qint64(FPos) + distance, 0)) + 1);
    const int count = int(FIds.size());
    if (count == 0) {
        FBof = FEof = true;
        return 0;
    }
    const int target = std::clamp(FPos + distance, 0, count - 1);
    const int moved = target - FPos;
    FBof = distance < 0 && FPos + distance < 0;
    // Set when the move tries to pass the last row, not when it lands there. Next on row 9 of 0 to
    // 9 moves by 0, sends no scroll events and sets FEof, which is what ends a loop over all rows.
    FEof = distance > 0 && FPos + distance > count - 1;
    if (moved != 0) {
        if (BeforeScroll)
            BeforeScroll(*this);
        setPosition(target);
        if (distance > 0)
            FBof = false;
        else
            FEof = false;
        afterMove(true);
    }
    return moved;
}

void TZvDataSet::Next() { MoveBy(1); }

void TZvDataSet::Prior() { MoveBy(-1); }

// A row being inserted counts as a row, though it is not in the view yet.
bool TZvDataSet::IsEmpty()
{
    checkActive();
    if (FState == dsInsert)
        return false;
    ensureView();
    readView(1);
    return FIds.empty();
}

// Counts from 1; 0 means closed, inserting or empty, the last because FPos is then -1.
int TZvDataSet::RecNo()
{
    if (!Active() || FState == dsInsert)
        return 0;
    ensureView();
    return FPos + 1;
}

// A value below 1 goes to the first row and one past the end to the last. Neither FBof nor FEof is
// set, even on the outermost rows.
void TZvDataSet::SetRecNo(int value)
{
    CheckBrowseMode();
    ensureView();
    readView(size_t(std::max(value, 1)));
    if (FIds.empty())
        return;
    if (BeforeScroll)
        BeforeScroll(*this);
    setPosition(std::clamp(value - 1, 0, int(FIds.size()) - 1));
    FBof = FEof = false;
    afterMove(true);
}

// Exact, but reads every id of the view; ViewRowCount can often answer without that.
int TZvDataSet::RecordCount()
{
    checkActive();
    ensureView();
    readWholeView();
    return int(FIds.size());
}

int TZvDataSet::ViewRowCount()
{
    checkActive();
    ensureView();
    // A record filter decides row by row: only reading tells.
    if (FViewComplete || (FFiltered && OnFilterRecord))
        return RecordCount();
    // The engine counts the data as it is now, which may be fewer rows than were already read; the
    // answer is never below the ids at hand.
    if (const std::optional<qint64> counted = DoCountView())
        return int(std::max<qint64>(*counted, qint64(FIds.size())));
    return RecordCount();
}

// The view decides where a new row appears, so both calls do the same.
void TZvDataSet::Insert() { Append(); }

// Starts an empty edit buffer without touching FPos or FCurrentId, so Cancel returns to the row
// that was current before.
void TZvDataSet::Append()
{
    CheckBrowseMode();
    if (!CanModify())
        fail(ZV_ERR_READONLY, QStringLiteral("Dataset '%1' cannot be modified").arg(Name));
    if (BeforeInsert)
        BeforeInsert(*this);
    FEditRow = Row();
    FEditRow.values.resize(FieldCount());
    // All marked as loaded: a new row has no stored blobs to fetch.
    FEditRow.blobLoaded.fill(true, FieldCount());
    FAssigned.fill(false, FieldCount());
    setState(dsInsert);
    // A detail row starts with the master's key.
    if (FMasterSource) {
        // Master values and detail key fields are paired by position, up to the shorter list. They
        // are marked as assigned so that DoInsert writes them even if nobody touches them.
        const QVariantList mv = MasterValues();
        const QStringList df = DetailKeyFields();
        for (int i = 0; i < std::min(int(mv.size()), int(df.size())); ++i)
            if (TZvField *f = FindField(df.at(i)); f && f->FRole == fkData) {
                FEditRow.values[f->FIndex] = zv::db::normaliseValue(f->FDataType, f->FSize, mv.at(i));
                FAssigned.setBit(f->FIndex);
            }
    }
    // Cleared before OnNewRecord, so values set by that handler count as changes while the
    // master's key does not.
    FModified = false;
    if (OnNewRecord)
        OnNewRecord(*this);
    if (AfterInsert)
        AfterInsert(*this);
}

// On an empty view it starts an insert instead, so callers must be ready for either state.
void TZvDataSet::Edit()
{
    checkActive();
    if (FState == dsEdit || FState == dsInsert)
        return;
    if (!CanModify())
        fail(ZV_ERR_READONLY, QStringLiteral("Dataset '%1' cannot be modified").arg(Name));
    ensureView();
    if (FIds.empty() || !FCurrentId) {
        Append();
        return;
    }
    if (BeforeEdit)
        BeforeEdit(*this);
    // Has to be read before the state changes: in dsEdit, currentRow returns FEditRow itself.
    const Row *row = currentRow();
    if (!row)
        fail(ZV_ERR_NOCURRENTREC, QStringLiteral("The row of '%1' no longer exists").arg(Name));
    // A copy, so the cached row stays as stored and Cancel only has to drop the buffer.
    FEditRow = *row;
    FAssigned.fill(false, FieldCount());
    FModified = false;
    setState(dsEdit);
    if (AfterEdit)
        AfterEdit(*this);
}

// Writes the buffer, drops stale copies of the row and then tells the links. If the engine refuses
// the write, the exception leaves before the state or buffer is changed, so the edit can be
// corrected and posted again.
void TZvDataSet::Post()
{
    checkEditing();
    if (BeforePost)
        BeforePost(*this);
    // Checked again because the BeforePost handler may have ended the edit.
    checkEditing();
    const int dataCount = FFieldDefs.size();
    // The engine reads the data fields, which come first.
    const QVector<QVariant> &values = FEditRow.values;
    const QBitArray &assigned = FAssigned;
    qint64 id = 0;
    bool viewKept = false;
    // The ids before, to tell row-following links which row came or went.
    std::vector<qint64> before;
    const bool compare = rowLinks() && FViewValid;
    // Read whole before the write, so that the list before is the old view.
    if (compare)
        readWholeView();
    if (FState == dsInsert) {
        id = DoInsert(values, assigned);
    } else {
        id = FCurrentId ? *FCurrentId : 0;
        QStringList changed;
        for (int i = 0; i < dataCount; ++i)
            if (assigned.testBit(i))
                changed << FFieldDefs.at(i).Name;
        // With no data field assigned there is nothing to write, but the edit still ends normally.
        if (!changed.isEmpty())
            DoUpdate(id, values, assigned);
        // Walking a table and editing every row must not rebuild the view
        // each time: only a change to what orders or selects rows moves them.
        viewKept = FViewValid && !ViewDependsOn(changed);
    }
    FCache.erase(id);
    FPageRows.erase(id);
    // An inserted row becomes the current one; the next ensureView looks for it by this id.
    FCurrentId = id;
    // FIds still holds the old view here, since the write does not change it; the rebuild in
    // notifyRowsSince will.
    if (compare && !viewKept)
        before = FIds;
    if (!viewKept)
        FViewValid = false;
    FModified = false;
    FEditRow = Row();
    setState(dsBrowse);
    if (AfterPost)
        AfterPost(*this);
    if (!compare)
        notifyDataSetChanged();
    else if (viewKept)
        notifyRows([pos = FPos](TZvDataLink *l) { l->RowChanged(pos); });
    else
        notifyRowsSince(std::move(before), id);
}

void TZvDataSet::Cancel()
{
    checkActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    if (BeforeCancel)
        BeforeCancel(*this);
    FEditRow = Row();
    FModified = false;
    setState(dsBrowse);
    if (AfterCancel)
        AfterCancel(*this);
    // Only the buffer was dropped, so the current row is all that needs repainting.
    if (FViewValid && FPos >= 0)
        notifyRows([pos = FPos](TZvDataLink *l) { l->RowChanged(pos); });
    else
        notifyDataSetChanged();
}

// Removes the row from FIds directly, which spares a rebuild. During an insert it just cancels; an
// edit is cancelled first and its stored row then deleted.
void TZvDataSet::Delete()
{
    checkActive();
    if (FState == dsInsert) {
        Cancel();
        return;
    }
    if (FState == dsEdit)
        Cancel();
    if (!CanModify())
        fail(ZV_ERR_READONLY, QStringLiteral("Dataset '%1' cannot be modified").arg(Name));
    ensureView();
    // The row after it becomes current: read it if it is not yet.
    if (FPos >= 0)
        readView(size_t(FPos) + 2);
    if (FIds.empty() || FPos < 0)
        fail(ZV_ERR_NOCURRENTREC, QStringLiteral("Dataset '%1' has no current row").arg(Name));
    if (BeforeDelete)
        BeforeDelete(*this);
    const qint64 id = FIds[size_t(FPos)];
    DoDelete(id);
    FCache.erase(id);
    FPageRows.erase(id);
    const int removed = FPos;
    // Sent while FIds still contains the row, but after the engine has deleted it, so a failed
    // delete announces nothing.
    notifyRowLinks([removed](TZvDataLink *l) { l->RowsAboutToBeRemoved(removed, 1); });
    FIds.erase(FIds.begin() + FPos);
    // The following row slides into the same place. After the last of five rows, FPos 4, the
    // result is 3, the row before it.
    const int pos = FIds.empty() ? -1 : std::min(FPos, int(FIds.size()) - 1);
    setPosition(pos);
    FBof = pos <= 0;
    FEof = FIds.empty();
    if (AfterDelete)
        AfterDelete(*this);
    notifyRows([removed](TZvDataLink *l) { l->RowsRemoved(removed, 1); });
    if (AfterScroll)
        AfterScroll(*this);
}

// A closed master still gives one null for each field, so the list keeps its length for pairing
// with the detail keys. Without a master the list is empty.
QVariantList TZvDataSet::MasterValues() const
{
    QVariantList out;
    if (!FMasterSource || !FMasterSource->DataSet())
        return out;
    TZvDataSet *m = FMasterSource->DataSet();
    for (const QString &name : splitFieldNames(FMasterFields))
        out << (m->Active() ? m->FieldByName(name).Value() : QVariant());
    return out;
}

void TZvDataSet::SetMasterSource(TZvDataSource *source)
{
    if (FMasterSource == source)
        return;
    if (FMasterSource) {
        auto &d = FMasterSource->FDetails;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    FMasterSource = source;
    if (FMasterSource)
        FMasterSource->FDetails.push_back(this);
    MasterChanged();
}

void TZvDataSet::SetMasterFields(const QString &fields)
{
    FMasterFields = fields;
    MasterChanged();
}

// Tells whether an edit of these fields may move or hide rows. A record filter may look at
// anything, so it always answers yes. In a filter text, whole words are matched without case: Name
// is found in "name = 1" but not in "NameOld = 1". A chance match, such as one inside a quoted
// string, costs only a rebuild.
bool TZvDataSet::ViewDependsOn(const QStringList &fields) const
{
    if (fields.isEmpty())
        return false;
    if (FFiltered && OnFilterRecord)
        return true;
    if (FFiltered && !FFilter.trimmed().isEmpty())
        for (const QString &f : fields)
            if (FFilter.contains(
                    QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(f)),
                                       QRegularExpression::CaseInsensitiveOption)))
                return true;
    return false;
}

// Rebuilds only if the master now means other detail rows. A master that moves to a row with the
// same key values leaves the view and cursor as they are.
void TZvDataSet::masterMoved()
{
    if (!Active())
        return;
    const QVariantList values = MasterValues();
    TZvDataSet *m = FMasterSource ? FMasterSource->DataSet() : nullptr;
    const bool masterHasRow = m && m->Active() && m->CurrentRowId();
    // Without master fields (a query taking its parameters from the master)
    // any other master row counts as a change.
    const TZvBookmark row = masterHasRow ? m->CurrentRowId() : TZvBookmark();
    const bool same = FMasterFields.isEmpty() ? row == FLastMasterRow : values == FLastMasterValues;
    if (FMasterKnown && FViewValid && same && masterHasRow == FLastMasterHadRow)
        return;
    MasterChanged();
}

// Starts over on the first row for the new master values. An unfinished edit is cancelled, not
// posted. FCurrentId is cleared so that ensureView does not search the new view for a row of the
// old master.
void TZvDataSet::MasterChanged()
{
    if (!Active())
        return;
    if (FState == dsEdit || FState == dsInsert)
        Cancel();
    clearCache();
    FViewValid = false;
    FCurrentId.reset();
    FPos = -1;
    rememberMaster();
    ensureView();
    setPosition(FIds.empty() ? -1 : 0);
    FBof = true;
    FEof = FIds.empty();
    notifyDataSetChanged();
    if (AfterScroll)
        AfterScroll(*this);
}

void TZvDataSet::rememberMaster()
{
    TZvDataSet *m = FMasterSource ? FMasterSource->DataSet() : nullptr;
    FLastMasterValues = MasterValues();
    FLastMasterHadRow = m && m->Active() && m->CurrentRowId();
    FLastMasterRow = FLastMasterHadRow ? m->CurrentRowId() : TZvBookmark();
    FMasterKnown = true;
}

// Returns the name as the definition spells it, quoted, and fails on a name that is not defined,
// so free text does not reach the SQL through here.
QString TZvDataSet::ColumnSql(const QString &fieldName) const
{
    for (const auto &d : FFieldDefs)
        if (d.Name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return zv::db::quoteIdent(d.Name);
    fail(ZV_ERR_FIELDNOTFOUND, QStringLiteral("%1: field '%2' not found").arg(Name, fieldName));
}

TZvBookmark TZvDataSet::GetBookmark()
{
    if (!Active())
        return {};
    ensureView();
    return FCurrentId;
}

// Valid means that the row is in the present view; a row that exists but is filtered out does not
// count.
bool TZvDataSet::BookmarkValid(const TZvBookmark &bookmark)
{
    if (!bookmark || !Active())
        return false;
    ensureView();
    return positionOf(*bookmark) >= 0;
}

void TZvDataSet::GotoBookmark(const TZvBookmark &bookmark)
{
    CheckBrowseMode();
    ensureView();
    const int pos = bookmark ? positionOf(*bookmark) : -1;
    // Fails before BeforeScroll and before the cursor moves, though a pending edit has already
    // been posted.
    if (pos < 0)
        fail(ZV_ERR_NOCURRENTREC, QStringLiteral("Record not found"));
    if (BeforeScroll)
        BeforeScroll(*this);
    setPosition(pos);
    FBof = FEof = false;
    afterMove(true);
}

// FCurrentId is kept, so the rebuilt view returns to the same row, or to the same place if that
// row is gone.
void TZvDataSet::Refresh()
{
    CheckBrowseMode();
    if (BeforeRefresh)
        BeforeRefresh(*this);
    DoRefill();
    clearCache();
    FViewValid = false;
    ensureView();
    if (FIds.empty())
        FBof = FEof = true;
    if (AfterRefresh)
        AfterRefresh(*this);
    notifyDataSetChanged();
}

void TZvDataSet::DisableControls() { ++FDisableCount; }

// Calls nest, and only the one matching the first DisableControls acts; a surplus call is ignored.
// It sends one general notice whether or not anything was held back.
void TZvDataSet::EnableControls()
{
    if (FDisableCount == 0)
        return;
    if (--FDisableCount == 0) {
        FPendingChange = false;
        if (Active())
            ensureView();
        notifyDataSetChanged();
    }
}

// Reads any cell without moving the cursor or sending events. What cannot be shown comes back as
// null: a place outside the view, a vanished row, a blob not loaded or an unreadable value.
QVariant TZvDataSet::ValueAt(int row, int field)
{
    if (!Active())
        return QVariant();
    ensureView();
    if (row < 0 || field < 0 || field >= FieldCount())
        return QVariant();
    readView(size_t(row) + 1);
    if (row >= int(FIds.size()))
        return QVariant();
    fetchPageAround(row);
    const Row *r = rowById(FIds[size_t(row)]);
    if (!r)
        return QVariant();
    if (FFields[size_t(field)]->FDataType == TZvFieldKind::Blob && !r->blobLoaded.testBit(field))
        return QVariant(); // grids do not show BLOB contents
    if (r->values.at(field).metaType() == QMetaType::fromType<TZvUnreadableValue>())
        return QVariant();
    return r->values.at(field);
}

bool TZvDataSet::UnreadableAt(int row, int field)
{
    if (!Active() || row < 0 || field < 0 || field >= FieldCount())
        return false;
    ValueAt(row, field); // reads the page
    const Row *r = row < int(FIds.size()) ? rowById(FIds[size_t(row)]) : nullptr;
    return r && r->values.at(field).metaType() == QMetaType::fromType<TZvUnreadableValue>();
}

// With a text handler, the row is presented as the current one by way of FCalcRow and
// dsCalcFields, without moving the cursor. The guard restores both, also when the handler throws.
QString TZvDataSet::DisplayTextAt(int row, int field)
{
    if (!Active() || row < 0 || field < 0 || field >= FieldCount())
        return QString();
    ensureView();
    readView(size_t(row) + 1);
    if (row >= int(FIds.size()))
        return QString();
    TZvField &f = Fields(field);
    if (!f.OnGetText) {
        return zv::db::valueText(f.DataType(), ValueAt(row, field));
    }
    // A text handler reads the field of "the current row": show it that row.
    ValueAt(row, field);
    const Row *cached = rowById(FIds[size_t(row)]);
    if (!cached)
        return QString();
    // A copy: the handler may read other rows and so drop this one.
    Row shown = *cached;
    const TZvDataSetState saved = FState;
    Row *savedRow = FCalcRow;
    auto restore = qScopeGuard([this, saved, savedRow] {
        FState = saved;
        FCalcRow = savedRow;
    });
    FCalcRow = &shown;
    FState = dsCalcFields;
    return f.DisplayText();
}

// Fetches the blob anew at each call and does not store it in the cached row.
QByteArray TZvDataSet::BlobAt(int row, int field)
{
    if (!Active() || field < 0 || field >= int(FFieldDefs.size()) ||
        FFieldDefs.at(field).Kind != TZvFieldKind::Blob)
        return QByteArray();
    const qint64 id = RowIdAt(row);
    return id ? DoFetchBlob(id, field) : QByteArray();
}

// 0 stands for no such row, and BlobAt relies on that.
qint64 TZvDataSet::RowIdAt(int row)
{
    ensureView();
    if (row < 0)
        return 0;
    readView(size_t(row) + 1);
    return row < int(FIds.size()) ? FIds[size_t(row)] : 0;
}

TZvBookmark TZvDataSet::CurrentRowId() const { return FCurrentId; }

// A null array, which fieldValue turns into a null value.
QByteArray TZvDataSet::DoFetchBlob(qint64, int) { return QByteArray(); }

// The default for datasets that cannot write; DoUpdate and DoDelete below refuse in the same way,
// so a class that can write overrides all three.
qint64 TZvDataSet::DoInsert(const QVector<QVariant> &, const QBitArray &)
{
    fail(ZV_ERR_READONLY, QStringLiteral("Dataset '%1' cannot be modified").arg(Name));
}

void TZvDataSet::DoUpdate(qint64, const QVector<QVariant> &, const QBitArray &)
{
    fail(ZV_ERR_READONLY, QStringLiteral("Dataset '%1' cannot be modified").arg(Name));
}

void TZvDataSet::DoDelete(qint64)
{
    fail(ZV_ERR_READONLY, QStringLiteral("Dataset '%1' cannot be modified").arg(Name));
}
