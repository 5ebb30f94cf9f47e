// The engine's data interface toward views, driven through a recording view and a
// host callback registered for the Param and Slots kinds, on a product of four
// instrument slots that each play ProbeSine.
#include "EngineFixture.h"

#include "HostCallbackManager.h"

#include <ISlotDetails.h>
#include <ProgramRequest.h>

#include <TVK/Dialogs.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using tessiv::Vexa::Engine;
using tessiv::Vexa::ISlotDetails;
using tessiv::Vexa::makeDataId;
using tessiv::Vexa::View;
using tessiv::test::LogCapture;

namespace {

// Stands in the slot field of a data id that belongs to no slot, and shows as 65535 in the
// recorded lines.
constexpr uint16_t kNone = 0xFFFF;

// Prints the category (top 16 bits), the slot and the number, so makeDataId(8, kNone, 0) reads
// "8,65535,0". The lowest 16 bits are dropped; ids that differ only there look alike.
std::string idText(uint64_t id)
{
    return std::to_string(id >> 48) + "," + std::to_string((id >> 32) & 0xFFFF) + "," +
           std::to_string((id >> 16) & 0xFFFF);
}

// Records every call as one line; blocks keep their values by data id.
class RecordingView : public View {
public:
    // Kept in order of arrival, as tests compare positions; they clear it to look at one step
    // alone.
    std::vector<std::string> calls;
    // Holds the last values for each id and is not emptied when a test clears calls.
    std::map<uint64_t, std::vector<float>> blocks;
    std::string state; // written as attribute "state"; readState takes it back
    // Tells a readState that brought an empty state from one that never came.
    int reads = 0;
    bool windowless = false; // an editor without its window writes nothing

    // A null element or a missing attribute leaves the state empty and still counts as a read.
    bool readState(const TiXmlElement* element) override
    {
        ++reads;
        const char* s = element ? element->Attribute("state") : nullptr;
        state = s ? s : "";
        calls.push_back("readState " + state);
        return true;
    }
    // The answer is true even without a window, so the engine can notice the missing state only by
    // the missing attribute.
    bool writeState(TiXmlElement* element, int32_t) override
    {
        if (!windowless)
            element->SetAttribute("state", state.c_str());
        return true;
    }
    // The values are copied so that a test can read them after the call, but the line keeps only
    // their number, as in "block 8,65535,0 16".
    void setParameters(uint64_t id, const float* values, int32_t count) override
    {
        blocks[id].assign(values, values + count);
        calls.push_back("block " + idText(id) + " " + std::to_string(count));
    }
    // Category 9 data must be zero-terminated, as it is appended as text. An empty text leaves the
    // space after the id at the end of the line. Data of other categories is never read.
    void onEngineData(uint64_t id, const void* data, const void*) override
    {
        // Engine texts are text; slot data may be blocks, which only the id names.
        if (id >> 48 == 9)
            calls.push_back("data " + idText(id) + " " + static_cast<const char*>(data));
        else
            calls.push_back("data " + idText(id));
    }

    // Gives the first position at or after from whose line starts with the prefix, or -1 if there
    // is none. A prefix can end inside a number, so "block 2,3,0" also fits longer lines.
    int indexOf(const std::string& prefix, size_t from = 0) const
    {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0)
                return int(i);
        return -1;
    }
};

// One call as the host received it. The subject is kept as a bare pointer, so what it points to
// must outlive the check that reads it.
struct HostCall {
    uint32_t code;
    const void* subject;
    int32_t a, b, c;
    float f;
};

// The record carries this as its user pointer. A copied or moved recorder would still send its
// calls to the first one, so it must keep its address while registered.
struct HostRecorder {
    std::vector<HostCall> calls;
    HostCallbackRecord record{1, 0, &HostRecorder::callback, this,
                              int32_t(HostCallbackManager::KindParam | HostCallbackManager::KindSlots), 0};

    // Static, so that it fits a plain function pointer; the user pointer leads back to the
    // recorder.
    static int32_t callback(uint32_t code, const void* subject, void*, int32_t a, int32_t b, int32_t c, float f,
                            void* user)
    {
        static_cast<HostRecorder*>(user)->calls.push_back(HostCall{code, subject, a, b, c, f});
        return 0;
    }
    std::vector<uint32_t> codes() const
    {
        std::vector<uint32_t> out;
        for (const HostCall& call : calls)
            out.push_back(call.code);
        return out;
    }
};

// Writes a product and its default session to disk, opens them and listens as the host. Tests add
// their own views, which live on the stack and must be removed before the test returns, because
// the engine is closed only in TearDown.
class engine_views : public tessiv::test::EngineCase {
protected:
    void SetUp() override
    {
        EngineCase::SetUp();
        const std::string folder = tessiv::test::testDir() + "/products/quad";
        std::string product = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Setup>\n"
                              "  <Property name=\"vendor\" value=\"Tessiv\"/>\n"
                              "  <Property name=\"product\" value=\"ProbeSine\"/>\n"
                              "  <Property name=\"productID\" value=\"9901\"/>\n"
                              "  <Property name=\"version\" value=\"1000\"/>\n"
                              "  <Property name=\"supportURL\" value=\"https://example.invalid/support\"/>\n"
                              "  <Multi>\n";
        std::string session = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<Save version=\"2124\" productID=\"9901\" productVersion=\"1000\">\n";
        // Both files list the slots 0 to 3 with matching ids. Every slot plays the same program,
        // so a difference between slots comes from what a test did.
        for (int i = 0; i < 4; ++i) {
            product += "    <Slot id=\"" + std::to_string(i) + "\"/>\n";
            session += "  <Slot id=\"" + std::to_string(i) + "\" name=\"*Tessiv.ProbeSine|-\" bankId=\"-1\"/>\n";
        }
        product += "  </Multi>\n</Setup>\n";
        session += "</Save>\n";
        ASSERT_TRUE(tessiv::test::writeWholeFile(folder + "/Product.xml", product));
        ASSERT_TRUE(tessiv::test::writeWholeFile(folder + "/default.castinex", session));

        m_engine = std::make_unique<Engine>();
        const EngineOpenRecord record = openRecord(folder);
        ASSERT_TRUE(m_engine->open(&record, nullptr, 0));
        // Tests index slots up to 3 without checking, so SetUp stops here if one is missing.
        ASSERT_EQ(m_engine->instrumentSlots.size(), 4u);
        // Added after opening, so calls made while the product loads are not recorded and each
        // test starts with an empty list.
        HostCallbackManager::instance()->add(m_host.record, m_engine->key());
    }
    void TearDown() override
    {
        // The pointer is null if SetUp stopped before it made the engine.
        if (m_engine) {
            // Taken out before close, so closing records nothing. It must not stay registered in
            // any case: m_host is declared after m_engine and is therefore destroyed before it.
            HostCallbackManager::instance()->remove(HostCallbackRecord{1, 0, &HostRecorder::callback, &m_host, -1, 0},
                                                    m_engine->key());
            m_engine->close();
        }
    }

    // The internal number of ProbeSine's one named parameter in a slot.
    uint16_t levelParameter(size_t slot) const
    {
        // Both the tables and single names may be null and are checked. The index into infos is
        // the internal number used in data ids, while the host has numbers of its own.
        const auto* tables = m_engine->instrumentSlots[slot]->hostTables();
        for (size_t i = 0; tables && i < tables->infos.size(); ++i) {
            const char* name = tables->infos[i].name;
            if (name && std::strcmp(name, "Level") == 0)
                return uint16_t(i);
        }
        // ASSERT macros need a function that returns void, so this only records the failure and
        // the test goes on with number 0.
        ADD_FAILURE() << "slot " << slot << " has no Level parameter";
        return 0;
    }
    // The engine fills eight bytes, with the count in the last four. Tests compare the difference
    // between two readings and do not rely on the starting value.
    int32_t changes()
    {
        uint8_t record[8] = {};
        m_engine->changeCount(record);
        int32_t n;
        std::memcpy(&n, record + 4, 4);
        return n;
    }
    // One value per slot in slot order, so a single comparison covers the whole product.
    std::vector<float> slotSettings(uint16_t number) const
    {
        std::vector<float> out;
        for (ISlotDetails* slot : m_engine->instrumentSlots)
            out.push_back(slot->settingValue(number));
        return out;
    }

    std::unique_ptr<Engine> m_engine;
    HostRecorder m_host;
};

} // namespace

TEST_F(engine_views, AutomationSlotChangeRefreshesEveryViewAndMovesGestures)
{
    RecordingView a, b;
    ASSERT_TRUE(m_engine->addView(&a));
    EXPECT_FALSE(m_engine->addView(&a)) << "a view registers once";
    ASSERT_TRUE(m_engine->addView(&b));
    EXPECT_EQ(m_engine->getViewCount(), 2u);

    LogCapture log;
    m_engine->updateViews();
    m_engine->updateViews();
    // Two views give two complete refreshes in the first update and none in the second. The
    // capture keeps running, so the later count of 4 includes these two.
    EXPECT_EQ(log.count("refreshViewCompletely"), 2) << "new views once, then incremental";

    const uint16_t level0 = levelParameter(0);
    const uint16_t level2 = levelParameter(2);
    // Host calls carry the host's number for a parameter, so it is looked up here to compare with
    // the calls below.
    uint16_t host2 = 0;
    ASSERT_TRUE(m_engine->instrumentSlots[2]->internalToHostParameter(level2, host2));

    // Setting 7 of category 8 chooses the automated slot, here slot 2. Clearing the calls right
    // after it leaves only what updateViews sends.
    m_engine->setValue(makeDataId(8, kNone, 7), 2.0f);
    m_host.calls.clear();
    m_engine->updateViews();
    EXPECT_EQ(log.count("refreshViewCompletely"), 4) << "an automation slot change refreshes every view";
    ASSERT_EQ(m_host.codes(), (std::vector<uint32_t>{0x2002})) << "one change, told once";
    EXPECT_EQ(m_host.calls[0].a, 2);

    m_host.calls.clear();
    m_engine->beginEdit(makeDataId(0, 0, level0));
    m_engine->endEdit(makeDataId(0, 0, level0));
    EXPECT_TRUE(m_host.calls.empty()) << "slot 0 is no longer the automated one";
    m_engine->beginEdit(makeDataId(0, 2, level2));
    m_engine->endEdit(makeDataId(0, 2, level2));
    // This adds no third code, which is why the list below still holds one begin and one end.
    m_engine->beginEdit(makeDataId(3, 2, level2));
    ASSERT_EQ(m_host.codes(), (std::vector<uint32_t>{0x2007, 0x2008})) << "category 3 is not the automated level";
    for (const HostCall& call : m_host.calls) {
        EXPECT_EQ(call.b, int32_t(host2));
        ASSERT_NE(call.subject, nullptr);
        EXPECT_STREQ(static_cast<const ParameterInfo*>(call.subject)->name, "Level");
    }
    m_engine->removeView(&a);
    m_engine->removeView(&b);
}

TEST_F(engine_views, ViewsComingAndGoingTellTheHostNothingAndALoadOnce)
{
    // The host made the engine from its session: opening, refreshing and closing
    // editors changes nothing it keeps; a program load is one change.
    RecordingView a, b;
    // The second round adds a view that was registered before, which must be as silent as the
    // first time.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(m_engine->addView(&a));
        m_engine->updateViews();
        m_engine->updateViews();
        ASSERT_TRUE(m_engine->removeView(&a));
    }
    // Counts the 0x2002 calls since the last clear and ignores other codes, which a load may also
    // send.
    const auto reports = [&] {
        const std::vector<uint32_t> codes = m_host.codes();
        return std::count(codes.begin(), codes.end(), 0x2002u);
    };
    EXPECT_TRUE(m_host.calls.empty()) << "editors opened and closed";

    ASSERT_TRUE(m_engine->addView(&a));
    m_engine->updateViews();
    tessiv::Vexa::ProgramRequest request;
    request.name = "*Tessiv.ProbeSine|-";
    request.bankId = -1;
    ASSERT_TRUE(m_engine->setProgram(0, request));
    m_engine->updateViews();
    // The second view arrives after the load was reported. Its first refresh must not report the
    // same load again, so the count stays at 1.
    ASSERT_TRUE(m_engine->addView(&b));
    m_engine->updateViews();
    EXPECT_EQ(reports(), 1) << "the load, told once to the host";

    // A program load with no editor open reaches the host with the next one.
    ASSERT_TRUE(m_engine->removeView(&a));
    ASSERT_TRUE(m_engine->removeView(&b));
    // No view is open from here until the next addView, so the change has to wait. It must be
    // neither lost nor doubled when that view is updated.
    m_host.calls.clear();
    ASSERT_TRUE(m_engine->setProgram(0, request));
    ASSERT_TRUE(m_engine->addView(&a));
    m_engine->updateViews();
    EXPECT_EQ(reports(), 1);
    ASSERT_TRUE(m_engine->removeView(&a));
}

TEST_F(engine_views, ParameterValueReachesHostAndSlotWhileAudioIsIdle)
{
    const uint16_t level = levelParameter(0);
    const int32_t before = changes();
    m_engine->setValue(makeDataId(0, 0, level), 0.25f);
    // A new engine automates slot 0, so its level reaches the host at once, without an
    // updateViews.
    ASSERT_EQ(m_host.codes(), (std::vector<uint32_t>{0x2003}));
    EXPECT_EQ(m_host.calls[0].c, 2) << "origin: the data interface";
    // 0.25 and 0.5 are exact in a float, so plain equality holds in these checks.
    EXPECT_EQ(m_host.calls[0].f, 0.25f);
    // No host block has run, so the engine applied the posted value itself.
    EXPECT_EQ(m_engine->instrumentSlots[0]->parameterValue(level), 0.25f);
    EXPECT_EQ(m_engine->midiShare().queuedCount(), 0u);

    m_host.calls.clear();
    m_engine->setValue(makeDataId(0, 1, levelParameter(1)), 0.5f);
    EXPECT_TRUE(m_host.calls.empty()) << "slot 1 is not automated";
    EXPECT_EQ(m_engine->instrumentSlots[1]->parameterValue(levelParameter(1)), 0.5f);
    // The value for slot 1 counts as a change too, although the host heard only of slot 0.
    EXPECT_EQ(changes(), before + 2);
}

TEST_F(engine_views, SoloOfOneSlotMarksEverySlotUntilTheLastSoloEnds)
{
    // Setting 29 is the solo switch of one slot. Its effect is read from setting 151, which every
    // slot carries.
    const auto solo = [&](uint16_t slot, float v) { m_engine->setValue(makeDataId(2, slot, 29), v); };
    const std::vector<float> on(4, 1.0f), off(4, 0.0f);
    solo(3, 1.0f);
    EXPECT_EQ(slotSettings(151), on);
    // Slot 1 starts and ends its solo while slot 3 still has one. Had the end of any solo cleared
    // the marks, setting 151 would now be 0; it drops only when slot 3 ends as well.
    solo(1, 1.0f);
    solo(1, 0.0f);
    EXPECT_EQ(slotSettings(151), on) << "slot 3 still solos";
    solo(3, 0.0f);
    EXPECT_EQ(slotSettings(151), off);
}

TEST_F(engine_views, ValuesNobodyTakesOnlyCountAsChanges)
{
    // Taken before the loop, so a 64 that reached any slot's polyphony would show in the
    // comparison below.
    const std::vector<float> polyphony = slotSettings(26);
    const uint64_t ignored[] = {
        makeDataId(7, 0, 0),         // unknown category
        makeDataId(2, kNone, 26),    // setting of no slot
        makeDataId(2, 4, 26),        // setting of a slot the product lacks
        makeDataId(2, 0, 145),       // beyond the keyboard
        makeDataId(5, 0, 0),         // bypass of an absent effect slot
        makeDataId(5, 9, 0),         // effect slot index past 7
        makeDataId(2, kNone, 29),    // solo of no slot
    };
    const int32_t before = changes();
    LogCapture log;
    for (uint64_t id : ignored)
        m_engine->setValue(id, 64.0f);
    // Each of the seven ids raises the change count by one, though no slot, host or error log sees
    // anything of it.
    EXPECT_EQ(changes(), before + int32_t(std::size(ignored)));
    EXPECT_EQ(slotSettings(26), polyphony);
    EXPECT_EQ(slotSettings(151), std::vector<float>(4, 0.0f));
    EXPECT_EQ(m_host.calls.size(), 0u);
    EXPECT_EQ(log.count("E:"), 0);
}

TEST_F(engine_views, EngineSettingsReachTheSettingsBlock)
{
    struct Case {
        uint16_t index;
        float value;
    };
    // Index 3 keeps its fraction, while the others are cut to whole numbers in the block: 12.7 at
    // index 2 becomes 12. The slots still receive the full 12.7 as their polyphony.
    const Case cases[] = {{0, 16.0f}, {1, 0.0f}, {3, 0.1f}, {6, 2.0f}, {9, 1.0f}, {11, 1.0f}, {2, 12.7f}};
    RecordingView view;
    m_engine->addView(&view);
    m_engine->updateViews();
    LogCapture log;
    for (const Case& c : cases)
        m_engine->setValue(makeDataId(8, kNone, c.index), c.value);
    m_engine->setValue(makeDataId(8, kNone, 12), 5.0f);
    EXPECT_EQ(log.count("W:"), 1);
    EXPECT_EQ(log.count("Deprecated use of DID_GLOBALPOLY detected, sending value to all DID_SLOTPOLY"), 1);
    EXPECT_EQ(log.count("DID_LVL_ENGINE_SETTING: 3=0.1"), 1);
    EXPECT_EQ(slotSettings(26), std::vector<float>(4, 12.7f)) << "global polyphony reaches every slot";

    // Cleared so that the block found next was sent after the settings, not by the first refresh.
    view.calls.clear();
    m_engine->updateViews();
    ASSERT_GE(view.indexOf("block 8,65535,0 16"), 0) << "a setting raises the settings flag";
    // Indexing the map makes an empty vector for an unknown id, and reading a setting from that
    // would go out of range. The assertion before this line makes sure the block has arrived.
    const std::vector<float>& block = view.blocks[makeDataId(8, kNone, 0)];
    for (const Case& c : cases) {
        // The cast cuts toward zero, which is the conversion expected of every index but 3.
        const float expected = c.index == 3 ? c.value : float(int32_t(c.value));
        EXPECT_EQ(block[c.index], expected) << "setting " << c.index;
    }
    m_engine->removeView(&view);
}

TEST_F(engine_views, PendingFlagsComeInIndexOrderBeforeTheStatistics)
{
    RecordingView view;
    m_engine->addView(&view);
    m_engine->updateViews();
    m_engine->updateViews(); // takes what opening left raised
    view.calls.clear();
    // The settings flag is raised first, yet the category 9 texts arrive before the settings
    // block: the order of raising does not count.
    m_engine->messages().set(tessiv::Vexa::ASYNCM_SPARAMS_DIRTY, 1);
    m_engine->messages().set(tessiv::Vexa::ASYNCM_BANK_LIST_DIRTY, 1);
    m_engine->updateViews();
    // Fatal, because the checks below index the first five calls directly.
    ASSERT_GE(view.calls.size(), 5u);
    // Compared whole, with the space at its end, so this text must be empty. The next two are
    // compared only up to the id, as their text may vary.
    EXPECT_EQ(view.calls[0], "data 9,65535,4 ");
    EXPECT_EQ(view.calls[1].rfind("data 9,65535,8", 0), 0u);
    EXPECT_EQ(view.calls[2].rfind("data 9,65535,9", 0), 0u);
    EXPECT_EQ(view.calls[3], "block 8,65535,0 16");
    EXPECT_EQ(view.calls[4], "block 6,65535,0 32");
    m_engine->removeView(&view);
}

TEST_F(engine_views, QueuedErrorsShowAsOneBoxTitledWithTheProduct)
{
    // No dialog program: the box is printed, which the test can read.
    setDialogProgramPaths("/nonexistent/zenity", "/nonexistent/kdialog");
    RecordingView view;
    m_engine->addView(&view);
    // The view's first full refresh runs before the errors are posted and before output is
    // captured.
    m_engine->updateViews();
    m_engine->messages().postError("t1", "x1");
    m_engine->messages().postError("t2", "x2");
    testing::internal::CaptureStdout();
    // Both updates lie inside the capture, so a box shown again by the second one would be
    // noticed.
    m_engine->updateViews();
    m_engine->updateViews();
    const std::string out = testing::internal::GetCapturedStdout();
    setDialogProgramPaths("", "");
    // Each error is its title, its text and line breaks, with a blank line between t1 and t2 in
    // the order they were posted.
    EXPECT_NE(out.find("Tessiv Info:ProbeSine Error:t1\nx1\n\nt2\nx2\n"), std::string::npos) << out;
    // The search starts one character past the first box. If there were no box at all, npos + 1
    // would wrap to 0 and this check would pass, so the one above has to catch that case.
    EXPECT_EQ(out.find("Tessiv Info:", out.find("Tessiv Info:") + 1), std::string::npos) << "one box";
    m_engine->removeView(&view);
}

TEST_F(engine_views, ClosedViewsStateIsSavedAndHandedToTheNextView)
{
    RecordingView first;
    first.state = "expanded";
    m_engine->addView(&first);
    m_engine->updateViews();
    EXPECT_EQ(first.reads, 0) << "nothing cached yet";
    // Removing the view makes the engine take its state, which the save below finds with no view
    // left.
    m_engine->removeView(&first);
    EXPECT_EQ(m_engine->getViewCount(), 0u);

    LogCapture log;
    TiXmlElement save("Save");
    // The state goes into a GUI child of the given element, not into attributes of Save itself.
    EXPECT_TRUE(m_engine->serializeView(&save, false));
    const TiXmlElement* gui = save.FirstChildElement("GUI");
    ASSERT_NE(gui, nullptr);
    EXPECT_STREQ(gui->Attribute("state"), "expanded");
    EXPECT_EQ(log.count("Engine::serializeView adding cached view contents"), 1);

    RecordingView second;
    m_engine->addView(&second);
    m_engine->updateViews();
    EXPECT_EQ(second.state, "expanded");
    // If readState never came, this is -1 and the comparison below fails as well.
    const int read = second.indexOf("readState");
    EXPECT_GT(read, second.indexOf("block 2,3,0")) << "state comes after the slots' pushes";
    EXPECT_EQ(m_engine->keptGUIElement(), nullptr) << "the view took the cached state";

    // With a view open, the save asks that view again, so the new state is written and not the one
    // handed over earlier.
    second.state = "collapsed";
    TiXmlElement again("Save");
    m_engine->serializeView(&again, true);
    EXPECT_EQ(log.count("Engine::serializeView query existing UI"), 1);
    EXPECT_STREQ(again.FirstChildElement("GUI")->Attribute("state"), "collapsed");
    m_engine->removeView(&second);
}

// A save taken while the editor has no window (it is being built, or rebuilt after
// a load) keeps the state the editor last wrote or was handed, never an empty one.
TEST_F(engine_views, AWindowlessEditorsSaveKeepsItsLastState)
{
    // Saves into a fresh element each time and gives back the state. A missing GUI element or
    // attribute yields a marker text, so it cannot pass for an empty state.
    auto saved = [&] {
        TiXmlElement save("Save");
        m_engine->serializeView(&save, false);
        const TiXmlElement* gui = save.FirstChildElement("GUI");
        const char* state = gui ? gui->Attribute("state") : nullptr;
        return std::string(state ? state : "<none>");
    };
    RecordingView first;
    first.state = "page 2";
    m_engine->addView(&first);
    m_engine->updateViews();
    // This save also matters for the next step: it gives the engine a written state to fall back
    // on.
    EXPECT_EQ(saved(), "page 2");
    first.windowless = true;
    EXPECT_EQ(saved(), "page 2") << "what it last wrote";
    // The view leaves while windowless, so it writes nothing on the way out and the kept state
    // must survive the removal.
    m_engine->removeView(&first);

    RecordingView second;
    // Set before the view is added, so it has never written a state when the first save is taken.
    second.windowless = true;
    m_engine->addView(&second);
    m_engine->updateViews();
    EXPECT_EQ(second.state, "page 2");
    EXPECT_EQ(saved(), "page 2") << "what it was handed";
    // With its window back, the view's own state wins over the kept one.
    second.windowless = false;
    second.state = "page 3";
    EXPECT_EQ(saved(), "page 3");
    m_engine->removeView(&second);
}
