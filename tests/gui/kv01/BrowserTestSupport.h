// Shared by the browser suites: an off-screen frame with a container of the test's own
// around the view, a recording selection handler, an in-memory tree source whose
// top-level listing can be held, and the pumps that let the worker and the idle pass run.
#pragma once

#include "GuiTestSupport.h"

#include "CBitmap.h"
#include "CFrame.h"
#include "KV01BrowserContainer.h"
#include "OffscreenPlatformFrame.h"

#include "TestEnv.h"
#include "WorkerDrain.h"

#include <TVK/WorkerThread.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace browsertest {

using Browser = KV01BrowserContainer::KV01Browser;

// Stands in for KV01BrowserContainer: a name and four info fields.
struct InfoContainer : CViewContainer, BrowserContainer {
    InfoContainer(const CRect& size, CFrame* frame) : CViewContainer(size, frame) {}
    const std::string& getBrowserName() const override { return name; }
    void setInfoText(int32_t n, const std::string& text) override
    {
        if (n >= 1 && n <= 4)
            info[size_t(n - 1)] = text;
    }
    std::string name = "pool";
    std::array<std::string, 4> info;
};

// "<browser name>|<command>|<item>" per chosen item.
struct Chooser : BrowserSelectionHandler {
    void itemChosen(BrowserContainer* container, const std::string& command, BrowserDataSource* source,
                    uint64_t item) override
    {
        chosen.push_back(container->getBrowserName() + "|" + command + "|" + std::to_string(item));
        sources.push_back(source);
    }
    std::vector<std::string> chosen;
    std::vector<BrowserDataSource*> sources;
};

// Items by id below item 0, main text "/tree/" and the names on the way, info texts
// "info 1 <name>" to "info 4 <name>". Built before the browser gets it.
class TreeSource : public BrowserDataSource {
public:
    TreeSource() : BrowserDataSource(7) { m_nodes[0]; }

    void add(uint64_t id, uint64_t parent, const std::string& name)
    {
        m_nodes[id].name = name;
        m_nodes[id].parent = parent;
        m_nodes[parent].children.push_back(id);
    }
    bool hasChildren(uint64_t item) override
    {
        const auto found = m_nodes.find(item);
        return found != m_nodes.end() && !found->second.children.empty();
    }
    bool getChildren(uint64_t item, std::vector<BrowserDataItem>& children, BrowserDataSourceFilter* filter) override
    {
        const auto found = m_nodes.find(item);
        if (found == m_nodes.end())
            return false;
        const bool held = item == 0 && waitWhileHeld();
        for (uint64_t child : found->second.children)
            if (!filter || (hasChildren(child) ? containsAccepted(child, filter) : filter->accept(this, child)))
                children.push_back({child, m_nodes.at(child).name});
        if (held)
            ++listingsDone;
        return true;
    }
    bool getItemInfo(uint64_t item, BrowserItemInfo& info) override
    {
        const auto found = m_nodes.find(item);
        if (found == m_nodes.end() || item == 0)
            return false;
        info.texts[0] = path(item);
        for (size_t n = 1; n < 5; ++n)
            info.texts[n] = "info " + std::to_string(n) + " " + found->second.name;
        return true;
    }
    bool getFilePath(uint64_t item, std::string& out) override
    {
        if (item == 0 || !m_nodes.count(item))
            return false;
        out = path(item);
        return true;
    }
    uint32_t getMaxDepth() override { return 0; }

    // The next top-level listings wait until release(); held() tells when one waits.
    void hold()
    {
        std::lock_guard lock(m_gateMutex);
        m_holding = true;
    }
    bool waitUntilHeld()
    {
        std::unique_lock lock(m_gateMutex);
        return m_gate.wait_for(lock, std::chrono::seconds(60), [this] { return m_waiting > 0; });
    }
    void release()
    {
        std::lock_guard lock(m_gateMutex);
        m_holding = false;
        m_gate.notify_all();
    }
    // A view leaving its source lets held listings go: it is being destroyed.
    void removeListener(BrowserDataSourceListener* listener) override
    {
        left = true;
        release();
        BrowserDataSource::removeListener(listener);
    }
    std::atomic<bool> left{false};
    // Held listings that have returned.
    std::atomic<int> listingsDone{0};

private:
    struct Node {
        std::string name;
        uint64_t parent = 0;
        std::vector<uint64_t> children;
    };
    std::string path(uint64_t item) const
    {
        std::string out;
        for (uint64_t at = item; at != 0; at = m_nodes.at(at).parent)
            out = "/" + m_nodes.at(at).name + out;
        return "/tree" + out;
    }
    bool containsAccepted(uint64_t item, BrowserDataSourceFilter* filter)
    {
        for (uint64_t child : m_nodes.at(item).children)
            if (hasChildren(child) ? containsAccepted(child, filter) : filter->accept(this, child))
                return true;
        return false;
    }
    // True when the listing was held.
    bool waitWhileHeld()
    {
        std::unique_lock lock(m_gateMutex);
        if (!m_holding)
            return false;
        ++m_waiting;
        m_gate.notify_all();
        m_gate.wait(lock, [this] { return !m_holding; });
        --m_waiting;
        return true;
    }

    std::map<uint64_t, Node> m_nodes;
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_holding = false;
    int m_waiting = 0;
};

// A 10 x 10 image for both folder states.
inline CBitmap* makeFolderImage()
{
    const std::string path = tessiv::test::testDir() + "/folder.png";
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgb(cr, 0, 0.6, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(image, path.c_str());
    cairo_surface_destroy(image);
    return new CBitmap(path);
}

// A 200 x 200 view at (10, 10) of the container: rows 20 high without spacing, indent 10,
// so row r's middle is at y = 20 + 20 r and a depth-d folder's image spans x 10 d + 10
// to 10 d + 20 in the container.
class BrowserTest : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        auto platform = std::make_unique<OffscreenPlatformFrame>(400, 300);
        window = platform.get();
        frame = new CFrame(CRect(0, 0, 400, 300), std::move(platform));
        container = new InfoContainer(CRect(0, 0, 400, 300), frame);
        frame->addView(container);
        image = makeFolderImage();
    }
    void TearDown() override
    {
        frame->dropReference();
        image->dropReference();
        if (auto* worker = tessiv::WorkerThread::existing()) {
            std::atomic<int32_t> done{0};
            worker->die(&done);
            tessiv::WorkerThread::forget();
        }
    }

    KV01BrowserSettings settings() const
    {
        KV01BrowserSettings s;
        s.size = CRect(10, 10, 210, 210);
        s.entriesHeight = 20;
        s.entriesIndent = 10;
        s.imageOpened = image;
        s.imageClosed = image;
        s.target = "load";
        s.entriesFontColor = CColor{200, 200, 200, 255};
        s.selectedBackgroundColor = CColor{0, 0, 255, 255};
        s.selectedFontColor = CColor{255, 255, 255, 255};
        return s;
    }
    Browser* make(const KV01BrowserSettings& s)
    {
        browser = new Browser(frame, s, container);
        container->addView(browser);
        browser->addSelectionHandler(&chooser);
        // One idle and paint cycle, as the editor runs them, leaves the containers clean,
        // so that later idle passes reach the view instead of stopping at a dirty one.
        frame->idle();
        frame->paintDirtyRects();
        return browser;
    }
    // Every request queued so far has run and the idle pass has taken their rows in.
    void settle()
    {
        ASSERT_TRUE(tessiv::test::drainWorker());
        frame->idle();
    }
    void draw()
    {
        guitest::Canvas canvas(400, 300);
        browser->drawRect(&canvas.context(), browser->getViewSize());
    }
    void destroyBrowser()
    {
        container->removeView(browser, true);
        browser = nullptr;
    }

    static CPoint at(size_t row, double x = 150) { return CPoint(10 + x, 10 + double(row) * 20 + 10); }
    // A point on the folder image of a row at that depth.
    static CPoint onImage(size_t row, int depth) { return at(row, depth * 10.0 + 5); }
    CMouseResult press(size_t row, CMouseButtons buttons = kLButton, double x = 150)
    {
        CPoint p = at(row, x);
        const CMouseResult r = browser->onMouseDown(p, buttons);
        CPoint q = at(row, x);
        browser->onMouseUp(q, buttons);
        return r;
    }
    void clickImage(size_t row, int depth)
    {
        CPoint p = onImage(row, depth);
        browser->onMouseDown(p, kLButton);
    }
    int32_t key(int32_t virt, int64_t character = 0, uint32_t modifier = 0)
    {
        CKeyCode code;
        code.virt = virt;
        code.character = character;
        code.modifier = modifier;
        return browser->onKeyDown(code);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const BrowserRow& row : browser->getRows())
            out.push_back(row.name);
        return out;
    }
    std::vector<int> states() const
    {
        std::vector<int> out;
        for (const BrowserRow& row : browser->getRows())
            out.push_back(row.state);
        return out;
    }
    std::vector<uint64_t> selection() const
    {
        return std::vector<uint64_t>(browser->getSelection().begin(), browser->getSelection().end());
    }

    OffscreenPlatformFrame* window = nullptr;
    CFrame* frame = nullptr;
    InfoContainer* container = nullptr;
    CBitmap* image = nullptr;
    Browser* browser = nullptr;
    Chooser chooser;
};

} // namespace browsertest
