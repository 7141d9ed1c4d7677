/*
 * Talks to an SMS gateway over HTTPS: builds windows-1250 form bodies, posts them and cuts the
 * "|"-separated replies into member fields. Execute picks the calls from the message alone: a
 * message id asks for a status, else a number sends and then asks the balance, else only the
 * balance is asked. The network part lives in Connection, while the body builders and reply
 * readers do no I/O and can be called on their own. Results and the gateway's error number stay in
 * the object, so they have to be read before the next call replaces them.
 */
#include "sms/gsm_service.h"

#include "foundation/charset.h"
#include "platform/core/clock.h"
#include "sms/logging.h"
#include "sms/sms_message.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <cmath>

namespace {

// Given to setTransferTimeout, which aborts a request when no bytes move for this long; the abort
// also emits finished, so the wait in post ends.
constexpr int kReadTimeoutMs = 60000;

// application/x-www-form-urlencoded: unreserved bytes stay, a blank is '+',
// every other byte (from the windows-1250 form of the text) is %XX.
QByteArray formValue(const QString &text)
{
    // The blank is left out of the encoding so that the next step can turn it into '+'; a real '+'
    // is already %2B by then and cannot be confused with it. '~' is encoded explicitly because Qt
    // would leave it: "a b+c~" becomes "a+b%2Bc%7E".
    QByteArray out = zv::toWin1250(text).toPercentEncoding(QByteArrayLiteral(" "), QByteArrayLiteral("~"));
    out.replace(' ', '+');
    return out;
}

// Joins name=value pairs in the order they are added. Names go in as they are, so they must need
// no encoding; values pass through formValue. A pair with an empty value is still written, as
// "name=".
class FormBody
{
public:
    FormBody &add(const char *name, const QString &value)
    {
        if (!FBody.isEmpty())
            FBody += '&';
        FBody += name;
        FBody += '=';
        FBody += formValue(value);
        return *this;
    }
    QByteArray bytes() const { return FBody; }

private:
    QByteArray FBody;
};

// Wider than blanks alone: control characters, DEL and Unicode spaces count too, such as the
// no-break space that windows-1250 text can contain.
bool isTrimmed(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace(); }

// Narrows a half-open range from both ends; a piece of blanks only ends with from equal to to and
// gives an empty string.
QString trimPiece(const QString &piece)
{
    qsizetype from = 0, to = piece.size();
    while (from < to && isTrimmed(piece.at(from)))
        ++from;
    while (to > from && isTrimmed(piece.at(to - 1)))
        --to;
    return piece.mid(from, to - from);
}

std::optional<double> readNumber(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok); // '.' as the decimal separator
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

} // namespace

// One connection's worth of client: the manager lives for one Execute, in
// the calling thread, with a cookie jar of its own.
class TZvGSMService::Connection
{
public:
    explicit Connection(const TZvGSMService &service) : FService(service)
    {
        // A cookie from the send reply can go back with the balance call of the same Execute, and
        // is gone after it.
        FManager.setCookieJar(new QNetworkCookieJar(&FManager));
        const TZvProxySettings &proxy = service.Proxy;
        if (!proxy.Server.isEmpty())
            FManager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.Server, quint16(proxy.Port),
                                            proxy.Username, proxy.Password));
    }

    // The reply's text; nothing (with NetworkError set) when there is none.
    std::optional<QString> post(const QString &path, const QByteArray &body, QString &error)
    {
        // setPath replaces whatever path ApiBase has; only its scheme, host and port carry over.
        QUrl url = FService.ApiBase;
        url.setPath(path);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UserAgent()));
        // Redirects are followed, but not from https down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(kReadTimeoutMs);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!FService.ExtraCaCertificates.isEmpty())
            tls.addCaCertificates(FService.ExtraCaCertificates);
        request.setSslConfiguration(tls);
        // Checked before anything is posted, because each body carries the login and password.
        if (url.scheme() != QLatin1String("https")) {
            error = QStringLiteral("the gateway's address is not HTTPS");
            return std::nullopt;
        }
        QNetworkReply *reply = FManager.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished emits no further signal, so entering the loop then
        // would wait for ever.
        if (!reply->isFinished())
            loop.exec();
        // Deletion waits for an event loop, or for the manager that owns the reply, so the reply
        // can still be read below.
        reply->deleteLater();
        // HTTP error statuses such as 404 land here too, so their bodies never reach the reply
        // readers.
        if (reply->error() != QNetworkReply::NoError) {
            error = reply->errorString();
            return std::nullopt;
        }
        return zv::fromWin1250(reply->readAll());
    }

private:
    const TZvGSMService &FService;
    QNetworkAccessManager FManager;
};

TZvGSMService::TZvGSMService() : ApiBase(QStringLiteral("https://api.gsmservice.pl"))
{
    // Assigned in the body because the member belongs to the base class; the value is
    // \SMS\gsmservice.pl.
    SectionPath = QStringLiteral("\\SMS\\") + ServiceName();
}

QString TZvGSMService::ServiceName() { return QStringLiteral("gsmservice.pl"); }
QString TZvGSMService::SiteUrl() { return QStringLiteral("https://www.gsmservice.pl"); }
QString TZvGSMService::RegistrationUrl() { return SiteUrl() + QStringLiteral("/rejestracja"); }
QString TZvGSMService::ActivationUrl() { return SiteUrl() + QStringLiteral("/aktywacja-api"); }
const char *TZvGSMService::UserAgent()
{
    return "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";
}

// Emptiness is tested before trimming, so a piece of blanks stays as an empty string while "||"
// leaves nothing: "OK||5| |x" gives "OK", "5", "", "x". The indexes used by the readers below
// count the pieces that remain.
QStringList TZvGSMService::ReplyPieces(const QString &reply)
{
    QStringList out;
    for (const QString &piece : reply.split(QLatin1Char('|')))
        if (!piece.isEmpty())
            out << trimPiece(piece);
    return out;
}

QByteArray TZvGSMService::SendBody(const TZvSMS &sms) const
{
    FormBody body;
    // Flash messages go out with unicode 0, the other types with 1; error 114 below is the refusal
    // of Unicode characters in a flash message.
    body.add("login", Login)
        .add("pass", Password)
        .add("recipient", sms.Number())
        .add("message", sms.Msg)
        .add("msg_type", QString::number(sms.MsgType))
        .add("encoding", QStringLiteral("windows-1250"))
        .add("unicode", sms.MsgType == zv::sms::TypeFlash ? QStringLiteral("0") : QStringLiteral("1"));
    if (!sms.Signature.isEmpty())
        body.add("sender", sms.Signature);
    // Whole seconds since the epoch in UTC, rounded: 1700000000500 ms becomes 1700000001. Without
    // a valid date the field is left out altogether.
    if (sms.SendDate.isValid())
        body.add("timestamp", QString::number(qRound64(sms.SendDate.toUTC().toMSecsSinceEpoch() / 1000.0)));
    return body.bytes();
}

QByteArray TZvGSMService::StatusBody(const TZvSMS &sms) const
{
    return FormBody().add("login", Login).add("pass", Password).add("msg_id", sms.MsgId).bytes();
}

QByteArray TZvGSMService::BalanceBody() const
{
    return FormBody().add("login", Login).add("pass", Password).bytes();
}

// Clears the earlier result first, so a failed reply leaves no old id or cost behind. "OK" alone
// counts as sent; the id and cost are read only when at least five pieces came.
bool TZvGSMService::ParseSendReply(const QString &reply)
{
    MsgId.clear();
    Cost = 0;
    ErrorCode = 0;
    const QStringList pieces = ReplyPieces(reply);
    if (pieces.isEmpty())
        return false;
    if (pieces.first() == QLatin1String("OK")) {
        if (pieces.size() >= 5) {
            MsgId = pieces.at(1);
            // Kept to four decimals, so "0.123456" becomes 0.1235; an unreadable cost counts as 0.
            Cost = std::round(readNumber(pieces.at(4)).value_or(0) * 10000.0) / 10000.0;
        }
        return true;
    }
    if (pieces.first() == QLatin1String("ERR") && pieces.size() >= 2)
        ErrorCode = pieces.at(1).toInt();
    return false;
}

// The place in the list plus one is the stored status number, so the order must not change: QUEUED
// is 1, EXPIRED is 8. The comparison is case-sensitive.
int TZvGSMService::StatusFromText(const QString &word)
{
    static const char *const words[] = {"QUEUED",   "SCHEDULED", "SENT",        "DELIVERED",
                                        "REJECTED", "CANCELLED", "UNDELIVERED", "EXPIRED"};
    for (int i = 0; i < 8; ++i)
        if (word == QLatin1String(words[i]))
            return i + 1;
    return zv::sms::StatusUnknown;
}

// Codes 1 and 4 are built here because their texts contain a link. The caller should pass an empty
// text if it wants to detect an unknown code, as the engine's showResult does.
void TZvGSMService::GetErrorText(int code, QString &text)
{
    const auto link = [](const QString &url) { return QStringLiteral("<a href=\"%1\">%1</a>").arg(url); };
    switch (code) {
    case 1:
        text = QStringLiteral("Konto Użytkownika nie istnieje.<br> Dokonaj aktywacji HTTP API na stronie:") +
               link(ActivationUrl());
        return;
    case 2:
        text = QStringLiteral("Dostęp do tego typu interfejsu API jest zablokowany w konfiguracji API");
        return;
    case 3:
        text = QStringLiteral("Dostęp do API z tego adresu IP jest zablokowany w konfiguracji API");
        return;
    case 4:
        text = QStringLiteral("Na Twoim koncie nie ma wystarczających środków, aby wysłać tą wiadomość. "
                              "Doładuj konto na stronie: ") +
               link(SiteUrl()) + QStringLiteral(" i spróbuj ponownie");
        return;
    default:
        break;
    }
    static const std::pair<int, const char *> texts[] = {
        {110, "Nie wprowadzono treści wiadomości"},
        {111, "Wprowadzona treść wiadomości zawiera niedozwolone znaki."},
        {112, "Nieobsługiwany format kodowania treści wiadomości (encoding)"},
        {113, "Wiadomość WAP PUSH nie zawiera prawidłowego adresu URL"},
        {114, "Wiadomość FLASH nie może zawierać znaków UNICODE"},
        {115, "Wprowadzony nagłówek UDH jest nieprawidłowy."},
        {116, "Numer odbiorcy wiadomości jest nieprawidłowy"},
        {117, "Zaplanowana data wysyłki wiadomości nie może być późniejsza niż za 14 dni"},
        {118, "Podano nieprawidłowy typ wiadomości"},
        {119, "Parametry UDH oraz URL nie mogą być przekazywane jednocześnie"},
        {120, "Numer, pod który próbowano wysłać wiadomość jest obecnie nieobsługiwany"},
        {121, "SMSy ECO oraz 2Waymożna wysłać wyłącznie na standardowe numery polskich odbiorców"},
        {200, "Wystąpił nieznany błąd"},
        {201, "Brak wiadomości z podanym ID"},
        {202, "Nie można anulować wskazanej wiadomości"}};
    for (const auto &[c, t] : texts)
        if (c == code)
            text = QString::fromUtf8(t);
}

// Does not clear ErrorCode; Execute does that beforehand. A success needs nine pieces, with the
// date at index 4 and the status word at index 5.
bool TZvGSMService::ReadStatusReply(const QString &reply)
{
    const QStringList pieces = ReplyPieces(reply);
    if (pieces.size() < 9 || pieces.first() != QLatin1String("OK")) {
        if (pieces.size() >= 2 && pieces.first() == QLatin1String("ERR"))
            ErrorCode = pieces.at(1).toInt();
        return false;
    }
    const QDateTime when = QDateTime::fromString(pieces.at(4), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (when.isValid()) {
        StatusCode = StatusFromText(pieces.at(5));
        StatusDate = when;
    } else {
        // Without a readable date the status word is ignored and the reply still counts as read.
        // The 0 stored from it takes the row out of the engine's pending filter, which wants 1 or
        // 2.
        StatusCode = 0;
        StatusDate = zv::now();
    }
    return true;
}

// "OK|x|12.50|PLN" gives a balance of 12.5 in PLN. An error code already set is kept, and an
// unreadable amount sets Balance to 0 but leaves CurrencyCode alone.
bool TZvGSMService::ReadBalanceReply(const QString &reply)
{
    const QStringList pieces = ReplyPieces(reply);
    if (pieces.size() < 4 || pieces.first() != QLatin1String("OK")) {
        if (pieces.size() >= 2 && pieces.first() == QLatin1String("ERR") && ErrorCode == 0)
            ErrorCode = pieces.at(1).toInt();
        return false;
    }
    const std::optional<double> balance = readNumber(pieces.at(2));
    Balance = balance.value_or(0);
    if (!balance)
        return false;
    CurrencyCode = pieces.at(3);
    return true;
}

// The id is tested before the number, so a caller that wants to send must pass a message with an
// empty MsgId.
bool TZvGSMService::Execute(const TZvSMS &sms)
{
    ErrorCode = 0;
    BalanceKnown = false;
    LastFailure = Failure::None;
    NetworkError.clear();
    Connection connection(*this);
    // ErrorCode starts at 0 here, so a non-zero value means the gateway answered with an error,
    // and that outranks the reason passed in: "ERR|4" is recorded as Gateway, "ERR|x" as
    // Unreadable.
    auto failed = [this](Failure why) {
        LastFailure = ErrorCode != 0 ? Failure::Gateway : why;
        return false;
    };
    if (!sms.MsgId.isEmpty()) {
        const std::optional<QString> reply =
            connection.post(QStringLiteral("/v5/status.php"), StatusBody(sms), NetworkError);
        if (!reply)
            return failed(Failure::Network);
        return ReadStatusReply(*reply) || failed(Failure::Unreadable);
    }
    const bool send = !sms.Number().isEmpty();
    if (send) {
        const std::optional<QString> reply =
            connection.post(QStringLiteral("/v5/send.php"), SendBody(sms), NetworkError);
        if (!reply)
            return failed(Failure::Network);
        if (!ParseSendReply(*reply))
            return failed(Failure::Unreadable);
    }
    // A send stands whatever the balance call gives; a balance check alone
    // succeeds only with a balance read.
    QString balanceError;
    // Its error text is kept apart so that a failed balance call after a good send does not show
    // up in NetworkError.
    const std::optional<QString> reply =
        connection.post(QStringLiteral("/v5/balance.php"), BalanceBody(), balanceError);
    BalanceKnown = reply && ReadBalanceReply(*reply);
    if (send) {
        if (!BalanceKnown)
            qCDebug(zvLogSms) << "the balance after a send could not be read:" << balanceError;
        // An "ERR" reply to the balance call may have set the code; left there, it would look like
        // a failure of the send that has just succeeded.
        ErrorCode = 0;
        return true;
    }
    if (BalanceKnown)
        return true;
    NetworkError = balanceError;
    return failed(reply ? Failure::Unreadable : Failure::Network);
}
