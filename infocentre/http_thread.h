#pragma once

#include "foundation/settings.h"
#include "platform/net/http_request.h"
#include "platform/net/worker_thread.h"

// One GET, or one POST of PostData (form encoded) when it is not empty, in a
// thread of its own. The caller sets the fields, connects `finished` (which
// arrives on its own thread) and starts it; in that handler it reads Failed
// and ResultText. With FreeOnTerminate the thread deletes itself after that.
class THTTPThread : public TNetWorkerThread
{
    Q_OBJECT

public:
    explicit THTTPThread(QObject *parent = nullptr);

    QString URL;
    QString PostData;
    TZvProxySettings Proxy;
    int ReadTimeoutMs = zv::net::kReadTimeoutMs;
    bool FreeOnTerminate = false;

    // The reply body as text (by the reply's charset, UTF-8 without one),
    // and its bytes; both left as they were when the request fails.
    QString ResultText;
    QByteArray ResultBytes;
    bool Failed = false;

protected:
    void run() override;
};
