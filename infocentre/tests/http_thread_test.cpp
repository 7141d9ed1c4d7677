/*
 * Runs THTTPThread against a local test server, once as a form POST and once as a GET answered
 * with status 500. Setting PostData makes the request a POST; the second thread leaves it unset.
 * Results are read after the finished signal, when the worker no longer writes them.
 */
#include "infocentre/http_thread.h"
#include "testsupport/http_test_server.h"

#include <QSignalSpy>

#include <gmock/gmock.h>

namespace {

using Reply = zv::test::HttpTestServer::Reply;

TEST(HttpThread, PostsFormAndGets)
{
    zv::test::HttpTestServer server;
    server.Route("/gone", Reply{500, "text/plain", "no"});
    // In ISO-8859-2 the bytes BF F3 B3 E6 spell żółć, so the text matches only if the charset
    // parameter is honoured.
    server.Route("/form", Reply{200, "text/plain; charset=iso-8859-2", "Za\xbf\xf3\xb3\xe6"});
    THTTPThread post;
    post.URL = server.Url(QStringLiteral("/form"));
    post.PostData = QStringLiteral("a=1&b=%C5%BC");
    QSignalSpy done(&post, &QThread::finished);
    post.start();
    ASSERT_TRUE(done.wait(20000));
    EXPECT_FALSE(post.Failed);
    EXPECT_EQ(post.ResultText, QStringLiteral("Zażółć"));
    const QByteArray request = server.Requests().constLast();
    EXPECT_TRUE(request.startsWith("POST /form "));
    EXPECT_TRUE(request.endsWith("\r\n\r\na=1&b=%C5%BC"));
    EXPECT_THAT(request.toStdString(), testing::HasSubstr("Content-Type: application/x-www-form-urlencoded"));

    THTTPThread get;
    get.URL = server.Url(QStringLiteral("/gone"));
    // The marker shows that a failed request leaves ResultText as it was.
    get.ResultText = QStringLiteral("before");
    QSignalSpy ended(&get, &QThread::finished);
    get.start();
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_TRUE(get.Failed);
    EXPECT_EQ(get.ResultText, QStringLiteral("before"));
    EXPECT_TRUE(server.Requests().constLast().startsWith("GET /gone "));
}

} // namespace
