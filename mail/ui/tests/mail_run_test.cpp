/*
 * Tests a mail run against a fake host that holds settings and counts callbacks, and a scripted
 * user interface that records messages and supplies queued answers. Each test builds its run on
 * the fixture's host, drives it through StartMailTransfer or MailTransferDone, then reads the
 * counters and recorded texts. Those accumulate for the whole test, so expected values are running
 * totals, not per-call results.
 */
#include "mail/ui/mail_run.h"

#include "foundation/settings.h"
#include "mail/core/tests/mail_run_fixture.h"
#include "platform/ui/scripted_user_interface.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FakeMailRunHost : public TZvMailRunHost
{
public:
    QString Folder;
    TZvSettings Settings;
    bool Online = true;
    bool LargeFiles = false;
    int Refreshes = 0;
    int Repairs = 0;
    int LargeFileEnabled = 0;
    QStringList Sounds;

    QString MailIdentityFolder() const override { return Folder; }
    const TZvSettings &MailSettings() const override { return Settings; }
    // Storage and tray are null here, so the paths these tests drive have to work without either.
    TZvAppStorage *MailStorage() override { return nullptr; }
    TZvTrayNotices *MailTrayAgent() override { return nullptr; }
    bool MailOnline() const override { return Online; }
    bool IdentityDataLoaded() const override { return true; }
    void RefreshMailViews() override { ++Refreshes; }
    void IncrementUnread(int, bool) override {}
    void StartSMSThread(int, int) override {}
    void SetStatusText(const QString &) override {}
    void EnableNotifyTimer() override {}
    void PlayNewMailSound(const QString &fileName) override { Sounds << fileName; }
    bool LargeFileSupport() const override { return LargeFiles; }
    // Only counts the request; LargeFiles stays as it was, so LargeFileSupport keeps returning
    // false even after a Yes.
    void EnableLargeFileSupport() override { ++LargeFileEnabled; }
    void RunRepairCycle() override { ++Repairs; }
};

class MailRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.Folder = tmp.filePath(QStringLiteral("Identity"));
        zv::test::MakeMailIdentity(host.Folder, QStringLiteral("haslo"));
        host.Settings.SetDefaults();
        auto scripted = std::make_unique<zv::ui::ScriptedUserInterface>();
        // Take the raw pointer before the move, which leaves scripted empty. It is for access
        // only, since ownership passes to setUserInterface.
        ui = scripted.get();
        previous = zv::ui::setUserInterface(std::move(scripted));
    }
    // Puts back the interface that SetUp displaced, so later tests don't inherit this one's
    // script; ui must not be used afterwards.
    void TearDown() override { zv::ui::setUserInterface(std::move(previous)); }

    QTemporaryDir tmp;
    FakeMailRunHost host;
    zv::ui::ScriptedUserInterface *ui = nullptr;
    std::unique_ptr<zv::ui::UserInterface> previous;
};

TEST_F(MailRunTest, ARunThatCannotStartLeavesNothingBusy)
{
    TZvMailRun run(host);
    host.Online = false;
    run.StartMailTransfer(0, false, false, true, 0);
    EXPECT_FALSE(run.MailTransferBusy());
    EXPECT_EQ(ui->messages(), QStringList{QStringLiteral("Brak połączenia.")});
    // No account at all: the run ends at once, with the views refreshed.
    host.Online = true;
    run.StartMailTransfer(0, false, false, true, 0);
    EXPECT_FALSE(run.MailTransferBusy());
    EXPECT_EQ(run.NewMailCount(), 0);
    // Total over both starts, as the host is not reset between them.
    EXPECT_EQ(host.Refreshes, 2);
}

TEST_F(MailRunTest, NewMailIsCountedAndTheQuestionsComeOncePerAnswer)
{
    host.Settings.NewMailSound = true;
    host.Settings.NewMailSoundName = QStringLiteral("nowa.wav");
    TZvMailRun run(host);
    run.MailTransferDone(3, true, false, false);
    run.MailTransferDone(0, true, false, false);
    EXPECT_EQ(run.NewMailCount(), 3);
    // Exactly one entry: the call with 3 new messages played the sound, the call with 0 added
    // nothing.
    EXPECT_EQ(host.Sounds, QStringList{QStringLiteral("nowa.wav")});

    // The answer is queued first because the question is asked inside the call below.
    ui->pushAnswer(zv::ui::Button::Yes);
    run.MailTransferDone(0, true, true, false);
    EXPECT_EQ(host.LargeFileEnabled, 1);
    EXPECT_EQ(host.Repairs, 1);
    ui->pushAnswer(zv::ui::Button::No);
    run.MailTransferDone(0, true, false, true);
    // Still 1 from the Yes above, so answering No started no further repair.
    EXPECT_EQ(host.Repairs, 1);
    QStringList questions;
    for (const auto &r : ui->records())
        if (r.kind == zv::ui::ScriptedUserInterface::Kind::Question)
            questions << r.text;
    EXPECT_EQ(questions.size(), 2);
    // value(1) yields an empty string if fewer questions were recorded, so the check fails without
    // an out-of-range access.
    EXPECT_TRUE(
        questions.value(1).startsWith(QStringLiteral("Program wykrył błąd w strukturze bazy danych.")));
}

} // namespace
