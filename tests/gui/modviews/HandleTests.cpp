// The links handle: forwarding to the container's link list while there is one, and
// neither it nor the container left pointing at the other when one goes first. The
// lists and handles the editor makes for each "modulationLinksDataSources" property
// live on while later ones are made.
#include "LinkTestBed.h"
#include "ModulationLinksDataSources.h"
#include "ModulationLinksHandle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using modtest::LinkBed;

namespace {

// A links container as the handle sees it.
struct Host : ModulationLinksHost {
    ModulationLinkList* list = nullptr;
    ModulationLinkList* getModulationLinkList() override { return list; }
};

} // namespace

TEST(ModulationLinksHandle, ForwardsOnlyWhileAContainerWithAListExists)
{
    LinkBed bed;
    bed.announce("");
    const std::uint32_t cc1 = bed.source("CC1"), cutoff = bed.destination("Cutoff");
    ModulationLinksHandle handle;
    std::vector<std::uint32_t> found;

    handle.addLink(cc1, cutoff);
    handle.setSourceFilterFlag(true);
    handle.getSourcesOf(cutoff, found);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(handle.getSourceFilterFlag());

    auto host = std::make_unique<Host>();
    handle.setContainer(host.get());
    handle.addLink(cc1, cutoff);
    EXPECT_EQ(bed.links.getRowCount(), 0) << "a container without its inner view";
    host->list = &bed.links;
    handle.addLink(cc1, cutoff);
    ASSERT_EQ(bed.links.getRowCount(), 1);
    EXPECT_EQ(bed.provider.calls.size(), 1u);
    handle.getSourcesOf(cutoff, found);
    EXPECT_EQ(found, std::vector<std::uint32_t>{cc1});
    found.clear();
    handle.getDestinationsOf(cc1, found);
    EXPECT_EQ(found, std::vector<std::uint32_t>{cutoff});

    handle.setSourceFilterFlag(true);
    handle.setSourceFilterFlag2(true);
    handle.setRowFilterFlag(true);
    EXPECT_EQ(bed.links.getSourceFilterFlag(), 1);
    EXPECT_EQ(bed.links.getSourceFilterFlag2(), 1);
    EXPECT_EQ(bed.links.getRowFilterState(), 1);
    handle.setRowFilterFlag(false);
    EXPECT_EQ(bed.links.getRowFilterState(), 0);
    EXPECT_FALSE(handle.getRowFilterFlag());

    handle.removeLink(cc1, cutoff);
    EXPECT_EQ(bed.links.getRowCount(), 0);
}

TEST(ModulationLinksHandle, AContainerThatGoesLeavesEveryHandle)
{
    LinkBed bed;
    bed.announce("");
    auto first = std::make_unique<Host>();
    first->list = &bed.links;
    ModulationLinksHandle a, b;
    a.setContainer(first.get());
    b.setContainer(first.get());

    // A per-slot reload destroys the container; later handle calls do nothing.
    first.reset();
    EXPECT_EQ(a.getContainer(), nullptr);
    EXPECT_EQ(b.getContainer(), nullptr);
    a.addLink(bed.source("CC1"), bed.destination("Cutoff"));
    a.setRowFilterFlag(true);
    EXPECT_EQ(bed.links.getRowCount(), 0);

    // Only the container stored is forgotten.
    Host second, third;
    a.setContainer(&second);
    a.forgetContainer(&third);
    EXPECT_EQ(a.getContainer(), &second);
    a.setContainer(&third);
    a.forgetContainer(&third);
    EXPECT_EQ(a.getContainer(), nullptr);

    // A handle that goes first leaves its container.
    auto gone = std::make_unique<ModulationLinksHandle>();
    gone->setContainer(&second);
    gone.reset();
}

TEST(ModulationLinksDataSources, EarlierSetsLiveOnBesideTheNewest)
{
    ModulationLinksDataSourceSets sets;
    EXPECT_EQ(sets.current(), nullptr);
    ModulationDestinationSettings settings;
    settings.readProperty("modulationDestinationsPrefixOrder", "Osc ");
    ModulationLinksDataSources& first = sets.create(settings, true, "A;Layer A");
    // What a control built now keeps.
    KV01ModulationLinksDataSourceSources* sources = first.sources.get();
    KV01ModulationLinksDataSourceDestinations* destinations = first.destinations.get();
    ModulationLinksHandle* handle = first.handle.get();

    ModulationLinksDataSources& second = sets.create({}, false, "");
    EXPECT_EQ(sets.current(), &second);
    EXPECT_EQ(sets.count(), 2u);

    // The first set's lists and handle still answer (the sanitizer sees any use after free).
    std::uint32_t code = 0;
    EXPECT_TRUE(sources->codeForLabel("EGs", code));
    EXPECT_EQ(code, 18u);
    std::vector<ParameterInfo> d{modtest::descriptor("Osc Level", 7, 1, 15)};
    destinations->loadFromParameters(d.data(), d.size());
    EXPECT_TRUE(destinations->codeForLabel("Level", code));
    std::vector<std::uint32_t> found;
    handle->getSourcesOf(2, found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(handle->getContainer(), nullptr);
    std::string text;
    EXPECT_TRUE(first.layers->getDisplayName(0, text));
    EXPECT_EQ(first.destinations->getName(), "fake");
    EXPECT_EQ(first.sources->getName(), "fake2");
    EXPECT_EQ(first.maths->getName(), "fake3");
    EXPECT_FALSE(second.sources->codeForLabel("EGs", code));
    EXPECT_FALSE(second.layers->getDisplayName(0, text));

    // Handles kept past their containers and containers past their handles: either
    // order of teardown is safe.
    Host host;
    second.handle->setContainer(&host);
    sets.clear();
    EXPECT_EQ(sets.current(), nullptr);
}
