// The text editor and the phoneme sequence editor over crafted custom-data blocks: what
// they read, what they write back, whom they tell, and the selected row.
#include "GuiTestSupport.h"

#include "CDataBrowser.h"
#include "CFrame.h"
#include "CPhonemeSequenceEditor.h"
#include "CTextEdit.h"
#include "CTextEditor.h"
#include "CViewContainerAttached.h"
#include "CustomData.h"
#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessiv::Vexa::CustomData;
using tessiv::Vexa::CustomDataKey;

// A block allocated at exactly its type's size, so that a read past it is a fault.
struct Block {
    // The bytes start zeroed, so a new block has size 0 and an empty payload until text() fills
    // it. The owner points at the server inside this same object, so a Block must stay where it
    // was built.
    explicit Block(std::int32_t type) : bytes(new std::uint8_t[tessiv::Vexa::kCustomDataSize]())
    {
        block()->type = type;
        block()->owner = &server;
    }
    CustomData* block() { return reinterpret_cast<CustomData*>(bytes.get()); }
    // The text must fit the payload together with its terminator. The size counts 32 bytes ahead
    // of the payload as well: "Hello!" gives 32 + 6 + 1 = 39.
    void text(const std::string& t)
    {
        std::memcpy(block()->payload(), t.c_str(), t.size() + 1);
        block()->size = std::int32_t(32 + t.size() + 1);
    }
    // Reads up to the first zero byte, so it suits only a payload that holds a terminator.
    std::string payloadText() { return reinterpret_cast<const char*>(block()->payload()); }
    // The key carries a plain pointer to the block, so the Block has to outlive the use made of
    // the key.
    CustomDataKey key()
    {
        CustomDataKey k;
        k.block = block();
        return k;
    }
    struct Server : tessiv::Vexa::CustomDataServer {
        std::vector<std::pair<tessiv::Vexa::CustomDataClient*, std::int32_t>> told; // sender, argument
        // Checks the kind on each call, so a notification of another kind fails whichever test
        // caused it. The sender is kept because a view must name itself as the origin of its own
        // edit.
        void notifyClients(tessiv::Vexa::CustomDataClient* sender, CustomData*, uint32_t kind, int32_t argument) override
        {
            EXPECT_EQ(kind, 2u);
            told.push_back({sender, argument});
        }
    } server;
    std::unique_ptr<std::uint8_t[]> bytes;
};

class TextViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
    }
    void TearDown() override { frame->dropReference(); }
    CFrame* frame = nullptr;
};

// The rectangle spans 10 to 210 across and 10 to 30 down, so the tests' click at (100, 20) falls
// inside it.
TextEditorSettings noteSettings(bool editable = true)
{
    TextEditorSettings s;
    s.rect = CRect(10, 10, 210, 30);
    s.textRect = CRect(2, 2, 196, 16);
    s.target = "note|0|7E87|00";
    s.defaultText = "no note";
    s.editable = editable;
    return s;
}

TEST(CTextEditor, ShowsItsBlocksTextOnly)
{
    CTextEditor view(noteSettings());
    EXPECT_EQ(view.getText(), "no note");
    Block other(0x7E88);
    other.text("other");
    view.onCustomData(other.key(), 1, 0);
    // This block has the right type but its size is still 0, which separates the size check from
    // the type check above.
    Block empty(CTextEditor::kBlockType);
    view.onCustomData(empty.key(), 1, 0);
    EXPECT_EQ(view.getText(), "no note") << "another type, or a block without data, changes nothing";
    Block note(CTextEditor::kBlockType);
    note.text("Hello!");
    view.onCustomData(note.key(), 1, 0);
    EXPECT_EQ(view.getText(), "Hello!");

    // A payload filled to its capacity without a terminator: read no further.
    std::memset(note.block()->payload(), 'y', tessiv::Vexa::kCustomDataSize - 32);
    note.block()->size = std::int32_t(tessiv::Vexa::kCustomDataSize);
    view.onCustomData(note.key(), 1, 0);
    EXPECT_EQ(view.getText().size(), 32736u);
}

TEST_F(TextViews, AnEditedTextGoesBackIntoTheBlock)
{
    auto* view = new CTextEditor(noteSettings());
    frame->addView(view);
    Block note(CTextEditor::kBlockType);
    note.text("Hello!");
    view->onCustomData(note.key(), 1, 0);
    CPoint at(100, 20);
    // The result tells the caller that the press was taken but that no move or release need
    // follow, since the new field handles the mouse from then on.
    EXPECT_EQ(view->onMouseDown(at, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    CTextEdit* first = view->getOpenField();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(view->onMouseDown(at, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    CTextEdit* field = view->getOpenField();
    ASSERT_NE(field, nullptr);
    EXPECT_NE(field, first) << "a second click opens a new field";
    EXPECT_EQ(frame->getFocusView(), field);

    // Forgets what was told so far, so that the single entry expected below belongs to the edit.
    note.server.told.clear();
    // Typed at the caret, which starts at the front.
    for (char c : std::string("Oh, ")) {
        // Only the character is set, with no virtual key and no modifier. The frame passes it to
        // the focus view, which is the open field.
        CKeyCode key{c, 0, 0};
        frame->onKeyDown(key);
    }
    // Losing the focus is what commits the edit: the view copies the field's text into the block,
    // tells the server once and lets go of the field.
    field->looseFocus();
    EXPECT_EQ(note.payloadText(), "Oh, Hello!");
    // "Oh, Hello!" has 10 characters, and 11 with the terminator, so the size becomes 43.
    EXPECT_EQ(note.block()->size, 32 + 11) << "the size follows the text and its terminator";
    EXPECT_EQ(view->getText(), "Oh, Hello!");
    ASSERT_EQ(note.server.told.size(), 1u);
    EXPECT_EQ(note.server.told[0].first, view) << "the view is the sender: the others are told";
    EXPECT_EQ(view->getOpenField(), nullptr);

    // A focus loss of a field that is not this view's is not taken.
    CTextEdit stranger(CRect(0, 0, 10, 10), nullptr, 0, "x");
    EXPECT_NE(view->notify(&stranger, kMsgLooseFocus), 1);
    EXPECT_EQ(note.payloadText(), "Oh, Hello!");
}

TEST_F(TextViews, OnlyALeftClickOnAnEditableViewOpensAField)
{
    auto* readOnly = new CTextEditor(noteSettings(false));
    auto* editable = new CTextEditor(noteSettings(true));
    frame->addView(readOnly);
    frame->addView(editable);
    // Both views cover the same rectangle, so each is called directly. Through the frame, only one
    // of them might see the click.
    CPoint at(100, 20);
    EXPECT_EQ(readOnly->onMouseDown(at, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(editable->onMouseDown(at, kRButton), kMouseEventNotHandled);
    EXPECT_EQ(readOnly->getOpenField(), nullptr);
    EXPECT_EQ(editable->getOpenField(), nullptr);
}

// ---- phoneme editor ----

TEST(CPhonemeSequenceEditor, BlockTextJoinsTheLinesUpToTheLastNonEmptyOne)
{
    struct Case {
        std::vector<std::string> lines;
        std::string text;
    };
    // Lines up to the last non-empty one each end with a line break, blank ones included. For
    // "la", "", "li" the last is index 2, so three breaks are written. A table with no text at all
    // still gives one break, not an empty string.
    const Case cases[] = {{{"la", "", "li"}, "la\n\nli\n"}, {{}, "\n"}, {{"", "", "x"}, "\n\nx\n"}};
    for (const Case& c : cases) {
        // The table has a fixed 128 entries. Those the case does not fill stay empty and must not
        // appear in the joined text.
        std::array<std::string, 128> lines;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            lines[i] = c.lines[i];
        EXPECT_EQ(CPhonemeSequenceEditor::joinLines(lines), c.text);
    }
}

class Phonemes : public TextViews {
protected:
    // The editor comes first because the browser takes it as its data source. The browser is then
    // handed back to the editor, and only after both know each other do they join the frame.
    void SetUp() override
    {
        TextViews::SetUp();
        PhonemeEditorSettings s;
        s.rect = CRect(0, 0, 300, 20);
        s.frame = frame;
        s.rowParameter = 7;
        // Keeps what the editor would send to the engine, so a test can check code, address and
        // value.
        s.controlMessage = [this](CBaseObject*, std::int32_t code, std::uint64_t did, float value) {
            messages.push_back({code, did, value});
        };
        editor = new CPhonemeSequenceEditor(s);
        browser = new CDataBrowser(CRect(0, 20, 300, 200), frame, editor, 0x74, nullptr, 16);
        editor->setDataBrowser(browser);
        frame->addView(browser);
        frame->addView(editor);
        text.block()->size = 0;
    }
    struct Message {
        std::int32_t code;
        std::uint64_t did;
        float value;
    };
    void attachText()
    {
        CustomDataKey k = text.key();
        editor->onCustomData(k, 0, 0);
    }
    // Finds a button by its tag's distance from kToClipboard, so the button container must hold
    // its views in tag order. The value is set to 1 first, as for a pressed button, and then the
    // editor is told by hand.
    void press(int tag)
    {
        auto* button = dynamic_cast<CControl*>(editor->buttons()->getView(tag - CPhonemeSequenceEditor::kToClipboard));
        ASSERT_NE(button, nullptr);
        button->setValue(1.0f);
        editor->valueChanged(button);
    }
    std::string blockText() { return text.payloadText(); }
    // A fixture member, so the block is still alive when TearDown drops the frame that holds the
    // editor.
    Block text{CPhonemeSequenceEditor::kTextType};
    CPhonemeSequenceEditor* editor = nullptr;
    CDataBrowser* browser = nullptr;
    std::vector<Message> messages;
};

// The browser reports changed text with rows counted from 1, while the editor's lines count from
// 0: row 1 is line(0) and row 128 is the last line.
TEST_F(Phonemes, TypedLinesAreWrittenAsTheBlocksText)
{
    attachText();
    editor->dbOnMouseDown(CPoint(), kLButton, 5, 1, browser);
    ASSERT_NE(browser->getTextEdit(), nullptr) << "a click in column 1 edits the row";
    for (auto [row, line] : {std::pair<int, const char*>{1, "la"}, {2, ""}, {3, "li"}})
        editor->dbCellTextChanged(row, 1, line, browser);
    EXPECT_EQ(blockText(), "la\n\nli\n");
    EXPECT_EQ(editor->line(0), "la");
    editor->dbCellTextChanged(0, 1, "nowhere", browser);
    editor->dbCellTextChanged(129, 1, "nowhere", browser);
    EXPECT_EQ(blockText(), "la\n\nli\n") << "row numbers outside 1..128 change nothing";
    // Clearing each line shrinks the text again. With no non-empty line left, one line break
    // remains.
    for (int row = 1; row <= 3; ++row)
        editor->dbCellTextChanged(row, 1, "", browser);
    EXPECT_EQ(blockText(), "\n");
}

TEST_F(Phonemes, TheSelectedRowGoesToTheBlockAndTheParameter)
{
    attachText();
    // Drops whatever the attach sent, so the one message counted below comes from the click.
    messages.clear();
    editor->dbOnMouseDown(CPoint(), kLButton, 64, 0, browser);
    EXPECT_EQ(editor->selectedRow(), 64);
    EXPECT_EQ(browser->getSelectedRow(), 64);
    // The selected row is kept as one byte at this payload offset, far behind the short texts used
    // here.
    EXPECT_EQ(text.block()->payload()[32727], 64);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].code, 45323);
    // The address is built from fields: 0xFFFF from bit 32 upwards and the parameter number from
    // bit 16 upwards. With rowParameter 7 that is 0xFFFF00070000.
    EXPECT_EQ(messages[0].did, (std::uint64_t(0xFFFF) << 32) | (7u << 16)) << "parameter 7 of the active slot";
    // The row is sent as a fraction of the last row, so row 127 would be 1.0 and row 64 is about
    // 0.504.
    EXPECT_FLOAT_EQ(messages[0].value, 64.0f / 127.0f);
    ASSERT_FALSE(text.server.told.empty());
    EXPECT_EQ(text.server.told.back().second, 4);

    browser->setSelectedRow(127);
    // The call reports the key as handled even though nothing moves. Row 127 is the last one, and
    // going past it would leave the table.
    EXPECT_TRUE(editor->dbAdvanceNextFocus(false, browser));
    EXPECT_EQ(browser->getSelectedRow(), 127) << "forward on the last row stays";
    EXPECT_EQ(browser->getTextEdit(), nullptr) << "and starts no edit";
}

TEST_F(Phonemes, LinesMoveWithinTheTable)
{
    press(CPhonemeSequenceEditor::kLineDown);
    EXPECT_EQ(editor->selectedRow(), 0) << "without the text block the buttons do nothing";
    attachText();
    editor->dbCellTextChanged(1, 1, "la", browser);
    editor->dbCellTextChanged(3, 1, "li", browser);
    editor->dbOnMouseDown(CPoint(), kLButton, 0, 0, browser);
    press(CPhonemeSequenceEditor::kLineUp);
    EXPECT_EQ(blockText(), "la\n\nli\n") << "line up on row 0 does nothing";
    // The line on row 0 changes places with the blank one below it, and the selection goes along
    // to row 1, so repeated presses carry the same line further down.
    press(CPhonemeSequenceEditor::kLineDown);
    EXPECT_EQ(blockText(), "\nla\nli\n");
    EXPECT_EQ(editor->selectedRow(), 1);
    editor->dbOnMouseDown(CPoint(), kLButton, 127, 0, browser);
    press(CPhonemeSequenceEditor::kLineDown);
    EXPECT_EQ(editor->selectedRow(), 127) << "line down on row 127 does nothing";
}

TEST_F(Phonemes, TheEngineCanHideOneRowsLine)
{
    attachText();
    // Text changes count rows from 1 but drawing counts them from 0, so this text is drawn by
    // cell(3).
    editor->dbCellTextChanged(4, 1, "hidden", browser);
    // Each call paints on a new canvas, so nothing from an earlier drawing can remain. The left
    // 120 columns are compared, where the text begins.
    auto cell = [&](int row) {
        guitest::Canvas canvas(300, 19);
        editor->dbDrawCell(&canvas.context(), CRect(0, 0, 300, 19), row, 1, 0, browser);
        std::vector<CColor> pixels;
        for (int x = 0; x < 120; ++x)
            for (int y = 0; y < 19; ++y)
                pixels.push_back(canvas.pixel(x, y));
        return pixels;
    };
    // Builds the expected picture of an empty cell. The grey must match the fill the editor uses
    // for this row, or the comparison below fails for a reason other than the text.
    auto fillOnly = [&] {
        guitest::Canvas canvas(300, 19);
        canvas.context().setFillColor(CColor{0x50, 0x50, 0x50, 255});
        canvas.context().drawRect(CRect(0, 0, 300, 19), 1);
        std::vector<CColor> pixels;
        for (int x = 0; x < 120; ++x)
            for (int y = 0; y < 19; ++y)
                pixels.push_back(canvas.pixel(x, y));
        return pixels;
    };
    EXPECT_NE(cell(3), fillOnly()) << "line 3 shows its text";
    // This payload byte names the row whose line is not drawn, counted from 0 as in drawing. The
    // text itself stays in the block.
    text.block()->payload()[32717] = 3;
    EXPECT_EQ(cell(3), fillOnly()) << "a not-drawn row shows its fill only";
}

} // namespace
