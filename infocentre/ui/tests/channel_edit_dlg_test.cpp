/*
 * Tests the dialog that edits an RSS channel: the name filter and button states, the check of an
 * address against a local HTTP server, and the question asked on OK. The fixture installs a
 * scripted user interface that records messages and gives the answers queued in it.
 */
#include "infocentre/ui/channel_edit_dlg.h"
#include "platform/ui/scripted_user_interface.h"
#include "testsupport/http_test_server.h"
#include "testsupport/qt_wait.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::test::HttpTestServer;
using zv::ui::Button;
using zv::ui::ScriptedUserInterface;
using Reply = HttpTestServer::Reply;

class ChannelEditor : public testing::Test
{
protected:
    void SetUp() override
    {
        auto ui = std::make_unique<ScriptedUserInterface>();
        // Ownership moves to setUserInterface on the next line; this plain pointer is for the
        // tests and is valid until TearDown puts the previous interface back.
        FUi = ui.get();
        FPrevious = zv::ui::setUserInterface(std::move(ui));
        FServer.Route("/feed.xml",
                      Reply{200, "application/rss+xml",
                            "<rss version=\"2.0\"><channel><title>t</title><item><title>a</title>"
                            "</item></channel></rss>"});
        // Answered with status 200, so the check has to judge the content and not just the reply.
        // "/missing" has no route at all.
        FServer.Route("/page.html", Reply{200, "text/html", "<html><body>no feed"});
    }
    void TearDown() override { zv::ui::setUserInterface(std::move(FPrevious)); }

    ScriptedUserInterface *FUi = nullptr;
    std::unique_ptr<zv::ui::UserInterface> FPrevious;
    HttpTestServer FServer;
};

TEST_F(ChannelEditor, BlanksInTheNameBecomeUnderscoresAndButtonsFollowTheEdits)
{
    TInfoCenterEditDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Kanał RSS"));
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    EXPECT_FALSE(dlg.VerifyBtn->isEnabled());
    EXPECT_FALSE(dlg.HelpBtn->isEnabled());

    QTest::keyClicks(dlg.InfoCenterName, QStringLiteral("Moje wiadomosci dnia"));
    EXPECT_EQ(dlg.InfoCenterName->text(), QStringLiteral("Moje_wiadomosci_dnia"));
    EXPECT_FALSE(dlg.OKBtn->isEnabled());

    // One letter is enough: OK needs both fields filled and Verify just the address, whatever its
    // form.
    QTest::keyClicks(dlg.InfoCenterURL, QStringLiteral("h"));
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    EXPECT_TRUE(dlg.VerifyBtn->isEnabled());

    dlg.InfoCenterName->clear();
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    EXPECT_TRUE(dlg.VerifyBtn->isEnabled());
    EXPECT_FALSE(dlg.HelpBtn->isEnabled());
}

TEST_F(ChannelEditor, VerifyTellsWhetherTheAddressGivesAFeed)
{
    TInfoCenterEditDlg dlg;
    const std::pair<const char *, QString> cases[] = {
        {"/feed.xml", QStringLiteral("Adres kanału jest prawidłowy.")},
        {"/page.html", QStringLiteral("Adres kanału jest nieprawidłowy.")},
        {"/missing", QStringLiteral("Adres kanału jest nieprawidłowy.")},
    };
    for (const auto &[path, text] : cases) {
        SCOPED_TRACE(path);
        // One dialog serves all cases, so the previous message has to go, or the wait below would
        // end at once on it.
        FUi->clear();
        dlg.InfoCenterURL->setText(FServer.Url(QString::fromLatin1(path)));
        QTest::mouseClick(dlg.VerifyBtn, Qt::LeftButton);
        // The answer comes after the click, hence the wait. ASSERT leaves the test on a timeout,
        // before constLast() is called on an empty list.
        ASSERT_TRUE(zv::test::waitFor([&] { return !FUi->messages().isEmpty(); }, 20000));
        EXPECT_EQ(FUi->messages(), QStringList{text});
        const auto record = FUi->records().constLast();
        EXPECT_EQ(record.caption, zv::ui::applicationTitle());
        // `path` is a plain char pointer; the std::string makes this compare the text instead of
        // the addresses.
        EXPECT_EQ(record.icon,
                  path == std::string("/feed.xml") ? zv::ui::Icon::Information : zv::ui::Icon::Warning);
    }
}

TEST_F(ChannelEditor, OkAsksAboutAnAddressThatIsNotAUrl)
{
    {
        TInfoCenterEditDlg dlg;
        dlg.InfoCenterName->setText(QStringLiteral("a"));
        dlg.InfoCenterURL->setText(QStringLiteral("http://news.example.com/rss.xml"));
        dlg.OKBtnClick();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(FUi->records().isEmpty());
    }
    {
        TInfoCenterEditDlg dlg;
        dlg.show();
        dlg.InfoCenterName->setText(QStringLiteral("a"));
        dlg.InfoCenterURL->setText(QStringLiteral("nie adres"));
        // Focus starts on OK, so the check below shows that answering No moves it to the address
        // field.
        dlg.OKBtn->setFocus();
        // Queued beforehand, because the question is asked and answered inside OKBtnClick.
        FUi->pushAnswer(Button::No);
        dlg.OKBtnClick();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(FUi->records().size(), 1);
        EXPECT_EQ(FUi->records().constFirst().text,
                  QStringLiteral("Niepoprawny adres URL. Czy chcesz kontynuować?"));
        ZV_TRY_COMPARE(dlg.focusWidget(), static_cast<QWidget *>(dlg.InfoCenterURL));

        // The same unchanged address is accepted once the answer is Yes.
        FUi->pushAnswer(Button::Yes);
        dlg.OKBtnClick();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
}

} // namespace
