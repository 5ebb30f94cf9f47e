// The tag list on an off-screen frame with the worker running: the preset source's
// two-level sound types, the selection rules of clicks over a small fake source, the
// layout and the overlays, tags refreshed by the source, and lists destroyed while
// their load is queued or running.
#include "GuiTestSupport.h"

#include "CFontDesc.h"
#include "CFrame.h"
#include "KV01TagSelectionViewContainer.h"
#include "OffscreenPlatformFrame.h"

#include <BankManager.h>
#include <DatabaseHandler.h>
#include <DatabaseManager.h>
#include <PresetBrowserDataSource.h>

#include <TestEnv.h>
#include <WorkerDrain.h>

#include <TVK/WorkerThread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Inner = KV01TagSelectionViewContainer::KV01TagSelection::KV01TagSelectionInnerView;
using IdList = std::vector<int64_t>;
using tessiv::WorkerThread;
using tessiv::WorkerUnit;

// Gives "[]" for no ids and "[1,10]" for two, without spaces; the expected reports are written in
// exactly this form.
std::string list(const IdList& v)
{
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + std::to_string(v[i]);
    return out + "]";
}

// Texts and levels for every category; answers on any thread.
class FakeTags : public BrowserDataTagSource {
public:
    // Takes the lock because the worker may be reading the same data in getTags while the test
    // thread replaces it.
    void set(std::map<int64_t, std::string> names, int32_t levels, IdList available = {})
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_names = std::move(names);
        m_levels = levels;
        m_available = std::move(available);
    }
    void setAvailable(IdList available)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_available = std::move(available);
    }
    bool getTagCategories(std::map<int32_t, std::string>&) override { return false; }
    bool getAllTags(uint32_t category, std::map<int64_t, std::string>& tags) override
    {
        return getTags(category, tags);
    }
    // Ignores the category, so a list of whatever type gets the same names. The counter goes up on
    // every call, getAllTags included, which lets the lifetime tests tell whether a load ran at
    // all.
    bool getTags(uint32_t, std::map<int64_t, std::string>& tags) override
    {
        ++loads;
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& entry : m_names)
            tags.insert(entry);
        return true;
    }
    int32_t getTagNameLevels(uint32_t) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_levels;
    }
    bool getAvailableTags(uint32_t, IdList& tags) override
    {
        // Returning false without touching the caller's list shows whether the tag list clears its
        // old availability itself. The flag is a plain bool and has to be set before the worker
        // can reach this source.
        if (leavesAvailable)
            return false;
        std::lock_guard<std::mutex> guard(m_lock);
        tags = m_available;
        return true;
    }
    bool getCompatibleTags(uint32_t, IdList&) override { return false; }
    bool setSelectedTags(uint32_t, const IdList&) override { return false; }
    bool getSelectedTags(uint32_t, IdList&) override { return false; }

    // Atomic because the worker counts while the test thread reads.
    std::atomic<int> loads{0};
    // Answers no available tags and leaves the caller's list as it is.
    bool leavesAvailable = false;

private:
    std::mutex m_lock;
    std::map<int64_t, std::string> m_names;
    int32_t m_levels = 1;
    IdList m_available;
};

// Holds the worker inside getTags until the list leaves the source's listeners, which
// its destructor does first: the load is still running when the destruction begins.
class GatedTags : public FakeTags {
public:
    // The gate has its own mutex, separate from the data lock of the base class, and the inner
    // scope gives it up before the names are read. Once released it stays open, so a later load
    // passes straight through.
    bool getTags(uint32_t category, std::map<int64_t, std::string>& tags) override
    {
        {
            std::unique_lock<std::mutex> lock(m_gate);
            m_entered = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        const bool found = FakeTags::getTags(category, tags);
        // Set after the names have been copied, so a true value means the load had finished its
        // work in the source.
        returned = true;
        return found;
    }
    void removeTagListener(BrowserDataTagSourceListener* listener) override
    {
        {
            // Opens the gate before the listener is removed, so the worker starts moving again
            // while the destructor is still at work. That is the overlap the test wants.
            std::lock_guard<std::mutex> lock(m_gate);
            m_released = true;
            m_changed.notify_all();
        }
        FakeTags::removeTagListener(listener);
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_gate);
        // The time limit turns a load that never starts into a failed assertion instead of a
        // hanging run.
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_entered; });
    }

    std::atomic<bool> returned{false};

private:
    std::mutex m_gate;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

// Keeps the worker busy until released, so that requests queued meanwhile wait.
struct Blocker : WorkerUnit {
    // One condition variable serves both directions: this side announces running and then waits
    // for released, the test waits for running and later sets released. Each wait checks its own
    // flag, so a notification meant for the other side, or one sent early, does no harm.
    void handleRequest(int32_t, void*, const std::atomic<int32_t>*) override
    {
        std::unique_lock<std::mutex> l(lock);
        running = true;
        changed.notify_all();
        changed.wait(l, [this] { return released; });
    }
    bool waitRunning()
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(60), [this] { return running; });
    }
    void release()
    {
        // The flag changes under the lock; otherwise the worker could check it, miss the change
        // and then sleep through the notification.
        std::lock_guard<std::mutex> l(lock);
        released = true;
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    bool released = false;
};

// What the browser does with a report: the source filters by it. Also keeps each
// report as "type:[ids]".
struct Browser : KV01TagSelectionChangeListener {
    // Records the report before passing it on, so that the lines stay in order even if the source
    // answers with a notification of its own. Without a source it is a plain recorder.
    void tagSelectionChanged(int32_t tagType, const IdList& tags) override
    {
        lines.push_back(std::to_string(tagType) + ":" + list(tags));
        if (source)
            source->setSelectedTags(uint32_t(tagType), tags);
    }
    // Hands out the reports and empties the store, so each check sees what came since the previous
    // one.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    BrowserDataTagSource* source = nullptr;
    std::vector<std::string> lines;
};

KV01TagSelectionSettings baseSettings(double width = 300, double height = 200)
{
    KV01TagSelectionSettings s;
    // rect places the list on the frame, at (10, 10), while localRect starts at zero for the views
    // inside. Clicks sent through the frame therefore need the 10 px added, clicks sent to the
    // inner view don't.
    s.rect = CRect(10, 10, 10 + width, 10 + height);
    s.localRect = CRect(0, 0, width, height);
    s.marginTags_width = 4;
    s.marginTags_height = 3;
    s.fontColor = CColor{0, 0, 0, 255};
    s.selectedTagFontColor = CColor{0, 0, 255, 255};
    return s;
}

class TagList : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        // The first call creates the worker, so it exists before any list queues a load.
        WorkerThread::instance();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
    }
    void TearDown() override
    {
        // The lists go first: they wait for their own loads on the worker.
        closeViews();
        // The worker is told to end after the views are gone, and then forgotten, so the next
        // test's SetUp begins with a fresh one.
        std::atomic<int32_t> done{0};
        WorkerThread::instance()->die(&done);
        WorkerThread::forget();
    }

    // Clearing the pointer makes a second call harmless: the derived fixture closes the views
    // early, and the base TearDown then calls this again.
    void closeViews()
    {
        if (frame)
            frame->dropReference();
        frame = nullptr;
    }
    // Takes the settings by value because it fills in the frame; the caller's copy stays free for
    // building another list.
    KV01TagSelectionViewContainer* build(KV01TagSelectionSettings s)
    {
        s.frame = frame;
        auto* list = new KV01TagSelectionViewContainer(s);
        frame->addView(list);
        return list;
    }
    // A source that outlives the lists still on the frame at the end.
    FakeTags& fake(std::map<int64_t, std::string> names, int32_t levels, IdList available = {})
    {
        // Growing a deque at its end leaves references to its elements valid, so tests can hold
        // several sources at once. A vector wouldn't do: it moves its elements, and the mutex and
        // the atomic in a source can't be moved.
        FakeTags& source = sources.emplace_back();
        source.set(std::move(names), levels, std::move(available));
        return source;
    }
    static Inner* inner(KV01TagSelectionViewContainer* list) { return list->getTagSelection()->getInnerView(); }
    // Hands the list its source and waits for the load.
    static void load(KV01TagSelectionViewContainer* list, BrowserDataTagSource* source)
    {
        // setTagSource only queues the load; the names are there once the worker has drained. The
        // cells are not, because layout waits for the next draw or idle. The assertion ends this
        // helper alone, not the calling test.
        list->setTagSource(source);
        ASSERT_TRUE(tessiv::test::drainWorker());
    }
    // Drawing also does a pending layout, so this is called after a load or a click to bring the
    // cells up to date. The picture itself is thrown away.
    static void draw(Inner* view)
    {
        guitest::Canvas canvas(400, 300);
        view->drawRect(&canvas.context(), view->getViewSize());
    }
    // The shown texts in layout order.
    static std::vector<std::string> shown(Inner* view)
    {
        std::vector<std::string> out;
        for (const TagCell& cell : view->getCells())
            out.push_back(view->tagText(cell.tag));
        return out;
    }
    // Presses the middle of the tag shown with this text; not handled when none is.
    static CMouseResult click(Inner* view, const std::string& text, CMouseButtons buttons = kLButton)
    {
        for (const TagCell& cell : view->getCells())
            if (view->tagText(cell.tag) == text) {
                const CRect at = view->getViewSize();
                // Cells are relative to the view, mouse points are not, so the view's corner is
                // added to the middle of the cell.
                CPoint p((cell.left + cell.right) / 2 + at.left, (cell.top + cell.bottom) / 2 + at.top);
                return view->onMouseDown(p, buttons);
            }
        ADD_FAILURE() << "no tag shows " << text;
        return kMouseEventNotHandled;
    }

    std::deque<FakeTags> sources;
    CFrame* frame = nullptr;
};

// ---- the preset source ----------------------------------------------------------------

class PresetTagList : public TagList {
public:
    void SetUp() override
    {
        // The base comes first because it starts the worker that the preset source loads on.
        TagList::SetUp();
        manager = tessiv::Vexa::DatabaseManager::instance();
        manager->initialize(false);
        handler = manager->getHandler();
        ASSERT_TRUE(handler && handler->isOpen());
        // The product goes in before the bank, and the bank before the presets that refer to both.
        // The reloads then refresh the ids the handler keeps in memory.
        ASSERT_TRUE(handler->insertProduct(tessiv::Vexa::ProductRow{"Tessiv", "Synth", 1, kProduct, 0}));
        ASSERT_TRUE(handler->insertBank(tessiv::Vexa::BankRow{kProduct, "Synth", "", "", 1, 0}));
        handler->reloadProductIds();
        handler->reloadBankIds();
        std::map<std::string, int64_t> ids;
        handler->copySoundTypeIds(ids);
        // at() throws if the vocabulary has no such sound type, so a renamed type fails here and
        // not later with a puzzling id.
        lead = ids.at("Synth Lead");
        // Dry covers the two bass presets and FM the lead, so choosing an attribute changes which
        // sound types have matching presets.
        add("Deep.castinex", {kDry}, {kBass});
        add("Rumble.castinex", {kDry}, {kSubBass});
        add("Solo.castinex", {kFM}, {lead});
        source = manager->createPresetBrowserDataSource(232, {});
        ASSERT_TRUE(tessiv::test::drainWorker());
    }
    void TearDown() override
    {
        // The lists refer to the source, so they go before it; the source goes while the worker
        // still runs, and the database goes last, once the base has ended the worker.
        closeViews();
        manager->destroyPresetBrowserDataSource(source);
        TagList::TearDown();
        tessiv::Vexa::DatabaseManager::destroy();
        tessiv::Vexa::BankManager::destroy();
    }
    void add(const std::string& path, IdList attributes, IdList soundTypes)
    {
        tessiv::Vexa::LinkedPresetRow row;
        row.name = path;
        row.filepath = path;
        row.productId = kProduct;
        row.bankId = kProduct;
        row.attributes = std::move(attributes);
        row.soundTypes = std::move(soundTypes);
        ASSERT_TRUE(handler->insertPreset(row)) << path;
    }
    KV01TagSelectionViewContainer* open(int32_t tagType, Browser& browser)
    {
        KV01TagSelectionSettings s = baseSettings();
        s.tagType = tagType;
        KV01TagSelectionViewContainer* list = build(s);
        // Source and listener are in place before the load, so the first click already reaches the
        // filter. Both lists of a test can share one browser, which then records their reports in
        // one common order.
        browser.source = source;
        list->addChangeListener(&browser);
        load(list, source);
        draw(inner(list));
        return list;
    }
    // A click reaches the source through the browser; its reload tells the lists.
    void settle(std::initializer_list<Inner*> views)
    {
        // The reload happens on the worker, so the views are drawn after it has finished; drawing
        // earlier could lay out the old availability.
        ASSERT_TRUE(tessiv::test::drainWorker());
        for (Inner* view : views)
            draw(view);
    }

    static constexpr int32_t kProduct = 1901;
    // Vocabulary ids in the schema's order.
    static constexpr int64_t kDry = 4, kFM = 5, kBass = 1, kSubBass = 10;
    int64_t lead = 0;
    tessiv::Vexa::DatabaseManager* manager = nullptr;
    tessiv::Vexa::DatabaseHandler* handler = nullptr;
    tessiv::Vexa::PresetBrowserDataSource* source = nullptr;
};

// Sound types "Bass", "Bass;Sub Bass" and "Synth Lead" show the two top-level types
// with "Sub Bass" under Bass once Bass is chosen; Bass reports itself and Sub Bass, Sub
// Bass alone narrows to it, and letting it go reports both again.
TEST_F(PresetTagList, SoundTypesShowTwoLevelsAndReportWhatTheBrowserFiltersBy)
{
    Browser browser;
    KV01TagSelectionViewContainer* attributes = open(2, browser);
    KV01TagSelectionViewContainer* types = open(3, browser);
    Inner* a = inner(attributes);
    Inner* t = inner(types);
    EXPECT_EQ(shown(a), (std::vector<std::string>{"Dry", "FM"}));
    EXPECT_EQ(t->getLayoutKind(), 2);
    // Sub Bass is loaded but gets no cell while Bass isn't chosen; its text can be asked for all
    // the same, without the part before the semicolon.
    EXPECT_EQ(shown(t), (std::vector<std::string>{"Bass", "Synth Lead"}));
    EXPECT_EQ(t->tagText(kSubBass), "Sub Bass");

    click(a, "Dry");
    settle({a, t});
    IdList selected;
    source->getSelectedTags(2, selected);
    EXPECT_EQ(selected, IdList{kDry});

    click(t, "Bass");
    settle({a, t});
    EXPECT_EQ(shown(t), (std::vector<std::string>{"Bass", "Synth Lead", "Sub Bass"}));
    source->getSelectedTags(2, selected);
    EXPECT_TRUE(selected.empty()) << "choosing sound types empties the attribute selection";
    source->getSelectedTags(3, selected);
    // The list highlights Bass alone, but the source gets Bass and its child. Without the child's
    // id, presets tagged only Sub Bass, such as Rumble, would drop out.
    EXPECT_EQ(selected, (IdList{kBass, kSubBass}));

    click(t, "Sub Bass");
    settle({a, t});
    EXPECT_EQ(t->getSelectedTags(), (IdList{kBass, kSubBass})) << "Bass stays highlighted";
    click(t, "Sub Bass");
    settle({a, t});
    // Dry reports 4, Bass reports 1 with its child 10, Sub Bass narrows to 10, and letting it go
    // widens to both. There is no fifth line: the source emptied the attribute selection itself,
    // and the attribute list doesn't report that as a click.
    EXPECT_EQ(browser.take(), (std::vector<std::string>{"2:[4]", "3:[1,10]", "3:[10]", "3:[1,10]"}));
    EXPECT_EQ(shown(t), (std::vector<std::string>{"Bass", "Synth Lead", "Sub Bass"}));
}

// ---- selection rules --------------------------------------------------------------------

TEST_F(TagList, ClicksFollowTheSelectionRules)
{
    const std::map<int64_t, std::string> flat = {{1, "Dry"}, {2, "FM"}, {3, "Chord"}};
    // Two families: Bass 1 with children 2 and 3, Lead 4 with child 5. Flat cases load with one
    // level, these with two.
    const std::map<int64_t, std::string> nested = {
        {1, "Bass"}, {2, "Bass;Sub"}, {3, "Bass;Analog"}, {4, "Lead"}, {5, "Lead;Soft"}};
    struct Click {
        const char* text;
        CMouseButtons buttons = kLButton;
    };
    const CMouseButtons ctrl = kLButton | kControl;
    // Each row is a fresh list, a series of clicks and what comes out of it. An empty available
    // list means no restriction, while {1, 3} leaves FM out, and a click on it is handled but
    // reports nothing.
    const struct {
        const char* name;
        bool twoLevels;
        bool allowMultiple;
        IdList available;
        std::vector<Click> clicks;
        // What the listeners hear, one entry per effective click. A top-level tag with no chosen
        // child counts for its whole family. A plain click on a child reports the child alone,
        // [2], while a Control click on it keeps the parent in, [1,2].
        std::vector<std::string> reports;
        // What stays highlighted at the end, which can differ from the last report: after Bass the
        // report is [1,2,3] but the selection is {1}.
        IdList selected;
    } cases[] = {
        {"a plain click replaces", false, true, {}, {{"Dry"}, {"FM"}}, {"0:[1]", "0:[2]"}, {2}},
        {"Control adds", false, true, {}, {{"Dry"}, {"FM", ctrl}}, {"0:[1]", "0:[1,2]"}, {1, 2}},
        {"a selected tag is removed", false, true, {}, {{"Dry"}, {"FM", ctrl}, {"Dry"}},
         {"0:[1]", "0:[1,2]", "0:[2]"}, {2}},
        {"one at most without multiple selection", false, false, {}, {{"Dry"}, {"FM", ctrl}, {"Chord"}},
         {"0:[1]", "0:[2]", "0:[3]"}, {3}},
        {"an unavailable tag reports nothing", false, true, {1, 3}, {{"Dry"}, {"FM"}, {"FM", ctrl}}, {"0:[1]"}, {1}},
        {"a top-level tag stands for its second level", true, true, {}, {{"Bass"}}, {"0:[1,2,3]"}, {1}},
        {"a second-level tag narrows, letting go widens again", true, true, {},
         {{"Bass"}, {"Sub"}, {"Analog", ctrl}, {"Sub"}, {"Analog"}},
         {"0:[1,2,3]", "0:[2]", "0:[2,3]", "0:[3]", "0:[1,2,3]"}, {1}},
        {"a second-level tag without Control keeps only its parent", true, true, {},
         {{"Bass"}, {"Lead", ctrl}, {"Soft"}}, {"0:[1,2,3]", "0:[1,2,3,4,5]", "0:[5]"}, {4, 5}},
        {"letting a top-level tag go drops its second level", true, true, {}, {{"Bass"}, {"Sub"}, {"Bass"}},
         {"0:[1,2,3]", "0:[2]", "0:[]"}, {}},
        {"Control adds a top-level tag", true, true, {}, {{"Bass"}, {"Lead", ctrl}},
         {"0:[1,2,3]", "0:[1,2,3,4,5]"}, {1, 4}},
        {"one top-level tag without multiple selection", true, false, {}, {{"Bass"}, {"Lead", ctrl}},
         {"0:[1,2,3]", "0:[4,5]"}, {4}},
        {"letting go of a Control-chosen second-level tag reports each tag once", true, true, {},
         {{"Bass"}, {"Sub", ctrl}, {"Sub"}}, {"0:[1,2,3]", "0:[1,2]", "0:[1,2,3]"}, {1}},
        {"Control means nothing without multiple selection: the parent stays", true, false, {},
         {{"Bass"}, {"Sub", ctrl}, {"Analog"}}, {"0:[1,2,3]", "0:[2]", "0:[3]"}, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTags& source = fake(c.twoLevels ? nested : flat, c.twoLevels ? 2 : 1, c.available);
        KV01TagSelectionSettings s = baseSettings();
        s.allowMultiple = c.allowMultiple;
        KV01TagSelectionViewContainer* view = build(s);
        Browser browser;
        view->addChangeListener(&browser);
        // Added a second time on purpose: if the list kept duplicates, each report would be
        // recorded twice.
        view->addChangeListener(&browser);
        load(view, &source);
        Inner* tags = inner(view);
        draw(tags);
        for (const Click& k : c.clicks) {
            EXPECT_EQ(click(tags, k.text, k.buttons), kMouseEventHandled) << k.text;
            // A child gets its cell in the layout after its parent was chosen, so without this
            // draw the next click could find no "Sub".
            draw(tags);
        }
        EXPECT_EQ(browser.take(), c.reports) << "each listener once";
        EXPECT_EQ(tags->getSelectedTags(), c.selected);
        // Destroys the list before the browser it reports to goes out of scope, and clears the
        // place for the next case.
        frame->removeView(view);
    }
}

TEST_F(TagList, ClicksBesideTagsOrWithoutTheLeftButtonChangeNothing)
{
    FakeTags& source = fake({{1, "Dry"}, {2, "FM"}}, 1);
    KV01TagSelectionViewContainer* view = build(baseSettings());
    Browser browser, gone;
    view->addChangeListener(&browser);
    view->addChangeListener(&gone);
    // Added and removed again, so its empty record at the end shows that removal works even though
    // the other listener still hears the click.
    view->removeChangeListener(&gone);
    load(view, &source);
    Inner* tags = inner(view);
    draw(tags);
    // 30 px right of the last tag is still inside the list. A left click there is taken but
    // changes nothing, while a right click on a tag isn't handled at all.
    CPoint beside(tags->getCells().back().right + 30, 5);
    EXPECT_EQ(tags->onMouseDown(beside, kLButton), kMouseEventHandled);
    EXPECT_EQ(click(tags, "Dry", kRButton), kMouseEventNotHandled);
    CKeyCode key{'a', 0, 0};
    EXPECT_EQ(tags->onKeyDown(key), -1);
    EXPECT_TRUE(browser.take().empty());
    click(tags, "Dry");
    EXPECT_EQ(browser.take(), std::vector<std::string>{"0:[1]"});
    EXPECT_TRUE(gone.take().empty());
}

// ---- building and layout ----------------------------------------------------------------

TEST_F(TagList, BuildsThreeViewsAroundTheSettings)
{
    KV01TagSelectionSettings s = baseSettings(200, 100);
    s.scrollbarSize = 12;
    KV01TagSelectionViewContainer* view = build(s);
    KV01TagSelectionViewContainer::KV01TagSelection* scroll = view->getTagSelection();
    Inner* tags = inner(view);
    EXPECT_EQ(view->getViewSize(), CRect(10, 10, 210, 110));
    // Each view inside starts at zero, because its position is relative to the container around
    // it. The inner view gives up the scroll bar's 12 px from the start: 200 - 12 = 188.
    EXPECT_EQ(scroll->getViewSize(), CRect(0, 0, 200, 100));
    EXPECT_EQ(scroll->getStyle(), 14);
    EXPECT_EQ(tags->getViewSize(), CRect(0, 0, 188, 100)) << "narrower by the scroll bar";
    EXPECT_EQ(scroll->getContainerSize(), CRect(0, 0, 188, 100));
    for (const char* name : {"KV01TagSelectionViewContainer", "CViewContainer", "CView"})
        EXPECT_TRUE(view->isTypeOf(name)) << name;
    for (const char* name : {"KV01TagSelection", "CScrollView", "CViewContainer", "CView"})
        EXPECT_TRUE(scroll->isTypeOf(name)) << name;
    EXPECT_TRUE(tags->isTypeOf("KV01TagSelectionInnerView") && tags->isTypeOf("CView"));
    // The type names follow the inheritance and not the nesting: a list doesn't answer to the name
    // of the scroll view it contains.
    EXPECT_FALSE(tags->isTypeOf("CViewContainer") || view->isTypeOf("KV01TagSelection"));

    tags->setScaleFactor(2);
    // The margins grow with the zoom, 4 to 8 and 3 to 6, so positions worked out from the settings
    // hold at a scale of 1.
    EXPECT_EQ(tags->getTagMarginWidth(), 8);
    EXPECT_EQ(tags->getTagMarginHeight(), 6);

    // Until a source was loaded the list shows nothing.
    draw(tags);
    EXPECT_TRUE(tags->getCells().empty());
}

// Rows fill up to the inner width, a tag wider than that starts a new row (the first
// row stays empty), and the content height takes in the last row.
TEST_F(TagList, TagsFlowIntoRowsOfTheViewsWidth)
{
    // A row is 1.2 times the 12 px font high, 14.4 px. The text widths are measured with the same
    // font and not written down, so the test doesn't depend on the metrics of the installed font.
    const double mw = 4, mh = 3, h = 12 * 1.2;
    guitest::Canvas canvas(10, 10);
    canvas.context().setFont(kFont12);
    const double dry = canvas.context().getStringWidth("Dry"), fm = canvas.context().getStringWidth("FM");

    FakeTags& source = fake({{1, "Dry"}, {2, "FM"}, {3, "Chord"}}, 1);
    // Dry and FM fit exactly: a row breaks only when a tag would pass the edge.
    const double width = mw + dry + mw + fm;
    // The scroll bar takes the additional 8 px, which leaves the inner view exactly the width
    // worked out above.
    KV01TagSelectionSettings s = baseSettings(width + 8, 100);
    KV01TagSelectionViewContainer* view = build(s);
    load(view, &source);
    Inner* tags = inner(view);
    draw(tags);
    const std::vector<TagCell>& cells = tags->getCells();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_DOUBLE_EQ(cells[0].left, mw);
    EXPECT_DOUBLE_EQ(cells[0].top, mh);
    EXPECT_DOUBLE_EQ(cells[0].bottom, mh + h);
    EXPECT_DOUBLE_EQ(cells[1].left, mw + dry + mw);
    EXPECT_DOUBLE_EQ(cells[1].top, mh);
    EXPECT_DOUBLE_EQ(cells[2].left, mw);
    EXPECT_DOUBLE_EQ(cells[2].top, mh + h + mh);
    // 3 + 14.4 + 3 + 14.4 + 6 = 40.8. The height follows the rows and may be less than the 100 px
    // of the list.
    const double content = mh + h + mh + h + 2 * mh;
    EXPECT_DOUBLE_EQ(tags->getViewSize().getHeight(), content);
    EXPECT_EQ(view->getTagSelection()->getContainerSize(), CRect(0, 0, width, content));

    FakeTags& wide = fake({{1, "A tag wider than its list"}}, 1);
    KV01TagSelectionViewContainer* narrow = build(baseSettings(40 + 8, 100));
    load(narrow, &wide);
    draw(inner(narrow));
    ASSERT_EQ(inner(narrow)->getCells().size(), 1u);
    const TagCell& only = inner(narrow)->getCells()[0];
    EXPECT_DOUBLE_EQ(only.left, mw);
    // The break comes before the tag although nothing stands in the first row, so the tag lands at
    // 3 + 14.4 + 3 = 20.4 and runs past the right edge.
    EXPECT_DOUBLE_EQ(only.top, mh + h + mh);
    EXPECT_GT(only.right, 40);

    // Without margins the last row still lies inside the view, so it can be clicked.
    frame->removeView(view);
    frame->removeView(narrow);
    FakeTags& one = fake({{1, "Dry"}}, 1);
    KV01TagSelectionSettings bare = baseSettings();
    bare.marginTags_width = bare.marginTags_height = 0;
    KV01TagSelectionViewContainer* flat = build(bare);
    Browser browser;
    flat->addChangeListener(&browser);
    load(flat, &one);
    draw(inner(flat));
    EXPECT_DOUBLE_EQ(inner(flat)->getViewSize().getHeight(), h);
    // One pixel above the row's end, in frame coordinates: 10 + 14.4 - 1 = 23.4. If the content
    // height were short by a pixel or more, the click would miss the view.
    CPoint last(10 + 2, 10 + h - 1);
    frame->onMouseDown(last, kLButton);
    EXPECT_EQ(browser.take(), std::vector<std::string>{"0:[1]"});
}

// The second level: below the top-level rows and the level gap, the children of the
// selected top-level tags by text; equal texts once, orphans never, and only the first
// ";" splits a name.
TEST_F(TagList, TheSecondLevelShowsTheChildrenOfTheSelectedTopLevelTags)
{
    FakeTags& source = fake({{1, "Bass"}, {2, "Bass;Sub"}, {3, "Bass;Analog"}, {4, "Lead"}, {5, "Lead;Sub"},
                             {6, "Pad;Warm"}, {7, "A"}, {8, "A;B;C"}},
                            2);
    KV01TagSelectionSettings s = baseSettings();
    s.marginTagLevels_height = 10;
    KV01TagSelectionViewContainer* view = build(s);
    load(view, &source);
    Inner* tags = inner(view);
    draw(tags);
    // Top-level tags come in the order of their ids 1, 4 and 7, so "A" is last; only the second
    // level is sorted by text.
    EXPECT_EQ(shown(tags), (std::vector<std::string>{"Bass", "Lead", "A"}));
    EXPECT_EQ(tags->tagText(8), "B;C");
    EXPECT_EQ(tags->tagText(6), "") << "a child without its top-level tag is not loaded";

    click(tags, "Bass");
    // The new layout must exist before the next click. Control keeps the earlier parents, so in
    // the end the children of all three are shown.
    draw(tags);
    click(tags, "Lead", kLButton | kControl);
    draw(tags);
    click(tags, "A", kLButton | kControl);
    draw(tags);
    EXPECT_EQ(shown(tags), (std::vector<std::string>{"Bass", "Lead", "A", "Analog", "B;C", "Sub"}));
    const std::vector<TagCell>& cells = tags->getCells();
    // Tags 2 and 5 both read "Sub". One cell is shown, and it carries 2 because Bass is visited
    // before Lead.
    EXPECT_EQ(cells[5].tag, 2) << "of two equal texts the first collected stays";
    // The second level starts one row margin and one level gap below the top-level row: 3 + 10 px.
    EXPECT_DOUBLE_EQ(cells[3].top, cells[0].bottom + 3 + 10);

    // Clicked without Control, the child keeps only its own parent, A, so Bass and Lead fall out
    // of the report.
    click(tags, "B;C");
    EXPECT_EQ(tags->getReportedTags(), IdList{8});
}

// A load is laid out when the frame's idle invalidates the dirty views, before any
// painting: the view is invalidated at its grown size.
TEST_F(TagList, ALoadIsLaidOutBeforeThePainting)
{
    std::map<int64_t, std::string> names;
    // Forty tags can't fit into 60 px of height, so the layout is bound to make the view grow.
    for (int64_t id = 1; id <= 40; ++id)
        names.emplace(id, "Tag " + std::to_string(id));
    FakeTags& source = fake(names, 1);
    KV01TagSelectionViewContainer* view = build(baseSettings(200, 60));
    load(view, &source);
    Inner* tags = inner(view);
    // The load has arrived but no cell exists yet; the dirty mark is all that tells the idle to do
    // the layout.
    ASSERT_TRUE(tags->getCells().empty());
    EXPECT_TRUE(tags->isDirty());
    view->getTagSelection()->invalidateDirtyViews();
    EXPECT_EQ(tags->getCells().size(), 40u);
    EXPECT_GT(tags->getViewSize().getHeight(), 60) << "grown before it is painted";
    // The scroll view has to learn the new height in the same step, or the lower rows couldn't be
    // scrolled to.
    EXPECT_EQ(view->getTagSelection()->getContainerSize().getHeight(), tags->getViewSize().getHeight());
}

// ---- drawing ----------------------------------------------------------------------------

TEST_F(TagList, SelectedTagsGetTheirOverlay)
{
    const CColor red{255, 0, 0, 255}, green{0, 255, 0, 255};
    // Inside: a row within the overlay, off the text; edge: the overlay's top row,
    // covered whole by a frame 2 wide.
    const struct {
        const char* name;
        int32_t shape;
        bool fill, frame;
        bool filled, stroked;
    } cases[] = {
        {"filled rectangle", 0, true, false, true, false},
        {"no draw flag still fills", 0, false, false, true, false},
        {"rounded rectangle, filled and framed", 1, true, true, true, true},
        {"frame only is stroked only", 0, false, true, false, true},
        {"shape 2 draws no overlay", 2, true, false, false, false},
    };
    FakeTags& source = fake({{1, "Dry"}, {2, "FM"}}, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV01TagSelectionSettings s = baseSettings();
        s.selectedTagOverlayShape = c.shape;
        s.selectedTagOverlayFillDraw = c.fill;
        s.selectedTagOverlayFrameDraw = c.frame;
        s.selectedTagOverlayFillColor = red;
        s.selectedTagOverlayFrameColor = green;
        s.selectedTagOverlayFrameWidth = 2;
        KV01TagSelectionViewContainer* view = build(s);
        load(view, &source);
        Inner* tags = inner(view);
        draw(tags);
        click(tags, "FM");
        // A fresh canvas: the one inside draw is gone, and this one shows the list as it looks
        // after the click.
        guitest::Canvas canvas(400, 300);
        tags->drawRect(&canvas.context(), tags->getViewSize());
        // Taken after the drawing, because a pending layout rebuilds the cells and would leave an
        // earlier reference dangling.
        const TagCell& selected = tags->getCells()[1];
        const int middle = int(selected.left + selected.right) / 2;
        // One and two pixels above the text cell: the overlay reaches beyond the text, so no
        // letter can colour these rows.
        const CColor inside = canvas.pixel(middle, int(selected.top) - 1);
        const CColor edge = canvas.pixel(middle, int(selected.top) - 2);
        EXPECT_EQ(inside == red, c.filled);
        EXPECT_TRUE(c.filled || guitest::isWhite(inside)) << "nothing but the fill inside";
        EXPECT_EQ(edge == green, c.stroked);
        const TagCell& other = tags->getCells()[0];
        const int otherMiddle = int(other.left + other.right) / 2;
        // The same two rows above the tag that isn't selected must stay white, which shows that
        // the overlay belongs to the selection.
        EXPECT_TRUE(guitest::isWhite(canvas.pixel(otherMiddle, int(other.top) - 1)));
        EXPECT_TRUE(guitest::isWhite(canvas.pixel(otherMiddle, int(other.top) - 2)));
        frame->removeView(view);
    }
}

// ---- the source's notifications ---------------------------------------------------------

// Whether the tag's cell shows any ink of the disabled colour (red).
bool drawnDisabled(Inner* view, int64_t tag)
{
    guitest::Canvas canvas(400, 300);
    // This drawing also does a pending layout and clears the dirty mark, so the order of calls
    // matters: a check that the view is dirty has to come before this function.
    view->drawRect(&canvas.context(), view->getViewSize());
    for (const TagCell& cell : view->getCells()) {
        if (cell.tag != tag)
            continue;
        for (int y = int(cell.top); y < int(cell.bottom); ++y)
            for (int x = int(cell.left); x < int(cell.right); ++x) {
                const CColor c = canvas.pixel(x, y);
                // Wants nearly solid red: a pixel half covered on white has green and blue near
                // 128 and doesn't count, so faint letter edges alone aren't enough.
                if (c.red > 150 && c.green < 100 && c.blue < 100)
                    return true;
            }
    }
    return false;
}

TEST_F(TagList, TagsChangedRefreshesOnlyItsTypeAndSource)
{
    FakeTags& first = fake({{1, "Dry"}, {2, "FM"}}, 1, {1, 2});
    FakeTags& second = fake({{7, "Pad"}}, 1);
    // Set before the source is handed over, while the worker can't read it yet.
    second.leavesAvailable = true;
    KV01TagSelectionSettings s = baseSettings();
    s.tagType = 2;
    s.disabledFontColor = CColor{255, 0, 0, 255};
    KV01TagSelectionViewContainer* view = build(s);
    load(view, &first);
    Inner* tags = inner(view);
    draw(tags);
    EXPECT_FALSE(tags->isDirty());
    EXPECT_FALSE(drawnDisabled(tags, 1));

    // Changing the source alone does nothing to the list; it asks again when it is notified of its
    // own type, 2. The notification for type 3 leaves the old ids in place.
    first.setAvailable({2});
    first.notifyTagListeners(3);
    EXPECT_EQ(tags->getAvailableTags(), (IdList{1, 2})) << "another type";
    first.notifyTagListeners(2);
    EXPECT_EQ(tags->getAvailableTags(), IdList{2});
    EXPECT_TRUE(tags->isDirty()) << "marked for the next idle";
    // Tag 1 is no longer available and turns red in this drawing, which also clears the dirty mark
    // checked two lines below.
    EXPECT_TRUE(drawnDisabled(tags, 1)) << "the drawing takes the new availability";
    EXPECT_FALSE(drawnDisabled(tags, 2));
    EXPECT_FALSE(tags->isDirty());
    Browser browser;
    view->addChangeListener(&browser);
    EXPECT_EQ(click(tags, "Dry"), kMouseEventHandled);
    EXPECT_TRUE(browser.take().empty()) << "Dry is no longer available";

    load(view, &second);
    draw(tags);
    EXPECT_EQ(shown(tags), std::vector<std::string>{"Pad"});
    // The second source refuses to answer, so the list must have emptied its ids itself. With the
    // old {2} left over, Pad, id 7, would be drawn disabled.
    EXPECT_TRUE(tags->getAvailableTags().empty()) << "nothing of the previous source's availability";
    EXPECT_FALSE(drawnDisabled(tags, 7));
    first.setAvailable({1});
    first.notifyTagListeners(2);
    EXPECT_TRUE(tags->getAvailableTags().empty()) << "the previous source is no longer heard";
    // The notification fetched the availability again but not the names: the one load is the one
    // made when the source was set.
    EXPECT_EQ(first.loads.load(), 1);
}

// ---- lifetime ---------------------------------------------------------------------------

TEST_F(TagList, DestroyingAListWithItsLoadRunningWaitsForTheLoad)
{
    GatedTags source;
    source.set({{1, "Dry"}}, 1);
    KV01TagSelectionViewContainer* view = build(baseSettings());
    view->setTagSource(&source);
    // The worker must be inside getTags before the list is destroyed; otherwise the request could
    // still be queued, which is the case of the next test.
    ASSERT_TRUE(source.waitEntered());
    // The destructor opens the gate as it leaves the listeners; the load then writes
    // into the list, which must still be there.
    frame->removeView(view);
    // Read directly after the removal, without draining the worker first, so that the destructor's
    // own waiting is what gets checked.
    EXPECT_TRUE(source.returned.load()) << "the destructor waited for the load";
    EXPECT_EQ(source.loads.load(), 1);
    ASSERT_TRUE(tessiv::test::drainWorker());
}

TEST_F(TagList, DestroyingListsWithTheirLoadsQueuedDropsTheLoads)
{
    Blocker blocker;
    // While the worker is held here, the three loads below can't start and stay in the queue.
    WorkerThread::instance()->addToRequestQueue(&blocker, 0, nullptr, nullptr, 0);
    ASSERT_TRUE(blocker.waitRunning());
    FakeTags& source = fake({{1, "Dry"}}, 1);
    for (int i = 0; i < 3; ++i) {
        KV01TagSelectionViewContainer* view = build(baseSettings());
        view->setTagSource(&source);
        // Must not wait for the worker: it is blocked until the release further down, so a
        // destructor waiting for its queued load would hang here.
        frame->removeView(view);
    }
    blocker.release();
    ASSERT_TRUE(tessiv::test::drainWorker());
    // The blocker lives on the stack, so the worker must be done with it before the function
    // returns.
    WorkerThread::instance()->removeRequestsAndWait(&blocker);
    EXPECT_EQ(source.loads.load(), 0);
    // With every list gone nobody should be listening; a list still registered would be called
    // here after its destruction.
    source.notifyTagListeners(0);
}

} // namespace
