// The test inbox's drop requests: the frame gets the items as a window-system drop, so a
// view with a drop listener sees them in its own coordinates and the rest go to the editor.
#include "EditorTestBed.h"

#include "CFrame.h"
#include "CViewContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using tessiv::test::EditorTestBed;

namespace {

// Takes files and text alike and keeps the last drop. Both callbacks write the same point, which
// starts at -1, -1, a value no drop in these tests produces.
struct RecordingDropListener : CDropListener {
    std::int32_t acceptsFiles() override { return 1; }
    std::int32_t acceptsText() override { return 1; }
    void onFilesDropped(const std::set<std::string>& f, std::int32_t x, std::int32_t y, std::int32_t) override
    {
        files = f;
        at = {x, y};
    }
    void onTextDropped(const std::string& t, std::int32_t x, std::int32_t y, std::int32_t) override
    {
        text = t;
        at = {x, y};
    }
    std::set<std::string> files;
    std::string text;
    std::pair<std::int32_t, std::int32_t> at{-1, -1};
};

class InboxDrops : public ::testing::Test {
protected:
    // The container covers x 100 to 220 and y 50 to 130 of the frame, which decides the drops that
    // reach the listener. The inbox variable is set after the product opens but before the first
    // doIdle, which is when ask() needs it.
    void SetUp() override
    {
        bed.write("gui.xml", EditorTestBed::gui(R"(
  <KV01ViewContainer1 x="100" y="50" w="120" h="80"/>)"));
        editor = bed.openProduct("gui.xml", 2);
        ASSERT_NE(editor, nullptr);
        target = tessiv::test::firstOf<CViewContainer>(editor->getEditorFrame());
        ASSERT_NE(target, nullptr);
        target->setDropListener(&listener);
        inbox = bed.folder() + "inbox";
        std::filesystem::create_directories(inbox);
        ::setenv("TESSIV_GUI_TEST_INBOX", inbox.c_str(), 1);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, so the target may still be null.
        // The listener is a member declared after the bed and is destroyed before it, so the view
        // has to let go of it here.
        if (target)
            target->setDropListener(nullptr);
        ::unsetenv("TESSIV_GUI_TEST_INBOX");
    }

    // Writes a numbered request, runs one idle step and returns the answer file of the same
    // number: first 1.req and 1.ans, then 2.req and 2.ans. A missing answer file comes back as an
    // empty string.
    std::string ask(const std::string& request)
    {
        const std::string base = inbox + "/" + std::to_string(++count);
        // The temporary stream closes at the end of this statement, so the whole request is on
        // disk before doIdle runs.
        std::ofstream(base + ".req") << request << "\n";
        editor->doIdle();
        std::stringstream answer;
        answer << std::ifstream(base + ".ans").rdbuf();
        return answer.str();
    }

    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
    CViewContainer* target = nullptr;
    RecordingDropListener listener;
    std::string inbox;
    int count = 0;
};

TEST_F(InboxDrops, ItemsReachTheViewUnderThePointInItsCoordinates)
{
    // The point is given in frame coordinates and arrives less the container's origin: 130 - 100 =
    // 30 and 70 - 50 = 20. The files arrive in a sorted set, so their order in the request is
    // lost.
    EXPECT_EQ(ask("drop-files 130 70 /tmp/b.wav /tmp/a.wav"), "drop=1\nok\n");
    EXPECT_EQ(listener.files, (std::set<std::string>{"/tmp/a.wav", "/tmp/b.wav"}));
    EXPECT_EQ(listener.at, std::make_pair(30, 20));

    // 110 - 100 = 10 and 125 - 50 = 75, five pixels above the container's lower edge. Blanks and
    // the semicolon belong to the text and do not split it.
    EXPECT_EQ(ask("drop-text 110 125 POOL;2 and more"), "drop=1\nok\n");
    EXPECT_EQ(listener.text, "POOL;2 and more") << "the text is the rest of the line";
    EXPECT_EQ(listener.at, std::make_pair(10, 75));
}

// Files dropped where no view takes them go to the engine, one slot after the other.
TEST_F(InboxDrops, FilesOutsideAnyTakerGoToTheSlots)
{
    // The point 10, 10 lies left of and above the container, so its listener stays empty and the
    // editor handles the drop.
    EXPECT_EQ(ask("drop-files 10 10 /tmp/x.sfz /tmp/y.sfz"), "drop=1\nok\n");
    EXPECT_TRUE(listener.files.empty());
    std::vector<std::pair<std::string, uint16_t>> drops;
    // Other commands may have reached the engine, so the file drops are picked out. The vector
    // keeps their order, which matters because the first file goes to slot 0 and the second to
    // slot 1.
    for (const auto& c : bed.engine.commands)
        if (c.text == "dropFILE")
            drops.emplace_back(c.argument, didSlot(c.did));
    EXPECT_EQ(drops, (std::vector<std::pair<std::string, uint16_t>>{{"/tmp/x.sfz", 0}, {"/tmp/y.sfz", 1}}));
}

TEST_F(InboxDrops, RequestsWithoutItemsAreRefused)
{
    // In turn: no files, no y coordinate, a text of blanks, and an x that is not a number. The
    // test asks for the prefix "error " and leaves the wording after it free.
    for (const char* bad : {"drop-files 10 10", "drop-files 10", "drop-text 10 10   ", "drop-text x 10 hello"})
        EXPECT_EQ(ask(bad).rfind("error ", 0), 0u) << bad;
    EXPECT_TRUE(listener.files.empty());
    EXPECT_TRUE(listener.text.empty());
    EXPECT_TRUE(bed.engine.commands.empty() ||
                std::none_of(bed.engine.commands.begin(), bed.engine.commands.end(),
                             [](const auto& c) { return c.text == "dropFILE"; }));
}

} // namespace
