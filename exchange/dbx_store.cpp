/*
 * Parses a little-endian ".dbx" store held wholly in memory, either into an index of folders or
 * messages or into the text of one message. ReadDbxIndex picks the mode from the file name;
 * WalkDbxTree follows the nodes, and each record that readRecord accepts goes to addFolder or
 * addMessage. The BodyOffset found there is where the copying functions start on a chain of text
 * blocks. Nodes, records and blocks must all begin with their own file offset; one that doesn't is
 * skipped or ends the chain.
 */
#include "exchange/dbx_store.h"

#include "foundation/charset.h"
#include "foundation/zv_types.h"

#include <QFile>
#include <QSet>

#include <vector>

namespace {

constexpr qint64 kRootOffsetAt = 48;
constexpr qint64 kItemCountAt = 196;
constexpr qint64 kNodeHeader = 24;
constexpr qint64 kEntrySize = 12;
constexpr qint64 kRecordHeader = 12;
constexpr qint64 kBlockHeader = 16;
constexpr qint64 kBlockText = 512;

// Little-endian reads that fail (nullopt) outside the file.
std::optional<quint32> u32(const QByteArray &file, qint64 at)
{
    // In a file under four bytes the upper limit is negative, so every position fails one of the
    // two tests.
    if (at < 0 || at > file.size() - 4)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(file.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// An unreadable value becomes 0 and one from 0x80000000 up turns negative, so callers can refuse
// both with a single test for a positive offset.
qint64 s32(const QByteArray &file, qint64 at) { return static_cast<qint32>(u32(file, at).value_or(0)); }

QByteArray readFile(const QString &storeFolder, const QString &fileName)
{
    QFile file(storeFolder + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EZarvoError(QStringLiteral("Nie można otworzyć pliku %1.").arg(file.fileName()));
    return file.readAll();
}

// One record: its attribute words and data area, both inside the file.
struct Record
{
    QList<quint32> attributes;
    QByteArray data;

    QByteArray bytesAt(quint32 offset, qint64 count) const
    {
        // Gives nothing rather than a shortened range, which is how numberAt notices missing
        // bytes.
        if (qint64(offset) + count > data.size())
            return {};
        return data.mid(offset, count);
    }
    QString textAt(quint32 offset) const
    {
        if (qint64(offset) >= data.size())
            return {};
        qsizetype end = data.indexOf('\0', offset);
        if (end < 0)
            end = data.size();
        return zv::fromWin1250(data.mid(offset, end - offset));
    }
    qint64 numberAt(quint32 offset, int bytes) const
    {
        const QByteArray b = bytesAt(offset, bytes);
        if (b.size() != bytes)
            return 0;
        // Goes from the last byte down because the lowest is stored first: bytes 34 12 00 build up
        // as 0, 0x12, 0x1234.
        quint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | static_cast<uchar>(b.at(i));
        return static_cast<qint64>(v);
    }
};

std::optional<Record> readRecord(const QByteArray &file, qint64 offset)
{
    // Offset 0 needs its own test: a zero word there, or a failed read, would otherwise match it.
    if (s32(file, offset) != offset || offset <= 0)
        return std::nullopt;
    const qint64 length = u32(file, offset + 4).value_or(0);
    if (offset + kRecordHeader > file.size())
        return std::nullopt;
    const int count = static_cast<uchar>(file.at(offset + 10));
    const qint64 table = offset + kRecordHeader;
    // The length covers the attribute table plus the data. With 3 attributes and length 40, the
    // table takes 12 bytes and the data 28; a length under 12 would make the data size negative.
    if (length < 4 * count || table + length > file.size())
        return std::nullopt;
    Record r;
    for (int i = 0; i < count; ++i)
        r.attributes << u32(file, table + 4 * i).value_or(0);
    r.data = file.mid(table + 4 * count, length - 4 * count);
    return r;
}

void addFolder(const Record &r, TDbxIndex &index)
{
    Toe5_FolderInfo f;
    bool listed = false;
    // The low byte is the attribute number and the upper 24 bits its value: 0x00000580 sets
    // FolderId (0x80) to 5. For 0x02 and 0x03 the value is a position in the record's data where
    // the text starts.
    for (quint32 word : r.attributes) {
        const quint32 number = word & 0xFF;
        const quint32 value = word >> 8;
        listed = listed || number == 3 || number == 6;
        switch (number) {
        case 0x02:
            f.Name = r.textAt(value);
            break;
        case 0x03:
            f.FileName = r.textAt(value);
            break;
        case 0x80:
            f.FolderId = static_cast<int>(value);
            break;
        case 0x81:
            f.ParentId = static_cast<int>(value);
            break;
        default:
            break;
        }
    }
    if (listed)
        index.Folders << f;
}

void addMessage(const Record &r, qint64 offset, TDbxIndex &index)
{
    Toe5_MessageInfo m;
    m.InfoOffset = offset;
    for (quint32 word : r.attributes) {
        const quint32 number = word & 0xFF;
        const quint32 value = word >> 8;
        // Flags and BodyOffset each have two forms: 0x01 and 0x04 point to bytes in the data,
        // while 0x81 and 0x84 hold the number in the word itself, which limits it to 24 bits. If a
        // record has both, the later word wins.
        switch (number) {
        case 0x01:
            m.Flags = static_cast<int>(r.numberAt(value, 3));
            break;
        case 0x81:
            m.Flags = static_cast<int>(value);
            break;
        case 0x02:
            m.SentTime = r.numberAt(value, 8);
            break;
        case 0x12:
            m.ReceivedTime = r.numberAt(value, 8);
            break;
        case 0x04:
            m.BodyOffset = static_cast<quint32>(r.numberAt(value, 4));
            break;
        case 0x84:
            m.BodyOffset = value;
            break;
        case 0x80:
            m.Index = static_cast<int>(value);
            break;
        case 0x91:
            m.Value91 = static_cast<int>(value);
            break;
        case 0x07:
            m.Text07 = r.textAt(value);
            break;
        case 0x08:
            m.Text08 = r.textAt(value);
            break;
        case 0x09:
            m.Text09 = r.textAt(value);
            break;
        case 0x0A:
            m.Text0A = r.textAt(value);
            break;
        case 0x0B:
            m.Text0B = r.textAt(value);
            break;
        case 0x0D:
            m.Text0D = r.textAt(value);
            break;
        case 0x0E:
            m.Text0E = r.textAt(value);
            break;
        case 0x13:
            m.Text13 = r.textAt(value);
            break;
        case 0x1A:
            m.Text1A = r.textAt(value);
            break;
        case 0x1B:
            m.Text1B = r.textAt(value);
            break;
        default:
            break;
        }
    }
    index.Messages << m;
}

} // namespace

// A file too short to hold the count gives 0, so callers treat it as empty.
qint32 ReadDbxItemCount(const QByteArray &file) { return static_cast<qint32>(s32(file, kItemCountAt)); }

void WalkDbxTree(const QByteArray &file, qint64 rootOffset, TDbxIndex &index, TDbxWalkMode mode)
{
    // Work items in the order the tree gives them: a node's linked node, its
    // child node, then each entry's record and child node. An explicit stack
    // keeps a deep or cyclic tree from exhausting the call stack.
    struct Work
    {
        bool node;
        qint64 offset;
    };
    std::vector<Work> stack{{true, rootOffset}};
    QSet<qint64> visitedNodes, readRecords;
    while (!stack.empty()) {
        const Work w = stack.back();
        stack.pop_back();
        if (!w.node) {
            if (readRecords.contains(w.offset))
                continue;
            // Marked before parsing, so a record that is refused isn't tried again through another
            // entry.
            readRecords.insert(w.offset);
            if (const auto r = readRecord(file, w.offset)) {
                if (mode == TDbxWalkMode::Folders)
                    addFolder(*r, index);
                else
                    addMessage(*r, w.offset, index);
            }
            continue;
        }
        // The visited test is needed here as well as in addNode, since a node can be pushed twice
        // before its first visit marks it.
        if (w.offset <= 0 || visitedNodes.contains(w.offset) || s32(file, w.offset) != w.offset ||
            w.offset + kNodeHeader > file.size())
            continue;
        visitedNodes.insert(w.offset);
        std::vector<Work> children;
        auto addNode = [&](qint64 offset) {
            if (offset > 0 && !visitedNodes.contains(offset))
                children.push_back({true, offset});
        };
        addNode(s32(file, w.offset + 12));
        addNode(s32(file, w.offset + 8));
        const qint64 entries = u32(file, w.offset + 16).value_or(0) >> 8;
        // Limits a count the file can't hold: a node at 100 in a 200-byte file has room for (200 -
        // 100 - 24) / 12 = 6 entries.
        const qint64 fit = (file.size() - w.offset - kNodeHeader) / kEntrySize;
        for (qint64 i = 0; i < std::min(entries, fit); ++i) {
            const qint64 entry = w.offset + kNodeHeader + i * kEntrySize;
            const qint64 item = s32(file, entry);
            if (item > 0)
                children.push_back({false, item});
            addNode(s32(file, entry + 4));
        }
        // Pushed in reverse so the first child is popped first and its whole subtree is finished
        // before the next child starts.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

void ReadDbxIndex(const QString &storeFolder, const QString &fileName, TDbxIndex *index)
{
    if (!index)
        return;
    const QByteArray file = readFile(storeFolder, fileName);
    if (ReadDbxItemCount(file) <= 0)
        return;
    const TDbxWalkMode mode = fileName.compare(QLatin1String("folders.dbx"), Qt::CaseInsensitive) == 0
                                  ? TDbxWalkMode::Folders
                                  : TDbxWalkMode::Messages;
    // Items are appended, so whatever the caller's index already holds stays in front.
    WalkDbxTree(file, s32(file, kRootOffsetAt), *index, mode);
}

void CopyDbxMessageText(const QByteArray &file, qint64 bodyOffset, QIODevice &out)
{
    if (bodyOffset <= 0 || ReadDbxItemCount(file) <= 0)
        return;
    QSet<qint64> seen;
    for (qint64 block = bodyOffset; block > 0 && !seen.contains(block); block = s32(file, block + 12)) {
        seen.insert(block);
        // Text of earlier blocks has already gone to `out` when a later block ends the copy here.
        if (s32(file, block) != block || block + kBlockHeader > file.size())
            return;
        // Length 300 in a block at 1000 takes bytes 1016 to 1315; length 5000 is cut to 512, then
        // to what the file still has.
        const qint64 count = std::min<qint64>(u32(file, block + 8).value_or(0), kBlockText);
        const qint64 available = std::min<qint64>(count, file.size() - block - kBlockHeader);
        QByteArray text = file.mid(block + kBlockHeader, available);
        const qsizetype zero = text.indexOf('\0');
        if (zero >= 0)
            text.truncate(zero);
        out.write(text);
    }
}

void CopyDbxMessage(const QString &storeFolder, const QString &fileName, qint64 bodyOffset, QIODevice &out)
{
    if (bodyOffset <= 0)
        return;
    CopyDbxMessageText(readFile(storeFolder, fileName), bodyOffset, out);
}

QDateTime FileTimeToDateTime(qint64 fileTime)
{
    if (fileTime <= 0)
        return {};
    // 1601-01-01 to 1970-01-01 in 100 ns units.
    constexpr qint64 kEpochDifference = 116444736000000000LL;
    // 10000 units make a millisecond: 116444736010000000 lies 10000000 units past the epoch, so it
    // gives 1000 ms, one second into 1970.
    return QDateTime::fromMSecsSinceEpoch((fileTime - kEpochDifference) / 10000, Qt::UTC);
}
