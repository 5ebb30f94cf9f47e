// What a host may hand the boundary before or beside a live engine: refusals that
// must not touch anything, the opcode-8 texts and the event form a block is read as.
#include <BoundaryRecords.h>
#include <EditorView.h>
#include <EngineManager.h>

#include <LogCapture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using tessiv::Vexa::Engine;
using tessiv::Vexa::EngineManager;
using tessiv::Vexa::View;

TEST(EngineManagerRefusals, NullAndUnknownObjectsAnswerWithoutEffect)
{
    // The manager is one shared instance, so whatever a test sets on it stays for the tests that
    // run after it in the same process.
    EngineManager& manager = *EngineManager::instance();
    tessiv::test::LogCapture log;
    // Both addresses are made up and point at no object, so a refusal has to come from comparing
    // pointers and not from reading through them.
    auto* stranger = reinterpret_cast<Engine*>(uintptr_t(0x1000));
    auto* view = reinterpret_cast<View*>(uintptr_t(0x2000));

    EXPECT_EQ(manager.createEngine(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(manager.destroyEngine(nullptr), 1);
    // A null engine answers 1 and one the manager doesn't know answers 2, so a host can tell the
    // two apart.
    EXPECT_EQ(manager.destroyEngine(stranger), 2);
    EXPECT_EQ(manager.addView(nullptr, view, 1.0f), 1);
    EXPECT_EQ(manager.removeView(nullptr, view), 1);
    // The missing view decides here: the answer is 1, although the engine is unknown as well.
    EXPECT_EQ(manager.removeView(stranger, nullptr), 1);
    EXPECT_EQ(manager.destroyView(nullptr), 1);

    // One line for all seven calls above: the refusals of null must not log this text on top of
    // the one for an unknown object.
    EXPECT_EQ(log.count("NOT FOUND!!!"), 1);
    // A refused destroy starts and stops nothing.
    EXPECT_EQ(log.count("Factory::destroy() in"), 0);
}

TEST(EngineManagerRefusals, FoldersAreUnknownBeforeTheLibraryStarts)
{
    // The string starts filled so that the empty check means something: a failed lookup has to
    // clear the caller's text, not just leave it alone.
    vktstring path = "unchanged";
    EXPECT_FALSE(EngineManager::getSystemPath(path));
    EXPECT_TRUE(path.empty());
    path = "unchanged";
    EXPECT_FALSE(EngineManager::getUserDataPath(path));
    EXPECT_TRUE(path.empty());
}

TEST(EngineInfoStrings, TextsAreTerminatedInsideTheirFields)
{
    const EngineInfoStrings& strings = EngineManager::infoStrings();
    EXPECT_STREQ(strings.version, "2124");
    EXPECT_STREQ(strings.details, "Castine Engine v2.124 (linux x86_64)");
    // The comparisons above stop at the first zero. These look at fixed positions further on,
    // which must be zero however short the text is.
    EXPECT_EQ(strings.version[31], 0);
    EXPECT_EQ(strings.details[127], 0);
}

TEST(EventForm, BlockCountsNeverReadAsTheListForm)
{
    auto block = std::make_unique<EngineEventBlock>();
    // The counts run from an empty block to 0xFFFFFFFF, past any real number of events. In each of
    // them the upper 32 bits are zero.
    for (uint64_t count : {uint64_t(0), uint64_t(1), uint64_t(1024), uint64_t(5000), uint64_t(0xFFFFFFFF)}) {
        block->count = count;
        EXPECT_FALSE(isEngineEventList(block.get())) << count;
    }
    // Eight bytes for the header and 32 zeroed ones behind it. The header is copied in bytewise
    // because a char array promises neither its type nor its alignment.
    unsigned char list[8 + 32] = {};
    const EngineEventListHeader header{1, 1};
    std::memcpy(list, &header, sizeof header);
    EXPECT_TRUE(isEngineEventList(list));
    // Null is answered as "not a list", so callers may ask before they check the pointer.
    EXPECT_FALSE(isEngineEventList(nullptr));
}

TEST(HostKinds, NamesOfKnownKindsOnly)
{
    const struct {
        uint16_t kind;
        const char* name;
    } cases[] = {
        {kHostStandalone, "Standalone"}, {kHostVst3, "VST3.x plugin"}, {kHostNoLogTest, "MSVC Test"},
        {kHostClap, "CLAP plugin"},      {kHostTvkTest, "TVK Test"},   {0x1234, nullptr},
        {0xFA98, nullptr},
    };
    for (const auto& c : cases) {
        const char* name = castineHostKindName(c.kind);
        // A null name in the table marks an unknown kind, for which the function must return a
        // null pointer and not an empty or substitute text.
        if (c.name)
            EXPECT_STREQ(name, c.name) << std::hex << c.kind;
        else
            EXPECT_EQ(name, nullptr) << std::hex << c.kind;
    }
}

namespace {

// An editor that only answers whether it has a document.
class StubEditor : public tessiv::Vexa::EditorView {
public:
    explicit StubEditor(bool document) : m_document(document) {}
    bool readState(const TiXmlElement*) override { return false; }
    bool writeState(TiXmlElement*, int32_t) override { return false; }
    void setParameters(uint64_t, const float*, int32_t) override {}
    void onEngineData(uint64_t, const void*, const void*) override {}
    // The one answer that matters to these tests: createView returns null for an editor that says
    // false here. The other overrides are inert.
    bool hasDocument() const override { return m_document; }
    int32_t width() const override { return 10; }
    int32_t height() const override { return 10; }
    void setZoomFactor(float) override {}
    bool open(void*, int32_t*, bool, int32_t) override { return false; }
    void doIdle() override {}
    void onFileDescriptor(int32_t) override {}
    void onTimer(int32_t) override {}
    void detachEngine() override {}

private:
    bool m_document;
};

// The life hooks below are lambdas without captures, so they can't reach a test's locals and
// record their calls here, in order.
std::vector<std::string> g_lifeEvents;

} // namespace

TEST(EditorLife, SharedEditorStateLivesFromTheFirstViewToTheLast)
{
    EngineManager& manager = *EngineManager::instance();
    // Path "none" builds an editor without a document: the request fails.
    tessiv::Vexa::setEditorFactory([](const vktstring& path, tessiv::Vexa::ControllerListener**, int32_t, int32_t,
                                      double) -> tessiv::Vexa::EditorView* { return new StubEditor(path != "none"); });
    // Set before any view exists, since the first createView already has to run the "first" hook.
    tessiv::Vexa::setEditorLifeHooks([] { g_lifeEvents.push_back("first"); }, [] { g_lifeEvents.push_back("last"); });
    View* failed = manager.createView(nullptr, "none", 0, 0);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(g_lifeEvents, (std::vector<std::string>{"first", "last"})) << "a failed first view ends it again";
    // Emptied so that the next checks see only what views a and b cause. The "first" they expect
    // also shows that the failed view no longer counts as open.
    g_lifeEvents.clear();
    View* a = manager.createView(nullptr, "a", 0, 0);
    View* b = manager.createView(nullptr, "b", 0, 0);
    ASSERT_TRUE(a && b);
    // Two views are open but "first" ran once: only the step from no view to one calls it.
    EXPECT_EQ(g_lifeEvents, (std::vector<std::string>{"first"}));
    EXPECT_EQ(manager.destroyView(a), 0);
    // View b still needs the shared state, so closing a must not run "last".
    EXPECT_EQ(g_lifeEvents, (std::vector<std::string>{"first"}));
    EXPECT_EQ(manager.destroyView(b), 0);
    EXPECT_EQ(g_lifeEvents, (std::vector<std::string>{"first", "last"}));
    // Takes the hooks and the factory back, so that later tests don't build stub editors or write
    // to the event list.
    tessiv::Vexa::setEditorLifeHooks(nullptr, nullptr);
    tessiv::Vexa::setEditorFactory(nullptr);
}
