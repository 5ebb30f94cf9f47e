// Named panels and their configuration sets in a product editor: what sets place and
// tell their listeners, copies of sets, contextual versions and the changer, the
// modulation links block, expand buttons, and the lifetime of panels out of every host.
#include "EditorTestBed.h"

#include "CFrame.h"
#include "COptionMenu2.h"
#include "CTextLabel.h"
#include "TextLabels.h"
#include "KV01ExpandViewButton.h"
#include "KV01ViewContainer.h"
#include "KV01ViewContainerManager.h"
#include "LogCapture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <TVK/ParameterInfo.h>

#include <cstring>
#include <memory>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;

namespace {

// Writes both kinds of notification into one list, so a test can check their order among each
// other. Texts are put in quotes, which keeps an empty text visible as a pair of quotes.
struct Recorder : KV01ViewsConfigurationSetChangeListener {
    std::vector<std::string> heard;
    void configurationSetApplied(KV01ViewConfigurationSet*, const std::string& host, const std::string& content) override
    {
        heard.push_back("changed " + host + " " + content);
    }
    void configurationSetText(KV01ViewConfigurationSet*, const std::string& host, const std::string& text) override
    {
        heard.push_back("text " + host + " \"" + text + "\"");
    }
};

class ViewConfigurations : public ::testing::Test {
protected:
    // Has to run before the other helpers, since they work on the editor it stores. The pointer is
    // also returned so that a test can assert on it.
    XMLGUIEditor* open(const std::string& body)
    {
        bed.write("gui.xml", EditorTestBed::gui(body));
        editor = bed.openProduct("gui.xml");
        return editor;
    }
    KV01ViewContainerManager& manager() { return editor->viewManager(); }
    KV01ViewContainer* panel(const std::string& name) { return manager().findContainer(name); }
    // "other" means a holder that is not a panel, such as the frame. "none" covers both a panel
    // without a holder and a name that finds no panel, so a test that must tell these apart also
    // looks at panel().
    std::string holderOf(const std::string& name)
    {
        KV01ViewContainer* p = panel(name);
        auto* h = p ? dynamic_cast<KV01ViewContainer*>(p->holder()) : nullptr;
        return h ? h->getIdentifier() : p && p->holder() ? "other" : "none";
    }
    // The recorder hears what happens from this call on, so the notifications of opening the GUI
    // are not in its list. An unknown set fails the test but is not dereferenced.
    Recorder* listen(const std::string& set)
    {
        KV01ViewConfigurationSet* s = manager().findConfigurationSet(set);
        EXPECT_NE(s, nullptr) << set;
        if (s)
            s->addListener(&recorder);
        return &recorder;
    }
    void click(CPoint at)
    {
        CFrame* frame = editor->getEditorFrame();
        frame->onMouseDown(at, kLButton);
        frame->onMouseUp(at, kLButton);
    }
    // A links block (type 12499) under key with that text, handed to the editor.
    void sendLinks(const std::string& text, size_t size = std::string::npos)
    {
        // The 30D3 in the key is 12499 in hexadecimal, the type of the links block.
        const std::string key = "links|0|30D3|00";
        tessiv::Vexa::CustomData* block = bed.engine.block(key);
        ASSERT_NE(block, nullptr);
        const size_t n = std::min(text.size(), size_t(tessiv::Vexa::kCustomDataTextLimit));
        std::memcpy(block->payload(), text.data(), n);
        // Without a given size the block counts the text and one closing nul, so an empty text has
        // a payload of one byte. With a given size the payload is exactly that long and no nul is
        // written, which lets a test send unterminated text.
        block->size = int32_t(tessiv::Vexa::kCustomDataHeaderSize + (size == std::string::npos ? n + 1 : size));
        if (n < tessiv::Vexa::kCustomDataTextLimit && size == std::string::npos)
            block->payload()[n] = 0;
        // Queuing alone changes nothing yet; updateViews makes the editor take the block, so tests
        // can check the result as soon as this helper returns.
        bed.engine.queueCustomData(makeDID(2, kActiveSlot, 152), nullptr, key, 1);
        bed.engine.updateViews();
    }

    // Slot 0 gets a program whose descriptors make the named parameters modulation
    // destinations (code name = parameter name), numbered from 700.
    void destinations(const std::vector<std::string>& names)
    {
        // The fixture owns the array because the engine data is queued as a bare pointer, so the
        // descriptors must outlive this call.
        infos = std::make_unique<ParameterInfo[]>(2048);
        for (size_t i = 0; i < names.size(); ++i) {
            // Each descriptor's index repeats its place in the array: for CUTOFF and RES these are
            // 700 and 701.
            infos[700 + i] = ParameterInfo(names[i].c_str(), ParameterInfo::TypeFloat, 3, 0x0541, 0.0f, 63.0f, 39.0f);
            infos[700 + i].index = uint16_t(700 + i);
        }
        bed.engine.queueEngineData(makeDID(2, 0, 146), "prog.sfz", nullptr);
        bed.engine.queueEngineData(makeDID(2, 0, 153), infos.get(), "");
        editor->idle();
    }
    // The text of the first label listening to a set.
    std::string labelText()
    {
        auto* label = tessiv::test::firstOf<CTextLabel3>(editor->getEditorFrame());
        // A missing label or a null text reads "(none)", which keeps it apart from a label showing
        // an empty text.
        return label && label->getText() ? label->getText() : "(none)";
    }

    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
    Recorder recorder;
    std::unique_ptr<ParameterInfo[]> infos;
};

// The set bears the name of its host in other letter case, and names inside it vary in case too,
// so lookups have to ignore case. "xA_main" holds "A_main" inside it for the copy test, and "main"
// has no host at all, so it can just detach.
const char* kSets = R"(
  <KV01ViewContainer identifier="HOST" x="0" y="0" w="100" h="100"/>
  <KV01ViewContainer identifier="A_main" x="100" y="0" w="50" h="50"/>
  <KV01ViewContainer identifier="xA_main" x="150" y="0" w="50" h="50"/>
  <KV01ViewContainer identifier="B_main" x="200" y="0" w="50" h="50"/>
  <KV01ViewConfigurationSet name="Host">
    <KVViewConfiguration name="default">
      <KV01ViewAssoc container="host" containee="a_main" defines="K=1"/>
    </KVViewConfiguration>
    <KVViewConfiguration name="empty"><KV01ViewAssoc container="HOST" containee="NONE"/></KVViewConfiguration>
    <KVViewConfiguration name="A_main"><KV01ViewAssoc container="HOST" containee="A_main"/></KVViewConfiguration>
    <KVViewConfiguration name="xA_main"><KV01ViewAssoc container="HOST" containee="xA_main"/></KVViewConfiguration>
    <KVViewConfiguration name="main"><KV01ViewAssoc container="none" containee="B_main"/></KVViewConfiguration>
    <KVViewConfiguration name="wide"><KV01ViewAssoc container="HOST" containee="B_main"/></KVViewConfiguration>
  </KV01ViewConfigurationSet>
)";

TEST_F(ViewConfigurations, ConfigurationsPlaceDetachAndTellTheSetNamedLikeTheHost)
{
    ASSERT_TRUE(open(kSets));
    // Nothing was applied by hand: opening the GUI applies the configuration called "default". The
    // placements then list host and panel in upper case, however the XML wrote them.
    EXPECT_EQ(holderOf("A_MAIN"), "HOST") << "the default configuration, names in any case";
    EXPECT_EQ(manager().getPlacements(), (std::map<std::string, std::string>{{"HOST", "A_MAIN"}}));
    // Registered after opening, so the placing of A_main is not among the messages checked below.
    Recorder* heard = listen("HOST");
    KV01ViewConfigurationSet* set = manager().findConfigurationSet("host");

    // Y shown, X given: X shown, Y hidden and detached; "none" then X's name.
    ASSERT_TRUE(manager().applyConfigurationSet(set, "wide"));
    EXPECT_EQ(holderOf("B_main"), "HOST");
    EXPECT_TRUE(panel("B_main")->isVisible());
    EXPECT_EQ(holderOf("A_main"), "none");
    EXPECT_FALSE(panel("A_main")->isVisible());
    EXPECT_EQ(manager().getDetached(), (std::vector<std::string>{"A_MAIN"}));
    // The host is reported empty before the new panel is reported, so a listener sees two messages
    // for one swap.
    EXPECT_EQ(heard->heard, (std::vector<std::string>{"changed HOST none", "changed HOST B_MAIN"}));

    // Twice: nothing the second time.
    heard->heard.clear();
    // The panel is already in place, so no message is sent and A_MAIN is not entered a second time
    // in the detached list.
    manager().applyConfigurationSet(set, "WIDE");
    EXPECT_TRUE(heard->heard.empty());
    EXPECT_EQ(manager().getDetached(), (std::vector<std::string>{"A_MAIN"}));

    // Containee "NONE" empties the host and tells "none".
    manager().applyConfigurationSet(set, "empty");
    EXPECT_EQ(heard->heard, (std::vector<std::string>{"changed HOST none"}));
    EXPECT_EQ(holderOf("B_main"), "none");
    EXPECT_FALSE(panel("B_main")->isVisible());
    EXPECT_TRUE(manager().getPlacements().empty());
    // A_MAIN is still listed from the swap before, and B_MAIN joins it now that the host has let
    // it go.
    EXPECT_EQ(manager().getDetached(), (std::vector<std::string>{"A_MAIN", "B_MAIN"}));

    // An unknown configuration changes nothing; container "NONE" only detaches.
    EXPECT_FALSE(manager().applyConfigurationSet(set, "7"));
    // Placing A_main takes it off the detached list. "main" then detaches B_main, which is already
    // out, so it stays listed once. xA_main was not moved by any configuration here and does not
    // appear.
    manager().applyConfigurationSet(set, "A_main");
    manager().applyConfigurationSet(set, "main");
    EXPECT_EQ(holderOf("A_main"), "HOST");
    EXPECT_EQ(manager().getDetached(), (std::vector<std::string>{"B_MAIN"}));
}

TEST_F(ViewConfigurations, CopiesRewriteNamesAndSkipAndTwinsLeaveNoneAndDefaultAlone)
{
    ASSERT_TRUE(open(std::string(kSets) + R"(
  <KV01ViewConfigurationSet name="Copy" copyOf="HOST" containerName="OTHER" nameFind="A_" nameReplace="B_"
      containeeFind="a_" containeeReplace="z_" copySkip="default;empty"/>
  <KV01ViewConfigurationSet name="Upper" copyOf="host" containeeFind="A_" containeeReplace="Q_"/>
  <KV01ViewConfigurationSet name="Lost" copyOf="nothing"/>
  <KV01ViewConfigurationSet name="Twins" createCopies="5" copiesPrefix="alt_">
    <KVViewConfiguration name="none"><KV01ViewAssoc container="A" containee="B"/></KVViewConfiguration>
    <KVViewConfiguration name="default"><KV01ViewAssoc container="A" containee="B"/></KVViewConfiguration>
    <KVViewConfiguration name="wide"><KV01ViewAssoc container="A" containee="B" defines="X=1;bad;Y=2=3;Z=4"/></KVViewConfiguration>
    <KVViewConfiguration><KV01ViewAssoc container="A" containee="B"/></KVViewConfiguration>
    <KVViewConfiguration name="half"><KV01ViewAssoc container="A"/></KVViewConfiguration>
  </KV01ViewConfigurationSet>
)"));
    // An unknown set yields an empty list. The expected lists are in alphabetical order, not in
    // the order of the XML.
    auto names = [&](const std::string& set) {
        std::vector<std::string> out;
        std::vector<KVViewConfiguration*> list;
        if (KV01ViewConfigurationSet* s = manager().findConfigurationSet(set))
            s->getConfigurations(list);
        for (KVViewConfiguration* c : list)
            out.push_back(c->getName());
        return out;
    };
    // A_main and xA_main both become B_main (the first stays); lower-case find never matches.
    EXPECT_EQ(names("Copy"), (std::vector<std::string>{"B_main", "main", "wide"}));
    KVViewConfiguration* copied = manager().findConfigurationSet("copy")->findConfiguration("b_main");
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->getAssociations().size(), 1u);
    EXPECT_EQ(copied->getAssociations()[0].container, "OTHER");
    // Tells the two colliding copies apart: the one made from xA_main would hold XA_MAIN. It also
    // shows that containeeFind "a_" does not match the stored upper-case name, or this would begin
    // with z_.
    EXPECT_EQ(copied->getAssociations()[0].containee, "A_MAIN");
    KVViewConfiguration* main = manager().findConfigurationSet("copy")->findConfiguration("main");
    // containerName replaces real hosts such as HOST, but "none" means detaching and has to
    // survive the copy.
    EXPECT_EQ(main->getAssociations()[0].container, "NONE");
    // The source wrote "a_main" in lower case. The name is stored in upper case, so the find text
    // "A_" matches and gives Q_MAIN.
    EXPECT_EQ(manager().findConfigurationSet("upper")->findConfiguration("default")->getAssociations()[0].containee,
              "Q_MAIN");
    EXPECT_EQ(manager().findConfigurationSet("lost"), nullptr) << "copyOf naming no set: no set at all";
    // createCopies="5" makes one twin per configuration here, not five. The configuration without
    // a name is missing altogether, while "half" is kept and gets a twin although its association
    // lacks a containee.
    EXPECT_EQ(names("Twins"), (std::vector<std::string>{"alt_half", "alt_wide", "default", "half", "none", "wide"}));
    const KVViewConfiguration* wide = manager().findConfigurationSet("twins")->findConfiguration("alt_wide");
    // An entry counts with exactly one equals sign: "bad" has none and "Y=2=3" has two, so both
    // are dropped and the entries around them are kept.
    EXPECT_EQ(wide->getAssociations()[0].defines, (std::map<std::string, std::string>{{"X", "1"}, {"Z", "4"}}));
    EXPECT_TRUE(manager().findConfigurationSet("twins")->findConfiguration("half")->getAssociations().empty());
}

TEST_F(ViewConfigurations, BoundParameterAndMenuChooseTheConfigurationOnce)
{
    ASSERT_TRUE(open(R"(
  <KV01ViewContainer identifier="HOST" x="0" y="0" w="100" h="100"/>
  <KV01ViewContainer identifier="USER" x="100" y="0" w="50" h="50"/>
  <KV01ViewContainer identifier="ROM" x="150" y="0" w="50" h="50"/>
  <KV01ViewConfigurationSet name="HOST">
    <KVViewConfiguration name="0"><KV01ViewAssoc container="HOST" containee="USER"/></KVViewConfiguration>
    <KVViewConfiguration name="1"><KV01ViewAssoc container="HOST" containee="ROM"/></KVViewConfiguration>
  </KV01ViewConfigurationSet>
  <KV01ViewContainerManager param="7" configSetName="host"/>
  <OptionMenu x="0" y="150" w="60" h="20" command="KV01ViewConfigurationSet" data0="HOST">
    <OptionItem name="User" value="0" stringValue="USER"/>
    <OptionItem name="Rom" value="1" stringValue="ROM"/>
  </OptionMenu>
  <StaticText x="100" y="150" w="60" h="20" command="KV01ViewConfigurationSet" data0="host" text="-"/>
  <KV01Knob param="7" x="200" y="150" w="20" h="20"/>
)"));
    Recorder* heard = listen("HOST");
    // Eight values make index 7, the bound parameter, the last one in the block. The value picks
    // the configuration by name: 0.0 selects "0" and with it USER.
    std::vector<float> block(8, 0.0f);
    bed.engine.pendingBlocks.push_back({makeDID(0, 0, 0), block});
    bed.engine.updateViews();
    EXPECT_EQ(holderOf("USER"), "HOST");
    block[7] = 1.0f;
    bed.engine.pendingBlocks.push_back({makeDID(0, 0, 0), block});
    // The same block is queued twice before one update, to show that a repeated value is not
    // applied again.
    bed.engine.pendingBlocks.push_back({makeDID(0, 0, 0), block});
    bed.engine.updateViews();
    EXPECT_EQ(holderOf("ROM"), "HOST");
    EXPECT_EQ(holderOf("USER"), "none");
    EXPECT_FALSE(panel("USER")->isVisible());
    // The first message has no "none" before it because the host was empty: this set has no
    // default configuration.
    EXPECT_EQ(heard->heard, (std::vector<std::string>{"changed HOST USER", "changed HOST none", "changed HOST ROM"}))
        << "one apply per change, not per block";
    CFrame* frame = editor->getEditorFrame();
    COptionMenu2* menu = nullptr;
    for (int32_t i = 0; i < frame->getNbViews(); ++i)
        if (auto* m = dynamic_cast<COptionMenu2*>(frame->getView(i)))
            menu = m;
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->getCurrent(), nullptr);
    // The menu names the same set in data0. Once ROM is placed, the item whose stringValue is ROM
    // becomes the current one.
    EXPECT_EQ(menu->getCurrent()->getIdentifier(), "ROM") << "the menu follows its set";

    // A value naming no configuration changes nothing; a short block reads no index 7.
    heard->heard.clear();
    block[7] = 5.0f;
    bed.engine.pendingBlocks.push_back({makeDID(0, 0, 0), block});
    // This block ends at index 2. A value that is not there must leave the configuration alone,
    // and must not count as 0, which would bring USER back.
    bed.engine.pendingBlocks.push_back({makeDID(0, 0, 0), std::vector<float>(3, 0.0f)});
    bed.engine.updateViews();
    EXPECT_EQ(holderOf("ROM"), "HOST");
    EXPECT_TRUE(heard->heard.empty());

    // A control of the parameter chooses too, and the blocks then know the value.
    CControl* knob = bed.control(makeDID(0, kActiveSlot, 7));
    ASSERT_NE(knob, nullptr);
    // Stands in for a user's edit: the control gets its value and then reports it to the editor.
    // The second report and the later block carry the same 0, so neither adds to the messages.
    knob->setValue(0.0f);
    editor->valueChanged(knob);
    EXPECT_EQ(holderOf("USER"), "HOST");
    editor->valueChanged(knob);
    block[7] = 0.0f;
    bed.engine.pendingBlocks.push_back({makeDID(0, 0, 0), block});
    bed.engine.updateViews();
    EXPECT_EQ(heard->heard, (std::vector<std::string>{"changed HOST none", "changed HOST USER"}))
        << "one apply for the new value";
}

// The changer takes the bottom strip of TARGET, y 80 to 100, and the contextual versions fill the
// 100 by 80 above it. The mappings are pairs of a panel's identifier and the text shown for it, so
// X appears as "Ex".
const char* kContexts = R"(
  <KV01ViewContainer identifier="TARGET" x="0" y="0" w="100" h="100" contextualChanger="1" contextView="1"
      contextualChanger_x="0" contextualChanger_y="80" contextualChanger_w="100" contextualChanger_h="20"
      contextualChangerDisplay_margin="3" contextualChangerMappings="X;Ex;Y;Why;Z;Zed"/>
  <KV01ViewContainer identifier="X" contextualTarget="TARGET" x="100" y="0" w="40" h="40">
    <KV01ViewContainer identifier="XV" role="contextualVersion" x="0" y="0" w="100" h="80"/>
  </KV01ViewContainer>
  <KV01ViewContainer identifier="Y" contextualTarget="TARGET" x="150" y="0" w="40" h="40" keepContextual="1">
    <KV01ViewContainer identifier="YV" role="contextualVersion" x="0" y="0" w="100" h="80"/>
  </KV01ViewContainer>
  <KV01ViewContainer identifier="Z" contextualTarget="TARGET" x="200" y="0" w="40" h="40">
    <KV01ViewContainer identifier="ZV" role="contextualVersion" x="0" y="0" w="100" h="80"/>
  </KV01ViewContainer>
)";

TEST_F(ViewConfigurations, ClicksPlaceContextualVersionsAndTheChangerSteps)
{
    ASSERT_TRUE(open(kContexts));
    KV01ViewContainer* x = panel("X");
    KV01ViewContainer* y = panel("Y");
    ASSERT_TRUE(x && y && x->getContextualVersion());
    EXPECT_EQ(x->getContextualVersion()->getIdentifier(), "XV");
    EXPECT_EQ(holderOf("XV"), "none") << "a contextual version is not in the tree";

    // The point lies in X, which spans x 100 to 140; the next click at x 170 lies in Y. A click on
    // a panel puts its version into the target and records the link from target to panel.
    click(CPoint(120, 20));
    EXPECT_EQ(holderOf("XV"), "TARGET");
    EXPECT_TRUE(x->isContextualShown());
    EXPECT_EQ(manager().getContextLinks(), (std::map<std::string, std::string>{{"TARGET", "X"}}));
    click(CPoint(170, 20));
    EXPECT_EQ(holderOf("YV"), "TARGET");
    EXPECT_EQ(holderOf("XV"), "none");
    EXPECT_FALSE(x->isContextualShown()) << "X stops highlighting";
    EXPECT_TRUE(y->isContextualShown());

    // Over the changer: Right on the last mapping places the first; other keys are swallowed.
    KV01ViewContainer* target = panel("TARGET");
    CPoint over(50, 90);
    // The changer takes keys while the mouse is over its strip, so this move has to come before
    // the key presses. The point 50, 90 lies inside it.
    target->onMouseMoved(over, 0);
    manager().placeContextual("target", "z");
    CKeyCode right{0, 14, 0};
    // 1 says the key was used and -1 that it was not. Starting from Z, the last of three mappings,
    // the step to the right wraps round to X.
    EXPECT_EQ(target->onKeyDown(right), 1);
    EXPECT_EQ(manager().getContextLinks().at("TARGET"), "X");
    CKeyCode left{0, 11, 0};
    target->onKeyDown(left);
    EXPECT_EQ(manager().getContextLinks().at("TARGET"), "Z") << "Left on the first places the last";
    CKeyCode other{'a', 0, 0};
    // The key does nothing, yet it is reported as used so that it goes no further while the mouse
    // is over the changer.
    EXPECT_EQ(target->onKeyDown(other), 1);
    EXPECT_EQ(manager().getContextLinks().at("TARGET"), "Z");
    CPoint away(50, 10);
    target->onMouseMoved(away, 0);
    EXPECT_EQ(target->onKeyDown(right), -1) << "keys elsewhere are not the changer's";

    // The changer's popup lists the mappings; choosing "Why" shows Y's version.
    editor->getEditorFrame()->paintDirtyRects();
    click(CPoint(50, 90));
    COptionMenu2* menu = target->getChangerMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getNbEntries(), 3);
    // Choices count from 0, so 1 is the second mapping, Y with the text "Why". After the choice
    // the menu is no longer a child of the panel.
    menu->onPopupChoice(menu, 1);
    EXPECT_EQ(manager().getContextLinks().at("TARGET"), "Y");
    EXPECT_FALSE(target->isChild(menu));
    editor->getEditorFrame()->paintDirtyRects();

    // Zoom 2 and back: the changer's rectangle and margin exactly as written.
    target->setScaleFactor(2.0);
    // Each edge is doubled: 80 becomes 160 and 100 becomes 200. Going back to 1 must give the
    // written numbers again, so that repeated zooming does not drift.
    EXPECT_EQ(target->getChangerRect(), CRect(0, 160, 200, 200));
    target->setScaleFactor(1.0);
    EXPECT_EQ(target->getChangerRect(), CRect(0, 80, 100, 100));
    EXPECT_EQ(target->getChangerMargin(), 3.0);

    // keepContextual: Y leaves the tree and its version stays; Z's goes with Z.
    manager().placeContextual("TARGET", "Y");
    // The false keeps the view alive, which the later addView relies on. With keepContextual the
    // version may stay in the target while its panel is out of the tree.
    editor->getEditorFrame()->removeView(y, false);
    EXPECT_EQ(holderOf("YV"), "TARGET");
    editor->getEditorFrame()->addView(y);
    manager().placeContextual("TARGET", "Z");
    editor->getEditorFrame()->removeView(panel("Z"), false);
    EXPECT_EQ(holderOf("ZV"), "none");
    // Z has no keepContextual, so removing it also ends the link. The panel itself can still be
    // found by name, which the next line uses to put it back.
    EXPECT_TRUE(manager().getContextLinks().empty());
    editor->getEditorFrame()->addView(panel("Z"));
}

TEST_F(ViewConfigurations, ContextLinksGoIntoTheGuiStateAndComeBack)
{
    ASSERT_TRUE(open(kContexts));
    manager().placeContextual("target", "y");
    TiXmlElement gui("GUI");
    manager().writeState(gui);
    const TiXmlElement* saved = gui.FirstChildElement("KV01ViewContainerManager");
    ASSERT_NE(saved, nullptr);
    const TiXmlElement* link = saved->FirstChildElement("ContextLink");
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->Attribute("context"), "TARGET");
    EXPECT_STREQ(link->Attribute("contextee"), "Y");
    // Moves the target away from Y, so that finding Y after the restore proves that readState
    // placed it.
    manager().placeContextual("TARGET", "X");
    // A context met twice keeps its first contextee; empty names are skipped.
    TiXmlElement state("KV01ViewContainerManager");
    // The first pair is skipped for its empty context. The second sets Y despite its lower case,
    // and the third names the same context again and is ignored.
    for (const auto& [context, contextee] : std::vector<std::pair<const char*, const char*>>{
             {"", "Z"}, {"target", "y"}, {"TARGET", "Z"}}) {
        TiXmlElement l("ContextLink");
        l.SetAttribute("context", context);
        l.SetAttribute("contextee", contextee);
        state.InsertEndChild(l);
    }
    EXPECT_TRUE(manager().readState(state));
    EXPECT_EQ(manager().getContextLinks(), (std::map<std::string, std::string>{{"TARGET", "Y"}}));
    TiXmlElement empty("GUI");
    manager().removeContextual("TARGET", "Y");
    manager().writeState(empty);
    EXPECT_EQ(empty.FirstChildElement(), nullptr) << "no links, no element";
}

// The set is named after the modulation source and its configurations after the destinations. The
// two associations differ in each define, so the merged result shows where each value came from.
// With no default configuration, LFO1 starts empty.
const char* kLinks = R"(
  <Property name="modulationLinksDataSources" value="1"/>
  <KV01ViewContainer identifier="LFO1" x="0" y="0" w="100" h="100"/>
  <KV01ViewContainer identifier="CUTOFF" x="100" y="0" w="50" h="50"/>
  <KV01ViewContainer identifier="RES" x="150" y="0" w="50" h="50"/>
  <KV01ViewConfigurationSet name="LFO1">
    <KVViewConfiguration name="CUTOFF">
      <KV01ViewAssoc container="LFO1" containee="CUTOFF" defines="VMIN=0;VMAX=1;STEPMODES=0;OTHER=a"/>
    </KVViewConfiguration>
    <KVViewConfiguration name="RES">
      <KV01ViewAssoc container="LFO1" containee="RES" defines="VMIN=-12;VMAX=12;STEPMODES=3;OTHER=b"/>
    </KVViewConfiguration>
  </KV01ViewConfigurationSet>
  <KV01ViewContainerManager dataTarget="links|0|30D3|00"/>
)";

// Remembers the last properties handed to it. Placed inside a panel, it shows the defines the
// panel passes on to its children.
struct DefinesProbe : CView {
    DefinesProbe() : CView(CRect(0, 0, 1, 1)) {}
    void applyProperties(const std::map<std::string, std::string>& properties) override { last = properties; }
    std::map<std::string, std::string> last;
};

TEST_F(ViewConfigurations, LinksBlockShowsEachSourcesLastDestinationWithMergedDefines)
{
    ASSERT_TRUE(open(kLinks));
    destinations({"CUTOFF", "RES"});
    auto* probe = new DefinesProbe;
    panel("RES")->addView(probe);
    Recorder* heard = listen("LFO1");
    // The second line has its keys in upper case, the first carries an extra amount field, and a
    // blank line follows; none of this disturbs the reading. Both destinations are placed in turn,
    // so RES, the last, stays.
    sendLinks("source=LFO1;destination=CUTOFF;amount=0.5\nSOURCE=LFO1;DESTINATION=RES\n\n");
    EXPECT_EQ(holderOf("RES"), "LFO1");
    EXPECT_EQ(holderOf("CUTOFF"), "none");
    EXPECT_FALSE(panel("CUTOFF")->isVisible());
    EXPECT_EQ(manager().getDetached(), (std::vector<std::string>{"CUTOFF"}));
    EXPECT_EQ(heard->heard, (std::vector<std::string>{"changed LFO1 CUTOFF", "changed LFO1 none", "changed LFO1 RES",
                                                      "text LFO1 \"CUTOFF | RES\""}));
    // The merged range spans both links, 0 to 1 and -12 to 12, and is written anew with six
    // decimals. STEPMODES comes out as the 0 of the first link, and OTHER, given as a and b, is
    // dropped.
    EXPECT_EQ(probe->last, (std::map<std::string, std::string>{
                               {"STEPMODES", "0"}, {"VMAX", "12.000000"}, {"VMIN", "-12.000000"}}))
        << "unknown keys of several links go";

    // Reversed order: STEPMODES "3","0" gives 3; one link passes its defines unchanged.
    sendLinks("source=LFO1;destination=RES\nsource=LFO1;destination=CUTOFF\n");
    EXPECT_EQ(holderOf("CUTOFF"), "LFO1");
    sendLinks("source=LFO1;destination=CUTOFF\nsource=LFO1;destination=RES\nsource=LFO1;destination=CUTOFF");
    // A single link is not merged, so the probe gets the defines as the XML wrote them, OTHER
    // included.
    sendLinks("source=LFO1;destination=RES");
    EXPECT_EQ(probe->last.at("OTHER"), "b");
    EXPECT_EQ(probe->last.at("STEPMODES"), "3");

    // Another block type, or another state, changes nothing, not even the lines.
    heard->heard.clear();
    std::vector<uint8_t> raw(tessiv::Vexa::kCustomDataSize, 0);
    auto* other = reinterpret_cast<tessiv::Vexa::CustomData*>(raw.data());
    tessiv::Vexa::clearCustomData(other);
    // The key stays that of the links block and the type is one off from 12499, so the type alone
    // must make the manager refuse it. The second call passes the right block with another state.
    other->type = 12500;
    other->size = int32_t(tessiv::Vexa::kCustomDataHeaderSize + 2);
    other->payload()[0] = 'x';
    tessiv::Vexa::CustomDataKey key;
    key.parse("links|0|30D3|00");
    key.block = other;
    manager().onCustomData(key, 1, 0);
    key.block = bed.engine.block("links|0|30D3|00");
    manager().onCustomData(key, 3, 0);
    EXPECT_EQ(manager().getLinkLines(), (std::vector<std::string>{"source=LFO1;destination=RES"}));
    EXPECT_TRUE(heard->heard.empty());

    // An empty text empties the host and says "empty".
    sendLinks("");
    // sendLinks gives the empty text one nul byte. No link is left for LFO1, so its panel goes and
    // the set is told "empty" instead of a list of names.
    EXPECT_EQ(holderOf("RES"), "none");
    EXPECT_EQ(heard->heard, (std::vector<std::string>{"changed LFO1 none", "text LFO1 \"empty\""}));
}

TEST_F(ViewConfigurations, LinksPayloadWithoutNulIsReadWithinItsSize)
{
    ASSERT_TRUE(open(kLinks));
    // The line with its newline is 28 characters long. The x characters fill the payload to its
    // limit, which leaves no room for a nul.
    std::string text = "source=LFO1;destination=RES\n";
    text += std::string(tessiv::Vexa::kCustomDataTextLimit - text.size(), 'x');
    sendLinks(text, text.size());
    EXPECT_EQ(holderOf("RES"), "LFO1");
    ASSERT_EQ(manager().getLinkLines().size(), 2u);
    // The second line holds the limit less 28 characters, so the reader took the payload up to its
    // last byte and stopped there.
    EXPECT_EQ(manager().getLinkLines()[1].size(), tessiv::Vexa::kCustomDataTextLimit - 28);
    // A size beyond the block is cut at the block's end.
    tessiv::Vexa::CustomData* block = bed.engine.block("links|0|30D3|00");
    // The claimed size is far larger than the block. Still finding two lines shows that the reader
    // is bound by the block itself and not by the size it states.
    block->size = 1 << 30;
    bed.engine.queueCustomData(makeDID(2, kActiveSlot, 152), nullptr, "links|0|30D3|00", 2);
    bed.engine.updateViews();
    EXPECT_EQ(manager().getLinkLines().size(), 2u);
}

// The set of a source tells its listeners the destinations' display names, as the
// destinations list gives them, not the code names of the links.
TEST_F(ViewConfigurations, LinksTellTheDestinationsDisplayNames)
{
    // The prefix properties turn "Mod Level" into "Mod-Level". No panel called LFO1 or MODPANEL is
    // declared, so the texts have to reach the listeners even when nothing can be placed.
    ASSERT_TRUE(open(R"(
  <Property name="modulationDestinationsPrefixOrder" value="Mod ;Car "/>
  <Property name="modulationDestinationsPrefixDisplayNames" value="Mod =Mod-;Car =Car-"/>
  <Property name="modulationLinksDataSources" value="1"/>
  <KV01ViewConfigurationSet name="LFO1">
    <KVViewConfiguration name="Mod Level"><KV01ViewAssoc container="LFO1" containee="MODPANEL"/></KVViewConfiguration>
  </KV01ViewConfigurationSet>
  <KV01ViewContainerManager dataTarget="links|0|30D3|00"/>
  <StaticText x="0" y="150" w="200" h="20" command="KV01ViewConfigurationSet" data0="LFO1" text="-"/>
)"));
    destinations({"Mod Level", "Car Level"});
    Recorder* heard = listen("LFO1");
    struct Case {
        const char* links;
        std::vector<std::string> texts;
    };
    // An empty list of texts means that no text message is sent, while a list with one empty
    // string means that an empty text is sent. A single unknown destination gives the first, two
    // unknown ones give the second.
    const std::vector<Case> cases = {
        {"source=LFO1;destination=Mod Level", {"Mod-Level"}},
        {"source=LFO1;destination=Mod Level\nsource=LFO1;destination=Car Level", {"Mod-Level | Car-Level"}},
        // Unknown destinations are left out; one link to one says nothing.
        {"source=LFO1;destination=Nope\nsource=LFO1;destination=Car Level", {"Car-Level"}},
        {"source=LFO1;destination=Nope", {}},
        {"source=LFO1;destination=Nope\nsource=LFO1;destination=Gone", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.links);
        heard->heard.clear();
        sendLinks(c.links);
        std::vector<std::string> texts;
        // Keeps the text messages and cuts out what stands between the quotes. "text LFO1 " and
        // the opening quote are 11 characters, and the closing quote makes 12 to take off the
        // length.
        for (const std::string& line : heard->heard)
            if (line.rfind("text LFO1 ", 0) == 0)
                texts.push_back(line.substr(11, line.size() - 12));
        EXPECT_EQ(texts, c.texts);
        // When no text was sent the label still shows that of the case before, so there is nothing
        // to compare.
        if (!c.texts.empty()) {
            EXPECT_EQ(labelText(), c.texts.back());
        }
    }
}

TEST_F(ViewConfigurations, ExpandButtonsBindOnlyGivenCloseTags)
{
    ASSERT_TRUE(open(R"(
  <KV01ExpandViewButton x="0" y="0" w="20" h="20">
    <KV01ViewContainer identifier="P1" x="50" y="50" w="100" h="100">
      <KV01Button x="0" y="0" w="10" h="10"/>
      <Button x="20" y="0" w="10" h="10" controlTag="5" image="back.svg"/>
    </KV01ViewContainer>
  </KV01ExpandViewButton>
  <KV01ExpandViewButton x="30" y="0" w="20" h="20" close_button_tag="5" expandedViewCloser="1">
    <KV01ViewContainer identifier="P2" x="50" y="50" w="100" h="100">
      <KV01Button x="0" y="0" w="10" h="10"/>
      <Button x="20" y="0" w="10" h="10" controlTag="5" image="back.svg"/>
    </KV01ViewContainer>
  </KV01ExpandViewButton>
  <KV01ExpandViewButton x="60" y="0" w="20" h="20"><Bogus/></KV01ExpandViewButton>
)"));
    KV01ViewContainer* p1 = panel("P1");
    KV01ViewContainer* p2 = panel("P2");
    ASSERT_TRUE(p1 && p2);
    CFrame* frame = editor->getEditorFrame();
    EXPECT_EQ(p1->holder(), frame) << "the panel lies in the frame";
    EXPECT_FALSE(p1->isVisible());
    auto* untagged = dynamic_cast<CControl*>(p1->getView(0));
    auto* tagged1 = dynamic_cast<CControl*>(p1->getView(1));
    EXPECT_EQ(untagged->getListener(), static_cast<CControlListener*>(editor)) << "no close tag binds nothing";
    EXPECT_EQ(tagged1->getListener(), static_cast<CControlListener*>(editor));
    // The second button is the last view in the frame: its panel went in before it, and the third
    // element built nothing.
    auto* button2 = dynamic_cast<KV01ExpandViewButton*>(frame->getView(frame->getNbViews() - 1));
    ASSERT_NE(button2, nullptr);
    // close_button_tag="5" matches the child with controlTag 5, whose listener becomes the expand
    // button. The child without a tag keeps the editor, so its edits still arrive there.
    EXPECT_EQ(dynamic_cast<CControl*>(p2->getView(1))->getListener(), static_cast<CControlListener*>(button2));
    EXPECT_EQ(dynamic_cast<CControl*>(p2->getView(0))->getListener(), static_cast<CControlListener*>(editor));
    EXPECT_EQ(p2->getExpandedViewCloser(), static_cast<CControlListener*>(button2));

    button2->expandTarget();
    ASSERT_TRUE(p2->isVisible());
    // In the panel's own coordinates this is 50, 70, clear of both child buttons. P1 covers the
    // same area but is hidden, so the click goes to P2.
    click(CPoint(100, 120)); // an empty spot of P2
    EXPECT_FALSE(p2->isVisible()) << "a click on the panel's empty area closes it";
    int buttons = 0;
    for (int32_t i = 0; i < frame->getNbViews(); ++i)
        buttons += dynamic_cast<KV01ExpandViewButton*>(frame->getView(i)) ? 1 : 0;
    EXPECT_EQ(buttons, 2) << "an unknown first child builds nothing";
}

// "expandingView|NAME" reaches the expand button registered under NAME: "expandView|"
// in data0 opens its panel first; the rest of data0, "|" and data1 go into the panel.
TEST_F(ViewConfigurations, ExpandCommandOpensTheNamedPanelAndPassesItsText)
{
    ASSERT_TRUE(open(R"(
  <KV01ExpandViewButton x="0" y="0" w="20" h="20" expandingViewButtonName="shapes">
    <KV01ViewContainer identifier="P1" x="50" y="50" w="100" h="100"/>
  </KV01ExpandViewButton>
  <KV01TextButton param="DID_COMMANDS" command="expandingView|shapes" data0="expandView|select" data1="3"
      x="0" y="30" w="20" h="20" text="a"/>
  <KV01TextButton param="DID_COMMANDS" command="expandingView|shapes" data0="refresh" data1="all"
      x="0" y="60" w="20" h="20" text="b"/>
  <KV01TextButton param="DID_COMMANDS" command="expandingView|other" data0="expandView|x" x="0" y="90" w="20" h="20"
      text="c"/>
)"));
    struct Heard : CView {
        Heard() : CView(CRect(0, 0, 1, 1)) {}
        void handleViewCommand(const std::string& command, bool) override { texts.push_back(command); }
        std::vector<std::string> texts;
    };
    // Sits inside the panel and records the commands that the panel passes on to its children.
    auto* heard = new Heard;
    panel("P1")->addView(heard);
    const DID commands = makeDID(9, kActiveSlot, 0);
    // The three text buttons share one DID, so the second argument picks them by their order in
    // the XML.
    CControl* open = bed.control(commands, 0);
    CControl* message = bed.control(commands, 1);
    CControl* unknown = bed.control(commands, 2);
    ASSERT_TRUE(open && message && unknown);
    ASSERT_FALSE(panel("P1")->isVisible());
    // Drops whatever opening the GUI sent, so that the final check covers just the three buttons.
    bed.engine.commands.clear();

    editor->valueChanged(message);
    EXPECT_FALSE(panel("P1")->isVisible()) << "without the prefix the panel stays shut";
    editor->valueChanged(unknown);
    editor->valueChanged(open);
    EXPECT_TRUE(panel("P1")->isVisible());
    EXPECT_EQ(panel("P1")->holder(), editor->getEditorFrame());
    editor->valueChanged(open);
    EXPECT_TRUE(panel("P1")->isVisible()) << "an open panel stays open";
    // "refresh|all" arrived although the panel was shut. The button aimed at "other" left nothing,
    // as no expand button has that name. "expandView|" is stripped, and pressing the opening
    // button again sends "select|3" once more.
    EXPECT_EQ(heard->texts, (std::vector<std::string>{"refresh|all", "select|3", "select|3"}));
    EXPECT_TRUE(bed.engine.commands.empty()) << "nothing of it reaches the engine";
}

TEST_F(ViewConfigurations, ContextualVersionOutsideAPanelIsReleasedWithANote)
{
    // Must exist before the GUI is opened, because the note is logged while the elements are
    // built.
    LogCapture log;
    ASSERT_TRUE(open(R"(
  <KV01ViewContainer identifier="LOOSE" role="contextualVersion" x="0" y="0" w="10" h="10"/>
  <KV01ViewContainer identifier="KEPT" x="0" y="0" w="10" h="10"/>
)"));
    EXPECT_EQ(panel("LOOSE"), nullptr) << "released at once, so unregistered";
    EXPECT_NE(panel("KEPT"), nullptr);
    EXPECT_GE(log.count("a contextual version outside a KV01ViewContainer"), 1);
}

// An expand button retains its panel; a configuration moved the panel into a host and
// out again, so the manager holds it too when the editor closes.
TEST_F(ViewConfigurations, DetachedPanelAnExpandButtonRetainsSurvivesOpenCloseCycles)
{
    // The default configuration places PANEL in HOST and at once takes it out again, so after each
    // opening the manager holds it as a detached panel beside the button's own reference.
    ASSERT_TRUE(open(R"(
  <KV01ViewContainer identifier="HOST" x="0" y="0" w="100" h="100"/>
  <KV01ExpandViewButton x="120" y="0" w="20" h="20">
    <KV01ViewContainer identifier="PANEL" x="50" y="50" w="100" h="100">
      <KV01Button x="0" y="0" w="10" h="10"/>
    </KV01ViewContainer>
  </KV01ExpandViewButton>
  <KV01ViewConfigurationSet name="HOST">
    <KVViewConfiguration name="default">
      <KV01ViewAssoc container="HOST" containee="PANEL"/>
      <KV01ViewAssoc container="NONE" containee="PANEL"/>
    </KVViewConfiguration>
  </KV01ViewConfigurationSet>
)"));
    // A reference lost or left over on closing would show in the count or the name lookup of some
    // round, and so would a second entry in the detached list.
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(manager().getDetached(), (std::vector<std::string>{"PANEL"})) << cycle;
        KV01ViewContainer* p = panel("PANEL");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getNbReference(), 2) << "the manager's and the button's";
        editor->close();
        // Closing must drop both references, after which the panel is gone and its name no longer
        // registered. The next open then builds a fresh one under the same name.
        EXPECT_EQ(manager().findContainer("PANEL"), nullptr);
        uint64_t window = 0;
        int32_t top = 0;
        ASSERT_TRUE(editor->open(&window, &top, true, 0));
    }
}

} // namespace
