/*
 * Checks what a slot reports to the outside, along two paths. Host callbacks are registered with a
 * process-wide manager under an engine address and a kind mask, and a templated recorder appends
 * what arrives to a global list. Views are filled by refreshView, and a recording view keeps the
 * ids and counts so that a full refresh can be told from a repeated one. The callback tests clear
 * the shared list before they start.
 */
#include "SlotTestSupport.h"
#include "View.h"

#include <LogCapture.h>

#include <cstdio>

using namespace tessiv::Vexa;
using tessiv::test::SlotCase;

namespace {

struct Call {
    uint32_t code;
    int tag;
    std::string subject;
    std::string detail;
};
std::vector<Call> g_calls;

// Each Tag gives a separate function with its own address, so a recorded call shows which
// registration it came through without any user data.
template <int Tag>
int32_t taggedCallback(uint32_t code, const void* subject, void* detail, int32_t, int32_t, int32_t, float, void*)
{
    Call call{code, Tag, "", ""};
    // Only the message code carries two C strings. The other codes are sent with null pointers
    // here, and building a std::string from null is undefined.
    if (code == 0x1000) {
        call.subject = static_cast<const char*>(subject);
        call.detail = static_cast<const char*>(detail);
    }
    g_calls.push_back(call);
    return 0;
}

TEST(HostCallbacks, CodesRouteByKindEngineAndOrder)
{
    g_calls.clear();
    HostCallbackManager& manager = *HostCallbackManager::instance();
    int engineA = 0, engineB = 0;
    HostCallbackRecord first{1, 0, &taggedCallback<1>, nullptr, 0x81, 0};
    HostCallbackRecord second{1, 0, &taggedCallback<2>, nullptr, 0x80, 0};
    manager.add(first, &engineA);
    manager.add(second, &engineA);

    manager.invoke(&engineA, 0x2006, nullptr, nullptr, 0, 0, 0, 0.0f);
    manager.invoke(&engineA, 0x2000, nullptr, nullptr, 0, 0, 0, 0.0f);
    manager.invoke(&engineA, 0x2003, nullptr, nullptr, 0, 0, 0, 0.0f); // Param: nobody
    manager.invoke(&engineB, 0x2006, nullptr, nullptr, 0, 0, 0, 0.0f); // other engine
    manager.invoke(&engineA, 0x0FFF, nullptr, nullptr, 0, 0, 0, 0.0f); // unknown code
    // 0x2006 reaches both records, whose masks 0x81 and 0x80 share a bit, in the order they were
    // added. 0x2000 reaches just one, which makes 2 + 1 = 3 calls.
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].tag, 1);
    EXPECT_EQ(g_calls[1].tag, 2);
    EXPECT_EQ(g_calls[2].code, 0x2000u);

    tessiv::test::LogCapture log;
    // A mask of -1 takes out the whole record although it was added with 0x81, so the narrower
    // removal that follows finds nothing and logs a failure.
    HostCallbackRecord all = first;
    all.kindMask = -1;
    manager.remove(all, &engineA);
    EXPECT_EQ(log.count("removeHostCallback failed"), 0);
    HostCallbackRecord again = first;
    again.kindMask = 0x80;
    manager.remove(again, &engineA);
    EXPECT_EQ(log.count("removeHostCallback failed, enginesettings"), 1);
    manager.remove(HostCallbackRecord{1, 0, &taggedCallback<2>, nullptr, 0x80, 0}, &engineA);
    EXPECT_FALSE(manager.hasCallback(HostCallbackManager::KindViewSize));
}

TEST(HostCallbacks, MessageDialogGoesToTheHostWhenItListens)
{
    g_calls.clear();
    int engine = 0;
    HostCallbackRecord messages{1, 0, &taggedCallback<3>, nullptr, HostCallbackManager::KindMessages, 0};
    HostCallbackManager::instance()->add(messages, &engine);
    tessiv::test::LogCapture log;
    messageDialog(&engine, "Title", "Text", false);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].code, 0x1000u);
    EXPECT_EQ(g_calls[0].subject, "Title");
    EXPECT_EQ(g_calls[0].detail, "Text");
    EXPECT_EQ(log.count("messageDialog: listener dismissed title:Title message:Text"), 1);
    // The manager outlives this test while its key is the address of a local, so the record has to
    // go before that address can be reused.
    HostCallbackManager::instance()->remove(messages, &engine);
}

using SlotReports = SlotCase;

TEST_F(SlotReports, AFailedReloadShowsItsErrorTitledBySlot)
{
    const std::string folder = installBank();
    auto slot = makeSlot(1);
    slot->engineSlotCount = 2;
    ASSERT_TRUE(load(*slot, folder + "/lone.sfz", -1));
    slot->stopFolderWatcher(); // this test drives the reload itself
    std::remove((folder + "/lone.sfz").c_str());
    tessiv::test::LogCapture log; // the case's own callback listens to every kind
    EXPECT_FALSE(slot->reload());
    EXPECT_EQ(log.count("messageDialog: listener dismissed title:islot 1 : message:"), 1);
    EXPECT_EQ(log.count("islot:1 reload error:"), 1);
    EXPECT_EQ(callbacksWithCode(0x1000).size(), 1u);
    // A failed reload leaves the slot empty; the program loaded before does not keep running.
    EXPECT_FALSE(slot->isActive());
}

class RecordingView : public View {
public:
    void setParameters(uint64_t dataId, const float* values, int32_t count) override
    {
        // An id packs category, slot and index into 16-bit fields from the top: category 2, slot
        // 3, index 0x92 is 0x0002000300920000. A count of -1 marks an item that came through
        // onEngineData.
        items.push_back({dataId, count});
        if ((dataId >> 48) == 2)
            settings.assign(values, values + count);
    }
    void onEngineData(uint64_t dataId, const void*, const void*) override { items.push_back({dataId, -1}); }

    std::vector<uint16_t> indices(uint16_t category) const
    {
        std::vector<uint16_t> found;
        for (const auto& [id, count] : items)
            if ((id >> 48) == category)
                found.push_back(uint16_t(id >> 16));
        return found;
    }
    std::vector<std::pair<uint64_t, int32_t>> items;
    std::vector<float> settings;
};

TEST_F(SlotReports, ViewsGetEverythingOnceThenWhatChanged)
{
    installBank();
    auto slot = makeSlot(3);
    RecordingView view;
    EXPECT_TRUE(slot->refreshView(&view));
    EXPECT_EQ(view.indices(2), (std::vector<uint16_t>{0x92, 0x99, 0})); // file name, descriptors, settings
    EXPECT_EQ(view.indices(1), (std::vector<uint16_t>{0}));
    EXPECT_TRUE(view.indices(0).empty()); // no program: no values
    ASSERT_EQ(view.settings.size(), 144u);
    EXPECT_EQ(view.settings[SettingChannel], -1.0f);
    EXPECT_EQ((view.items[0].first >> 32) & 0xFFFF, 3u);

    view.items.clear();
    // With nothing changed the result is false, yet the settings are sent again.
    EXPECT_FALSE(slot->refreshView(&view));
    EXPECT_EQ(view.indices(2), (std::vector<uint16_t>{0}));

    ASSERT_TRUE(load(*slot, "Minimal", 1009)); // marks the state changed
    view.items.clear();
    EXPECT_TRUE(slot->refreshView(&view));
    view.items.clear();
    EXPECT_FALSE(slot->refreshView(&view));
    EXPECT_EQ(view.indices(2), (std::vector<uint16_t>{0x91, 0}));
    ASSERT_EQ(view.indices(0).size(), 1u);
    // The count shows that this item came through setParameters, with 2048 floats.
    EXPECT_EQ(view.items[1].second, 2048);
}

} // namespace
