// The browser container without an editor: which role a control plays, what its changes
// do to the browser and the tag source and what reaches the editor, the tag lists
// before and after the browser, info fields and refresh.
#include "KV01BrowserContainer.h"

#include "BrowserDataSourceFileLister.h"
#include "CTextEdit.h"
#include "CTextLabel.h"
#include "KV01TagSelectionViewContainer.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Browser = KV01BrowserContainer::KV01Browser;

// A control with a value and no drawing. It is neither a text edit nor a text label, so it also
// serves where a role is given a control of the wrong kind.
struct Switch : CControl {
    Switch() : CControl(CRect(0, 0, 10, 10)) {}
    void draw(CDrawContext*) override {}
};

// Stands for the editor: a change the container consumes leaves no entry here, one it passes on
// adds one. Repeats are kept, so the size counts notifications, not distinct controls.
struct EditorListener : CControlListener {
    std::vector<CControl*> changes;
    void valueChanged(CControl* control) override { changes.push_back(control); }
};

// A folder holding one item, with tag categories: the tag selections it is given are
// recorded (the tag lists' loads read it on the worker).
class TaggedSource : public BrowserDataSource, public BrowserDataTagSource {
public:
    TaggedSource() : BrowserDataSource(7) {}
    bool hasChildren(uint64_t item) override { return item <= 1; }
    // The items form a chain: asking for 0 gives item 1 "Folder", asking for 1 gives item 2
    // "item", asking for 2 succeeds with nothing added, and larger ids fail.
    bool getChildren(uint64_t item, std::vector<BrowserDataItem>& children, BrowserDataSourceFilter*) override
    {
        if (item > 2)
            return false;
        if (item < 2)
            children.push_back({item + 1, item == 0 ? "Folder" : "item"});
        return true;
    }
    bool getItemInfo(uint64_t item, BrowserItemInfo& info) override
    {
        if (item > 2)
            return false;
        // The id goes into the first text, so the three items differ only there.
        info.texts = {"main" + std::to_string(item), "one", "two", "three", "four"};
        return true;
    }
    bool getFilePath(uint64_t, std::string&) override { return false; }
    uint32_t getMaxDepth() override { return 2; }

    bool getTagCategories(std::map<int32_t, std::string>& categories) override
    {
        categories[0] = "Product";
        return true;
    }
    bool getAllTags(uint32_t, std::map<int64_t, std::string>& tags) override { return getTags(0, tags); }
    bool getTags(uint32_t, std::map<int64_t, std::string>& tags) override
    {
        tags[1] = "One";
        return true;
    }
    int32_t getTagNameLevels(uint32_t) override { return 1; }
    bool getAvailableTags(uint32_t, std::vector<int64_t>& tags) override
    {
        tags = {1};
        return true;
    }
    bool getCompatibleTags(uint32_t category, std::vector<int64_t>& tags) override
    {
        return getAvailableTags(category, tags);
    }
    // Records the call instead of applying it; an empty tag list is recorded like any other, which
    // lets a test tell "nothing selected" from "not called".
    bool setSelectedTags(uint32_t category, const std::vector<int64_t>& tags) override
    {
        std::lock_guard lock(m_mutex);
        selections.emplace_back(category, tags);
        return true;
    }
    // Answers with an empty list whatever was set before, so a recorded selection does not come
    // back through the source.
    bool getSelectedTags(uint32_t, std::vector<int64_t>& tags) override
    {
        tags.clear();
        return true;
    }
    // Hands over the record and empties it under one lock, so each call returns just what arrived
    // since the previous one.
    std::vector<std::pair<uint32_t, std::vector<int64_t>>> takeSelections()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(selections, {});
    }

private:
    std::mutex m_mutex;
    // Category and tags of each call in order of arrival; touched only with m_mutex held.
    std::vector<std::pair<uint32_t, std::vector<int64_t>>> selections;
};

KV01BrowserSettings browserSettings()
{
    KV01BrowserSettings s;
    s.size = CRect(0, 20, 200, 120);
    s.entriesHeight = 14;
    s.entriesIndent = 10;
    return s;
}

// The caller owns the new list until it goes to the container through child().
KV01TagSelectionViewContainer* tagList()
{
    KV01TagSelectionSettings s;
    s.rect = CRect(0, 130, 200, 160);
    s.localRect = CRect(0, 0, 200, 30);
    return new KV01TagSelectionViewContainer(s);
}

// The listeners sit on the innermost view, two levels below the container that the browser
// container is given.
std::vector<KV01TagSelectionChangeListener*> listenersOf(KV01TagSelectionViewContainer* list)
{
    return list->getTagSelection()->getInnerView()->getChangeListeners();
}

// A container without frame; its children are its own.
class BrowserContainerTest : public ::testing::Test {
protected:
    // The container starts with one reference, which TearDown drops. TearDown runs before the
    // fixture's members are destroyed, so the editor and both sources outlive the container that
    // points to them.
    void SetUp() override
    {
        KV01BrowserContainerSettings s;
        s.size = CRect(10, 10, 210, 210);
        s.browserName = "pool";
        container = new KV01BrowserContainer(s, &editor);
    }
    void TearDown() override { container->dropReference(); }
    // Passes the view to the container and gives it back under its own type; the tests must not
    // release it themselves.
    template <typename T> T* child(T* view)
    {
        container->addView(view);
        return view;
    }

    EditorListener editor;
    // Two sources of one type, told apart by address. What makes plain a source without tags is
    // that it is set with a null tag source.
    TaggedSource source, plain;
    KV01BrowserContainer* container = nullptr;
};

TEST_F(BrowserContainerTest, EachRoleHasItsSlotAndEveryControlTheContainerAsListener)
{
    struct Case {
        const char* role;
        const char* slot; // none: no slot, nor a product or root entry
    };
    // Role names are matched with their case, and info fields run from 1 to 4. A product id may be
    // negative but not 0 or text; a root must be a non-negative number, and 4294967295, the
    // largest 32-bit value, is refused too.
    const Case cases[] = {
        {"textFilter", "textFilter"},     {"TextFilter", "none"},           {"setBaseDirSource", "baseDir"},
        {"refresh", "refresh"},           {"selectRandomFile", "random"},   {"infofield1", "info1"},
        {"infofield4", "info4"},          {"infofield5", "none"},           {"infofield", "none"},
        {"productFilter_-2", "product"},  {"productFilter_0", "none"},      {"productFilter_", "none"},
        {"productFilter_ab", "none"},     {"setBaseDirSource_3", "root"},   {"setBaseDirSource_", "none"},
        {"setBaseDirSource_4294967295", "none"}, {"setBaseDirSource_-3", "none"}, {"", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        KV01BrowserContainerSettings s;
        // A new container for each case, so that a slot filled by an earlier role cannot satisfy
        // or spoil the checks of a later one.
        auto* fresh = new KV01BrowserContainer(s, &editor);
        auto* control = new Switch;
        fresh->addView(control);
        fresh->bindRoleControl(c.role, control);
        // Holds for the "none" rows too: an unknown role still gets the container as listener,
        // which is how its changes reach the editor.
        EXPECT_EQ(control->getListener(), fresh);
        // "none" equals no slot name below, so for those rows each comparison expects the control
        // to be absent.
        const std::string slot = c.slot;
        EXPECT_EQ(fresh->getTextFilterControl() == control, slot == "textFilter");
        EXPECT_EQ(fresh->getBaseDirControl() == control, slot == "baseDir");
        EXPECT_EQ(fresh->getRefreshControl() == control, slot == "refresh");
        EXPECT_EQ(fresh->getRandomFileControl() == control, slot == "random");
        // The array counts from 0: infofield1 is at index 0 and infofield4 at index 3.
        EXPECT_EQ(fresh->getInfoFieldControls()[0] == control, slot == "info1");
        EXPECT_EQ(fresh->getInfoFieldControls()[3] == control, slot == "info4");
        EXPECT_EQ(fresh->getProductFilterControls().count(control), slot == "product" ? 1u : 0u);
        EXPECT_EQ(fresh->getBaseDirRootControls().count(control), slot == "root" ? 1u : 0u);
        // Unconsumed changes go on to the editor.
        editor.changes.clear();
        fresh->valueChanged(control);
        // No browser exists here, so the four single-slot roles swallow their change even when
        // there is nothing to act on. Product switches, roots and info fields pass theirs on.
        const bool consumed = slot == "textFilter" || slot == "baseDir" || slot == "refresh" || slot == "random";
        EXPECT_EQ(editor.changes.size(), consumed ? 0u : 1u);
        fresh->dropReference();
    }

    // Binding twice needs one container that keeps its state, hence the fixture's own from here
    // on. The maps and the single slots each resolve a second binding in their own way.
    auto* filter = child(new Switch);
    container->bindRoleControl("productFilter_-2", filter);
    container->bindRoleControl("productFilter_5", filter);
    EXPECT_EQ(container->getProductFilterControls().at(filter), 5) << "a later binding overwrites";
    auto* root = child(new Switch);
    container->bindRoleControl("setBaseDirSource_3", root);
    container->bindRoleControl("setBaseDirSource_6", root);
    EXPECT_EQ(container->getBaseDirRootControls().at(root), 3u) << "the first root stays";
    auto* first = child(new Switch);
    auto* second = child(new Switch);
    container->bindRoleControl("refresh", first);
    container->bindRoleControl("refresh", second);
    EXPECT_EQ(container->getRefreshControl(), second) << "a single slot takes the last";

    container->bindPrefsControl(first, 1, 0, "a");
    container->bindPrefsControl(first, 0, 1, "b");
    EXPECT_EQ(container->getPrefsBindings().at(first).key, "a") << "a control keeps its first binding";
}

TEST_F(BrowserContainerTest, ProductSwitchesReadingExactlyOneSelectTheirProducts)
{
    // The ids go into the role names, as in "productFilter_-2", and come back as the tags of the
    // selection.
    Switch* switches[3];
    const int32_t ids[3] = {-2, 4, 9};
    for (int i = 0; i < 3; ++i) {
        switches[i] = child(new Switch);
        container->bindRoleControl("productFilter_" + std::to_string(ids[i]), switches[i]);
    }
    // Without a browser the switches only reach the editor.
    container->valueChanged(switches[0]);
    // Without a browser no selection is made, yet the change is still passed on.
    EXPECT_TRUE(source.takeSelections().empty());
    EXPECT_EQ(editor.changes.size(), 1u);

    container->createBrowser(browserSettings());
    container->setDataSource(&source, &source);
    // Setting a value notifies nobody; only the explicit valueChanged below does. That is why
    // three new values lead to a single recorded selection.
    switches[0]->setValue(1.0f);
    switches[1]->setValue(0.5f);
    switches[2]->setValue(1.0f);
    // The changed switch only triggers the update: the selection is gathered from all switches.
    // With 1.0, 0.5 and 1.0 for the ids -2, 4 and 9, the result is -2 and 9, without the id of the
    // switch that changed.
    container->valueChanged(switches[1]);
    auto selections = source.takeSelections();
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].first, 0u) << "the product category";
    // In the map's order, which is that of the controls' addresses.
    std::sort(selections[0].second.begin(), selections[0].second.end());
    EXPECT_EQ(selections[0].second, (std::vector<int64_t>{-2, 9}));
    for (Switch* s : switches)
        s->setValue(0.0f);
    container->valueChanged(switches[2]);
    selections = source.takeSelections();
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_TRUE(selections[0].second.empty()) << "all off hands on an empty list";
    // One change before the browser came and two after it: product switches pass on each change,
    // whether or not it also led to a selection.
    EXPECT_EQ(editor.changes.size(), 3u);
}

TEST_F(BrowserContainerTest, TagListsJoinTheBrowserWhenItComesAndTheTagSourceWhenItIsSet)
{
    KV01TagSelectionViewContainer* early = child(tagList());
    container->addTagSelectionView(early);
    EXPECT_TRUE(listenersOf(early).empty());
    // With no browser to listen yet, the list is only remembered; createBrowser makes the
    // connection later.
    EXPECT_EQ(container->getPendingTagViews().size(), 1u);

    container->createBrowser(browserSettings());
    Browser* browser = container->getBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(container->isChild(browser));
    // Exactly one entry: the browser is registered once, and the container does not register
    // itself.
    EXPECT_EQ(listenersOf(early), (std::vector<KV01TagSelectionChangeListener*>{browser}));
    KV01TagSelectionViewContainer* late = child(tagList());
    // The browser is already there, so the list is connected at once instead of waiting.
    container->addTagSelectionView(late);
    EXPECT_EQ(listenersOf(late), (std::vector<KV01TagSelectionChangeListener*>{browser}));
    EXPECT_EQ(container->getTagViews().size(), 2u);

    // A source without tags leaves the lists alone; the browser gets it all the same.
    container->setDataSource(&plain, nullptr);
    // Only early is checked, but late gets its first tag source in the loop below as well.
    EXPECT_EQ(early->getTagSelection()->getInnerView()->getTagSource(), nullptr);
    EXPECT_EQ(browser->getDataSource(), &plain);
    container->setDataSource(&source, &source);
    for (KV01TagSelectionViewContainer* list : {early, late})
        EXPECT_EQ(list->getTagSelection()->getInnerView()->getTagSource(), &source);
    // A second source replaces the first in the browser too.
    EXPECT_EQ(browser->getDataSource(), &source);
}

TEST_F(BrowserContainerTest, WhatWaitedForTheBrowserIsHandedOver)
{
    // Checks the sender and the command as each choice arrives, and keeps the items for the end of
    // the test.
    struct Handler : BrowserSelectionHandler {
        std::vector<uint64_t> items;
        void itemChosen(BrowserContainer* from, const std::string& command, BrowserDataSource*, uint64_t item) override
        {
            EXPECT_EQ(from->getBrowserName(), "pool");
            EXPECT_EQ(command, "load");
            items.push_back(item);
        }
    } handler;
    // Source and handler are given before there is a browser, so the container has to keep both
    // and hand them on in createBrowser.
    container->setDataSource(&source, &source);
    container->addSelectionHandler(&handler);
    KV01BrowserSettings s = browserSettings();
    // The target of the settings comes back as the command the handler receives.
    s.target = "load";
    container->createBrowser(s);
    Browser* browser = container->getBrowser();
    EXPECT_EQ(browser->getDataSource(), &source);
    EXPECT_EQ(browser->getTagSource(), &source);
    EXPECT_EQ(browser->getSelectionHandlers(), (std::vector<BrowserSelectionHandler*>{&handler}));
    EXPECT_EQ(container->getBrowserSettings().target, "load");
    // Guards chooseRow(0). The root row is present without any wait, and its item is 0, the id the
    // handler must get.
    ASSERT_FALSE(browser->getRows().empty());
    browser->chooseRow(0);
    EXPECT_EQ(handler.items, (std::vector<uint64_t>{0}));
}

TEST_F(BrowserContainerTest, InfoFieldsTextFilterAndRandomPick)
{
    auto* label = child(new CTextLabel(CRect(0, 0, 50, 10), "old"));
    auto* notLabel = child(new Switch);
    container->bindRoleControl("infofield1", label);
    container->bindRoleControl("infofield2", notLabel);
    container->setInfoText(1, "new");
    // Field 2 is bound to a control that is no label, and field 5 lies beyond the last slot; both
    // calls must return without effect.
    container->setInfoText(2, "ignored");
    container->setInfoText(5, "ignored");
    EXPECT_STREQ(label->getText(), "new");

    container->createBrowser(browserSettings());
    container->setDataSource(&source, &source);
    Browser* browser = container->getBrowser();
    // A text filter that is no text edit does nothing.
    auto* plain = child(new Switch);
    container->bindRoleControl("textFilter", plain);
    container->valueChanged(plain);
    EXPECT_FALSE(browser->hasNameFilter());
    auto* edit = child(new CTextEdit(CRect(0, 0, 50, 10), nullptr, 0, "wav"));
    // Takes the slot over from the switch bound before, so the next change reads the edit's text,
    // "wav".
    container->bindRoleControl("textFilter", edit);
    container->valueChanged(edit);
    EXPECT_TRUE(browser->hasNameFilter());
    // A name filter also opens the tree, so that matches in closed folders can show.
    EXPECT_TRUE(browser->isExpandAll());
    edit->setText("");
    // Setting the text does not notify, so the filter goes only with this call; an empty text
    // removes it rather than filtering for nothing.
    container->valueChanged(edit);
    EXPECT_FALSE(browser->hasNameFilter());
    EXPECT_TRUE(editor.changes.empty());

    // The random pick chooses the one item and selects its row.
    auto* random = child(new Switch);
    // Item 2 is the only one without children, which makes the random result predictable.
    container->bindRoleControl("selectRandomFile", random);
    container->valueChanged(random);
    // Stops before front() is called on an empty selection. The selection holds row indexes, so
    // the item id has to be looked up in the rows.
    ASSERT_EQ(browser->getSelection().size(), 1u);
    EXPECT_EQ(browser->getRows()[browser->getSelection().front()].id, 2u);
}

// Find compares names with their case folded in every script, and with composed and
// decomposed letters alike; a name that is not UTF-8 still folds its ASCII letters.
TEST(BrowserNameFilter, FoldsTheCaseOfEveryLetter)
{
    // Any item id gives the current name as first text, the one the filter compares; the loop
    // below changes that name for each case.
    struct Named : BrowserDataSource {
        Named() : BrowserDataSource(9) {}
        bool hasChildren(uint64_t) override { return false; }
        bool getChildren(uint64_t, std::vector<BrowserDataItem>&, BrowserDataSourceFilter*) override { return false; }
        bool getItemInfo(uint64_t, BrowserItemInfo& info) override
        {
            info.texts = {name, "", "", "", ""};
            return true;
        }
        bool getFilePath(uint64_t, std::string&) override { return false; }
        uint32_t getMaxDepth() override { return 1; }
        std::string name;
    } source;
    // The literals are split after an escape because a hex escape takes in every hex digit that
    // follows: unsplit, the "be" of "ber" would become part of the character.
    struct Case {
        const char* typed;
        const char* name;
        bool found;
    } const cases[] = {
        {"\xC3\xBC" "ber", "\xC3\x9C" "ber Pad", true},         // über / Über Pad
        {"\xC3\x9C" "BER", "Soft \xC3\xBC" "ber", true},         // ÜBER / Soft über
        {"u\xCC\x88" "ber", "\xC3\x9C" "ber", true},            // a decomposed ü
        {"\xCE\xA3\xCE\x99\xCE\x93", "\xCF\x83\xCE\xB9\xCE\xB3\xCE\xBC\xCE\xB1", true}, // ΣΙΓ / σιγμα
        {"strasse", "Gro\xC3\x9F" "e Stra\xC3\x9F" "e", true},   // ß folds to ss
        {"BASS", "Deep bass", true},
        {"uber", "\xC3\x9C" "ber", false},                       // a letter is not its accent-less one
        {"bass", "Bra\xFF" "ss Bass", true},                      // not UTF-8
        {"pad", "Lead", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + c.name);
        source.name = c.name;
        BrowserDataSourceFilterItemName filter(c.typed);
        // The typed text may match anywhere in the name. "strasse" is found because "Große Straße"
        // folds to "grosse strasse"; "bass" is found in the last word of its name, past the
        // invalid byte.
        EXPECT_EQ(filter.accept(&source, 1), c.found);
    }
}

TEST_F(BrowserContainerTest, RefreshClearsAListerAndResetsTheBrowserOtherSourcesNot)
{
    auto* refresh = child(new Switch);
    container->bindRoleControl("refresh", refresh);
    container->createBrowser(browserSettings());
    Browser* browser = container->getBrowser();
    const std::string root = tessiv::test::testDir() + "/refresh";
    // One matching file inside a subfolder, so the root has the single child "a".
    ASSERT_TRUE(tessiv::test::writeWholeFile(root + "/a/x.wav", ""));
    BrowserDataSourceFileLister lister(123, root, "", {".wav"}, true);
    // The browser leaves its source when it goes: before the lister does.
    struct Drop {
        KV01BrowserContainer* c;
        // Locals are destroyed in reverse order, so this runs before the lister's destructor, also
        // when a failed ASSERT leaves the test early. The container itself stays for TearDown.
        ~Drop() { c->removeAll(); }
    } drop{container};
    container->setDataSource(&lister, nullptr);
    // Starts the listing, whose result arrives later; hence the polling below.
    lister.refresh(nullptr);
    ASSERT_TRUE(tessiv::test::eventually([&] {
        // There is no frame to drive the browser, so each poll does it. The two rows are the root
        // and the folder "a"; the file is inside the closed folder and has no row.
        browser->invalidateDirtyViews();
        return browser->getRows().size() == 2 && !browser->hasPendingRows();
    }));
    EXPECT_EQ(browser->getRows()[0].name, root);
    container->valueChanged(refresh);
    // Checked without waiting: the contents must be gone when valueChanged returns.
    EXPECT_FALSE(lister.hasContents());
    EXPECT_EQ(browser->getRows().size(), 1u) << "the root row alone until the next listing";

    // Another kind of source: the rows stay.
    KV01BrowserContainerSettings s;
    // A second container, because the first one still shows the lister. TearDown does not know it,
    // so the test drops it at the end.
    auto* other = new KV01BrowserContainer(s, &editor);
    auto* button = new Switch;
    other->addView(button);
    other->bindRoleControl("refresh", button);
    other->createBrowser(browserSettings());
    other->setDataSource(&source, &source);
    Browser* otherBrowser = other->getBrowser();
    ASSERT_TRUE(tessiv::test::eventually([&] {
        otherBrowser->invalidateDirtyViews();
        // The root and "Folder"; item 2 lies one level deeper and has no row yet.
        return otherBrowser->getRows().size() == 2 && !otherBrowser->hasPendingRows();
    }));
    other->valueChanged(button);
    // Checked straight after the change, so a reset that refilled the rows later would be noticed
    // here.
    EXPECT_EQ(otherBrowser->getRows().size(), 2u);
    other->dropReference();
}

} // namespace
