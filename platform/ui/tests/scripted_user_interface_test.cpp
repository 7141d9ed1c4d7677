/*
 * Checks the scripted interface through the free functions and BusyCursor that program code uses.
 * Each test installs a fresh ScriptedUserInterface, queues its answers first, then compares
 * results and records.
 */
#include "platform/ui/scripted_user_interface.h"

#include <gtest/gtest.h>

using namespace zv::ui;

class ScriptedUi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto ui = std::make_unique<ScriptedUserInterface>();
        // The raw pointer is taken before ownership moves away. It is valid until TearDown()
        // replaces the interface, which destroys this one.
        script = ui.get();
        setUserInterface(std::move(ui));
    }
    void TearDown() override { setUserInterface(nullptr); }
    ScriptedUserInterface *script = nullptr;
};

TEST_F(ScriptedUi, RecordsMessagesWithTheApplicationTitle)
{
    messageBox(QStringLiteral("Nie można otworzyć pliku."), Icon::Warning);
    const auto r = script->records();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].kind, ScriptedUserInterface::Kind::Message);
    EXPECT_EQ(r[0].text, QStringLiteral("Nie można otworzyć pliku."));
    EXPECT_EQ(r[0].caption, QStringLiteral("Zarvo Tessarium"));
    EXPECT_EQ(r[0].icon, Icon::Warning);
}

// The three answers are used up in the order pushed: Yes, the text, the cancel. The later calls
// find an empty queue, so the refusal depends on the buttons offered: No for Yes/No, Cancel for
// Ok/Cancel.
TEST_F(ScriptedUi, AnswersFromTheQueueThenRefuses)
{
    script->pushAnswer(Button::Yes);
    script->pushText(QStringLiteral("tajne"));
    script->pushCancelText();
    EXPECT_EQ(question(QStringLiteral("Usunąć?")), Button::Yes);
    EXPECT_EQ(askPassword(QStringLiteral("Hasło:")), std::optional<QString>(QStringLiteral("tajne")));
    EXPECT_EQ(askPassword(QStringLiteral("Hasło:")), std::nullopt);
    // Nothing queued: the safe answer.
    EXPECT_EQ(question(QStringLiteral("Usunąć?")), Button::No);
    EXPECT_EQ(question(QStringLiteral("Dalej?"), Buttons(Button::Ok) | Button::Cancel), Button::Cancel);
    EXPECT_EQ(askPassword(QStringLiteral("Hasło:")), std::nullopt);
}

TEST_F(ScriptedUi, ProgressCancelsOnRequestAndBusyCursorNests)
{
    script->cancelProgressAfter(3);
    {
        auto p = userInterface().beginProgress(QStringLiteral("Kopia"), applicationTitle(), 0, 10, true);
        int steps = 0;
        // Positions 1 and 2 leave the flag clear and the third call sets it, so the loop ends with
        // steps at 3, well before its own limit of 10.
        while (!p->cancelled() && steps < 10)
            p->setPosition(++steps);
        EXPECT_EQ(steps, 3);
    }
    {
        BusyCursor outer;
        {
            BusyCursor inner;
            EXPECT_EQ(script->busyDepth(), 2);
        }
        EXPECT_EQ(script->busyDepth(), 1);
    }
    EXPECT_EQ(script->busyDepth(), 0);
}
