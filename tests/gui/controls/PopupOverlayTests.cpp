// The popup overlay on an off-screen frame: queues, answers through real presses on
// its modal panel, language words and the listener at the close.
#include "GuiTestSupport.h"

#include "CFrame.h"
#include "CPopupOverlay.h"
#include "CTextLabel.h"
#include "CViewContainer.h"
#include "CommandButtons.h"
#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts the calls only, so a test can tell one call at the close from a call for each answer.
struct Closed : CControlListener {
    int calls = 0;
    void valueChanged(CControl*) override { ++calls; }
};

class Overlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
        overlay = new CPopupOverlay(&closed, frame, 0, nullptr, CRect(0, 0, 400, 300));
        frame->addView(overlay);
    }
    // The overlay leaves the frame before the frame's reference is dropped. The listener is a
    // fixture member, so it is still alive while both go away.
    void TearDown() override
    {
        frame->removeView(overlay, true, false);
        frame->dropReference();
    }
    // Goes through the frame and not straight to a button, so the modal panel has to route the
    // press. Both halves use the same point, so the release lands where the press did.
    void press(CPoint p)
    {
        frame->onMouseDown(p, kLButton);
        frame->onMouseUp(p, kLButton);
    }
    // These are fixed frame coordinates inside the 400 by 300 area. A change to the panel's layout
    // or size has to move them too, or the presses miss their buttons.
    void pressOk() { press(CPoint(360, 260)); }
    void pressYes() { press(CPoint(375, 260)); }
    void pressNo() { press(CPoint(300, 260)); }
    // A missing text label stands for the closed state. While something is shown, the label's text
    // carries a line end after the pushed words, so "first" reads back as "first\n".
    std::string shown() const
    {
        return overlay->getTextLabel() ? overlay->getTextLabel()->getText() : std::string("(closed)");
    }
    // A button that does not exist adds nothing, so a message gives "[OK]" and a question gives
    // two words. OK and Yes share one getter, which is why the order is affirmative first.
    std::string buttons() const
    {
        std::string out;
        for (CTextButton* b : {overlay->getOkOrYesButton(), overlay->getNoButton()})
            out += b ? "[" + b->getText() + "]" : "";
        return out;
    }

    Closed closed;
    CFrame* frame = nullptr;
    CPopupOverlay* overlay = nullptr;
};

TEST_F(Overlay, MessagesShowInTurnAndTheLastOkClosesOnce)
{
    EXPECT_FALSE(overlay->isVisible());
    overlay->pushMessage("first");
    overlay->pushMessage("second");
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(frame->getModalView(), overlay->getPanel());
    EXPECT_EQ(shown(), "first\n");
    EXPECT_EQ(buttons(), "[OK]");
    pressOk();
    EXPECT_EQ(shown(), "second\n");
    // The first OK only moves on to the next message. The listener hears nothing until the queue
    // is empty.
    EXPECT_EQ(closed.calls, 0);
    pressOk();
    EXPECT_EQ(shown(), "(closed)");
    EXPECT_EQ(closed.calls, 1);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(frame->getModalView(), nullptr);
    pressOk();
    EXPECT_EQ(closed.calls, 1) << "a press after the close reaches nothing";
}

TEST_F(Overlay, QuestionsWaitBehindMessagesAndAnswerOnce)
{
    std::vector<std::string> answers;
    overlay->setLanguage(3);
    overlay->pushMessage("note");
    // The answer callback runs while the queue is being worked off and pushes into it again. The
    // expected order is note, q1, after q1, q2, so a message added by an answer overtakes a
    // question that was already waiting.
    overlay->pushQuestion("q1", [&](bool yes) {
        answers.push_back(std::string("q1:") + (yes ? "yes" : "no"));
        // Pushed while q1 is shown: before any later question.
        overlay->pushMessage("after q1");
    });
    overlay->pushQuestion("q2", [&](bool yes) { answers.push_back(std::string("q2:") + (yes ? "yes" : "no")); });
    EXPECT_EQ(shown(), "note\n");
    // Neither question has been shown yet, so both count as waiting behind the message.
    EXPECT_EQ(overlay->waitingQuestions(), 2u);
    pressOk();
    EXPECT_EQ(shown(), "q1\n");
    EXPECT_EQ(buttons(), "[はい][いいえ]");
    pressNo();
    EXPECT_EQ(shown(), "after q1\n");
    pressOk();
    EXPECT_EQ(shown(), "q2\n");
    pressYes();
    EXPECT_EQ(answers, (std::vector<std::string>{"q1:no", "q2:yes"}));
    // Four entries were shown, yet there is one close: the message pushed by q1's answer and the
    // waiting q2 kept the overlay open in between.
    EXPECT_EQ(closed.calls, 1);
    EXPECT_EQ(shown(), "(closed)");
}

TEST_F(Overlay, ButtonsSpeakTheLanguage)
{
    // Numbers 0, 1 and 7 all expect the English words, so a language without words of its own
    // falls back to them instead of leaving the buttons blank.
    const struct {
        int language;
        const char* words;
    } cases[] = {{0, "[Yes][No]"}, {1, "[Yes][No]"}, {2, "[Oui][Non]"}, {3, "[はい][いいえ]"}, {7, "[Yes][No]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        overlay->setLanguage(c.language);
        int calls = 0;
        // The callback refers to a counter local to this round, so the question must be answered
        // before the round ends.
        overlay->pushQuestion("?", [&](bool) { ++calls; });
        EXPECT_EQ(buttons(), c.words);
        pressYes();
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(Overlay, DrawsItsPanelAndScales)
{
    overlay->pushMessage("drawn");
    guitest::Canvas canvas(400, 300);
    overlay->draw(&canvas.context());
    EXPECT_FALSE(overlay->isDirty());
    const CColor back = canvas.pixel(10, 10);
    EXPECT_EQ(back, (CColor{0, 0, 0, 255})) << "the text label's back colour";
    // The scale is set while the panel is already open, and the open panel has to take it over,
    // not just the next one.
    overlay->setScaleFactor(2.0);
    EXPECT_EQ(overlay->getPanel()->getScaleFactor(), 2.0);
    pressOk();
}

} // namespace
