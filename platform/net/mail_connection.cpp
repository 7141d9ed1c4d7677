/*
 * Gives callers a blocking, line-oriented connection over a non-blocking TCP socket, in plain text
 * or under OpenSSL's TLS. Connect finds an address, opens the socket and, if asked, runs the
 * handshake; StartTLS runs the same handshake later on the open socket. Output collects in FOut
 * until flushOut sends it; input passes through readSome and fillBuffer into FIn, from which
 * ReadLineView cuts lines. Socket waits go through waitReady, which polls in short slices to
 * notice a cancellation. Failures are thrown as EZvNetError: a wait that times out closes the
 * socket first, whereas a hang-up met while reading or writing just sets FPeerClosed.
 */
#include "platform/net/mail_connection.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Blocking waits are cut into slices so that Cancel() is noticed quickly.
constexpr int SliceMs = 50;
// Writes are handed to the socket in pieces of this size.
constexpr qsizetype WriteChunk = 256 * 1024;
// The read buffer: filled from the socket in pieces of up to this size and
// reused whole, so a long download neither reallocates it nor touches fresh
// memory for every piece.
constexpr qsizetype ReadChunk = 256 * 1024;
// OpenSSL reads ahead of the record it decrypts in pieces of this size: one
// read call brings several records.
constexpr long TlsReadAhead = 64 * 1024;

QString hostPort(const QString &host, quint16 port) { return QStringLiteral("%1:%2").arg(host).arg(port); }

// What a failed system call means here: its kind and its text.
struct SystemError
{
    TZvNetErrorKind Kind;
    QString Text;
};

// The texts have no closing full stop because the callers build them into longer sentences.
// Connect overrides some of the kinds: a reset is ClosedByPeer here but a failed connect there.
SystemError systemError(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return {TZvNetErrorKind::ConnectFailed, QStringLiteral("Connection refused")};
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return {TZvNetErrorKind::ConnectFailed, QStringLiteral("Network unreachable")};
    case ETIMEDOUT:
        return {TZvNetErrorKind::ConnectFailed, QStringLiteral("Connection timed out")};
    case ECONNRESET:
    case EPIPE:
        return {TZvNetErrorKind::ClosedByPeer, QStringLiteral("the server closed the connection")};
    default:
        return {TZvNetErrorKind::Socket, QString::fromLocal8Bit(std::strerror(error))};
    }
}

// The newest OpenSSL error as text (and the queue emptied), or `fallback`.
QString sslErrorText(const QString &fallback)
{
    // Takes the entry at the head of the thread's queue, the earliest one recorded, and drops the
    // rest, so that leftovers cannot be taken for the result of a later SSL call.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return fallback;
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return QString::fromLatin1(text);
}

// OpenSSL 3 reports a server that drops the connection without a closing alert as a protocol error
// with this reason. Peeking leaves the entry in the queue, so sslErrorText can still read it if
// the caller goes that way.
bool unexpectedEof()
{
    const unsigned long e = ERR_peek_error();
    return e != 0 && ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

// Copies the certificate through its DER form and leaves ownership of `cert` with the caller. A
// null or unencodable certificate gives a null QSslCertificate.
QSslCertificate toQt(X509 *cert)
{
    if (!cert)
        return QSslCertificate();
    const int size = i2d_X509(cert, nullptr);
    if (size <= 0)
        return QSslCertificate();
    QByteArray der(size, Qt::Uninitialized);
    // i2d_X509 moves the pointer it is given past the written bytes, so it gets a separate
    // variable and not the array's own pointer.
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    i2d_X509(cert, &out);
    return QSslCertificate(der, QSsl::Der);
}

// The caller owns the result and releases it with X509_free. It is null when the DER bytes cannot
// be parsed, as with a null certificate, whose DER form is empty.
X509 *toOpenSsl(const QSslCertificate &cert)
{
    const QByteArray der = cert.toDer();
    const auto *in = reinterpret_cast<const unsigned char *>(der.constData());
    return d2i_X509(nullptr, &in, long(der.size()));
}

// The reasons a verification failed, as the names the rest of the program
// (and its messages) use for them.
QSslError::SslError errorOf(int x509Error)
{
    switch (x509Error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        return QSslError::UnableToGetIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        return QSslError::UnableToDecryptCertificateSignature;
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return QSslError::UnableToDecodeIssuerPublicKey;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return QSslError::CertificateSignatureFailed;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QSslError::CertificateNotYetValid;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QSslError::CertificateExpired;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        return QSslError::InvalidNotBeforeField;
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return QSslError::InvalidNotAfterField;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return QSslError::SelfSignedCertificate;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return QSslError::SelfSignedCertificateInChain;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        return QSslError::UnableToGetLocalIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return QSslError::UnableToVerifyFirstCertificate;
    case X509_V_ERR_CERT_REVOKED:
        return QSslError::CertificateRevoked;
    case X509_V_ERR_INVALID_CA:
        return QSslError::InvalidCaCertificate;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return QSslError::PathLengthExceeded;
    case X509_V_ERR_INVALID_PURPOSE:
        return QSslError::InvalidPurpose;
    case X509_V_ERR_CERT_UNTRUSTED:
        return QSslError::CertificateUntrusted;
    case X509_V_ERR_CERT_REJECTED:
        return QSslError::CertificateRejected;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return QSslError::HostNameMismatch;
    // A code without a case still becomes an error, so verifyPeer records the failure even when it
    // has no exact name for it.
    default:
        return QSslError::UnspecifiedError;
    }
}

// The slot in an SSL object where handshake() stores its connection and verifyPeer finds it again.
// It is reserved once per process, since a new index for each call would make the two look in
// different places.
int connectionIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Whether the folder holds a certificate under its hash name ("1a2b3c4d.0"),
// by the names alone: looking at each file costs more than the lookups save.
bool hasHashedCertificate(const QByteArray &dir)
{
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return false;
    bool found = false;
    while (const dirent *e = ::readdir(d)) {
        // Eight characters, a dot and a zero: in "1a2b3c4d.0" the dot is at index 8 and the zero
        // at index 9. The eight characters are not checked for being hex digits, and one match
        // ends the scan.
        if (std::strlen(e->d_name) == 10 && e->d_name[8] == '.' && e->d_name[9] == '0') {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// The system's CAs. A hashed folder of them is looked up certificate by
// certificate as a verification needs one.
void addSystemCas(X509_STORE *store)
{
    // The environment variables that OpenSSL names for this purpose win over its built-in paths.
    // The folder variable may hold a list: for "/a:/b" both folders are tried, and one hashed
    // folder is enough to choose the lookup by folder, which then gets the whole list.
    const char *fileEnv = std::getenv(X509_get_default_cert_file_env());
    const char *dirEnv = std::getenv(X509_get_default_cert_dir_env());
    const QByteArray dirs = dirEnv ? QByteArray(dirEnv) : QByteArray(X509_get_default_cert_dir());
    bool hashed = false;
    for (const QByteArray &dir : dirs.split(':'))
        hashed = hashed || (!dir.isEmpty() && hasHashedCertificate(dir));
    // The bundle file holds the folder's certificates again and parsing it
    // costs a connection tens of milliseconds: it is read only without a
    // hashed folder.
    if (hashed)
        X509_STORE_load_path(store, dirs.constData());
    else
        X509_STORE_load_file(store, fileEnv ? fileEnv : X509_get_default_cert_file());
    // A missing file or folder is not reported here; it leaves the store with fewer CAs, and
    // verification fails later. Its queue entries must go, or the next SSL call would seem to have
    // caused them.
    ERR_clear_error();
}

// The system's CAs alone, shared by the connections that add none.
X509_STORE *systemStore()
{
    // Built by the first connection that needs it and kept until the program ends; the language
    // makes this initialization safe against two threads arriving together. A bundle file is
    // therefore read once, and changes to it show after a restart. The result is null if the store
    // could not be created, which newTlsContext checks.
    static X509_STORE *const store = [] {
        X509_STORE *s = X509_STORE_new();
        if (s)
            addSystemCas(s);
        return s;
    }();
    return store;
}

// The socket under the TLS layer: sends never raise SIGPIPE (a server that
// hung up is an error, not the end of the program).
int bioWrite(BIO *bio, const char *data, int size)
{
    // The retry flag is what makes SSL_get_error answer "want write" and not report a system
    // error, so a full socket leads to a wait. Flags of an earlier call would persist, hence the
    // clearing first.
    BIO_clear_retry_flags(bio);
    const int fd = int(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return int(n);
}

int bioRead(BIO *bio, char *data, int size)
{
    BIO_clear_retry_flags(bio);
    const int fd = int(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    const ssize_t n = ::recv(fd, data, size_t(size), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    // Zero means that the server has closed its side. It is passed up without a retry flag, so
    // OpenSSL treats it as the end of the stream.
    return int(n);
}

// OpenSSL flushes its BIO during the handshake and gives up if that fails. Nothing is buffered
// here, so a flush simply succeeds; other commands answer 0, for unsupported.
long bioControl(BIO *, int command, long, void *) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// The BIO borrows the descriptor: its method has no destroy function, so freeing the SSL object
// leaves the socket open and closeSocket() closes it. The method table is created once and shared
// by the connections.
BIO *newSocketBio(int fd)
{
    static BIO_METHOD *const method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zv mail socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        return m;
    }();
    BIO *bio = BIO_new(method);
    if (bio) {
        BIO_set_data(bio, reinterpret_cast<void *>(intptr_t(fd)));
        // OpenSSL refuses to read or write through a BIO that is not marked as initialized.
        BIO_set_init(bio, 1);
    }
    return bio;
}

// One address ready for connect(). Storage has room for IPv4 and IPv6 alike, and Length gives the
// part that is in use.
struct Address
{
    sockaddr_storage Storage{};
    socklen_t Length = 0;
    int Family = AF_INET;
};

// The addresses of a host. Name lookups cannot be interrupted: they run on
// their own thread, left to finish alone when the caller gives up.
class HostLookup
{
public:
    HostLookup(const QString &host, quint16 port) : FState(std::make_shared<State>())
    {
        // International names are looked up in their ASCII form: "bücher.example" becomes
        // "xn--bcher-kva.example". A name that cannot be converted comes back empty and is treated
        // below as not found, without asking the resolver.
        const QByteArray name = QUrl::toAce(host);
        const QByteArray service = QByteArray::number(port);
        // The thread captures the shared state and copies of the strings, not `this`. It can
        // therefore outlive the HostLookup object, and the state goes away with its last holder.
        std::thread([state = FState, name, service] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            // Leaves out address families for which this machine has no address configured, such
            // as IPv6 results on a host with IPv4 alone.
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo *found = nullptr;
            const int rc = name.isEmpty()
                               ? EAI_NONAME
                               : ::getaddrinfo(name.constData(), service.constData(), &hints, &found);
            std::vector<Address> addresses;
            for (addrinfo *a = found; a; a = a->ai_next) {
                // The copy below would run past Storage for an address larger than that.
                if (a->ai_addrlen > sizeof(sockaddr_storage))
                    continue;
                Address address;
                std::memcpy(&address.Storage, a->ai_addr, a->ai_addrlen);
                address.Length = socklen_t(a->ai_addrlen);
                address.Family = a->ai_family;
                addresses.push_back(address);
            }
            if (found)
                ::freeaddrinfo(found);
            // The list is built without the lock, which is taken just to publish it. Done is set
            // under the same lock, so a waiter that sees it true also sees the finished list.
            const std::lock_guard lock(state->Mutex);
            state->Addresses = std::move(addresses);
            state->Failed = rc != 0;
            state->Done = true;
            state->Ready.notify_all();
        }).detach();
    }

    // Waits up to `ms`; true when the lookup has ended.
    bool Wait(int ms)
    {
        std::unique_lock lock(FState->Mutex);
        // The predicate covers a lookup that ended before the wait began, as well as a wake-up
        // without a notification.
        return FState->Ready.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FState->Done; });
    }
    std::vector<Address> Addresses() const
    {
        const std::lock_guard lock(FState->Mutex);
        return FState->Addresses;
    }

private:
    // Shared by the caller and the lookup thread; the other fields are touched with Mutex held. A
    // failed lookup leaves Addresses empty, and Connect goes by that.
    struct State
    {
        std::mutex Mutex;
        std::condition_variable Ready;
        bool Done = false;
        bool Failed = false;
        std::vector<Address> Addresses;
    };
    std::shared_ptr<State> FState;
};

// A literal address needs no lookup.
bool literalAddress(const QString &host, quint16 port, Address &address)
{
    // Accepts the bracketed form as well: "[::1]" is parsed as "::1". A host that is neither an
    // IPv4 nor an IPv6 literal returns false, and Connect then looks it up as a name.
    QByteArray text = host.toLatin1();
    if (text.startsWith('[') && text.endsWith(']'))
        text = text.mid(1, text.size() - 2);
    // Both pointers view the same storage; whichever parse succeeds decides the length and the
    // family, and the family is written into the storage at the end.
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address.Storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address.Storage);
    if (::inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_port = htons(port);
        address.Length = sizeof(sockaddr_in);
        address.Family = AF_INET;
    } else if (::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_port = htons(port);
        address.Length = sizeof(sockaddr_in6);
        address.Family = AF_INET6;
    } else {
        return false;
    }
    address.Storage.ss_family = sa_family_t(address.Family);
    return true;
}

} // namespace

TZvMailConnection::TZvMailConnection() = default;

// Closes without sending the TLS closing alert; callers that want it sent use Disconnect first.
TZvMailConnection::~TZvMailConnection() { closeSocket(); }

// Zero or a negative value brings back the default and does not mean waiting without limit.
void TZvMailConnection::SetConnectTimeout(int ms) { FConnectTimeout = ms > 0 ? ms : DefaultTimeoutMs; }

void TZvMailConnection::SetReadTimeout(int ms) { FReadTimeout = ms > 0 ? ms : DefaultTimeoutMs; }

// Limits below 64 bytes are raised to 64.
void TZvMailConnection::SetMaxLineLength(qsizetype length) { FMaxLine = std::max<qsizetype>(length, 64); }

// Raises a flag and touches nothing else. The thread doing the I/O closes the socket itself in
// checkCancel(), so the descriptor does not vanish under a running poll. The flag stays up until
// ResetCancel, so a Connect made before that is cancelled too.
void TZvMailConnection::Cancel() { FCancel.store(true); }

void TZvMailConnection::ResetCancel() { FCancel.store(false); }

void TZvMailConnection::checkCancel()
{
    if (!FCancel.load())
        return;
    // Unread input and unsent output go with the socket, so nothing of the cancelled exchange can
    // turn up in a later one.
    closeSocket();
    dropInput();
    FOut.clear();
    throw EZvNetError(TZvNetErrorKind::Cancelled, QStringLiteral("The operation was cancelled."));
}

// False after the server has hung up, even though the descriptor stays open until it is closed on
// this side.
bool TZvMailConnection::Connected() const { return FFd >= 0 && !FPeerClosed; }

bool TZvMailConnection::IsEncrypted() const { return FFd >= 0 && FSsl && FEncrypted; }

QSslCertificate TZvMailConnection::PeerCertificate() const
{
    // The field keeps its value when the socket closes, so the check stops a finished connection
    // from showing its old certificate.
    return IsEncrypted() ? FPeerCertificate : QSslCertificate();
}

QString TZvMailConnection::LocalHostName() { return QHostInfo::localHostName(); }

void TZvMailConnection::closeSocket()
{
    // SSL_free also frees the BIO that carries the descriptor number, so it comes before the
    // close. Each handle is reset once released, which allows a second call or one after a
    // half-finished setup. FPeerClosed and the buffers are left to the callers.
    if (FSsl) {
        SSL_free(FSsl);
        FSsl = nullptr;
    }
    if (FCtx) {
        SSL_CTX_free(FCtx);
        FCtx = nullptr;
    }
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    FEncrypted = false;
}

void TZvMailConnection::waitReady(short events, const QElapsedTimer &timer, int timeoutMs,
                                  const QString &timeoutText)
{
    for (;;) {
        checkCancel();
        // The caller starts the timer, so several waits of one operation share one limit. With a
        // limit of 60000 ms and 59980 ms gone, 20 ms are left and poll waits 20 ms, not a full 50
        // ms slice.
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0) {
            closeSocket();
            throw EZvNetError(TZvNetErrorKind::Timeout, timeoutText);
        }
        pollfd p{FFd, events, 0};
        const int ready = ::poll(&p, 1, std::min(left, SliceMs));
        // An error or a hang-up counts as ready: the next call reports it.
        if (ready > 0)
            return;
        // A signal just starts another round, with the remaining time worked out anew.
        if (ready < 0 && errno != EINTR)
            failErrno(QStringLiteral("Waiting for %1 failed").arg(hostPort(FHost, FPort)), errno);
    }
}

// Text for the rejection message. The SHA-256 printed here is the hex form of the digest that
// handshake() looks up among the trusted ones.
QString TZvMailConnection::certificateText(const QSslCertificate &cert) const
{
    if (cert.isNull())
        return QStringLiteral("The server sent no certificate.");
    const auto join = [](const QStringList &l) { return l.join(QStringLiteral(", ")); };
    QStringList names;
    const auto alt = cert.subjectAlternativeNames();
    for (auto it = alt.cbegin(); it != alt.cend(); ++it)
        names << it.value();
    return QStringLiteral("Certificate: subject \"%1\"%2, issuer \"%3\", valid %4 to %5, SHA-256 %6.")
        .arg(join(cert.subjectInfo(QSslCertificate::CommonName)),
             names.isEmpty() ? QString() : QStringLiteral(" (names %1)").arg(join(names)),
             join(cert.issuerInfo(QSslCertificate::CommonName)), cert.effectiveDate().toString(Qt::ISODate),
             cert.expiryDate().toString(Qt::ISODate),
             QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex(':')));
}

void TZvMailConnection::Connect(const QString &host, quint16 port, bool tlsFromStart)
{
    if (FFd >= 0)
        Disconnect();
    // A cancellation raised before the call stops it here, before a lookup or a socket is started.
    checkCancel();
    FHost = host;
    FPort = port;
    dropInput();
    FOut.clear();
    FBuffering = false;
    FBytesRead = FBytesWritten = 0;
    FPeerClosed = false;
    FRejectedCertificate = QSslCertificate();
    FPeerCertificate = QSslCertificate();

    QElapsedTimer timer;
    timer.start();
    const QString timedOut = QStringLiteral("Connecting to %1 timed out.").arg(hostPort(host, port));
    // One slot for a literal address to fill in; the result of a lookup replaces the whole list.
    std::vector<Address> addresses(1);
    if (!literalAddress(host, port, addresses.front())) {
        HostLookup lookup(host, port);
        for (;;) {
            checkCancel();
            // Lookup, connecting and a handshake from the start share one budget: with a limit of
            // 30000 ms and 2000 ms spent on the lookup, 28000 ms remain.
            const int left = FConnectTimeout - int(timer.elapsed());
            if (left <= 0)
                throw EZvNetError(TZvNetErrorKind::Timeout, timedOut);
            if (lookup.Wait(std::min(left, SliceMs)))
                break;
        }
        addresses = lookup.Addresses();
        if (addresses.empty())
            throw EZvNetError(
                TZvNetErrorKind::HostNotFound,
                QStringLiteral("Cannot connect to %1: Host not found.").arg(hostPort(host, port)));
    }

    int lastError = ECONNREFUSED;
    // The addresses are tried one after another in the resolver's order until one connects; if
    // none does, the last failure is reported. A time-out is thrown from waitReady and ends the
    // whole attempt, without moving on to the next address.
    for (const Address &address : addresses) {
        // Non-blocking, so that connect() returns at once and waitReady controls the time spent.
        // Close-on-exec keeps the socket from programs started by this one.
        FFd = ::socket(address.Family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (FFd < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(FFd, reinterpret_cast<const sockaddr *>(&address.Storage), address.Length) != 0) {
            if (errno != EINPROGRESS) {
                lastError = errno;
                closeSocket();
                continue;
            }
            waitReady(POLLOUT, timer, FConnectTimeout, timedOut);
            // A socket becomes writable when connecting has failed as well; SO_ERROR tells the two
            // outcomes apart.
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
            if (error != 0) {
                lastError = error;
                closeSocket();
                continue;
            }
        }
        break;
    }
    if (FFd < 0) {
        // A connection the server reset while it was being made is a failed connect too.
        const SystemError e = systemError(lastError);
        throw EZvNetError(e.Kind == TZvNetErrorKind::Socket ? e.Kind : TZvNetErrorKind::ConnectFailed,
                          QStringLiteral("Cannot connect to %1: %2.").arg(hostPort(host, port), e.Text));
    }
    // Commands go out whole (see the write buffer): nothing is gained by
    // holding small writes back.
    const int on = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The floor of 1 ms keeps the limit positive when the budget is used up: 5000 ms less 5003 ms
    // would be -3.
    if (tlsFromStart)
        handshake(std::max(1, FConnectTimeout - int(timer.elapsed())));
}

void TZvMailConnection::StartTLS()
{
    if (!Connected())
        throw EZvNetError(TZvNetErrorKind::NotConnected, QStringLiteral("Not connected."));
    if (FEncrypted)
        return;
    // Plain bytes that arrived after the TLS command are not trusted (they
    // could be injected by someone in the path); RFC 3207 section 4.
    dropInput();
    // Gets the full connect time-out, unlike a handshake within Connect, which gets what is left
    // of it.
    handshake(FConnectTimeout);
}

// The caller owns the context; null means that it could not be created.
ssl_ctx_st *TZvMailConnection::newTlsContext() const
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Read-ahead can leave received data inside OpenSSL while poll sees an empty socket, which is
    // why readSome asks SSL_has_pending before it returns.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, TlsReadAhead);
    // Lets a write return once part of the data is out, so flushOut can advance and look for a
    // cancellation in between.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE);
    if (FTls.ExtraCaCertificates.isEmpty()) {
        if (X509_STORE *store = systemStore()) {
            // The context takes over one reference and drops it when freed. Without this extra
            // one, the first closed connection would release the shared store.
            X509_STORE_up_ref(store);
            SSL_CTX_set_cert_store(ctx, store);
        }
    } else {
        // Extra CAs go into the context's own store; added to the shared one, they would also
        // count for other connections. The price is loading the system's CAs again for this
        // connection.
        X509_STORE *store = SSL_CTX_get_cert_store(ctx);
        addSystemCas(store);
        for (const QSslCertificate &cert : FTls.ExtraCaCertificates) {
            if (X509 *x = toOpenSsl(cert)) {
                X509_STORE_add_cert(store, x);
                // The store holds its own reference to a certificate it has added, so this one is
                // released either way.
                X509_free(x);
            }
        }
    }
    // Every failed check is collected and judged after the handshake, with
    // the certificate in hand (see handshake()).
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &TZvMailConnection::verifyPeer);
    ERR_clear_error();
    return ctx;
}

// OpenSSL calls this during the handshake with the outcome of its checks. It answers 1 even for a
// failure, so the handshake goes on and further problems are collected; the verdict falls in
// handshake(), which has to look at FVerifyErrors.
int TZvMailConnection::verifyPeer(int ok, x509_store_ctx_st *store)
{
    if (ok)
        return 1;
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *self = ssl ? static_cast<TZvMailConnection *>(SSL_get_ex_data(ssl, connectionIndex())) : nullptr;
    if (self) {
        const QSslError error(errorOf(X509_STORE_CTX_get_error(store)),
                              toQt(X509_STORE_CTX_get_current_cert(store)));
        // The same problem with the same certificate is listed once, which keeps it from being
        // repeated in the message.
        if (!self->FVerifyErrors.contains(error))
            self->FVerifyErrors << error;
    }
    return 1;
}

void TZvMailConnection::handshake(int timeoutMs)
{
    FVerifyErrors.clear();
    FCtx = newTlsContext();
    FSsl = FCtx ? SSL_new(FCtx) : nullptr;
    BIO *bio = FSsl ? newSocketBio(FFd) : nullptr;
    // A failure in one of the steps above ends up here as a null BIO; failTls frees whatever was
    // created through closeSocket().
    if (!bio)
        failTls(sslErrorText(QStringLiteral("TLS cannot be set up")));
    // Hands the BIO over to the SSL object. The same BIO serves both directions and costs a single
    // reference.
    SSL_set_bio(FSsl, bio, bio);
    // Has to be set before SSL_connect, during which verifyPeer looks for it.
    SSL_set_ex_data(FSsl, connectionIndex(), this);

    const QString name = FTls.PeerVerifyName.isEmpty() ? FHost : FTls.PeerVerifyName;
    X509_VERIFY_PARAM *param = SSL_get0_param(FSsl);
    // A host name is sent to the server, so it can choose a matching certificate, and is then
    // checked against it. An IP literal is not sent and is compared with the certificate's IP
    // addresses.
    if (QHostAddress(name).isNull()) {
        const QByteArray ace = QUrl::toAce(name);
        SSL_set_tlsext_host_name(FSsl, ace.constData());
        // A wildcard has to fill the whole label: "*.example.com" can match, "f*.example.com"
        // cannot.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, ace.constData(), size_t(ace.size()));
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(param, name.toLatin1().constData());
    }

    QElapsedTimer timer;
    timer.start();
    const QString timedOut =
        QStringLiteral("The TLS handshake with %1 timed out.").arg(hostPort(FHost, FPort));
    for (;;) {
        checkCancel();
        ERR_clear_error();
        // With errno cleared, a zero after a failed call means that the server closed the stream,
        // and an old value cannot pass as the reason.
        errno = 0;
        const int rc = SSL_connect(FSsl);
        if (rc == 1)
            break;
        const int error = SSL_get_error(FSsl, rc);
        if (error == SSL_ERROR_WANT_READ) {
            waitReady(POLLIN, timer, timeoutMs, timedOut);
        } else if (error == SSL_ERROR_WANT_WRITE) {
            waitReady(POLLOUT, timer, timeoutMs, timedOut);
        } else if ((error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) || unexpectedEof()) {
            failTls(errno != 0 ? systemError(errno).Text
                               : QStringLiteral("the server closed the connection"));
        } else {
            failTls(sslErrorText(QStringLiteral("the handshake failed")));
        }
    }

    // Returns a counted reference, which is released once toQt has made its copy.
    X509 *peer = SSL_get1_peer_certificate(FSsl);
    FPeerCertificate = toQt(peer);
    X509_free(peer);
    if (!FVerifyErrors.isEmpty()) {
        // Only an explicit trust decision for exactly this certificate lets
        // a failed verification pass.
        bool allTrusted = true;
        for (const QSslError &e : std::as_const(FVerifyErrors)) {
            const QSslCertificate cert = e.certificate().isNull() ? FPeerCertificate : e.certificate();
            if (cert.isNull() ||
                !FTls.TrustedCertificateDigests.contains(cert.digest(QCryptographicHash::Sha256)))
                allTrusted = false;
        }
        if (!allTrusted) {
            QStringList reasons;
            for (const QSslError &e : std::as_const(FVerifyErrors))
                reasons << e.errorString();
            // Outlasts the closed socket so that the caller can still get at the certificate; the
            // next Connect clears it.
            FRejectedCertificate = FPeerCertificate;
            const QString text = QStringLiteral("The certificate of %1 was rejected: %2. %3")
                                     .arg(hostPort(FHost, FPort), reasons.join(QStringLiteral("; ")),
                                          certificateText(FPeerCertificate));
            closeSocket();
            throw EZvNetError(TZvNetErrorKind::Certificate, text);
        }
    }
    // Set after the verdict, so IsEncrypted stays false, and Disconnect sends no closing alert,
    // for a handshake that did not pass.
    FEncrypted = true;
}

void TZvMailConnection::failTls(const QString &reason)
{
    const QString text =
        QStringLiteral("The TLS handshake with %1 failed: %2").arg(hostPort(FHost, FPort), reason);
    closeSocket();
    throw EZvNetError(TZvNetErrorKind::TlsFailed, text);
}

// Takes the error as a value because closing the socket may overwrite errno.
void TZvMailConnection::failErrno(const QString &what, int error)
{
    closeSocket();
    const SystemError e = systemError(error);
    throw EZvNetError(e.Kind, QStringLiteral("%1: %2.").arg(what, e.Text));
}

// Leaves the descriptor and the input buffer alone, so lines that arrived before the hang-up can
// still be read. Once they are used up, the next read comes back here and throws again.
void TZvMailConnection::failClosed()
{
    FPeerClosed = true;
    throw EZvNetError(TZvNetErrorKind::ClosedByPeer,
                      QStringLiteral("%1 closed the connection.").arg(hostPort(FHost, FPort)));
}

void TZvMailConnection::Disconnect()
{
    if (FFd < 0)
        return;
    // A TLS connection is ended with its closing alert, which goes out
    // without waiting for the server's.
    if (FSsl && FEncrypted && Connected() && !FCancel.load())
        SSL_shutdown(FSsl);
    ERR_clear_error();
    closeSocket();
    FPeerClosed = false;
    dropInput();
    // Gives the buffer's memory back, which dropInput does not do. Output still waiting in FOut is
    // discarded below and not sent.
    FIn = QByteArray();
    FOut.clear();
    FBuffering = false;
}

void TZvMailConnection::Write(const QByteArray &data)
{
    FOut.append(data);
    // Buffered output still goes out when it reaches the chunk size: 200 KiB followed by 100 KiB
    // makes 300 KiB, past the 256 KiB mark, and is sent at once.
    if (!FBuffering || FOut.size() >= WriteChunk)
        flushOut();
}

void TZvMailConnection::WriteLine(const QByteArray &line)
{
    // The server would take what follows a line break as a second command. The check comes before
    // FOut is touched, so a refused line leaves earlier output intact.
    if (line.contains('\r') || line.contains('\n'))
        throw EZvNetError(TZvNetErrorKind::BadLine,
                          QStringLiteral("A command line may not contain a line break."));
    FOut.reserve(FOut.size() + line.size() + 2);
    FOut.append(line);
    FOut.append("\r\n", 2);
    if (!FBuffering || FOut.size() >= WriteChunk)
        flushOut();
}

void TZvMailConnection::OpenWriteBuffer() { FBuffering = true; }

void TZvMailConnection::CloseWriteBuffer()
{
    // Reset before the flush, so that buffering is off even if sending throws.
    FBuffering = false;
    flushOut();
}

// Drops what has not been sent yet; chunks that already went out during buffering are not taken
// back.
void TZvMailConnection::ClearWriteBuffer()
{
    FBuffering = false;
    FOut.clear();
}

void TZvMailConnection::flushOut()
{
    checkCancel();
    if (!Connected()) {
        // Output for a lost connection must not stay behind, or it would be sent on the next use.
        // After a hang-up the same ClosedByPeer error is raised again, otherwise NotConnected.
        FOut.clear();
        if (FFd >= 0 && FPeerClosed)
            failClosed();
        throw EZvNetError(TZvNetErrorKind::NotConnected, QStringLiteral("Not connected."));
    }
    if (FOut.isEmpty())
        return;
    QByteArray out;
    // FOut is emptied before the first byte is sent, so an exception halfway cannot cause the same
    // data to be sent twice.
    out.swap(FOut);
    const QString timedOut = QStringLiteral("Writing to %1 timed out.").arg(hostPort(FHost, FPort));
    const QString failed = QStringLiteral("Writing to %1 failed").arg(hostPort(FHost, FPort));
    QElapsedTimer timer;
    // One timer covers the whole buffer, not each piece; it is looked at when the socket makes the
    // loop wait.
    timer.start();
    qsizetype done = 0;
    while (done < out.size()) {
        checkCancel();
        // After a wait `done` is unchanged, so the write is repeated with the same pointer and
        // size, as OpenSSL requires by default.
        const char *from = out.constData() + done;
        const size_t size = size_t(out.size() - done);
        if (FSsl) {
            ERR_clear_error();
            errno = 0;
            size_t written = 0;
            const int rc = SSL_write_ex(FSsl, from, size, &written);
            if (rc == 1) {
                done += qsizetype(written);
                continue;
            }
            const int error = SSL_get_error(FSsl, rc);
            if (error == SSL_ERROR_WANT_WRITE)
                waitReady(POLLOUT, timer, FReadTimeout, timedOut);
            else if (error == SSL_ERROR_WANT_READ)
                waitReady(POLLIN, timer, FReadTimeout, timedOut);
            else if (error == SSL_ERROR_ZERO_RETURN || errno == EPIPE || errno == ECONNRESET)
                failClosed();
            else if (error == SSL_ERROR_SYSCALL && errno != 0)
                failErrno(failed, errno);
            else
                throw EZvNetError(
                    TZvNetErrorKind::Socket,
                    QStringLiteral("%1: %2.").arg(failed, sslErrorText(QStringLiteral("TLS error"))));
        } else {
            const ssize_t n = ::send(FFd, from, size, MSG_NOSIGNAL);
            if (n >= 0)
                done += qsizetype(n);
            else if (errno == EAGAIN || errno == EWOULDBLOCK)
                waitReady(POLLOUT, timer, FReadTimeout, timedOut);
            else if (errno == EPIPE || errno == ECONNRESET)
                failClosed();
            else if (errno != EINTR)
                failErrno(failed, errno);
        }
    }
    // Counts the caller's bytes without the TLS overhead, once the whole buffer is out; a failed
    // flush adds nothing.
    FBytesWritten += out.size();
    if (OnWork)
        OnWork(FBytesRead, FBytesWritten);
}

// Returns between 1 and `max` bytes as soon as some are there. The end of the stream is thrown and
// not returned as 0. The timer starts anew with each call, so the limit applies to the silence
// before data, not to a whole download.
qint64 TZvMailConnection::readSome(char *to, qint64 max)
{
    const QString timedOut = QStringLiteral("Reading from %1 timed out.").arg(hostPort(FHost, FPort));
    const QString failed = QStringLiteral("Reading from %1 failed").arg(hostPort(FHost, FPort));
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        checkCancel();
        if (FFd < 0)
            throw EZvNetError(TZvNetErrorKind::NotConnected, QStringLiteral("Not connected."));
        if (FPeerClosed)
            failClosed();
        if (FSsl) {
            ERR_clear_error();
            errno = 0;
            size_t got = 0;
            const int rc = SSL_read_ex(FSsl, to, size_t(max), &got);
            if (rc == 1) {
                // Records already read ahead are taken along, without
                // waiting for more.
                qint64 total = qint64(got);
                // SSL_has_pending is also true for a record that has arrived in part. The read
                // then fails, which ends the loop with the bytes gathered so far, and the queue is
                // cleared behind it.
                while (total < max && SSL_has_pending(FSsl) &&
                       SSL_read_ex(FSsl, to + total, size_t(max - total), &got) == 1)
                    total += qint64(got);
                ERR_clear_error();
                return total;
            }
            const int error = SSL_get_error(FSsl, rc);
            if (error == SSL_ERROR_WANT_READ)
                waitReady(POLLIN, timer, FReadTimeout, timedOut);
            else if (error == SSL_ERROR_WANT_WRITE)
                waitReady(POLLOUT, timer, FReadTimeout, timedOut);
            else if (error == SSL_ERROR_ZERO_RETURN || unexpectedEof() ||
                     (error == SSL_ERROR_SYSCALL && (errno == 0 || errno == ECONNRESET)))
                failClosed();
            else if (error == SSL_ERROR_SYSCALL)
                failErrno(failed, errno);
            else
                throw EZvNetError(
                    TZvNetErrorKind::Socket,
                    QStringLiteral("%1: %2.").arg(failed, sslErrorText(QStringLiteral("TLS error"))));
        } else {
            const ssize_t n = ::recv(FFd, to, size_t(max), 0);
            if (n > 0)
                return qint64(n);
            // Zero bytes mean an orderly end of the stream; a reset is treated the same way.
            if (n == 0 || errno == ECONNRESET)
                failClosed();
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                waitReady(POLLIN, timer, FReadTimeout, timedOut);
            else if (errno != EINTR)
                failErrno(failed, errno);
        }
    }
}

bool TZvMailConnection::fillBuffer()
{
    checkCancel();
    if (FFd < 0)
        throw EZvNetError(TZvNetErrorKind::NotConnected, QStringLiteral("Not connected."));
    // The unread rest (a line's beginning) moves to the front; the buffer
    // grows only for a line longer than it.
    if (FInPos > 0) {
        // With FInPos 100 and FInEnd 130, the 30 unread bytes move to the front and the positions
        // become 0 and 30. The move overwrites the bytes behind a view that ReadLineView returned
        // earlier.
        std::memmove(FIn.data(), FIn.constData() + FInPos, size_t(FInEnd - FInPos));
        FInEnd -= FInPos;
        FInPos = 0;
    }
    // Keeps at least 64 KiB free for the next read. An empty buffer starts at 256 KiB; one of that
    // size with 200 KiB unread has 56 KiB free and doubles to 512 KiB.
    if (FIn.size() - FInEnd < ReadChunk / 4)
        FIn.resize(std::max(FIn.size() * 2, ReadChunk));
    const qint64 n = readSome(FIn.data() + FInEnd, FIn.size() - FInEnd);
    FInEnd += n;
    FBytesRead += n;
    if (OnWork)
        OnWork(FBytesRead, FBytesWritten);
    return n > 0;
}

// Forgets the unread bytes but keeps the memory for the next read.
void TZvMailConnection::dropInput()
{
    FInPos = 0;
    FInEnd = 0;
}

// Returns a copy that stays valid, whereas the view from ReadLineView lasts until the buffer is
// next filled or released.
QByteArray TZvMailConnection::ReadLine() { return ReadLineView().toByteArray(); }

QByteArrayView TZvMailConnection::ReadLineView()
{
    // Marks how far the search for a line feed has come, so that a long line arriving in pieces is
    // not searched again from its start.
    qsizetype scanned = FInPos;
    for (;;) {
        const char *base = FIn.constData();
        const void *hit =
            scanned < FInEnd ? std::memchr(base + scanned, '\n', size_t(FInEnd - scanned)) : nullptr;
        if (hit) {
            const qsizetype end = static_cast<const char *>(hit) - base;
            // For "abc\r\n" at the front, `end` is 4 and `len` is 4; the carriage return takes it
            // down to 3, and the next line starts at 5. A line feed alone ends a line too, and an
            // empty line gives an empty view.
            qsizetype len = end - FInPos;
            if (len > 0 && base[end - 1] == '\r')
                --len;
            if (len > FMaxLine)
                break;
            const QByteArrayView line(base + FInPos, len);
            // The buffer is only written again by the next read.
            FInPos = end + 1;
            // Resets the positions without touching the bytes, so the view stays readable and the
            // next fill has nothing to move.
            if (FInPos == FInEnd)
                dropInput();
            return line;
        }
        // The extra byte allows for a carriage return whose line feed is still on its way: with a
        // limit of 64, 65 unread bytes may yet be a valid line, 66 may not.
        if (FInEnd - FInPos > FMaxLine + 1)
            break;
        const qsizetype consumed = FInPos;
        // With FInPos 100 and FInEnd 130, the search resumes at 130 less 100, so at 30, the first
        // new byte. Both values are taken before the fill, which changes the positions.
        scanned = FInEnd;
        fillBuffer();
        scanned -= consumed; // fillBuffer moved the unread bytes to the front
    }
    // The protocol is out of step after a line that long: end the connection.
    closeSocket();
    dropInput();
    throw EZvNetError(
        TZvNetErrorKind::LineTooLong,
        QStringLiteral("%1 sent a line longer than %2 bytes.").arg(hostPort(FHost, FPort)).arg(FMaxLine));
}
