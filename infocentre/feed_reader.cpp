/*
 * Fetches or loads feeds and turns each into an HTML fragment. TRDF obtains the raw bytes from a
 * THTTPThread, a file or SetXML; Parse builds a FeedNode tree from them, and FeedWriter walks that
 * tree using the settings of the TRDF. Those settings must therefore be in place before Parse
 * runs, and changing them takes another Parse but no new download. TRDFList owns several feeds,
 * starts them together and reports once when the last has finished, whether or not each succeeded.
 */
#include "infocentre/feed_reader.h"

#include "foundation/zv_types.h"
#include "infocentre/feed_html.h"
#include "infocentre/http_thread.h"
#include "infocentre/logging.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>

namespace {

// The small document model the feed walk needs: elements with their
// qualified names, attributes and children in order, and text nodes.
struct FeedNode
{
    bool element = false;
    QString name;
    QString text;
    QXmlStreamAttributes attributes;
    std::vector<std::unique_ptr<FeedNode>> children;

    // Joins the text of all descendants in document order, so markup nested in a title loses its
    // tags but not its words. The recursion is bounded by kMaxDepth.
    QString textContent() const
    {
        if (!element)
            return text;
        QString s;
        for (const auto &c : children)
            s += c->textContent();
        return s;
    }
};

// Nesting deeper than any feed needs is refused rather than recursed into.
constexpr int kMaxDepth = 256;

// Parses the whole document; false on malformed XML or an empty document.
bool parseDocument(const QByteArray &xml, FeedNode &root, QString &encoding)
{
    QXmlStreamReader reader(xml);
    // The path from root to the element being read. The root is a holder for the top-level nodes,
    // not an element, and stays at the bottom throughout.
    std::vector<FeedNode *> stack{&root};
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            encoding = reader.documentEncoding().toString().toLower();
            break;
        case QXmlStreamReader::StartElement: {
            // The root takes one place, so 256 nested elements are accepted and the 257th is
            // refused.
            if (stack.size() > kMaxDepth)
                return false;
            auto node = std::make_unique<FeedNode>();
            node->element = true;
            node->name = reader.qualifiedName().toString();
            node->attributes = reader.attributes();
            // The node lives on the heap, so this pointer stays valid when ownership moves into
            // the parent's list and when that list grows.
            FeedNode *raw = node.get();
            stack.back()->children.push_back(std::move(node));
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            stack.pop_back();
            break;
        case QXmlStreamReader::Characters: {
            auto &siblings = stack.back()->children;
            // Text and CDATA pieces that follow each other form one node.
            if (!siblings.empty() && !siblings.back()->element)
                siblings.back()->text += reader.text();
            else if (stack.size() > 1) {
                auto node = std::make_unique<FeedNode>();
                node->text = reader.text().toString();
                siblings.push_back(std::move(node));
            }
            break;
        }
        default:
            break;
        }
    }
    // An error also ends the loop above, and root may then hold half a document. Callers must use
    // it only when true is returned.
    if (reader.hasError()) {
        qCDebug(zvLogInfocentre) << "feed is not well-formed XML:" << reader.errorString();
        return false;
    }
    return !root.children.empty();
}

// The value of the last child element named `name`: its text, or when it
// has none, its attribute `attrName`.
QString readChildText(const FeedNode &element, const QString &name, const QString &attrName = {})
{
    QString result;
    // There is no early exit, so a later child replaces an earlier one, even with an empty value.
    // Names are compared with their prefix: "media:title" does not count as "title".
    for (const auto &child : element.children) {
        if (!child->element || child->name != name)
            continue;
        result = child->textContent().trimmed();
        // Covers Atom, where <link href="..."/> has no text and carries its address in the
        // attribute.
        if (result.isEmpty() && !attrName.isEmpty())
            result = child->attributes.value(attrName).toString().trimmed();
    }
    return result;
}

const QString &kBullet = zv::infocentre::kListBullet;
const QString kEol = QStringLiteral("\n\r");

// A user-given address inside a JavaScript string inside an attribute.
QString jsAttributeString(const QString &s)
{
    QString js = s;
    // Backslashes go first, or those added before quotes would be doubled. HtmlEscape comes last
    // because the browser decodes the attribute before running the script, and it leaves single
    // quotes alone, so they are handled here.
    js.replace('\\', QStringLiteral("\\\\")).replace('\'', QStringLiteral("\\'"));
    return zv::infocentre::HtmlEscape(js);
}

// Builds the fragment of one feed.
class FeedWriter
{
public:
    FeedWriter(TRDF &rdf) : F(rdf) {}

    QString Build(const FeedNode &root)
    {
        // Headings and items need separate walks because in RSS 1.0 the items stand beside the
        // channel, not inside it. Channel assigns FHTML instead of appending, so it has to run
        // before anything else is written.
        for (const auto &node : root.children)
            Channel(*node);
        const QString address = F.Location.URL;
        if (F.UseLayer)
            FHTML += QStringLiteral("<DIV id=\"") + zv::infocentre::HtmlEscape(address) +
                     (F.Expand ? QStringLiteral("\" style=\"display: block\">")
                               : QStringLiteral("\" style=\"display: none\">"));
        for (const auto &node : root.children)
            Items(*node);
        if (F.UseLayer)
            FHTML += QStringLiteral("</DIV>");
        return FHTML;
    }

private:
    void Channel(const FeedNode &node)
    {
        if (!node.element)
            return;
        // Descends through wrappers such as <rss> until a channel or Atom feed element is found,
        // and does not look for further channels inside it.
        if (node.name != QLatin1String("channel") && node.name != QLatin1String("feed")) {
            for (const auto &c : node.children)
                Channel(*c);
            return;
        }
        using namespace zv::infocentre;
        FCount = 0;
        FLinks.clear();
        // The heading shows the name from Location, not the title given by the feed.
        const QString title = HtmlEscape(F.Location.Name);
        const QString link = SafeHttpUrl(readChildText(node, QStringLiteral("link"), QStringLiteral("href")));
        QString picture;
        for (const auto &c : node.children)
            if (c->element && c->name == QLatin1String("image"))
                picture = SafeHttpUrl(readChildText(*c, QStringLiteral("url"), QStringLiteral("href")));
        // Registered like an item's link, so an item that merely points to the channel's own page
        // is left out.
        if (!link.isEmpty())
            FLinks.insert(link);
        const QString linkAttr = HtmlEscape(link);
        // The address passed to rolldown is the same one Build writes as the id of the layer
        // holding the items, so the two must stay in step.
        if (F.UseLayer) {
            FHTML = QStringLiteral("<DIV style=\"cursor: hand;\">") + kBullet +
                    QStringLiteral("<a onclick=\"rolldown('") + jsAttributeString(F.Location.URL) +
                    QStringLiteral("');\"><B>") + title + QStringLiteral("</B></a>") + kEol +
                    QStringLiteral("</DIV>");
            return;
        }
        // The heading takes the first form that applies: the site icon with the title, the
        // channel's picture, a linked title, or the bare title.
        FHTML = QStringLiteral("<FONT face=\"Tahoma\" size=2>") + kBullet;
        if (!F.Location.FavIcon.isEmpty())
            FHTML += QStringLiteral("<a href=\"") + linkAttr + QStringLiteral("\"><img src=\"") +
                     HtmlEscape(F.Location.FavIcon) + QStringLiteral("\" align=\"center\" border=0/></a>") +
                     QStringLiteral("&nbsp;<a href=\"") + linkAttr + QStringLiteral("\"><b>") + title +
                     QStringLiteral("</b></a><br>") + kEol;
        else if (F.Images && !link.isEmpty() && !picture.isEmpty())
            FHTML += QStringLiteral("<a href=\"") + linkAttr + QStringLiteral("\"><img src=\"") +
                     HtmlEscape(picture) + QStringLiteral("\"></a><BR>") + kEol;
        else if (!link.isEmpty())
            FHTML += QStringLiteral("<a href=\"") + linkAttr + QStringLiteral("\"><B>") + title +
                     QStringLiteral("</B></a><BR>") + kEol;
        else
            FHTML += QStringLiteral("<B>") + title + QStringLiteral("</B><BR>") + kEol;
        FHTML += QStringLiteral("</FONT>");
    }

    void Items(const FeedNode &node)
    {
        if (!node.element)
            return;
        // FCount grows only when an item is written. With MaxCount 5 and two items skipped, the
        // seventh can still appear; a MaxCount of 0 gives none.
        if ((node.name == QLatin1String("item") || node.name == QLatin1String("entry")) &&
            FCount < F.MaxCount)
            Item(node);
        for (const auto &c : node.children)
            Items(*c);
    }

    void Item(const FeedNode &node)
    {
        using namespace zv::infocentre;
        // XML parsing has removed one level of escaping, but many feeds escape titles twice:
        // "AT&amp;amp;T" arrives as "AT&amp;T" and becomes "AT&T" here.
        const QString title = DecodeHtmlEntities(readChildText(node, QStringLiteral("title")));
        const QString rawLink = readChildText(node, QStringLiteral("link"), QStringLiteral("href"));
        const QString link = SafeHttpUrl(rawLink);
        QString description = readChildText(node, QStringLiteral("description"));
        // Atom entries carry their short text in "summary".
        if (description.isEmpty())
            description = readChildText(node, QStringLiteral("summary"));
        if (title.trimmed().isEmpty())
            return;
        if (!link.isEmpty() && FLinks.contains(link))
            return;
        // Starts as true, so without a handler the item is accepted.
        bool read = true;
        if (F.OnReadInfo)
            F.OnReadInfo(F, title, link, read);
        if (!read)
            return;
        // Done only after the checks above, so a refused item does not block a later one with the
        // same link. Items without an acceptable link are not compared for duplicates.
        if (!link.isEmpty())
            FLinks.insert(link);
        const QString a = QStringLiteral("<A href=\"") + HtmlEscape(link) + QStringLiteral("\">");
        const QString safeTitle = HtmlEscape(title);
        // The title is plain text and gets escaped, while the description is HTML and gets
        // filtered. SanitizeFeedHtml balances its tags, so the FONT and layer around it still
        // close correctly.
        if (!F.IncludeDescription)
            FHTML += kBullet + a + safeTitle + QStringLiteral("</A><BR>") + kEol;
        else if (!description.isEmpty())
            FHTML += QStringLiteral("<FONT face=\"Tahoma\" size=2>") + kBullet + a + QStringLiteral("<U>") +
                     safeTitle + QStringLiteral("</U></A><BR></FONT>") + kEol +
                     QStringLiteral("<FONT face=\"Tahoma\" size=") + QString::number(F.DescrSize) +
                     QLatin1Char('>') + SanitizeFeedHtml(description) + QStringLiteral("<BR><BR></FONT>") +
                     kEol;
        else
            FHTML += kBullet + a + QStringLiteral("<U>") + safeTitle + QStringLiteral("</U></A><BR>") + kEol;
        ++FCount;
    }

    TRDF &F;
    QString FHTML;
    int FCount = 0;
    // Links written for the current channel, compared whole.
    QSet<QString> FLinks;
};

} // namespace

TRDF::TRDF(QObject *parent) : QObject(parent) {}

TRDF::~TRDF()
{
    // The thread ends and frees itself; its end no longer reaches us.
    if (FThread) {
        FThread->disconnect(this);
        FThread->requestInterruption();
    }
}

void TRDF::Retrieve()
{
    // A call during a running download does nothing; the pending download still ends in one
    // RetrieveDone.
    if (FThread)
        return;
    FValid = false;
    // Created without a parent, so destroying this object does not delete a thread that is still
    // running.
    auto *thread = new THTTPThread;
    thread->URL = Location.URL;
    thread->Proxy = Proxy;
    thread->FreeOnTerminate = true;
    FThread = thread;
    // Connected before the start, so even a very quick end is noticed.
    connect(thread, &QThread::finished, this, &TRDF::RetrieveDone);
    thread->start(QThread::LowPriority);
}

void TRDF::RetrieveDone()
{
    THTTPThread *thread = FThread;
    // Cleared before OnRetrieve is called, which lets the handler start a new Retrieve at once.
    FThread = nullptr;
    // After a failure the earlier bytes and HTML remain, but FValid is still false from Retrieve.
    if (thread && !thread->Failed) {
        FXML = thread->ResultBytes;
        Parse();
    }
    // Called after failures too; TRDFList relies on this to count every feed.
    if (OnRetrieve)
        OnRetrieve(*this);
}

void TRDF::Parse()
{
    FeedNode root;
    QString encoding;
    const bool ok = parseDocument(FXML, root, encoding);
    FEncoding = encoding;
    // FHTML keeps its earlier content on this path, so FValid has to be checked before using it.
    if (!ok) {
        FValid = false;
        return;
    }
    FHTML = FeedWriter(*this).Build(root);
    FValid = true;
}

// Stores the bytes only. FHTML and FValid describe the previous content until Parse is called.
void TRDF::SetXML(const QByteArray &xml) { FXML = xml; }

void TRDF::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EZarvoError(QStringLiteral("Nie można odczytać pliku %1").arg(fileName));
    // Malformed content raises no error here, unlike an unreadable file; it only leaves FValid
    // false.
    FXML = file.readAll();
    Parse();
}

void TRDF::SaveToFile(const QString &fileName) const
{
    // QSaveFile replaces the target only on commit, so a failed or short write leaves the old file
    // intact. The raw feed is saved, not the HTML, so LoadFromFile can parse it again with other
    // settings.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(FXML) != FXML.size() || !file.commit())
        throw EZarvoError(QStringLiteral("Nie można zapisać pliku %1").arg(fileName));
}

TRDFList::TRDFList(QObject *parent) : QObject(parent) {}

TRDFList::~TRDFList() = default;

TRDF &TRDFList::Add()
{
    // The list owns the feed. The returned reference survives further Add calls, since only the
    // pointers move, and ends with Clear.
    FItems.push_back(std::make_unique<TRDF>());
    return *FItems.back();
}

void TRDFList::Clear()
{
    // Destroying a feed detaches it from its running thread, so no late FeedDone disturbs the
    // counters reset below.
    FItems.clear();
    FBusy = false;
    FDone = 0;
}

void TRDFList::ParseAll()
{
    for (const auto &rdf : FItems)
        rdf->Parse();
}

void TRDFList::RetrieveAll()
{
    FDone = 0;
    // Set before any feed starts. For an empty list it stays false, and the list's OnRetrieve is
    // not called.
    FBusy = !FItems.empty();
    for (const auto &rdf : FItems) {
        // Takes the place of any handler set on the feed itself.
        rdf->OnRetrieve = [this](TRDF &) { FeedDone(); };
        rdf->Retrieve();
    }
}

void TRDFList::FeedDone()
{
    ++FDone;
    // With three feeds the third call reports, in whatever order they finish. FBusy is cleared
    // before the handler runs, so a RetrieveAll started from it keeps its own busy state.
    if (FDone >= Count() && FBusy) {
        FBusy = false;
        if (OnRetrieve)
            OnRetrieve(*this);
    }
}
