/*
 * Works through a list of addresses until one yields a usable mail configuration. RequestNext
 * starts one worker thread for the next address. When that thread finishes, RequestDone turns its
 * body into XML and Source, and ParseReply builds an element tree from which ReplyParser fills
 * IMAP, POP3 and SMTP. A failed, unusable or refused reply leads back to RequestNext, and when the
 * addresses run out OnError is called. FAttempt holds the place in the list, and FRequest is
 * non-null only while a request is outstanding.
 */
#include "mail/core/auto_discovery.h"

#include "mail/core/auto_discovery_request.h"
#include "mail/core/logging.h"

#include <QXmlStreamReader>

#include <memory>
#include <vector>

namespace {

// A small element tree: enough for both reply formats.
struct XmlElement
{
    QString Name; // local name
    QXmlStreamAttributes Attributes;
    QString Text;
    std::vector<std::unique_ptr<XmlElement>> Children;

    const XmlElement *Child(const QString &name) const
    {
        for (const auto &c : Children)
            if (c->Name == name)
                return c.get();
        return nullptr;
    }
};

// Both limits bound the work a hostile or broken reply can cause: an element that would be nested
// 33 deep, or the 5001st element, makes parseXml give up.
constexpr int kMaxDepth = 32;
constexpr int kMaxElements = 5000;

// Parses without DTDs: a document that declares one is refused, so no
// entity of it is ever expanded or fetched.
std::unique_ptr<XmlElement> parseXml(const QString &text)
{
    QXmlStreamReader reader(text);
    std::unique_ptr<XmlElement> root;
    // Holds the chain of open elements, innermost last. The pointers stay valid because the tree
    // owns each element through a unique_ptr, so a growing Children vector moves the owners and
    // not the elements.
    std::vector<XmlElement *> stack;
    int count = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return nullptr;
        case QXmlStreamReader::StartElement: {
            if (++count > kMaxElements || int(stack.size()) >= kMaxDepth)
                return nullptr;
            auto e = std::make_unique<XmlElement>();
            e->Name = reader.name().toString();
            e->Attributes = reader.attributes();
            // Taken before the move below, which leaves e empty.
            XmlElement *raw = e.get();
            if (stack.empty()) {
                if (root)
                    return nullptr;
                root = std::move(e);
            } else
                stack.back()->Children.push_back(std::move(e));
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            stack.pop_back();
            break;
        // Text may come in several pieces, so it is appended. It goes to the innermost open
        // element only, so a parent's Text doesn't include that of its children.
        case QXmlStreamReader::Characters:
            if (!stack.empty())
                stack.back()->Text += reader.text();
            break;
        default:
            break;
        }
    }
    // The loop also ends on malformed or cut-off input. The partly built tree is then dropped, so
    // no servers are read from half a document.
    if (reader.hasError())
        return nullptr;
    return root;
}

// Walks the tree of either format and writes into the records of D. Failed marks the whole reply
// as unusable, whereas a server that is merely of no interest is skipped without setting it.
class ReplyParser
{
public:
    ReplyParser(TAutoDiscover &d) : D(d) {}
    TAutoDiscover &D;
    bool Failed = false;

    void Parse(const XmlElement &root)
    {
        if (root.Name == QLatin1String("Autodiscover"))
            parseAutodiscoverResponse(root);
        else if (root.Name == QLatin1String("clientConfig"))
            parseClientConfig(root);
    }

private:
    void parseAutodiscoverResponse(const XmlElement &root)
    {
        if (root.Children.empty() || root.Children.front()->Name != QLatin1String("Response")) {
            Failed = true;
            return;
        }
        // The first child element must be the expected one; a Response that came second would
        // count as a failure. White space between tags doesn't matter, because it goes into Text
        // and not into Children.
        const XmlElement &response = *root.Children.front();
        if (response.Children.empty() || response.Children.front()->Name != QLatin1String("Account")) {
            Failed = true;
            return;
        }
        for (const auto &c : response.Children.front()->Children)
            if (c->Name == QLatin1String("Protocol"))
                readServer(*c);
    }

    void parseClientConfig(const XmlElement &root)
    {
        if (root.Children.empty() || root.Children.front()->Name != QLatin1String("emailProvider")) {
            Failed = true;
            return;
        }
        for (const auto &c : root.Children.front()->Children)
            if (c->Name == QLatin1String("incomingServer") || c->Name == QLatin1String("outgoingServer"))
                readServer(*c);
    }

    // Returns the record for a server type, or null for a type not handled here, which callers
    // skip. The match is case-sensitive, and each format passes its own spelling.
    TAutoDiscoverProtocol *record(const QString &type, const char *imap, const char *pop3, const char *smtp)
    {
        if (type == QLatin1String(imap))
            return &D.IMAP;
        if (type == QLatin1String(pop3))
            return &D.POP3;
        if (type == QLatin1String(smtp))
            return &D.SMTP;
        return nullptr;
    }

    // A host with ":port" after it keeps only the host.
    static QString hostOnly(const QString &text)
    {
        const QString t = text.trimmed();
        const qsizetype colon = t.indexOf(QLatin1Char(':'));
        return colon >= 0 ? t.left(colon) : t;
    }

    // The type attribute tells the formats apart: clientConfig servers carry it, while
    // Autodiscover gives the type in a child element.
    void readServer(const XmlElement &server)
    {
        if (server.Attributes.hasAttribute(QLatin1String("type")))
            readClientConfigServer(server);
        else
            readAutodiscoverProtocol(server);
    }

    void readClientConfigServer(const XmlElement &server)
    {
        TAutoDiscoverProtocol *p =
            record(server.Attributes.value(QLatin1String("type")).toString(), "imap", "pop3", "smtp");
        // The first usable server of a type wins. Later ones are skipped before their fields are
        // checked, so a fault in them doesn't spoil the reply.
        if (!p || p->Found)
            return;
        // Values are collected in a local record and copied to D only at the end, so an early
        // return never leaves a half-filled record behind.
        TAutoDiscoverProtocol r;
        const XmlElement *e = server.Child(QStringLiteral("hostname"));
        if (!e)
            return fail();
        r.Host = hostOnly(e->Text);
        if (!(e = server.Child(QStringLiteral("port"))))
            return fail();
        bool ok = false;
        r.Port = e->Text.trimmed().toInt(&ok);
        if (!ok || r.Port <= 0 || r.Port > 65535)
            return fail();
        if (!(e = server.Child(QStringLiteral("socketType"))))
            return fail();
        const QString socket = e->Text.trimmed();
        if (socket == QLatin1String("SSL"))
            r.Encryption = TAutoDiscoverProtocol::encSsl;
        else if (socket == QLatin1String("STARTTLS"))
            r.Encryption = TAutoDiscoverProtocol::encStartTls;
        else if (socket == QLatin1String("plain"))
            r.Encryption = TAutoDiscoverProtocol::encNone;
        else
            return; // a connection we cannot make: no record
        // UseSSL follows from Encryption here; in the Autodiscover format it is the other way
        // round.
        r.UseSSL = r.Encryption != TAutoDiscoverProtocol::encNone;
        if (!(e = server.Child(QStringLiteral("username"))))
            return fail();
        const QString user = e->Text.trimmed();
        // The user name may be the placeholder for the whole address or the address itself. Any
        // other value, such as a placeholder for the local part, leaves FullAddressLogin false.
        r.FullAddressLogin = user == QLatin1String("%EMAILADDRESS%") || user == D.Email;
        r.Found = !r.Host.isEmpty();
        if (r.Found)
            *p = r;
    }

    // Unlike the clientConfig reader, this one doesn't look at p->Found, so a later server of the
    // same type replaces an earlier one.
    void readAutodiscoverProtocol(const XmlElement &server)
    {
        const XmlElement *e = server.Child(QStringLiteral("Type"));
        if (!e)
            return fail();
        TAutoDiscoverProtocol *p = record(e->Text.trimmed(), "IMAP", "POP3", "SMTP");
        if (!p)
            return;
        TAutoDiscoverProtocol r;
        if (!(e = server.Child(QStringLiteral("Server"))))
            return fail();
        r.Host = hostOnly(e->Text);
        if (!(e = server.Child(QStringLiteral("Port"))))
            return fail();
        bool ok = false;
        r.Port = e->Text.trimmed().toInt(&ok);
        if (!ok || r.Port <= 0 || r.Port > 65535)
            return fail();
        if (!(e = server.Child(QStringLiteral("DomainRequired"))))
            return fail();
        r.FullAddressLogin = e->Text.trimmed() == QLatin1String("on");
        if (!(e = server.Child(QStringLiteral("SSL"))))
            return fail();
        r.UseSSL = e->Text.trimmed() == QLatin1String("on");
        // The format does not tell STARTTLS from TLS on connect: the usual
        // ports of TLS on connect say which.
        r.Encryption = !r.UseSSL                          ? TAutoDiscoverProtocol::encNone
                       : (r.Port == 995 || r.Port == 465) ? TAutoDiscoverProtocol::encSsl
                                                          : TAutoDiscoverProtocol::encStartTls;
        if (!(e = server.Child(QStringLiteral("AuthRequired"))))
            return fail();
        r.AuthRequired = e->Text.trimmed() == QLatin1String("on");
        // An empty host leaves the record untouched without failing the reply.
        r.Found = !r.Host.isEmpty();
        if (r.Found)
            *p = r;
    }

    // Doesn't stop the walk: the remaining servers are still read, but ParseReply returns false in
    // the end, whatever they put into the records.
    void fail() { Failed = true; }
};

} // namespace

TAutoDiscover::TAutoDiscover(QObject *parent) : QObject(parent) {}

TAutoDiscover::~TAutoDiscover()
{
    // A running request finishes on its own and frees itself.
    if (FRequest) {
        // From here RequestDone can no longer be called for this object, so freeing the request
        // has to be arranged below.
        FRequest->disconnect(this);
        FRequest->Abandoned = true;
        // Connected before the isFinished test, so a thread that ends between the two steps is
        // still freed. The test covers a thread whose signal had already gone out; a second
        // deleteLater does no harm.
        connect(FRequest, &QThread::finished, FRequest, &QObject::deleteLater);
        if (FRequest->isFinished())
            FRequest->deleteLater();
    }
}

// While a request is running no second one is started; if the running one fails, the search goes
// on from address 0.
void TAutoDiscover::Start()
{
    FAttempt = 0;
    IMAP.Found = POP3.Found = SMTP.Found = false;
    if (!FRequest)
        RequestNext();
}

QUrl TAutoDiscover::RequestUrl(int n) const
{
    static const struct
    {
        const char *scheme, *hostPrefix, *path;
    } table[AttemptCount] = {
        {"https", "autoconfig.", "/mail/config-v1.1.xml"},
        {"https", "", "/.well-known/autoconfig/mail/config-v1.1.xml"},
        {"https", "", "/Autodiscover/Autodiscover.xml"},
        {"https", "autodiscover.", "/Autodiscover/Autodiscover.xml"},
        {"http", "", "/Autodiscover/Autodiscover.xml"},
        {"http", "autodiscover.", "/Autodiscover/Autodiscover.xml"},
    };
    if (n < 0 || n >= AttemptCount)
        return {};
    QUrl url;
    url.setScheme(QLatin1String(table[n].scheme));
    url.setHost(QLatin1String(table[n].hostPrefix) + Domain);
    url.setPath(QLatin1String(table[n].path));
    // Only the first address takes the mail address in its query. Percent-encoding keeps
    // characters with a meaning in queries intact, for example "+" becomes %2B.
    if (n == 0) {
        url.setQuery(QStringLiteral("emailaddress=") + QString::fromLatin1(QUrl::toPercentEncoding(Email)));
    }
    return url;
}

bool TAutoDiscover::RequestNext()
{
    const int n = FAttempt++;
    // Leaves before FFailed is reset, so RequestDone still sees the last failure and reports it.
    if (n >= AttemptCount)
        return false;
    FFailed = false;
    auto *request = new TAutoDiscoverRequest;
    request->Url = RequestUrl(n);
    request->Map = MapUrl;
    // Requests 0 to 3 carry the address; for 4 and 5 the body is empty, which makes the request a
    // GET.
    request->PostData = PostsAddress(n) ? Email.toUtf8() : QByteArray();
    request->Proxy = Proxy;
    request->ReadTimeoutMs = ReadTimeoutMs;
    request->MaxBytes = MaxReplyBytes;
    // RequestDone frees it; an abandoned one frees itself.
    connect(request, &QThread::finished, this, [this] { RequestDone(); });
    FRequest = request;
    request->start(QThread::LowPriority);
    return true;
}

bool TAutoDiscover::ParseReply()
{
    FFailed = false;
    // Each reply stands alone: servers of an earlier, unusable or declined
    // reply must not be taken under this reply's source.
    IMAP.Clear();
    POP3.Clear();
    SMTP.Clear();
    const std::unique_ptr<XmlElement> root = parseXml(XML);
    if (!root)
        return false;
    ReplyParser parser(*this);
    parser.Parse(*root);
    return !parser.Failed;
}

// Runs on the owner's thread once the worker has finished, and decides between the next address,
// the user's consent and the final event. IMAP is optional: only POP3 and SMTP together count as
// complete. A reply that parses but lacks one of them ends the search with OnError.
void TAutoDiscover::RequestDone()
{
    TAutoDiscoverRequest *request = FRequest;
    // Cleared first, so that RequestNext can store a new request and Running() is already false
    // when an event handler is called.
    FRequest = nullptr;
    if (!request)
        return;
    // The finished signal is sent from the thread just before it ends; waiting makes sure it is
    // really over before the object is freed.
    request->wait();
    request->deleteLater();
    FFailed = request->Failed;
    if (FFailed)
        qCDebug(zvLogMail) << "discovery request failed:" << request->Url.toDisplayString() << request->Error;
    else {
        XML = QString::fromUtf8(request->Body);
        Source.Asked = request->Url;
        Source.Answered = request->FinalUrl;
        Source.Https = request->FinalUrl.scheme() == QLatin1String("https");
        // Compares the hosts only, so a redirect to another path on the same host isn't marked.
        Source.OtherHost = request->FinalUrl.host().compare(request->Url.host(), Qt::CaseInsensitive) != 0;
        FFailed = !ParseReply();
        if (FFailed)
            qCDebug(zvLogMail) << "discovery reply unusable:" << request->FinalUrl.toDisplayString();
    }
    if (FFailed && RequestNext())
        return;
    const bool complete = POP3.Found && SMTP.Found;
    // Reached only with a usable reply or with no addresses left. A missing ConfirmSource counts
    // as a refusal.
    if (!FFailed && complete && !Source.Trusted() && !(ConfirmSource && ConfirmSource(*this))) {
        // Declined: as if this address had given nothing.
        POP3.Found = SMTP.Found = IMAP.Found = false;
        if (RequestNext())
            return;
        // Needed because complete still holds its value from before the refusal; without this flag
        // OnGetConfig would be called with the records marked as not found.
        FFailed = true;
    }
    if (!FFailed && complete) {
        if (OnGetConfig)
            OnGetConfig();
    } else if (OnError)
        OnError();
}
