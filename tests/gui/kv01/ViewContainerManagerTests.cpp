// The view-container manager on its own: names, placement records, pending
// selections, releasing detached panels and context links, over panels in a plain
// container tree without a window.
#include "KV01ViewContainer.h"
#include "KV01ViewContainerManager.h"

#include <gtest/gtest.h>

namespace {

struct Heard : KV01ViewsConfigurationSetChangeListener {
    std::vector<std::string> lines;
    void configurationSetApplied(KV01ViewConfigurationSet*, const std::string& host, const std::string& content) override
    {
        lines.push_back(host + " " + content);
    }
};

class Manager : public ::testing::Test {
protected:
    ~Manager() override { root->dropReference(); }
    KV01ViewContainer* panel(const std::string& name, std::vector<std::string> aliases = {})
    {
        KV01ViewContainerSettings s;
        s.size = CRect(0, 0, 10, 10);
        s.identifier = name;
        s.aliases = std::move(aliases);
        auto* p = new KV01ViewContainer(s, &manager);
        root->addView(p);
        return p;
    }
    KV01ViewConfigurationSet* set(const std::string& name,
                                  const std::vector<std::tuple<std::string, std::string, std::string>>& configurations)
    {
        auto* s = new KV01ViewConfigurationSet(name, "");
        for (const auto& [configuration, host, containee] : configurations) {
            KVViewConfiguration* c = s->findConfiguration(configuration);
            if (!c) {
                c = new KVViewConfiguration(configuration, &manager);
                s->addConfiguration(c);
            }
            c->addAssociation(host, containee, {});
        }
        EXPECT_TRUE(manager.addConfigurationSet(s));
        return s;
    }

    KV01ViewContainerManager manager;
    CViewContainer* root = new CViewContainer(CRect(0, 0, 100, 100));
};

TEST_F(Manager, NamesFirstComeAndCompareUpperCased)
{
    KV01ViewContainer* a = panel("Main", {"Main_wide", "Main_tall"});
    KV01ViewContainer* twin = panel("MAIN", {"Other"});
    EXPECT_EQ(manager.findContainer("main"), a);
    EXPECT_EQ(manager.findContainer("MAIN_WIDE"), a);
    EXPECT_EQ(manager.findContainer("other"), nullptr) << "a taken identifier files none of its names";
    root->removeView(twin);
    EXPECT_EQ(manager.findContainer("main"), a) << "the twin's going leaves the first's names";
    auto* s = new KV01ViewConfigurationSet("Set", "");
    auto* dup = new KV01ViewConfigurationSet("SET", "");
    EXPECT_TRUE(manager.addConfigurationSet(s));
    EXPECT_FALSE(manager.addConfigurationSet(dup));
    delete dup;
    auto* c = new KVViewConfiguration("Wide", &manager);
    auto* c2 = new KVViewConfiguration("WIDE", &manager);
    EXPECT_TRUE(s->addConfiguration(c));
    EXPECT_FALSE(s->addConfiguration(c2));
    delete c2;
    EXPECT_TRUE(c->addAssociation("host", "main", {}));
    EXPECT_FALSE(c->addAssociation("HOST", "Main", {{"K", "V"}}));
    EXPECT_EQ(manager.findConfigurationSet("set")->findConfiguration("wide"), c);
}

TEST_F(Manager, RecordsTellOnceAndPendingSelectionsAreForgotten)
{
    panel("HOST");
    panel("X");
    KV01ViewConfigurationSet* s = set("host", {{"default", "HOST", "X"}});
    set("nodefault", {{"other", "HOST", "X"}});
    Heard heard;
    s->addListener(&heard);
    s->addListener(&heard);
    manager.recordPlacement("Host", "Y");
    manager.recordPlacement("HOST", "Z");
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"Host Y"})) << "a host with a record keeps it, silently";
    manager.clearPlacement("host", "z");
    manager.clearPlacement("host", "y");
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"Host Y", "host none"}));
    manager.addPendingConfiguration("nodefault", "default");
    manager.addPendingConfiguration("missing", "default");
    manager.addPendingConfiguration("HOST", "default");
    manager.addPendingConfiguration("HOST", "default");
    manager.resolveAssociations();
    EXPECT_EQ(heard.lines.back(), "HOST X");
    heard.lines.clear();
    manager.resolveAssociations();
    EXPECT_TRUE(heard.lines.empty()) << "the pending list is empty after resolving";
    s->removeListener(&heard);
}

TEST_F(Manager, ReleaseKeepsPanelsPlacedUnderAnAliasAndDropsOnlyItsReference)
{
    KV01ViewContainer* host = panel("HOST");
    KV01ViewContainer* p = panel("P", {"P_alt"});
    KV01ViewConfigurationSet* s = set("S", {{"out", "NONE", "P"}, {"in", "HOST", "P_alt"}});
    manager.applyConfigurationSet(s, "out");
    EXPECT_EQ(manager.getDetached(), (std::vector<std::string>{"P"}));
    EXPECT_FALSE(p->isVisible());
    manager.applyConfigurationSet(s, "in");
    EXPECT_EQ(p->holder(), host);
    manager.addDetached("P");
    manager.releaseContainers();
    EXPECT_TRUE(manager.getDetached().empty());
    EXPECT_EQ(manager.findContainer("P"), p) << "placed under its alias: not released";

    // Out again and retained elsewhere: releasing drops the manager's reference only.
    manager.applyConfigurationSet(s, "out");
    p->addReference();
    manager.releaseContainers();
    EXPECT_EQ(p->getNbReference(), 1);
    EXPECT_EQ(manager.findContainer("p"), p);
    p->dropReference();
    EXPECT_EQ(manager.findContainer("p"), nullptr);
}

TEST_F(Manager, ContextLinksPlaceOnceAndNeverIntoThemselves)
{
    KV01ViewContainer* context = panel("CTX");
    KV01ViewContainer* q = panel("Q");
    KV01ViewContainerSettings s;
    s.size = CRect(0, 0, 5, 5);
    s.identifier = "QV";
    auto* version = new KV01ViewContainer(s, &manager);
    q->setContextualVersion(version);
    EXPECT_FALSE(manager.placeContextual("ctx", "nobody"));
    EXPECT_FALSE(manager.placeContextual("ctx", "ctx")) << "no contextual version";
    EXPECT_TRUE(manager.placeContextual("ctx", "q"));
    EXPECT_FALSE(manager.placeContextual("ctx", "q")) << "already shown";
    EXPECT_EQ(version->holder(), context);
    EXPECT_FALSE(manager.placeContextual("QV", "Q")) << "a version never goes into itself";
    EXPECT_FALSE(manager.removeContextual("ctx", "QV"));
    EXPECT_TRUE(manager.removeContextual("CTX", "Q"));
    EXPECT_EQ(version->holder(), nullptr);
    EXPECT_TRUE(manager.restoreContextLinks({{"CTX", "Q"}}));
    // The context goes first: the version goes back to its owner, which destroys it.
    root->removeView(context);
    EXPECT_TRUE(manager.getContextLinks().empty());
    EXPECT_EQ(version->holder(), nullptr);
    // A links text naming a panel as its own host leaves it out of every host.
    const std::string text = "source=Q;destination=Q";
    manager.updateFromLinks("e", text.data(), text.size());
    EXPECT_EQ(q->holder(), nullptr);
    EXPECT_EQ(manager.getDetached(), (std::vector<std::string>{"Q"}));
}

} // namespace
