/*
 * Exercises the path from a mailto address or a set of message fields to an open message editor.
 * The parsing tests feed GetMailtoParam with tables of queries. The composition tests put a
 * recording editor behind the editor hook, call NewMessageTo or NewMessage, and read back what
 * reached the editor. The remaining tests check how an encoding is ticked in a nested menu, and
 * how CreateMessageEditor asks its question when no account exists. Hooks and the user interface
 * are shared by the whole process, so the fixtures put them back after each test.
 */
#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"
#include "mail/core/message_opening.h"
#include "mail/core/tests/mail_identity.h"
#include "mail/ui/mail_view_commands.h"
#include "mail/ui/message_windows.h"
#include "mail/ui/new_message.h"
#include "mail/ui/tests/recording_editor.h"
#include "platform/ui/scripted_user_interface.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ParamCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores, as googletest demands.
    const char *label;
    const char *text;
    const char *name;
    // An empty string stands both for a parameter that is absent and for one present without a
    // value; the comparison does not tell the two apart.
    const char *value;
};

class MailtoParam : public ::testing::TestWithParam<ParamCase>
{
};

// Swaps the real editor for one that writes into rec, so a test can inspect a message without a
// window.
class NewMessages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda keeps a pointer to this fixture, so it must not stay installed once the test
        // is over.
        MessageOpeningHooks().CreateMessageEditor = [this](TDocDM &, TMailMsgType, int, int) {
            return std::make_unique<RecordingEditor>(rec, work.path() + u'/');
        };
    }
    // Assigning an empty set drops every hook at once, including the one that refers to this
    // fixture.
    void TearDown() override { MessageOpeningHooks() = {}; }
    TDocDM dm;
    // The recording editor's working directory; attachments are expected to turn up here under
    // their bare names.
    QTemporaryDir work;
    RecordedEditor rec;
};

} // namespace

TEST_P(MailtoParam, FindsTheValue)
{
    EXPECT_EQ(GetMailtoParam(QString::fromUtf8(GetParam().text), QString::fromUtf8(GetParam().name)),
              QString::fromUtf8(GetParam().value));
}

// The cases fix the limits of a match: "cc" must not be found in the tail of "bcc=", "subject"
// must not match "subjects=", and the name ignores case while the value keeps its own.
INSTANTIATE_TEST_SUITE_P(
    Table, MailtoParam,
    ::testing::Values(ParamCase{"AfterQuestionMark", "jan@x.pl?subject=Hej&body=Tekst", "subject", "Hej"},
                      ParamCase{"AfterAmpersandToTheEnd", "jan@x.pl?subject=Hej&body=Tekst", "body", "Tekst"},
                      ParamCase{"NameInAnyCaseValueKeepsCase", "a@x.pl?SuBjEcT=WieLKie", "subject",
                                "WieLKie"},
                      ParamCase{"CcIsNotFoundInsideBcc", "a@x.pl?subject=S&bcc=b@x.pl", "cc", ""},
                      ParamCase{"BccFound", "a@x.pl?subject=S&bcc=b@x.pl", "bcc", "b@x.pl"},
                      ParamCase{"CcAfterBcc", "a@x.pl?bcc=b@x.pl&cc=c@x.pl", "cc", "c@x.pl"},
                      ParamCase{"NeedsTheEqualsSign", "a@x.pl?subjects=x&subject=y", "subject", "y"},
                      ParamCase{"NoQuery", "a@x.pl", "subject", ""},
                      ParamCase{"EmptyValue", "a@x.pl?subject=&body=b", "subject", ""}),
    [](const ::testing::TestParamInfo<ParamCase> &i) { return i.param.label; });

TEST_F(NewMessages, AddressOnlyGivesOneNamedRecipient)
{
    NewMessageTo(dm, QStringLiteral("Jan Kowalski"), QStringLiteral("jan@example.pl"),
                 QStringLiteral("Temat"), QStringLiteral("Treść"), QString());
    EXPECT_EQ(rec.to, QStringLiteral("Jan Kowalski <jan@example.pl>"));
    EXPECT_EQ(rec.cc, QString());
    EXPECT_EQ(rec.bcc, QString());
    EXPECT_EQ(rec.subject, QStringLiteral("Temat"));
    // Searches the joined lines, so the test does not depend on what else the body holds around
    // the text.
    EXPECT_TRUE(rec.body.join(u'\n').contains(QStringLiteral("Treść")));
    EXPECT_EQ(rec.format, 0);
    EXPECT_TRUE(rec.shown);
}

// The query wins over the argument: "Zebranie" replaces "stary". The query is also cut off the
// recipient's address, and "bcc=" must not fill the cc field.
TEST_F(NewMessages, MailtoQueryGivesSubjectAndBccButNoCc)
{
    NewMessageTo(dm, QStringLiteral("Jan"),
                 QStringLiteral("jan@example.pl?subject=Zebranie&bcc=szef@example.pl"),
                 QStringLiteral("stary"), QString(), QString());
    EXPECT_EQ(rec.to, QStringLiteral("Jan <jan@example.pl>"));
    EXPECT_EQ(rec.subject, QStringLiteral("Zebranie"));
    EXPECT_EQ(rec.cc, QString());
    EXPECT_EQ(rec.bcc, QStringLiteral("szef@example.pl"));
}

TEST_F(NewMessages, HalfAnHtmlBodyIsPlainTextAndEmptyAttachmentLinesAreSkipped)
{
    // One opening tag with its closing tag is enough, in any mix of case; here the html element is
    // never closed, but the body is.
    EXPECT_TRUE(IsHtmlBody(QStringLiteral("<html><body>x</BODY>")));
    EXPECT_TRUE(IsHtmlBody(QStringLiteral("<HTML>x</html>")));
    EXPECT_FALSE(IsHtmlBody(QStringLiteral("<BODY>tylko początek")));

    QTemporaryDir src;
    for (const char *n : {"a.txt", "b.pdf"}) {
        // Each file is closed by its destructor at the end of the pass, so its contents are on
        // disk before NewMessage needs them.
        QFile f(src.filePath(QString::fromLatin1(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(n);
    }
    TIdEMailAddressList to;
    to.SetAddressText(QStringLiteral("a@x.pl"));
    // The attachment list mixes both line endings and has a blank line in the middle and a line
    // break at the end; just two names may come out of it.
    NewMessage(dm, to, nullptr, nullptr, QStringLiteral("S"), QStringLiteral("<BODY>tylko początek"),
               src.filePath("a.txt") + QStringLiteral("\r\n\r\n") + src.filePath("b.pdf") + u'\n');
    EXPECT_EQ(rec.attachments, QStringList({"a.txt", "b.pdf"}));
    EXPECT_TRUE(QFile::exists(work.filePath(QStringLiteral("b.pdf"))));
    // Taken as plain text, the tag stays in the body as typed.
    EXPECT_TRUE(rec.body.join(u'\n').contains(QStringLiteral("<BODY>tylko początek")))
        << rec.body.join(u'\n').toStdString();
}

TEST(EncodingMenu, ChecksRadioItemsByCaptionTwoLevelsDeep)
{
    QMenu menu;
    // The groups live on the stack but have parents in the menu. Being declared after it, they are
    // destroyed first and detach themselves, so the menu does not try to delete them.
    QActionGroup top(&menu);
    QAction *plain = menu.addAction(QStringLiteral("Zachodnioeuropejski (ISO-8859-1)"));
    QAction *loose = menu.addAction(QStringLiteral("Środkowoeuropejski (ISO-8859-2) luzem"));
    loose->setCheckable(true);
    for (QAction *a : {plain})
        top.addAction(a)->setCheckable(true);
    // Starts with another encoding ticked. The two groups are separate, so ticking latin2 does not
    // clear this item by itself; CheckEncodingItem has to do it.
    plain->setChecked(true);
    QMenu *more = menu.addMenu(QStringLiteral("Więcej"));
    QActionGroup sub(more);
    QAction *latin2 = sub.addAction(more->addAction(QStringLiteral("Środkowoeuropejski (iso-8859-2)")));
    latin2->setCheckable(true);
    CheckEncodingItem(&menu, QStringLiteral("Iso-8859-2"));
    EXPECT_FALSE(plain->isChecked());
    EXPECT_TRUE(latin2->isChecked());
    EXPECT_FALSE(loose->isChecked()); // outside any group: left alone
}

namespace {

class WithIdentity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto ui = std::make_unique<zv::ui::ScriptedUserInterface>();
        // Ownership moves away on the next line, so the plain pointer is taken first for the tests
        // to queue answers and read records.
        script = ui.get();
        zv::ui::setUserInterface(std::move(ui));
        // Kept so that TearDown can restore it, since the replacement refers to this fixture.
        saved = MailViewDialogs().AddToAddressBook;
        MailViewDialogs().AddToAddressBook = [this](QWidget *, const QString &text) { added << text; };
    }
    void TearDown() override
    {
        MailViewDialogs().AddToAddressBook = saved;
        // The wizard hook set by a test captures one of its local variables by reference and must
        // not outlive it.
        MessageWindowHooks().RunAccountWizard = nullptr;
        zv::ui::setUserInterface(nullptr);
    }
    zv::test::MailIdentity id;
    zv::ui::ScriptedUserInterface *script = nullptr;
    std::function<void(QWidget *, const QString &)> saved;
    QStringList added;
};

} // namespace

// Cancel must return null without starting the wizard; Ok starts it once, and because it reports
// false the result is still null.
TEST_F(WithIdentity, NoComposerWithoutAnAccountUnlessTheWizardMakesOne)
{
    ASSERT_FALSE(DocMail(*id.dm).HasAccounts());
    int wizards = 0;
    MessageWindowHooks().RunAccountWizard = [&wizards] {
        ++wizards;
        return false;
    };
    // Answers are queued before the call, because the question is asked while CreateMessageEditor
    // runs.
    script->pushAnswer(zv::ui::Button::Cancel);
    EXPECT_EQ(CreateMessageEditor(*id.dm, mmtReply, 5, 2), nullptr);
    EXPECT_EQ(wizards, 0);
    script->pushAnswer(zv::ui::Button::Ok);
    EXPECT_EQ(CreateMessageEditor(*id.dm, mmtNew, 0, 2), nullptr);
    EXPECT_EQ(wizards, 1);
    const auto r = script->records();
    // Two calls give two questions, so a failed wizard adds no further prompt. The check stops the
    // test before r[0] could be read from an empty list.
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].text, NoAccountQuestion());
    EXPECT_EQ(r[0].icon, zv::ui::Icon::Warning);
}

namespace {

TEST(MailtoParams, ValueAfterTheQueryOrAnAmpersandInAnyCase)
{
    const struct
    {
        const char *text, *name, *value;
    } cases[] = {
        {"ewa@example.pl?subject=Hej&body=Tekst", "subject", "Hej"},
        {"ewa@example.pl?subject=Hej&body=Tekst", "body", "Tekst"},
        {"ewa@example.pl?SUBJECT=Duże", "subject", "Duże"},
        // Only a whole name right after "?" or "&" counts.
        {"ewa@example.pl?xsubject=1&subject=2", "subject", "2"},
        {"subject=ewa@example.pl?cc=ola@example.pl", "subject", ""},
        {"ewa@example.pl?cc=ola@example.pl&bcc=jan@example.pl", "bcc", "jan@example.pl"},
        {"ewa@example.pl", "subject", ""},
        {"ewa@example.pl?subject=", "subject", ""},
    };
    // The loop runs as a single test, so each failure prints its text and name to show which case
    // broke.
    for (const auto &c : cases)
        EXPECT_EQ(GetMailtoParam(QString::fromUtf8(c.text), QLatin1String(c.name)),
                  QString::fromUtf8(c.value))
            << c.text << " " << c.name;
}

} // namespace
