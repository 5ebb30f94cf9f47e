// STAND-IN until U11
// The mixin of controls that can be modulation destinations. Until the links views
// exist it only keeps what the builders hand it and counts the hand-overs; its
// assignment menu never opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CControl;
class CFrame;
class COptionMenu2;
class CViewContainer;
struct CPoint;
class KV01ModulationLinksDataSourceDestinations;
class KV01ModulationLinksDataSourceSources;
class ModulationLinksHandle;

class KV01ModulationTargetControl {
public:
    virtual ~KV01ModulationTargetControl() = default;

    void setDestinationsDataSource(KV01ModulationLinksDataSourceDestinations* source)
    {
        destinations = source;
        hookUps.push_back("destinations");
    }
    void setSourcesDataSource(KV01ModulationLinksDataSourceSources* source)
    {
        sources = source;
        hookUps.push_back("sources");
    }
    void setLinksHandle(ModulationLinksHandle* handle)
    {
        linksHandle = handle;
        hookUps.push_back("handle");
    }

    virtual void openMenu(CControl*, const CPoint&, int64_t, CViewContainer*, CFrame*) {}
    virtual void applyMenuChoice(int64_t) {}
    // The assignment menu the mixin holds: none until the menu exists.
    COptionMenu2* heldMenu() const { return nullptr; }

    KV01ModulationLinksDataSourceDestinations* destinations = nullptr;
    KV01ModulationLinksDataSourceSources* sources = nullptr;
    ModulationLinksHandle* linksHandle = nullptr;
    // The setters called, in order: "sources", "destinations", "handle".
    std::vector<std::string> hookUps;
};
