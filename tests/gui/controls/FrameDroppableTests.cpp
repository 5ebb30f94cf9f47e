// Drops on the editor's frame: the view under the pointer first, else the listener.
#include "GuiTestSupport.h"

#include "CDragContainer.h"
#include "CFrameDroppable.h"
#include "OffscreenPlatformFrame.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// One list shared by views and listener, so a test sees who was called and also in which order. It
// outlives a single test, hence the clear before each drop.
std::vector<std::string> g_calls;

// The set is sorted, so the text does not depend on the order in which the files were dropped.
std::string join(const std::set<std::string>& files)
{
    std::string out;
    for (const std::string& f : files)
        out += (out.empty() ? "" : ",") + f;
    return out;
}

// Plays back a fixed list of type and content pairs. first rewinds the cursor and next moves it
// on; both read through at, so the end of the list looks the same from either.
class FakeDrag : public CDragContainer {
public:
    explicit FakeDrag(std::vector<std::pair<std::int32_t, std::string>> items) : m_items(std::move(items)) {}
    void* first(std::int32_t& size, std::int32_t& type) override
    {
        m_index = 0;
        return at(size, type);
    }
    void* next(std::int32_t& size, std::int32_t& type) override
    {
        ++m_index;
        return at(size, type);
    }
    // An index past the end gives kError instead of reading beyond the list.
    std::int32_t getType(std::int32_t i) const override { return i < getCount() ? m_items[static_cast<std::size_t>(i)].first : kError; }
    std::int32_t getCount() const override { return static_cast<std::int32_t>(m_items.size()); }

private:
    void* at(std::int32_t& size, std::int32_t& type)
    {
        // The end is a null pointer with size 0 and kError. A failed item inside the list is
        // different: its type is -1 and its size 0, but the pointer is not null, so a reader can
        // go on to the next item.
        if (m_index >= m_items.size()) {
            size = 0;
            type = kError;
            return nullptr;
        }
        type = m_items[m_index].first;
        size = static_cast<std::int32_t>(m_items[m_index].second.size());
        // The pointer leads into the stored string, so it stays valid for as long as this object
        // lives.
        return m_items[m_index].second.data();
    }
    std::vector<std::pair<std::int32_t, std::string>> m_items;
    std::size_t m_index = 0;
};

// A view whose three answers are fixed when it is built. Its entries start with "view", those of
// the listener with "listener", which tells the two receivers apart in g_calls.
class Target : public CView {
public:
    Target(const CRect& r, bool files, bool text, bool urls) : CView(r), m_files(files), m_text(text), m_urls(urls) {}
    std::int32_t acceptsFiles() override { return m_files; }
    std::int32_t acceptsText() override { return m_text; }
    std::int32_t acceptsUrl(const std::string&) override { return m_urls; }
    void onFilesDropped(const std::set<std::string>& f, std::int32_t x, std::int32_t y, std::int32_t) override
    {
        // The point is recorded for files alone, because that is the drop whose coordinates the
        // tests compare.
        g_calls.push_back("view files " + join(f) + " at " + std::to_string(x) + "," + std::to_string(y));
    }
    void onUrlDropped(const std::string& u, std::int32_t, std::int32_t, std::int32_t) override { g_calls.push_back("view url " + u); }
    void onTextDropped(const std::string& t, std::int32_t, std::int32_t, std::int32_t) override { g_calls.push_back("view text " + t); }

private:
    bool m_files, m_text, m_urls;
};

class Listener : public DropListener {
public:
    void onFilesDropped(const std::set<std::string>& f, std::int32_t, std::int32_t, std::int32_t) override
    {
        g_calls.push_back("listener files " + join(f));
    }
    void onURLDropped(const std::string& u, std::int32_t, std::int32_t, std::int32_t) override { g_calls.push_back("listener url " + u); }
    void onTextDropped(const std::string& t, std::int32_t, std::int32_t, std::int32_t) override { g_calls.push_back("listener text " + t); }
};

TEST(FrameDroppable, ItemsReachTheViewThatAcceptsThemElseTheListener)
{
    guitest::pinFonts();
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, std::string>> items;
        std::int32_t result;
        std::vector<std::string> calls;
    };
    // The point (15, 15) is over a view that accepts files only; views get points in their parent's coordinates.
    const std::vector<Case> cases = {
        {"a link the view refuses", {{2, "https://x"}}, 1, {"listener url https://x"}},
        {"short http text is text", {{2, "http"}}, 1, {"listener text http"}},
        {"two files on a file view", {{0, "/a.wav"}, {0, "/b.wav"}}, 1, {"view files /a.wav,/b.wav at 15,15"}},
        {"png never offered to the view", {{0, "/a.PNG"}}, 1, {"listener files /a.PNG"}},
        {"a failed item", {{-1, ""}, {0, "/a.wav"}}, 0, {"view files /a.wav at 15,15"}},
    };
    Listener listener;
    // The frame is shared by all cases, while drag, log and call list are new or cleared in each
    // round.
    CFrameDroppable frame(CRect(0, 0, 100, 100), std::make_unique<OffscreenPlatformFrame>(100, 100), nullptr, &listener, false);
    frame.addView(new Target(CRect(10, 10, 50, 50), true, false, false));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g_calls.clear();
        tessiv::test::LogCapture log;
        FakeDrag drag(k.items);
        EXPECT_EQ(frame.onDrop(&drag, CPoint(15, 15)), k.result);
        EXPECT_EQ(g_calls, k.calls);
        // One log line per item, counting the failed one: the last case expects 2.
        EXPECT_EQ(log.count("onDrop type:"), static_cast<int>(k.items.size()));
    }
}

// Files dropped on a container's bare area go to its first descendant that takes
// files when forwarding is on, and to the listener either way; the frame's own
// background is no container to forward from.
TEST(FrameDroppable, ForwardingHandsFilesToTheFirstAcceptingDescendantOfTheContainerUnderThePoint)
{
    guitest::pinFonts();
    struct Case {
        const char* name;
        bool forward;
        CPoint where;
        std::vector<std::string> calls;
    };
    // The container covers 10 to 90 and the inner one 30 to 80 in frame coordinates, so (15, 85)
    // hits the outer one's bare area, below the text target at 10 to 20. (95, 95) lies outside
    // both. A forwarded drop reports 0,0, not the pointer's place.
    const std::vector<Case> cases = {
        {"forwarding on", true, CPoint(15, 85), {"view files /a.wav at 0,0", "listener files /a.wav"}},
        {"forwarding off", false, CPoint(15, 85), {"listener files /a.wav"}},
        {"on the frame's background", true, CPoint(95, 95), {"listener files /a.wav"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Listener listener;
        CFrameDroppable frame(CRect(0, 0, 100, 100), std::make_unique<OffscreenPlatformFrame>(100, 100), nullptr, &listener,
                              k.forward);
        auto* outer = new CViewContainer(CRect(10, 10, 90, 90));
        auto* inner = new CViewContainer(CRect(20, 20, 70, 70));
        frame.addView(outer);
        // Takes text but no files and comes before the inner container, so the search has to pass
        // over it and go one level deeper.
        outer->addView(new Target(CRect(0, 0, 10, 10), false, true, false));
        outer->addView(inner);
        inner->addView(new Target(CRect(30, 30, 40, 40), true, false, false));
        g_calls.clear();
        FakeDrag drag({{0, "/a.wav"}});
        // The result is 1 with or without forwarding, so the call list is what tells the cases
        // apart.
        EXPECT_EQ(frame.onDrop(&drag, k.where), 1);
        EXPECT_EQ(g_calls, k.calls);
    }
}

// The view under the point would accept anything, yet without a listener it is not asked to take
// the file and the result is 0.
TEST(FrameDroppable, WithoutListenerNothingIsTaken)
{
    guitest::pinFonts();
    CFrameDroppable frame(CRect(0, 0, 100, 100), std::make_unique<OffscreenPlatformFrame>(100, 100), nullptr, nullptr, false);
    frame.addView(new Target(CRect(10, 10, 50, 50), true, true, true));
    g_calls.clear();
    FakeDrag drag({{0, "/a.wav"}});
    EXPECT_EQ(frame.onDrop(&drag, CPoint(15, 15)), 0);
    EXPECT_TRUE(g_calls.empty());
}

} // namespace
