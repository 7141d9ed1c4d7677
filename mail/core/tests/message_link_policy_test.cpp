/*
 * Checks how links and attachments from a message are judged before anything is opened. A table
 * pairs addresses with the action DecideLink must pick, small files written to a temporary folder
 * go through IsRiskyAttachment, and saved fuzz inputs are tried both as plain links and as a
 * List-Unsubscribe header. OutsideUrl is checked beside the decision, since it may rewrite an
 * accepted link.
 */
#include "mail/core/message_link_policy.h"

#include "mail/core/header_list.h"
#include "mail/core/message_opening.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

TEST(MessageLinkPolicy, OnlyWebAndMailLeaveTheProgram)
{
    using A = TLinkAction;
    struct Case
    {
        QString url;
        A action;
    } cases[] = {
        {"mailto:ala@x.pl?subject=Hej", A::NewMessage},
        {"MAILTO:ala@x.pl", A::NewMessage},
        {"http://127.0.0.1/ShowImages", A::Internal},
        {"http://127.0.0.1/../etc", A::Refuse},
        {"http://localhost:631/admin", A::Refuse},
        {"about:blank#x", A::ViewerOwn},
        {"#rozdzial", A::InPage},
        {"https://example.pl/a?b=c", A::OpenOutside},
        {"HTTP://example.pl", A::OpenOutside},
        {"www.example.pl", A::OpenOutside},
        {"file:///etc/passwd", A::Refuse},
        {"file:///home/jan/plik.zip", A::Refuse},
        {"/usr/bin/xterm", A::Refuse},
        {"javascript:alert(1)", A::Refuse},
        {"data:text/html,<b>x</b>", A::Refuse},
        {"smb://serwer/udzial", A::Refuse},
        {"ftp://example.pl/plik", A::Refuse},
        {"vnd.ms-excel:ofe|u|http://x", A::Refuse},
        {"http:///bez-hosta", A::Refuse},
        {"", A::Refuse},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecideLink(c.url), c.action) << c.url.toStdString();
    EXPECT_EQ(InternalLinkCommand(QStringLiteral("http://127.0.0.1/SendReadReceipt")),
              QStringLiteral("SendReadReceipt"));
    // The blanks are trimmed and a missing scheme becomes http.
    EXPECT_EQ(OutsideUrl(QStringLiteral(" www.example.pl ")), QStringLiteral("http://www.example.pl"));
}

TEST(MessageLinkPolicy, RiskyAttachments)
{
    QTemporaryDir dir;
    // Returns the path, because the judgement needs a real file: its name, first bytes and
    // permissions can each decide.
    auto make = [&](const QString &name, const QByteArray &bytes, bool exec = false) {
        const QString p = dir.filePath(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        if (exec)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return p;
    };
    EXPECT_TRUE(IsRiskyAttachment(make("a.desktop", "[Desktop Entry]\nExec=xterm\n")));
    // The content has no script marker, so the upper-case extension must be enough.
    EXPECT_TRUE(IsRiskyAttachment(make("skrypt.SH", "echo")));
    EXPECT_TRUE(IsRiskyAttachment(make("faktura.pdf.exe", "MZ")));
    // With no extension to go by, the leading "#!" has to give it away.
    EXPECT_TRUE(IsRiskyAttachment(make("bez_rozszerzenia", "#!/bin/sh\necho\n")));
    // Name and text are harmless here; the owner's execute bit alone makes the difference.
    EXPECT_TRUE(IsRiskyAttachment(make("zwykly.txt", "tekst", true)));
    EXPECT_FALSE(IsRiskyAttachment(make("faktura.pdf", "%PDF-1.4\n")));
    EXPECT_FALSE(IsRiskyAttachment(make("zdjecie.png", "\x89PNG\r\n\x1a\n")));
}

} // namespace

namespace {

// Saved cases of link_fuzz: whatever a message holds, only http or https
// addresses with a host ever go to the desktop.
TEST(MessageLinkPolicy, SavedFuzzCasesNeverOpenOtherSchemes)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("mail/core/tests/data/fuzz_links"));
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name.toStdString());
        const QString text = QString::fromUtf8(bytes);
        TIdHeaderList h;
        h.SetHeaderValue(QStringLiteral("List-Unsubscribe"), text);
        for (const QString &url : {text, GetUnsubscribeTarget(h)}) {
            if (DecideLink(url) != TLinkAction::OpenOutside)
                continue;
            const QUrl out(OutsideUrl(url));
            EXPECT_TRUE(out.scheme() == QLatin1String("http") || out.scheme() == QLatin1String("https"))
                << url.toStdString();
            EXPECT_FALSE(out.host().isEmpty()) << url.toStdString();
        }
        EXPECT_TRUE(ReceiptAddress(text).isEmpty() || ReceiptAddress(text).contains(u'@'));
    }
}

} // namespace
