/*
 * Runs TGsmPhone against a simulated phone over a real device path, so the port, the channel and
 * the parsing are exercised together. The fixture opens the port before each test, and the tests
 * then compare results with the commands and book contents the simulator recorded. The tests at
 * the end need no simulator: they cover a failed open and the pure text functions.
 */
#include "services/phone/gsm_phone.h"

#include "services/phone/phone_number.h"
#include "testsupport/simulated_phone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using zv::test::SimulatedPhone;

namespace {

// Shorter than a real phone's 3 s, so the silent-phone cases end sooner,
// yet long enough for a busy machine.
constexpr int kTimeoutMs = 1500;

// gsm is declared after sim and so destroyed first, which closes the port while the simulator
// still exists.
class GsmPhoneTest : public testing::Test
{
protected:
    void SetUp() override { gsm.Open(sim.SlavePath()); }
    SimulatedPhone sim;
    TGsmPhone gsm{kTimeoutMs};
};

TEST_F(GsmPhoneTest, DetectsTheModelAndImeiAndTurnsTheEchoOff)
{
    const TPhoneIdentity id = gsm.Detect();
    EXPECT_EQ(id.Model, QStringLiteral("Symulator GSM 3000"));
    EXPECT_EQ(id.Imei, QStringLiteral("350000111222333"));
    // ATE0 has to lead, because the replies after it are expected without echo.
    EXPECT_EQ(sim.Commands().first(), QStringLiteral("ATE0"));
}

TEST_F(GsmPhoneTest, ReadsWritesAndDeletesEntriesInTheChosenMemory)
{
    sim.Put(QStringLiteral("SM"), 2, QStringLiteral("+48601000001"), QStringLiteral("Łukasz Żółw"));
    sim.Put(QStringLiteral("SM"), 10, QStringLiteral("112"), QStringLiteral("Alarm"));
    // This entry lies in the other memory and must not show up once the SIM is selected.
    sim.Put(QStringLiteral("ME"), 1, QStringLiteral("999"), QStringLiteral("Phone only"));
    gsm.Detect();
    gsm.SelectMemory(TPhoneMemory::Sim);
    int steps = 0;
    const auto entries = gsm.ReadPhoneBook([&](const QList<TPhoneBookEntry> &) { return ++steps > 0; });
    EXPECT_EQ(steps, 1); // ten locations: one step
    EXPECT_THAT(entries,
                ElementsAre(TPhoneBookEntry{2, QStringLiteral("+48601000001"), QStringLiteral("Łukasz Żółw")},
                            TPhoneBookEntry{10, QStringLiteral("112"), QStringLiteral("Alarm")}));

    // The brackets and blanks leave the number, quotes in the name become apostrophes, and the CR
    // and LF go. "ATD0;" thus stays part of the name instead of becoming a command of its own.
    gsm.WriteEntry(3, QStringLiteral("+48 (22) 111"), QStringLiteral("Bob \"the\" \r\nATD0;"));
    gsm.DeleteEntry(10);
    EXPECT_THAT(sim.Book(QStringLiteral("SM")), ElementsAre(QStringLiteral("2|+48601000001|Łukasz Żółw"),
                                                            QStringLiteral("3|+4822111|Bob 'the' ATD0;")));
    EXPECT_EQ(sim.Commands().last(), QStringLiteral("AT+CPBW=10"));
}

TEST_F(GsmPhoneTest, ProgressCanStopTheReading)
{
    sim.SetSize(QStringLiteral("ME"), 40);
    // With ten locations per step the callback sees 10 entries and goes on, then sees 20 and
    // stops, so half of the book is never asked for.
    for (int i = 1; i <= 40; ++i)
        sim.Put(QStringLiteral("ME"), i, QString::number(i), QStringLiteral("N%1").arg(i));
    gsm.Detect();
    const auto entries =
        gsm.ReadPhoneBook([](const QList<TPhoneBookEntry> &read) { return read.size() < 20; });
    EXPECT_EQ(entries.size(), 20);
}

TEST_F(GsmPhoneTest, VoiceDialSendsOnlyTheDiallableCharacters)
{
    // The blanks, line end, ";", "=", "-" and capital letters drop out, the last "P" among them.
    // The second "+" and the 1 survive, which gives "+48601+1*31#,p,w".
    gsm.VoiceDial(QStringLiteral("+48 601;\r\nAT+CPBW=1 *31#,p,w P"));
    EXPECT_EQ(sim.Commands().last(), QStringLiteral("ATD+48601+1*31#,p,w;"));
}

TEST_F(GsmPhoneTest, ASilentPhoneEndsTheExchangeWithAClearError)
{
    // Detect swallows an EPhoneError only around the character-set command, so silence at its
    // other commands reaches this catch.
    sim.SilenceAfter(2);
    try {
        gsm.Detect();
        FAIL() << "no error";
    } catch (const EPhoneError &e) {
        EXPECT_EQ(e.text(), TAtChannel::SilentPhoneText());
    }
}

TEST_F(GsmPhoneTest, AFullMemoryRefusesTheWrite)
{
    sim.SetSize(QStringLiteral("SM"), 1);
    sim.Put(QStringLiteral("SM"), 1, QStringLiteral("1"), QStringLiteral("A"));
    gsm.SelectMemory(TPhoneMemory::Sim);
    // Location 2 lies outside a memory of size 1, and the phone's error reply must surface as an
    // exception.
    EXPECT_THROW(gsm.WriteEntry(2, QStringLiteral("2"), QStringLiteral("B")), EPhoneError);
}

TEST(GsmPhone, APortThatCannotBeOpenedIsAnError)
{
    TGsmPhone gsm(kTimeoutMs);
    EXPECT_THROW(gsm.Open(QStringLiteral("/nonexistent/ttyX")), EPhoneError);
}

TEST(PhoneNumbers, AtNumbersKeepOnlyWhatAPhoneDials)
{
    EXPECT_EQ(SanitizeAtNumber(QStringLiteral("+48 (601) 1;2\"3\rATH")), QStringLiteral("+4860112"
                                                                                        "3"));
    // The capital "P" goes but the commas around it stay, hence the two in a row.
    EXPECT_EQ(SanitizeAtNumber(QStringLiteral("*100#,P,w,p")), QStringLiteral("*100#,,w,p"));
    EXPECT_EQ(VoiceDialCommand(QStringLiteral("1;ATH")), QStringLiteral("ATD1;"));
    // The number has no "+", so its type is 129; its quote is removed, while the one in the name
    // turns into an apostrophe.
    EXPECT_EQ(WriteEntryCommand(4, QStringLiteral("0601\","), QStringLiteral("a\"b")),
              QStringLiteral("AT+CPBW=4,\"0601,\",129,\"a'b\""));
}

TEST(PhoneNumbers, SyncNumbersGetTheCountryCode)
{
    // Each pair is input and expected result. "+44 20 7946" shrinks to nine characters including
    // the "+", so it checks that the nine-character rule leaves such numbers alone. "tel. (brak)"
    // holds no digit and gives an empty string.
    const std::pair<const char *, const char *> cases[] = {
        {"601 123 456", "+48601123456"},
        {"0601123456", "+48601123456"},
        {"+44 20 7946", "+44207946"},
        {"+4412345678", "+4412345678"},
        {"49301234", "+49301234"},
        {"tel. (brak)", ""},
        {"00", "+480"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(NormalizeSyncNumber(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

} // namespace
