// Text edits on an off-screen frame: opening, the keys of the editing view, commits
// as the listener hears them, UTF-8 and the 255-byte limit, and the frame's clipboard.
#include "GuiTestSupport.h"

#include "CFrame.h"
#include "CTextEdit.h"
#include "OffscreenPlatformFrame.h"
#include "STBTextEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class Log : public CControlListener {
public:
    void valueChanged(CControl* c) override
    {
        lines.push_back(std::string("valueChanged ") + static_cast<CTextEdit*>(c)->getTextBuffer());
    }
    void controlBeginEdit(CControl*) override { lines.push_back("beginEdit"); }
    void controlEndEdit(CControl*) override { lines.push_back("endEdit"); }
    Lines lines;
};

constexpr std::uint32_t kShiftKey = 1, kControlKey = 8;

class TextEdits : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        auto platform = std::make_unique<OffscreenPlatformFrame>(300, 200);
        window = platform.get();
        frame = new CFrame(CRect(0, 0, 300, 200), std::move(platform));
        edit = new CTextEdit(CRect(10, 10, 210, 30), &log, 6, "");
        frame->addView(edit);
    }
    void TearDown() override { frame->dropReference(); }

    CMouseResult click(CTextEdit* e, CMouseButtons buttons = kLButton)
    {
        CPoint p(e->getViewSize().left + 5, e->getViewSize().top + 5);
        const CMouseResult r = frame->onMouseDown(p, buttons);
        frame->onMouseUp(p, buttons);
        return r;
    }
    void key(std::int32_t virt, std::uint32_t mods = 0)
    {
        CKeyCode k{0, virt, mods};
        frame->onKeyDown(k);
    }
    void type(const std::u32string& text, std::uint32_t mods = 0)
    {
        for (char32_t c : text) {
            CKeyCode k{static_cast<std::int64_t>(c), 0, mods};
            frame->onKeyDown(k);
        }
    }
    // Opens the edit and types the text.
    STBTextEdit* editing(const std::u32string& text)
    {
        click(edit);
        type(text);
        return edit->getEditView();
    }

    Log log;
    OffscreenPlatformFrame* window = nullptr;
    CFrame* frame = nullptr;
    CTextEdit* edit = nullptr;
};

TEST_F(TextEdits, ReturnOrEscapeCommitsAndTellsAChangeOnce)
{
    EXPECT_EQ(click(edit), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_TRUE(edit->getEditView());
    EXPECT_EQ(edit->getEditView()->getParentView(), frame);
    type(U"hello");
    key(4);
    EXPECT_FALSE(edit->getEditView());
    EXPECT_STREQ(edit->getTextBuffer(), "hello");
    EXPECT_EQ(log.lines, (Lines{"beginEdit", "endEdit", "valueChanged hello"}));
    EXPECT_EQ(frame->getNbViews(), 1) << "the editing view is gone";

    log.lines.clear();
    click(edit);
    key(4);
    EXPECT_EQ(log.lines, (Lines{"beginEdit", "endEdit"}));
    EXPECT_FALSE(edit->isTextChanged());

    log.lines.clear();
    editing(U"!");
    key(6);
    EXPECT_EQ(log.lines, (Lines{"beginEdit", "endEdit", "valueChanged !hello"})) << "the caret starts at 0";
}

TEST_F(TextEdits, TextsKeepWholeCharactersWithinTwoHundredFiftyFiveBytes)
{
    editing(std::u32string(300, U'x'));
    key(19);
    EXPECT_EQ(std::string(edit->getTextBuffer()).size(), 255u);

    edit->setText("");
    editing(U"Grüße");
    key(4);
    EXPECT_EQ(std::string(edit->getTextBuffer()), "\x47\x72\xc3\xbc\xc3\x9f\x65");

    // 128 two-byte characters are 256 bytes: the cut keeps 127 of them.
    const std::string e2(128 * 2, 'x');
    std::string accents;
    for (int i = 0; i < 128; ++i)
        accents += "\xc3\xa9";
    auto* constructed = new CTextEdit(CRect(10, 40, 210, 60), nullptr, 0, accents.c_str());
    frame->addView(constructed);
    EXPECT_EQ(std::string(constructed->getTextBuffer()).size(), 254u);
    constructed->setText(("a" + accents).c_str());
    EXPECT_EQ(std::string(constructed->getTextBuffer()).size(), 255u);
}

TEST_F(TextEdits, EditingKeysFollowTheTable)
{
    struct Case {
        const char* name;
        std::function<void(TextEdits&)> keys;
        const char* text;
        int cursor;
    };
    const Case cases[] = {
        {"backspace", [](TextEdits& t) { t.key(1); }, "one two thre", 12},
        {"home, delete", [](TextEdits& t) { t.key(10), t.key(22); }, "ne two three", 0},
        {"control+left twice", [](TextEdits& t) { t.key(11, kControlKey), t.key(11, kControlKey); }, "one two three", 4},
        {"control+right from the start", [](TextEdits& t) { t.key(10), t.key(13, kControlKey); }, "one two three", 4},
        {"end after home", [](TextEdits& t) { t.key(10), t.key(9); }, "one two three", 13},
        {"up and down act as left and right", [](TextEdits& t) { t.key(12), t.key(12), t.key(14); }, "one two three", 12},
        {"insert: overwrite", [](TextEdits& t) { t.key(10), t.key(21), t.type(U"ON"); }, "ONe two three", 2},
        {"tab changes nothing", [](TextEdits& t) { t.key(2); }, "one two three", 13},
        {"space", [](TextEdits& t) { t.key(7); }, "one two three ", 14},
        {"control+z undoes the last insertion", [](TextEdits& t) { t.type(U"z", kControlKey); }, "one two thre", 12},
        {"control+shift+z redoes it", [](TextEdits& t) { t.type(U"z", kControlKey), t.type(U"Z", kControlKey | kShiftKey); },
         "one two three", 13},
        {"control+a as xkb's control character, then delete", [](TextEdits& t) { t.type(U"\x01", kControlKey), t.key(22); }, "", 0},
        {"shift+home selects, typing replaces", [](TextEdits& t) { t.key(10, kShiftKey), t.type(U"x"); }, "x", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit->setText("");
        STBTextEdit* view = editing(U"one two three");
        c.keys(*this);
        EXPECT_EQ(view->text(), c.text);
        EXPECT_EQ(view->cursor(), c.cursor);
        key(4);
    }
}

TEST_F(TextEdits, ClipboardIsTheFramesAndACutKeepsTheSelectionUntilItIsThere)
{
    auto* second = new CTextEdit(CRect(10, 40, 210, 60), &log, 7, "");
    frame->addView(second);

    editing(U"copied");
    type(U"a", kControlKey);
    type(U"c", kControlKey);
    key(4);
    EXPECT_EQ(window->clipboard, "copied");
    click(second);
    type(U"v", kControlKey);
    key(4);
    EXPECT_STREQ(second->getTextBuffer(), "copied");

    click(second);
    type(U"a", kControlKey);
    type(U"x", kControlKey);
    EXPECT_EQ(second->getEditView()->text(), "");
    key(4);
    EXPECT_EQ(window->clipboard, "copied");

    // Without a window there is no clipboard: the cut keeps the text.
    CFrame bare(CRect(0, 0, 300, 200));
    auto* lone = new CTextEdit(CRect(10, 10, 210, 30), nullptr, 0, "kept");
    bare.addView(lone);
    CPoint p(15, 15);
    bare.onMouseDown(p, kLButton);
    for (char32_t c : {U'a', U'x'}) {
        CKeyCode k{c, 0, kControlKey};
        bare.onKeyDown(k);
    }
    EXPECT_EQ(lone->getEditView()->text(), "kept");
    CKeyCode ret{0, 4, 0};
    bare.onKeyDown(ret);
}

TEST_F(TextEdits, OpensOnTheRightClickAndClosesWithTheEdit)
{
    STBTextEdit* view = editing(U"abc");
    CPoint inside(20, 20);
    EXPECT_EQ(view->onMouseDown(inside, kLButton), kMouseEventNotImplemented);
    EXPECT_EQ(view->cursor(), 3) << "the mouse does not move the caret";
    key(4);

    edit->setStyle(kDoubleClickStyle);
    EXPECT_EQ(click(edit), kMouseEventNotHandled);
    EXPECT_FALSE(edit->getEditView());
    EXPECT_EQ(click(edit, kLButton | kDoubleClick), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_TRUE(edit->getEditView());

    // Removed while editing: the text is committed and the editing view goes too.
    type(U"!");
    frame->removeView(edit, false); // the creator's reference keeps it
    EXPECT_EQ(frame->getNbViews(), 0);
    EXPECT_STREQ(edit->getTextBuffer(), "!abc");
    edit->dropReference();
}

TEST_F(TextEdits, RightAlignedCaretFollowsTheLastCharacter)
{
    edit->setHoriAlign(2);
    STBTextEdit* view = editing(U"abc");
    EXPECT_NEAR(view->caretX(), view->getViewSize().right, 0.01);
    key(10);
    EXPECT_LT(view->caretX(), view->getViewSize().right - 10);
    key(4);
}

} // namespace
