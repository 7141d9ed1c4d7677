/*
 * Holds the settings as a tree of named nodes and converts it to and from XML. Paths pass through
 * resolve, which yields element names from the root down; find follows them for reads and
 * findOrCreate for writes. Single-value reads go through rawValue and then parse its text, while
 * typed single-value writes turn into text and end in WriteString. The method changed marks the
 * tree modified and, with FAutoFlush, flushes it at once, so an edit must be complete before it is
 * called. Loading replaces the whole tree and leaves it unmodified.
 */
#include "foundation/app_storage.h"

#include "foundation/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <map>

namespace {

const QString kRootName = QStringLiteral("Configuration");

bool isNameChar(QChar c, bool first)
{
    if (c == QLatin1Char('_') || c.isLetter())
        return true;
    if (first)
        return false;
    // Letters of other scripts pass above, but QChar::isDigit also accepts non-ASCII digits, hence
    // the bound of 128.
    return c == QLatin1Char('-') || c == QLatin1Char('.') || (c.unicode() < 128 && c.isDigit());
}

// XML 1.0 has no way to hold these characters, not even as references.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Carriage returns go out as references: the reader would turn a literal one
// into a line feed.
void writeText(QXmlStreamWriter &w, const QString &text)
{
    QString run;
    // UCS-4 joins surrogate pairs first; taken one by one, the halves would fall in the range
    // isXmlChar rejects and be lost.
    for (const char32_t c : text.toUcs4()) {
        if (!isXmlChar(c))
            continue;
        // The pending run must go out before the reference to keep the order: "a\rb" is written as
        // "a", the reference, then "b".
        if (c == 0xD) {
            if (!run.isEmpty())
                w.writeCharacters(run);
            run.clear();
            w.writeEntityReference(QStringLiteral("#13"));
            continue;
        }
        run += QString::fromUcs4(&c, 1);
    }
    if (!run.isEmpty())
        w.writeCharacters(run);
}

} // namespace

TZvAppStorage::Node *TZvAppStorage::Node::child(const QString &n)
{
    // The first of several equal names wins. The pointer leads into the vector, so adding to or
    // erasing from these children can invalidate it.
    for (Node &c : children)
        if (c.name == n)
            return &c;
    return nullptr;
}

const TZvAppStorage::Node *TZvAppStorage::Node::child(const QString &n) const
{
    for (const Node &c : children)
        if (c.name == n)
            return &c;
    return nullptr;
}

TZvAppStorage::TZvAppStorage() { FRoot.name = kRootName; }

TZvAppStorage::TZvAppStorage(const QString &fileName) : TZvAppStorage()
{
    FFileName = fileName;
    load();
}

TZvAppStorage::~TZvAppStorage()
{
    // Nobody is left to tell; Flush logs the failure.
    (void)Flush();
}

void TZvAppStorage::SetFileName(const QString &fileName)
{
    // The old file is left behind either way; Flush logs a failure.
    (void)Flush();
    // Flush writes to FFileName, so the name may change only after it has run.
    FFileName = fileName;
    load();
}

void TZvAppStorage::Reload() { load(); }

bool TZvAppStorage::Flush()
{
    // Without a file name there is nothing to write to; that counts as success, but FModified
    // stays set.
    if (!FModified || FFileName.isEmpty())
        return true;
    // QSaveFile does not create folders. A failure here is not checked because open then fails and
    // is reported below.
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    QSaveFile f(FFileName);
    const QByteArray xml = ToXml();
    // The old file is replaced only by a successful commit. On any failure it stays as it was, and
    // FModified stays true so that a later Flush tries again.
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size() || !f.commit()) {
        qCWarning(zvLogFoundation) << "settings file" << FFileName << "not written:" << f.errorString();
        return false;
    }
    FModified = false;
    return true;
}

void TZvAppStorage::load()
{
    // Resetting first means that a missing or unreadable file gives an empty document, not the
    // previous file's values.
    FRoot = Node{kRootName, {}, {}};
    FModified = false;
    if (FFileName.isEmpty())
        return;
    QFile f(FFileName);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    const QByteArray xml = f.readAll();
    f.close();
    // An empty file or one with another root element also counts as damaged. QFile::copy does not
    // overwrite, so the earlier copy is removed first and only the latest is kept.
    if (!parse(xml)) {
        const QString aside = FFileName + QStringLiteral(".damaged");
        QFile::remove(aside);
        QFile::copy(FFileName, aside);
    }
}

void TZvAppStorage::FromXml(const QByteArray &xml)
{
    // The result of parse is not passed on: after faulty input the tree holds what was read up to
    // the fault, and it is marked modified either way.
    FRoot = Node{kRootName, {}, {}};
    parse(xml);
    changed();
}

bool TZvAppStorage::parse(const QByteArray &xml)
{
    if (xml.trimmed().isEmpty())
        return false;
    QXmlStreamReader r(xml);
    // The open elements, root first. The pointers stay valid because only the innermost open node
    // gains children: when its vector reallocates, it moves closed siblings, none of which is on
    // the stack.
    std::vector<Node *> stack;
    bool sawRoot = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (stack.empty()) {
                if (sawRoot || r.name() != kRootName)
                    return false;
                sawRoot = true;
                stack.push_back(&FRoot);
                continue;
            }
            // The root is already on the stack, so with MaxDepth 32 it may have 31 levels below
            // it. The raised error leads to the damage handling after the loop.
            if (stack.size() >= size_t(MaxDepth)) {
                // No settings file nests this deep; taking it in would only
                // cost stack and memory further on.
                r.raiseError(QStringLiteral("elements nested deeper than %1 levels").arg(MaxDepth));
                break;
            }
            Node *parent = stack.back();
            parent->children.push_back(Node{r.name().toString(), {}, {}});
            stack.push_back(&parent->children.back());
        } else if (r.isCharacters() || r.isEntityReference()) {
            // The reader may deliver one text in several pieces, so they are appended.
            if (!stack.empty())
                stack.back()->text += r.text();
        } else if (r.isEndElement()) {
            if (stack.empty())
                return false;
            Node *n = stack.back();
            // A node has either children or a value. This drops the indentation between child
            // elements, while a leaf keeps its blanks exactly.
            if (!n->children.empty())
                n->text.clear();
            stack.pop_back();
        }
    }
    if (r.hasError()) {
        qCWarning(zvLogFoundation) << "settings file damaged at line" << r.lineNumber() << ":"
                                   << r.errorString();
        // Keep what was read; a leaf cut in the middle of its text is
        // dropped rather than kept with part of its value.
        if (stack.size() >= 2) {
            // The open element is the last child of its parent, so pop_back removes just that one.
            // If input breaks off after <Configuration><A>1</A><B>2, the stack is root and B: B
            // goes, A stays. An open element that already has children is kept with them.
            Node *parent = stack[stack.size() - 2];
            if (stack.back()->children.empty())
                parent->children.pop_back();
        }
        return false;
    }
    return sawRoot;
}

QByteArray TZvAppStorage::ToXml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    // Depth first with a stack of its own: each entry is a node whose start
    // tag is written and the index of its next child.
    auto open = [&w](const Node &n) {
        w.writeStartElement(n.name);
        // Text is written for leaves only, matching parse, which clears the text of a node with
        // children.
        if (n.children.empty())
            writeText(w, n.text);
    };
    std::vector<std::pair<const Node *, size_t>> stack;
    open(FRoot);
    stack.emplace_back(&FRoot, 0);
    while (!stack.empty()) {
        const Node *n = stack.back().first;
        // The index is advanced before the push below, as emplace_back may move the entries. For a
        // root with leaves A and B the root's index runs 0 (open A), 1 (open B), 2 (close the
        // root).
        const size_t next = stack.back().second++;
        if (next < n->children.size()) {
            open(n->children[next]);
            stack.emplace_back(&n->children[next], 0);
        } else {
            w.writeEndElement();
            stack.pop_back();
        }
    }
    w.writeEndDocument();
    return out;
}

QString TZvAppStorage::ElementName(const QString &part)
{
    QString out;
    out.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part.at(i);
        // The mapping cannot be undone and different parts can meet in one element: "a b" and
        // "a_b" both give "a_b". A leading digit is replaced too, so "2 x" becomes "__x".
        out += isNameChar(c, i == 0) ? c : QLatin1Char('_');
    }
    return out;
}

void TZvAppStorage::SetPath(const QString &path) { FPath = path; }

QStringList TZvAppStorage::resolve(const QString &path) const
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    QStringList parts;
    // This must be tested on the path itself, since SkipEmptyParts loses the leading separator.
    const bool absolute = path.startsWith(QLatin1Char('\\')) || path.startsWith(QLatin1Char('/'));
    QStringList raw;
    if (!absolute)
        raw = FPath.split(separators, Qt::SkipEmptyParts);
    raw += path.split(separators, Qt::SkipEmptyParts);
    // Dots are handled before ElementName, which would turn ".." into "_.". With FPath "GUI\Main",
    // the path "..\Font Size" gives GUI, Font_Size. A ".." at the root has no effect.
    for (const QString &p : raw) {
        if (p == u".")
            continue;
        if (p == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << ElementName(p);
    }
    return parts;
}

const TZvAppStorage::Node *TZvAppStorage::find(const QString &path) const
{
    // A path without parts yields the node of the current path, or the root when that is empty
    // too.
    const Node *n = &FRoot;
    for (const QString &p : resolve(path)) {
        n = n->child(p);
        if (!n)
            return nullptr;
    }
    return n;
}

TZvAppStorage::Node *TZvAppStorage::findOrCreate(const QString &path)
{
    Node *n = &FRoot;
    for (const QString &p : resolve(path)) {
        Node *c = n->child(p);
        if (!c) {
            // A child added below a leaf hides the leaf's text, since rawValue and ToXml look at
            // text only where there are no children. The pointer is taken after push_back, which
            // may move the siblings.
            n->children.push_back(Node{p, {}, {}});
            c = &n->children.back();
        }
        n = c;
    }
    return n;
}

std::optional<QString> TZvAppStorage::rawValue(const QString &path) const
{
    const Node *n = find(path);
    // An empty leaf is a stored value, the empty string, so readers get that and not their
    // fallback. The root and nodes with children hold no value.
    if (!n || n == &FRoot || !n->children.empty())
        return std::nullopt;
    return n->text;
}

void TZvAppStorage::changed()
{
    FModified = true;
    // A failed write is logged by Flush and retried on the next change.
    if (FAutoFlush)
        (void)Flush();
}

bool TZvAppStorage::ValueStored(const QString &path) const { return rawValue(path).has_value(); }

bool TZvAppStorage::PathExists(const QString &path) const { return find(path) != nullptr; }

// A node with children is removed along with everything below it, not only a plain value.
void TZvAppStorage::DeleteValue(const QString &path) { DeleteSubTree(path); }

void TZvAppStorage::DeleteSubTree(const QString &path)
{
    const QStringList parts = resolve(path);
    if (parts.isEmpty()) {
        if (!FRoot.children.empty()) {
            FRoot.children.clear();
            changed();
        }
        return;
    }
    Node *n = &FRoot;
    // Stops one part early, so that n ends as the parent of the node to delete.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        n = n->child(parts.at(i));
        if (!n)
            return;
    }
    const auto before = n->children.size();
    // Removes all children of that name: child() finds only the first, so a duplicate left behind
    // would surface as the value.
    std::erase_if(n->children, [&](const Node &c) { return c.name == parts.back(); });
    if (n->children.size() != before)
        changed();
}

QStringList TZvAppStorage::ChildNames(const QString &path) const
{
    // A missing path and a leaf both give an empty list. The names are in their ElementName form,
    // and duplicates are repeated.
    QStringList out;
    if (const Node *n = find(path))
        for (const Node &c : n->children)
            out << c.name;
    return out;
}

bool TZvAppStorage::writable(const QStringList &parts, int extraLevels) const
{
    // The root cannot hold a value, as rawValue does not read one from it. Otherwise MaxDepth 32
    // allows 31 parts for a plain value and 30 for a list, whose count and items lie one level
    // deeper.
    if (parts.isEmpty())
        return false;
    // The root, the path and the levels below it must read back.
    if (1 + parts.size() + extraLevels > MaxDepth) {
        qCWarning(zvLogFoundation) << "settings path too deep, not written:" << parts.join(QLatin1Char('\\'));
        return false;
    }
    return true;
}

void TZvAppStorage::WriteString(const QString &path, const QString &value)
{
    if (!writable(resolve(path), 0))
        return;
    Node *n = findOrCreate(path);
    // Writing the same value again leaves FModified alone, so under FAutoFlush it does not rewrite
    // the file.
    if (n->children.empty() && n->text == value)
        return;
    // Without this a former branch would keep hiding the new text from rawValue and ToXml.
    n->children.clear();
    n->text = value;
    changed();
}

QString TZvAppStorage::ReadString(const QString &path, const QString &fallback) const
{
    return rawValue(path).value_or(fallback);
}

bool TZvAppStorage::ReadBoolean(const QString &path, bool fallback) const
{
    const auto text = rawValue(path);
    // The fallback serves two cases, here and in the other typed reads: no stored value, and text
    // that does not parse.
    return text ? zv::stored::ParseBool(*text).value_or(fallback) : fallback;
}

void TZvAppStorage::WriteBoolean(const QString &path, bool value)
{
    WriteString(path, zv::stored::BoolText(value));
}

int TZvAppStorage::ReadInteger(const QString &path, int fallback) const
{
    const auto text = rawValue(path);
    return text ? zv::stored::ParseInt(*text).value_or(fallback) : fallback;
}

void TZvAppStorage::WriteInteger(const QString &path, int value)
{
    WriteString(path, zv::stored::IntText(value));
}

QTime TZvAppStorage::ReadTime(const QString &path, const QTime &fallback) const
{
    const auto text = rawValue(path);
    return text ? zv::stored::ParseTime(*text).value_or(fallback) : fallback;
}

void TZvAppStorage::WriteTime(const QString &path, const QTime &value)
{
    WriteString(path, zv::stored::TimeText(value));
}

QDateTime TZvAppStorage::ReadDateTime(const QString &path, const QDateTime &fallback) const
{
    const auto text = rawValue(path);
    return text ? zv::stored::ParseDateTime(*text).value_or(fallback) : fallback;
}

void TZvAppStorage::WriteDateTime(const QString &path, const QDateTime &value)
{
    WriteString(path, zv::stored::DateTimeText(value));
}

QStringList TZvAppStorage::ReadStringList(const QString &path, const QStringList &fallback) const
{
    const Node *list = find(path);
    if (!list || list == &FRoot)
        return fallback;
    // The count decides whether this is a list at all and which indexes are valid; it does not
    // promise that the items exist.
    const Node *count = list->child(zv::stored::ListCountName());
    const auto n = count ? zv::stored::ParseInt(count->text) : std::nullopt;
    if (!n || *n < 0) {
        // No usable count: an empty element is an empty list, anything else
        // is not a list.
        return list->children.empty() && list->text.isEmpty() ? QStringList() : fallback;
    }
    // Walk the children, not the count: a count is outside input.
    std::map<int, QString> items;
    // Relies on ListItemName(0) ending in its one-digit index, which is cut off to leave the
    // common prefix.
    const QString prefix = zv::stored::ListItemName(0).chopped(1);
    for (const Node &c : list->children) {
        if (!c.name.startsWith(prefix) || !c.children.empty())
            continue;
        bool ok = false;
        const int i = c.name.mid(prefix.size()).toInt(&ok);
        // Rebuilding the name rejects other spellings of a number that toInt accepts. With count 3
        // and only items 0 and 2 present, the result has two texts. The map sorts by index
        // whatever the file order, and emplace keeps the first of any duplicates.
        if (ok && i >= 0 && i < *n && zv::stored::ListItemName(i) == c.name)
            items.emplace(i, c.text);
    }
    QStringList out;
    for (const auto &[i, text] : items)
        out << text;
    return out;
}

void TZvAppStorage::WriteStringList(const QString &path, const QStringList &value)
{
    if (!writable(resolve(path), 1))
        return;
    Node *n = findOrCreate(path);
    // The new node is built in full and then replaces the old one, so a shorter list leaves no
    // items of a longer one behind. It copies the name because the assignment overwrites that as
    // well.
    Node list{n->name, {}, {}};
    list.children.push_back(Node{zv::stored::ListCountName(), zv::stored::IntText(int(value.size())), {}});
    for (int i = 0; i < value.size(); ++i)
        list.children.push_back(Node{zv::stored::ListItemName(i), value.at(i), {}});
    // Comparing one level is enough, since items are leaves; an old item with children of its own
    // counts as different and gets replaced.
    auto same = [](const Node &a, const Node &b) {
        if (a.text != b.text || a.children.size() != b.children.size())
            return false;
        for (size_t i = 0; i < a.children.size(); ++i)
            if (a.children[i].name != b.children[i].name || a.children[i].text != b.children[i].text ||
                !a.children[i].children.empty())
                return false;
        return true;
    };
    if (same(*n, list))
        return;
    *n = std::move(list);
    changed();
}
