/*
 * Drives a TSummaryForm against a real database in a temporary folder and a stub main window, and
 * compares the HTML it builds, the requests it makes and the page its viewer shows. The fixture
 * fixes the clock at one morning, since what is past, today's or overdue depends on it. Tests
 * insert rows or change host.settings, then call BuildPage, LoadSummaryExecute or HandleLink and
 * read the outcome from PageText, the host's log and panels, or a RecordingPolicy. Downloads,
 * clicks and the second part of a long page finish in the event loop, so checks on them wait with
 * the ZV_TRY macros.
 */
#include "datastore/doc_dm.h"
#include "datastore/tests/test_helpers.h"
#include "foundation/program_ini.h"
#include "infocentre/ui/summary_form.h"
#include "infocentre/ui/summary_links.h"
#include "platform/core/clock.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/widgets/skin_images.h"
#include "services/html/html_viewer.h"
#include "testsupport/http_test_server.h"
#include "testsupport/qt_wait.h"
#include "testsupport/section_host_stub.h"
#include "testsupport/test_env.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QtTest/QTest>

#include <optional>

#include <gmock/gmock.h>

namespace {

using Reply = zv::test::HttpTestServer::Reply;
using testing::HasSubstr;
using testing::Not;

// The main window as the summary uses it: what it was asked to show.
class SummaryHost : public zv::test::SectionHostStub
{
public:
    // The mail service must be a RecordingMailService: LinksDispatch casts it back to that type
    // without a check.
    SummaryHost()
    {
        current = sectSummary;
        mail = std::make_unique<zv::test::RecordingMailService>();
    }
    bool online = false;
    mutable int loads = 0; // the network is asked once per load
    QStringList log;
    // Const like the method it overrides, which is why the counter is mutable. The count lets a
    // test see whether the page was loaded twice.
    bool Online() const override
    {
        ++loads;
        return online;
    }
    void ShowOptions(int page) override { log << QStringLiteral("options %1").arg(page); }
    bool ShowSection(TZarvoSection section) override
    {
        // Entries carry the section's number, so the expected strings in LinksDispatch hold enum
        // values as digits.
        log << QStringLiteral("show %1").arg(int(section));
        return true;
    }
    bool GotoRecord(TZarvoSection section, qint64 id, int kind) override
    {
        log << QStringLiteral("goto %1 %2 %3").arg(int(section)).arg(id).arg(kind);
        return true;
    }
    // The form writes changed switches into the same object the tests set up, so a test can read
    // them back from host.settings.
    TZvSettings *WritableSettings() override { return &settings; }
};

// Addresses handed to the program's link policy.
class RecordingPolicy : public zv::ui::UrlPolicy
{
public:
    // Takes the place of the installed policy and keeps the one before, which the destructor puts
    // back. The tests declare it before the form, so it outlives the form that hands it addresses.
    RecordingPolicy() : FPrevious(zv::ui::setUrlPolicy(this)) {}
    ~RecordingPolicy() override { zv::ui::setUrlPolicy(FPrevious); }
    QStringList opened;
    void OpenURL(const QString &url) override { opened << url; }
    void NewMessageTo(const QString &) override {}

private:
    zv::ui::UrlPolicy *FPrevious;
};

// The first item has a web link; the second has a script address for its link and an escaped tag
// in its title. The parsing test and the server tests share it.
const QByteArray kFeed = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel>"
                         "<title>Kanał</title><link>https://news.example/</link>"
                         "<item><title>Pierwsza wiadomość</title><link>https://news.example/1</link></item>"
                         "<item><title>Druga &lt;b&gt;</title><link>javascript:alert(1)</link></item>"
                         "</channel></rss>";

class SummaryFormTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        // Ends in a slash because history.ini is later appended to it directly.
        folder = dir.path() + QStringLiteral("/Jan/");
        ASSERT_TRUE(dm.CreateDatabase(folder));
        ASSERT_TRUE(dm.OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm.OpenDocument();
        // Mail and calendar are switched on for the whole fixture; the news and the rates are
        // switched on by the tests that need them.
        host.settings.MailSummary = host.settings.CalendarSummary = true;
        // Eight category pictures in the skin.
        zv::ui::setSkinImageSource([](const QString &, int index) {
            QPixmap p;
            // An index of 8 or more gives a null pixmap, so the skin has pictures 0 to 7. The test
            // of the whole page uses number 4.
            if (index < 8) {
                p = QPixmap(16, 16);
                p.fill(Qt::red);
            }
            return p;
        });
    }
    // The source is set outside the fixture's own objects, so it has to be taken away again before
    // the next test.
    void TearDown() override { zv::ui::setSkinImageSource(nullptr); }
    void exec(const char *sql, const QVariantList &values = {})
    {
        dm.DocDB.Execute(QString::fromUtf8(sql), values);
    }
    // 300 tasks: a page much longer than the window.
    void addTasks()
    {
        QStringList rows;
        // The first arg fills both places marked %1, the id and the subject. Priorities run
        // through 2, 3, 1, and the end date of 9 December makes the tasks overdue on the fixed
        // day, so they appear on the page.
        for (int i = 1; i <= 300; ++i)
            rows << QStringLiteral("(%1, 'Zadanie %1', %2, '2026-12-01 00:00:00', '2026-12-09 00:00:00')")
                        .arg(i)
                        .arg(i % 3 + 1);
        const QString insert =
            QStringLiteral("INSERT INTO tasks (task_id, subject, priority, begin_date, end_date) VALUES ") +
            rows.join(u',');
        exec(insert.toUtf8().constData());
    }
    std::unique_ptr<TSummaryForm> makeForm()
    {
        // The test calls this itself, so host settings and rows can be set first. The form is
        // destroyed at the end of the test body, before the database and the host it was given.
        auto form = std::make_unique<TSummaryForm>(host, dm);
        form->resize(900, 600);
        return form;
    }

    // Friday 11 December 2026, 09:00.
    zv::FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(9, 0))};
    // Members are built in the order declared and destroyed in reverse: the clock exists before it
    // is put to use, and the database object goes before the temporary folder that holds its
    // files.
    zv::ScopedClock useClock{clock};
    zv::test::ScopedUserInterface<zv::ui::ScriptedUserInterface> script;
    QTemporaryDir dir;
    QString folder;
    TDocDM dm;
    SummaryHost host;
};

TEST_F(SummaryFormTest, PageShowsTheIdentitysMailAndToday)
{
    // Ids above the new identity's own folders; names in Polish order.
    exec("INSERT INTO mail_folders (folder_id, folder_name) VALUES (30, 'Dom'), (31, 'Ćwiczenia'), "
         "(32, 'Cisza'), (33, 'Puste')");
    // Unread messages: two in folder 31, one each in 30 and 32, none in 33, whose single message
    // is read.
    exec(
        "INSERT INTO mail_messages (folder_id, \"read\") VALUES (31, 0), (31, 0), (31, 1), (30, 0), (32, 0), "
        "(33, 1)");
    exec("INSERT INTO cal_categories (cal_category_id, cal_category, picture_id) VALUES (91, 'Test', 4)");
    exec("INSERT INTO appointments (appointm_id, appointm_date, subject, cal_category_id) VALUES "
         "(1, '2026-12-11 08:00:00', 'Śniadanie', NULL), (2, '2026-12-11 10:00:00', 'Zebranie', 91), "
         "(3, '2026-12-11 14:00:00', 'Obiad', NULL), (4, '2026-12-12 10:00:00', 'Jutro', NULL)");
    // Task 57 ended before today, so it is red, and its 40 percent is not shown. Task 58 is open
    // at 25 percent and ends at 17:30, so the time is printed, while an end at midnight shows as a
    // bare date. Task 59 has no dates and still appears.
    exec("INSERT INTO tasks (task_id, subject, priority, complete_level, begin_date, end_date) VALUES "
         "(57, 'Zaległe', 1, 40, '2026-12-01 00:00:00', '2026-12-09 00:00:00'), "
         "(58, 'Raport', 3, 25, '2026-12-10 00:00:00', '2026-12-13 17:30:00'), "
         "(59, 'Bez terminu', 2, 0, NULL, NULL)");
    exec("INSERT INTO annivers_types (annivers_type_id, annivers_type) VALUES (91, 'Rocznica testowa')");
    exec("INSERT INTO address_book (address_id, display_name) VALUES (1, 'Rodzice')");
    // The years from 2001 to 2026 give the 25 expected below; the anniversary on the 12th is
    // tomorrow's and is left out.
    exec("INSERT INTO anniversaries (annivers_id, address_id, annivers_type_id, annivers_date, "
         "count_annivers) "
         "VALUES (9, 1, 91, '2001-12-11', 1), (10, 1, 91, '2001-12-12', 1)");

    auto form = makeForm();
    // BuildPage returns the HTML directly, so the form need not be shown and nothing is waited
    // for.
    const QString page = form->BuildPage();
    const std::string p = page.toStdString();
    // Folders by name, only those with unread mail.
    EXPECT_THAT(p, HasSubstr("zarvo:mail:32\">Cisza</A> (1)</DIV>\n"
                             "<DIV>&#9658;<A href=\"zarvo:mail:31\">Ćwiczenia</A> (2)</DIV>\n<DIV>&#9658;<A "
                             "href=\"zarvo:mail:30\""));
    EXPECT_THAT(p, Not(HasSubstr("zarvo:mail:33")));
    // 08:00 is past at 09:00, 10:00 is next, 14:00 later; tomorrow is not shown.
    EXPECT_THAT(p, HasSubstr("color=\"gray\">&#9658;</FONT><A class=gray href=\"zarvo:appointments:1\">"
                             "08:00 Śniadanie</A>"));
    EXPECT_THAT(p, HasSubstr("calendar_4.bmp\"><A href=\"zarvo:appointments:2\">10:00 "
                             "Zebranie</A>"));
    EXPECT_THAT(p, HasSubstr("color=\"maroon\">&#9658;</FONT><IMG src=\""));
    EXPECT_THAT(p, Not(HasSubstr("Jutro")));
    EXPECT_THAT(p, HasSubstr("<A class=red href=\"zarvo:tasks:57\">Zaległe (2026-12-09)</A></DIV>"));
    EXPECT_THAT(p, HasSubstr("Raport (2026-12-13 17:30:00)</A>(25%)</DIV>"));
    EXPECT_THAT(p, HasSubstr(">Bez terminu</A></DIV>"));
    EXPECT_THAT(p, HasSubstr(">25 Rocznica testowa - Rodzice</A>"));
    EXPECT_THAT(p, Not(HasSubstr("zarvo:anniversaries:10")));
}

// Today's bounds at the second: what ends before today is overdue, what
// begins by today's last second or was completed today is today's.
TEST_F(SummaryFormTest, ShowingThePageClearsTheSelectionCountOfTheSectionBefore)
{
    host.panels[3] = QStringLiteral("Zaznaczonych: 1");
    auto form = makeForm();
    form->show();
    EXPECT_EQ(host.panels.value(3), QString());
}

TEST_F(SummaryFormTest, DayBoundsDecideWhichTasksAndAnniversariesShow)
{
    // The cases lie one second apart. Task 70 ends at 23:59:59 yesterday and is overdue, 71 ends
    // at 00:00:00 today and is not; 72 begins in today's last second and shows, 73 begins a second
    // later and does not. Tasks 77 and 78 hold bare dates without a time and must fall on the same
    // sides as full ones.
    exec("INSERT INTO tasks (task_id, subject, begin_date, end_date, completed_on) VALUES "
         "(70, 'a', '2026-12-01 00:00:00', '2026-12-10 23:59:59', NULL), "
         "(71, 'b', '2026-12-01 00:00:00', '2026-12-11 00:00:00', NULL), "
         "(72, 'c', '2026-12-11 23:59:59', '2026-12-20 00:00:00', NULL), "
         "(73, 'd', '2026-12-12 00:00:00', '2026-12-20 00:00:00', NULL), "
         "(74, 'e', '2026-12-01 00:00:00', '2026-12-20 00:00:00', '2026-12-11 00:00:00'), "
         "(75, 'f', '2026-12-01 00:00:00', '2026-12-20 00:00:00', '2026-12-11 23:59:59'), "
         "(76, 'g', '2026-12-01 00:00:00', '2026-12-20 00:00:00', '2026-12-10 23:59:59'), "
         "(77, 'h', '2026-12-01', '2026-12-10', NULL), "
         "(78, 'i', '2026-12-11', '2026-12-11', NULL)");
    // These have neither an address nor a type, and those due today must show all the same. Number
    // 83 has the right day in another month, and 84 carries a time after its date.
    exec("INSERT INTO anniversaries (annivers_id, annivers_date) VALUES (80, '1990-12-11'), "
         "(81, '1990-12-10'), (82, '1990-12-12'), (83, '1990-11-11'), (84, '1990-12-11 00:00:00')");

    auto form = makeForm();
    const std::string p = form->BuildPage().toStdString();
    // The link's colour: red overdue, gray done, black (the links' own) open
    // today; none not shown.
    const std::pair<const char *, const char *> shown[] = {
        {"tasks:70", "red"},           {"tasks:71", "black"},         {"tasks:72", "black"},
        {"tasks:73", nullptr},         {"tasks:74", "gray"},          {"tasks:75", "gray"},
        {"tasks:76", nullptr},         {"tasks:77", "red"},           {"tasks:78", "black"},
        {"anniversaries:80", "black"}, {"anniversaries:81", nullptr}, {"anniversaries:82", nullptr},
        {"anniversaries:83", nullptr}, {"anniversaries:84", "black"}};
    for (const auto &[link, colour] : shown) {
        SCOPED_TRACE(link);
        // The closing quote keeps a link from matching a longer id that begins with the same
        // digits.
        const std::string href = std::string("href=\"zarvo:") + link + "\"";
        // The null colour is dealt with first, since a std::string must not be made from a null
        // pointer.
        if (!colour)
            EXPECT_THAT(p, Not(HasSubstr(href)));
        else if (std::string(colour) == "black")
            EXPECT_THAT(p, HasSubstr("<A " + href + ">"));
        else
            EXPECT_THAT(p, HasSubstr(std::string("<A class=") + colour + " " + href + ">"));
    }
}

TEST_F(SummaryFormTest, LinksDispatch)
{
    struct Case
    {
        const char *link;
        QString expected; // the host's log, the composer, or the address opened
    };
    const QString anniv = QString::number(int(sectAnnivers));
    // A slash at the end of a record link is accepted, but an id with a letter behind it, or a
    // task link without an id, does nothing. Tasks and appointments share section 2 and differ in
    // the last number, 1 for a task and 0 for an appointment.
    const Case cases[] = {
        {"zarvo:weather", "options 6"},
        {"zarvo:info", "options 7"},
        {"zarvo:mail", "show 1"},
        {"zarvo:mail:3/", "show 1|goto 1 3 2"},
        {"zarvo:newmsg", "new message"},
        {"zarvo:calendar", "show 2"},
        {"zarvo:tasks:57", "goto 2 57 1"},
        {"zarvo:tasks", ""},
        {"zarvo:tasks:57x", ""},
        {"zarvo:appointments:8", "goto 2 8 0"},
        {"zarvo:anniversaries:9", "goto " + anniv + " 9 0"},
        {"https://news.example/a/", "open https://news.example/a/"},
        // "zarvo:" inside another address is no command.
        {"https://evil.example/?next=zarvo:tasks:57", "open https://evil.example/?next=zarvo:tasks:57"},
        {"http://x.example/zarvo:weather", "open http://x.example/zarvo:weather"},
        {"about:blank#top", ""},
        {"file:///etc/passwd", ""},
    };
    RecordingPolicy policy;
    auto form = makeForm();
    auto *mail = static_cast<zv::test::RecordingMailService *>(host.mail.get());
    for (const Case &c : cases) {
        // The three recorders are emptied before a link is handled, so got holds what this one
        // link caused.
        host.log.clear();
        policy.opened.clear();
        mail->messages.clear();
        form->HandleLink(QString::fromUtf8(c.link));
        // Joined in a fixed order: host log, then composer, then opened addresses. A link that did
        // nothing gives an empty string, as the table expects.
        QStringList got = host.log;
        if (!mail->messages.isEmpty())
            got << QStringLiteral("new message");
        for (const QString &url : policy.opened)
            got << QStringLiteral("open ") + url;
        EXPECT_EQ(got.join(u'|').toStdString(), c.expected.toStdString()) << c.link;
    }
    // A web link is remembered as read.
    EXPECT_TRUE(form->History().Contains(QStringLiteral("https://news.example/a/")));
}

TEST_F(SummaryFormTest, ClickedLinkIsHandledAfterTheClick)
{
    auto form = makeForm();
    form->show();
    // Showing the form puts the load off to the event loop, so the page has to be waited for
    // before its link is clicked.
    ZV_TRY_VERIFY(form->PageText().contains(QStringLiteral("zarvo:newmsg")));
    emit form->Body->anchorClicked(QUrl(QStringLiteral("zarvo:info")));
    EXPECT_TRUE(host.log.isEmpty()); // the click only notes it
    ZV_TRY_COMPARE(host.log.join(u'|'), QStringLiteral("options 7"));
}

// A link's address shows while the pointer is on it and goes when the
// pointer leaves the page straight from the link (to another window or
// widget), and shows again when it comes back.
TEST_F(SummaryFormTest, TheLinksAddressGoesWhenThePointerLeavesThePage)
{
    auto form = makeForm();
    form->show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    ZV_TRY_VERIFY(form->PageText().contains(QStringLiteral("zarvo:newmsg")));
    // A point of the page on the link.
    QPoint onLink;
    const QSize size = form->Body->viewport()->size();
    // The outer loop ends once a point is set. If the link is nowhere in view the point stays at
    // (0, 0), and the assertion after the loops stops the test.
    for (int y = 0; y < size.height() && onLink.isNull(); y += 3)
        for (int x = 0; x < size.width(); x += 3)
            if (form->Body->anchorAt(QPoint(x, y)) == QLatin1String("zarvo:newmsg")) {
                onLink = QPoint(x, y);
                break;
            }
    ASSERT_EQ(form->Body->anchorAt(onLink), QStringLiteral("zarvo:newmsg"));
    QWidget *page = form->Body->viewport();
    for (int round = 0; round < 2; ++round) {
        QTest::mouseMove(page, onLink);
        ZV_TRY_COMPARE(host.panels.value(0), QStringLiteral("URL: zarvo:newmsg"));
        // Sent straight to the viewport, so the panel can be checked at once. The pointer itself
        // is still on the link, hence the move to (1, 1) below: without it the next round would
        // move to the position already held.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(page, &leave);
        EXPECT_EQ(host.panels.value(0), QString()) << round;
        QTest::mouseMove(page, QPoint(1, 1)); // back in, off the link
    }
}

TEST_F(SummaryFormTest, OpenedNewsItemDisappearsWhenReadItemsAreHidden)
{
    host.settings.InfoSummary = true;
    host.settings.InfoAutoHide = true;
    host.settings.InfoMaxCount = 10;
    // An entry is the channel's name, an equals sign and the address.
    host.settings.InfoCenters = {QStringLiteral("Kanał=https://news.example/rss")};
    RecordingPolicy policy;
    auto form = makeForm();
    // The host is offline, so the feed's text is supplied by hand: the load makes the feed from
    // InfoCenters, then SetXML followed by Parse fills it.
    form->LoadSummaryExecute();
    ASSERT_EQ(form->Feeds().Count(), 1);
    TRDF &feed = form->Feeds().Items(0);
    feed.SetXML(kFeed);
    feed.Parse();
    ASSERT_THAT(feed.HTML().toStdString(), HasSubstr("https://news.example/1"));
    // A feed's link to a script is no link on the page.
    EXPECT_THAT(feed.HTML().toStdString(), Not(HasSubstr("javascript:")));
    // Handling the link opens it, notes it in the history and makes the feed's HTML leave it out.
    // The feed reference is used again afterwards, so the test relies on HandleLink leaving the
    // list of feeds in place.
    form->HandleLink(QStringLiteral("https://news.example/1"));
    EXPECT_EQ(policy.opened, QStringList{QStringLiteral("https://news.example/1")});
    EXPECT_THAT(feed.HTML().toStdString(), Not(HasSubstr("https://news.example/1")));
    // ... and the history is in the identity's folder for the next start.
    TSummaryHistory again;
    // A second history object reads the file while the form still exists, so the entry must be
    // written when the link is opened and not when the form closes.
    again.Open(folder + QStringLiteral("history.ini"));
    EXPECT_TRUE(again.Contains(QStringLiteral("https://news.example/1")));
}

TEST_F(SummaryFormTest, RatesAndFeedsOverVerifiedHttpsSurviveABrokenReply)
{
    zv::test::TestCertificates certs;
    ASSERT_TRUE(certs.Ok());
    // The authority has to be trusted before the form connects; otherwise the good replies later
    // in the test would fail on the certificate as well.
    certs.TrustCa();
    const QSslConfiguration tls = certs.Server(QStringLiteral("server"));
    // Declared after tls, whose address it is given, and so destroyed before it.
    zv::test::HttpTestServer server(&tls);
    server.Route("/rates", Reply{500, "text/plain", "down"});
    // The same feed as in the good reply further down, but the extra arguments make it one the
    // form must report as a failed connection.
    server.Route("/feed.xml", Reply{200, "application/rss+xml", kFeed, {}, 0, 40});
    host.online = true;
    host.settings.InfoSummary = host.settings.ExchangeRate = true;
    host.settings.InfoMaxCount = 10;
    host.settings.InfoCenters = {QStringLiteral("Kanał=") + server.Url(QStringLiteral("/feed.xml"))};
    auto form = makeForm();
    form->RatesUrl = server.Url(QStringLiteral("/rates"));
    // Both paths lead into the temporary folder, so files kept by one run cannot reach the next.
    form->RatesFile = dir.path() + QStringLiteral("/kursy.html");
    form->FeedCacheFolder = dir.path() + QStringLiteral("/RSS/");

    form->LoadSummaryExecute();
    ZV_TRY_VERIFY_WITH_TIMEOUT(form->PageText().contains(QStringLiteral("<B>Kanał</B> - Brak połączenia.")),
                               20000);
    // Waits for the request to have arrived and for the page to be clean again; the request alone
    // would say nothing about the text shown.
    ZV_TRY_VERIFY_WITH_TIMEOUT(server.Count("/rates") >= 1 && !form->Dirty(), 20000);
    EXPECT_THAT(form->PageText().toStdString(), Not(HasSubstr("1 EUR")));
    ZV_TRY_VERIFY_WITH_TIMEOUT(
        form->PageText().contains(QStringLiteral("Kursy NBP</A>\n - Brak połączenia.")), 20000);
    EXPECT_TRUE(form->RefreshTimer.isActive());

    // Routes are replaced while the server runs. The rate is taken from the table row: the cells 1
    // EUR and 4,2837 become the text 1 EUR = 4,2837 on the page.
    server.Route("/rates", Reply{200, "text/html",
                                 "<table><tr><td>euro</td><td>1 EUR</td><td>4,2837</td></tr></table>"});
    server.Route("/feed.xml", Reply{200, "application/rss+xml", kFeed});
    form->LoadSummary->trigger();
    // The news and the rates come from separate requests, so the wait asks for both texts
    // together.
    ZV_TRY_VERIFY_WITH_TIMEOUT(form->PageText().contains(QStringLiteral("Pierwsza wiadomość")) &&
                                   form->PageText().contains(QStringLiteral("1 EUR = 4,2837")),
                               20000);
    // The channel's last good feed is kept for a start without a network.
    EXPECT_TRUE(QFile::exists(form->FeedCacheFolder + QStringLiteral("Kanał.rdf")));
}

TEST_F(SummaryFormTest, WithoutANetworkTheRatesSayWhyAsTheNewsDo)
{
    host.online = false;
    host.settings.InfoSummary = host.settings.ExchangeRate = true;
    host.settings.InfoCenters = {QStringLiteral("Kanał=https://news.example/feed.xml")};
    auto form = makeForm();
    form->FeedCacheFolder = dir.path() + QStringLiteral("/RSS/");
    // Without a network the failure texts are in the page as soon as this call returns, so nothing
    // is waited for.
    form->LoadSummaryExecute();
    const std::string page = form->PageText().toStdString();
    EXPECT_THAT(page, HasSubstr("<B>Kanał</B> - Brak połączenia."));
    EXPECT_THAT(page, HasSubstr("&nbsp;Kursy NBP</A>\n - Brak połączenia.\n</FONT>"));
}

TEST_F(SummaryFormTest, ServerWithAnotherHostsCertificateIsNotConnected)
{
    zv::test::TestCertificates certs;
    ASSERT_TRUE(certs.Ok());
    certs.TrustCa();
    // The authority is trusted and the reply is sound, so the host the certificate was made for is
    // what has to stop the connection.
    const QSslConfiguration tls = certs.Server(QStringLiteral("other"));
    zv::test::HttpTestServer server(&tls);
    server.Route("/feed.xml", Reply{200, "application/rss+xml", kFeed});
    host.online = true;
    host.settings.InfoSummary = true;
    host.settings.InfoCenters = {QStringLiteral("Kanał=") + server.Url(QStringLiteral("/feed.xml"))};
    auto form = makeForm();
    form->FeedCacheFolder = dir.path() + QStringLiteral("/RSS/");
    form->LoadSummaryExecute();
    ZV_TRY_VERIFY_WITH_TIMEOUT(form->PageText().contains(QStringLiteral("<B>Kanał</B> - Brak połączenia.")),
                               20000);
    EXPECT_THAT(form->PageText().toStdString(), Not(HasSubstr("Pierwsza")));
}

TEST_F(SummaryFormTest, FailedBuildKeepsTheTimersAndIsRetried)
{
    auto form = makeForm();
    // With the table renamed the query for tasks fails, and the page stays dirty. The timers keep
    // running, so putting the table back is enough for a later build to succeed without another
    // call from the test.
    exec("ALTER TABLE tasks RENAME TO tasks_away");
    form->LoadSummaryExecute();
    EXPECT_TRUE(form->Dirty());
    EXPECT_TRUE(form->RefreshTimer.isActive());
    EXPECT_TRUE(form->UpdateTimer.isActive());
    exec("ALTER TABLE tasks_away RENAME TO tasks");
    ZV_TRY_VERIFY(!form->Dirty());
    // The fixture's database holds no tasks, so this is the text of a page that was built
    // successfully with an empty list.
    EXPECT_THAT(form->PageText().toStdString(), HasSubstr("Brak zadań."));
    // A second load while none runs still works (F5 is not switched off).
    form->LoadSummary->trigger();
    EXPECT_TRUE(form->RefreshTimer.isActive());
}

TEST_F(SummaryFormTest, ReloadGivesTheFocusBackToTheWindowThatHadIt)
{
    auto form = makeForm();
    // The editor is not shown; the test just compares its address with what the host recorded.
    QWidget editor;
    host.focusedWindow = &editor;
    form->LoadSummaryExecute();
    EXPECT_EQ(host.focusRestored, QList<QWidget *>{&editor});
    // Nothing to give back when no window kept the focus.
    host.focusedWindow = nullptr;
    form->LoadSummary->trigger();
    // Still the one entry from the first load, so the second load made no attempt to restore
    // anything.
    EXPECT_EQ(host.focusRestored.size(), 1);
}

TEST_F(SummaryFormTest, LoadBeforeTheFirstShowIsNotRepeatedByIt)
{
    auto form = makeForm();
    form->LoadSummaryExecute();
    ASSERT_EQ(host.loads, 1);
    form->show();
    // Posted after the show's own deferred load.
    bool after = false;
    // Once this has run, the form's own deferred load has had its turn too, and a repeated load
    // would show in the count.
    QTimer::singleShot(0, form.get(), [&] { after = true; });
    ZV_TRY_VERIFY(after);
    EXPECT_EQ(host.loads, 1);
    EXPECT_FALSE(form->Dirty());
}

TEST_F(SummaryFormTest, RebuildWithoutChangesKeepsThePageShown)
{
    auto form = makeForm();
    form->LoadSummaryExecute();
    // A selection serves as the marker: putting new HTML into the viewer drops it, while leaving
    // the page alone keeps it.
    const auto selectAll = [&] {
        QTextCursor all(form->Body->document());
        all.select(QTextCursor::Document);
        form->Body->setTextCursor(all);
    };
    selectAll();
    ASSERT_TRUE(form->ShowSummary());
    EXPECT_TRUE(form->Body->textCursor().hasSelection());

    exec("INSERT INTO tasks (task_id, subject, priority) VALUES (60, 'Nowe zadanie', 2)");
    ASSERT_TRUE(form->ShowSummary());
    EXPECT_THAT(form->Body->toPlainText().toStdString(), HasSubstr("Nowe zadanie"));
    // New skin pictures under the same names: the page goes in again.
    selectAll();
    // The HTML is the same as before, so comparing the text alone would keep the old pictures;
    // ApplySettings has to force the replacement.
    form->ApplySettings();
    ASSERT_TRUE(form->ShowSummary());
    EXPECT_FALSE(form->Body->textCursor().hasSelection());
}

// A long page seen from its top shows its first screen, then the whole page,
// and the window looks the same before and after.
TEST_F(SummaryFormTest, LongPageShowsItsFirstScreenThenTheRest)
{
    addTasks();
    auto form = makeForm();
    // Shown before the load, so the viewer already has a size when the first screen is cut.
    form->show();
    form->LoadSummaryExecute();
    const QString lastTask = QStringLiteral("Zadanie 300 (");
    // Checked before the event loop runs again, while the viewer holds just the first part of the
    // page.
    ASSERT_FALSE(form->Body->toPlainText().contains(lastTask));
    const QImage first = form->Body->viewport()->grab().toImage();
    ZV_TRY_VERIFY(form->Body->toPlainText().contains(lastTask));
    EXPECT_EQ(form->Body->viewport()->grab().toImage(), first);
    // A separate document takes the whole HTML in one go; equal plain text shows that nothing was
    // lost or doubled where the page was cut.
    QTextDocument whole;
    whole.setHtml(form->PageText());
    EXPECT_EQ(form->Body->toPlainText(), whole.toPlainText());

    // Scrolled down, a change shows the whole page at once, where it was read.
    form->Body->verticalScrollBar()->setValue(400);
    // Task 300 lies below the first screen, so its new name can be found straight after
    // ShowSummary only if the page was not cut.
    exec("UPDATE tasks SET subject = 'Zmienione' WHERE task_id = 300");
    ASSERT_TRUE(form->ShowSummary());
    EXPECT_TRUE(form->Body->toPlainText().contains(QStringLiteral("Zmienione")));
    EXPECT_EQ(form->Body->verticalScrollBar()->value(), 400);

    // From the top again the first screen comes first; printing takes the
    // rest in at once.
    form->Body->verticalScrollBar()->setValue(0);
    exec("UPDATE tasks SET subject = 'Znowu' WHERE task_id = 300");
    ASSERT_TRUE(form->ShowSummary());
    ASSERT_FALSE(form->Body->toPlainText().contains(QStringLiteral("Znowu")));
    // Puts in the rest during the call, so the next check needs no wait.
    form->CompletePage();
    EXPECT_TRUE(form->Body->toPlainText().contains(QStringLiteral("Znowu")));

    // A little wider (maximized as it shows) with the cut still below the
    // window, the first screen stays, and the rest comes after it as before.
    exec("UPDATE tasks SET subject = 'Szerzej' WHERE task_id = 300");
    ASSERT_TRUE(form->ShowSummary());
    const int width = form->Body->viewport()->width();
    form->resize(form->width() + 40, form->height());
    // The new size reaches the viewport through the event loop. The repaint after the wait makes
    // the form handle a paint at that width before the text is checked.
    ZV_TRY_VERIFY(form->Body->viewport()->width() > width);
    form->Body->viewport()->repaint();
    EXPECT_FALSE(form->Body->toPlainText().contains(QStringLiteral("Szerzej")));
    ZV_TRY_VERIFY(form->Body->toPlainText().contains(QStringLiteral("Szerzej")));

    // A window grown before the rest came takes the whole page before it is
    // painted larger.
    exec("UPDATE tasks SET subject = 'Jeszcze raz' WHERE task_id = 300");
    ASSERT_TRUE(form->ShowSummary());
    ASSERT_FALSE(form->Body->toPlainText().contains(QStringLiteral("Jeszcze raz")));
    const int height = form->Body->viewport()->height();
    form->resize(900, 1500);
    ZV_TRY_VERIFY(form->Body->viewport()->height() > height);
    // A paint at the larger height must find the whole page in place, so the check after it does
    // not wait, unlike the last one for the wider window.
    form->Body->viewport()->repaint();
    EXPECT_TRUE(form->Body->toPlainText().contains(QStringLiteral("Jeszcze raz")));
}

// A window maximized as it shows is filled before it has its full size: its
// first screen is cut for the height it is about to have, so the first paint
// at that height does not wait for the whole page.
TEST_F(SummaryFormTest, AWindowMaximizedAsItShowsGetsAFirstScreenForItsFullHeight)
{
    addTasks();
    auto form = makeForm();
    // A first screen cut for a window 150 pixels high would be far too short once it is maximized.
    form->resize(600, 150);
    form->show();
    ZV_TRY_VERIFY(form->isVisible() && form->height() == 150);
    const QString lastTask = QStringLiteral("Zadanie 300 (");
    // What the first paint at the full height shows, looked at after the
    // form has seen that paint (filters run latest installed first).
    struct FirstFullPaint : QObject
    {
        TSummaryForm *form = nullptr;
        QString lastTask;
        std::optional<bool> whole;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The condition asks whether whole has a value, not what the value is, so the first
            // paint above 300 pixels is recorded and later ones do not overwrite it. The window
            // starts 150 high, so paints before it grows are passed over.
            if (event->type() == QEvent::Paint && !whole && form->Body->viewport()->height() > 300)
                whole = form->Body->toPlainText().contains(lastTask);
            // False lets the paint go on to the viewport.
            return false;
        }
    } paints;
    paints.form = form.get();
    paints.lastTask = lastTask;
    form->Body->viewport()->installEventFilter(&paints);
    // Installing the form again moves it ahead of the other filter, so it handles the paint before
    // paints looks at the text.
    form->Body->viewport()->installEventFilter(form.get());
    // The state is set first, and the load follows before the event loop has brought the new size.
    form->setWindowState(Qt::WindowMaximized);
    form->LoadSummaryExecute();
    ASSERT_FALSE(form->Body->toPlainText().contains(lastTask));
    ZV_TRY_VERIFY(paints.whole.has_value());
    // False means the paint was served by the first screen; true would mean the whole page had
    // been put in ahead of it.
    EXPECT_EQ(paints.whole, std::optional<bool>(false));
    ZV_TRY_VERIFY(form->Body->toPlainText().contains(lastTask));
}

TEST_F(SummaryFormTest, ViewSwitchesAreStoredAndRebuildThePage)
{
    auto form = makeForm();
    EXPECT_FALSE(form->WeatherSummary->isEnabled());
    form->LoadSummaryExecute();
    EXPECT_THAT(form->PageText().toStdString(), Not(HasSubstr("Wschód")));
    // The switch stores the setting and rebuilds the page during the call, so both are checked
    // without a wait. The expected time stops at 07:3, so a sunrise from 07:30 to 07:39 passes.
    form->ShowSunTime->trigger();
    EXPECT_TRUE(host.settings.ShowSunTime);
    // 52°13' N, 21°2' E on 11 December.
    EXPECT_THAT(
        form->PageText().toStdString(),
        HasSubstr("Wschód <IMG src=\"" + form->ImagesFolder().toStdString() + "weather-sun.bmp\"> 07:3"));
}

TEST_F(SummaryFormTest, ContextMenuEntriesFollowTheLink)
{
    struct Case
    {
        const char *url;
        bool open, copy, mark, remove, hide;
    };
    // Marking is for tasks and deleting for the three kinds of calendar record; a mail folder is
    // neither. An id of 0 is no record, so that link can just be opened. With no link at all, the
    // copy entry is the one that stays.
    const Case cases[] = {
        {"", false, true, false, false, false},
        {"zarvo:tasks:5", true, false, true, true, false},
        {"zarvo:tasks:0", true, false, false, false, false},
        {"zarvo:appointments:8", true, false, false, true, false},
        {"zarvo:anniversaries:9", true, false, false, true, false},
        {"zarvo:mail:3", true, false, false, false, false},
        {"https://news.example/1", true, true, false, false, true},
        // Only the page's own commands are records: no "Usuń" for this one.
        {"https://evil.example/?zarvo:tasks:5", true, false, false, false, true},
    };
    auto form = makeForm();
    for (const Case &c : cases) {
        // PreparePopup sets the entries' visibility without opening the menu, so the actions can
        // be asked directly.
        form->PreparePopup(QString::fromUtf8(c.url));
        EXPECT_EQ(form->OpenURL->isVisible(), c.open) << c.url;
        EXPECT_EQ(form->CopyURL->isVisible(), c.copy) << c.url;
        EXPECT_EQ(form->MarkCompleted->isVisible(), c.mark) << c.url;
        EXPECT_EQ(form->DeleteURL->isVisible(), c.remove) << c.url;
        EXPECT_EQ(form->DeleteSeparator->isVisible(), c.remove) << c.url;
        EXPECT_EQ(form->HideURL->isVisible(), c.hide) << c.url;
        // Expected whenever there is a link: the first character of an empty string is its
        // terminating zero.
        EXPECT_EQ(form->CopySeparator->isVisible(), *c.url != 0) << c.url;
    }
}

TEST_F(SummaryFormTest, ContextMenuHoldsTheMainWindowsCopyLast)
{
    // The action is made under this name before the form, which has to take it into its menu. The
    // main window is its parent and deletes it.
    auto *copy = new QAction(QStringLiteral("&Kopiuj"), &host.window);
    copy->setObjectName(QStringLiteral("CopyText"));
    auto form = makeForm();
    const QList<QAction *> entries = form->pmSummary->actions();
    // Separators are written as empty strings, matching what the loop below puts in for them.
    const QStringList expected = {QStringLiteral("Otwórz URL"),
                                  QStringLiteral("Kopiuj URL"),
                                  QString(),
                                  QStringLiteral("Oznacz jako wykonane"),
                                  QStringLiteral("Usuń"),
                                  QString(),
                                  QStringLiteral("Ukryj URL"),
                                  QString(),
                                  QStringLiteral("&Kopiuj")};
    QStringList texts;
    for (const QAction *a : entries)
        texts << (a->isSeparator() ? QString() : a->text());
    EXPECT_EQ(texts, expected);
    // The same action object is in the menu, not another one with the same text.
    EXPECT_EQ(entries.last(), copy);
    EXPECT_EQ(form->pmSummary->defaultAction(), form->OpenURL);
}

TEST_F(SummaryFormTest, ContextMenuAsksTheCalendarToChangeRecords)
{
    auto form = makeForm();
    form->LoadSummaryExecute();
    ASSERT_FALSE(form->Dirty());
    // Returns what the host was asked to do by this one menu command; an empty string means no
    // request was made. PreparePopup comes first because it tells the form which address the
    // action is for.
    const auto run = [&](const char *url, QAction *action) {
        host.requests.clear();
        form->PreparePopup(QString::fromUtf8(url));
        action->trigger();
        return host.requests.join(u'|');
    };
    EXPECT_EQ(run("zarvo:tasks:57", form->MarkCompleted), QStringLiteral("ToggleTaskCompleted 57"));
    EXPECT_TRUE(form->Dirty());
    ZV_TRY_VERIFY(!form->Dirty()); // rebuilt within a second
    // The slash at the end does not become part of the id, as with record links in HandleLink.
    EXPECT_EQ(run("zarvo:tasks:57/", form->DeleteURL), QStringLiteral("DeleteCalendarItem task 57"));
    EXPECT_EQ(run("zarvo:appointments:8", form->DeleteURL),
              QStringLiteral("DeleteCalendarItem appointment 8"));
    // Picks the questions out of the script's records. These are not cleared between runs, so the
    // count adds up over the test.
    const auto questions = [&] {
        QList<zv::ui::ScriptedUserInterface::Record> asked;
        for (const auto &r : script->records())
            if (r.kind == zv::ui::ScriptedUserInterface::Kind::Question)
                asked << r;
        return asked;
    };
    EXPECT_TRUE(questions().isEmpty()); // the calendar asks about those itself

    // An anniversary is asked about here, and "No" keeps it.
    EXPECT_EQ(run("zarvo:anniversaries:9", form->DeleteURL), QString());
    // No answer was queued for this question and no request followed; the Yes pushed below lets
    // the next deletion through.
    ASSERT_EQ(questions().size(), 1);
    EXPECT_EQ(questions()[0].text, QStringLiteral("Czy chcesz trwale usunąć zaznaczone rocznice?"));
    EXPECT_EQ(questions()[0].icon, zv::ui::Icon::Warning);
    script->pushAnswer(zv::ui::Button::Yes);
    EXPECT_EQ(run("zarvo:anniversaries:9", form->DeleteURL),
              QStringLiteral("DeleteCalendarItem anniversary 9"));
    // A web link is no record, so triggering the delete entry for it sends no request.
    EXPECT_EQ(run("https://news.example/1", form->DeleteURL), QString());
}

TEST_F(SummaryFormTest, HoveredLinkShowsInTheStatusBar)
{
    struct Case
    {
        const char *target, *link, *panel;
    };
    const Case cases[] = {
        {"", "zarvo:tasks:57", "URL: zarvo:tasks:57"},
        {"", "https://news.example/1", "URL: https://news.example/1"},
        {"_blank", "https://news.example/1", "Target: _blank URL: https://news.example/1"},
        {"", "file:///tmp/page.html", ""},
        {"", "", ""},
    };
    auto form = makeForm();
    for (const Case &c : cases) {
        // A known text goes in first, so a panel expected to be empty must have been cleared and
        // not just left alone.
        host.panels[0] = QStringLiteral("before");
        form->BodyHotSpotTargetCovered(QString::fromUtf8(c.target), QString::fromUtf8(c.link));
        EXPECT_EQ(host.panels.value(0), QString::fromUtf8(c.panel)) << c.link;
    }
    // The viewer's own hover reaches it.
    emit form->Body->highlighted(QUrl(QStringLiteral("https://news.example/2")));
    EXPECT_EQ(host.panels.value(0), QStringLiteral("URL: https://news.example/2"));
    // An empty address is how the viewer reports that the pointer is no longer on a link.
    emit form->Body->highlighted(QUrl());
    EXPECT_EQ(host.panels.value(0), QString());
}

} // namespace
