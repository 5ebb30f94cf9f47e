// The mixin of controls that can be modulation destinations (knobs, sliders, buttons,
// option menus, text displays, hidden placeholder controls). A right click opens its
// assign menu: the sources that fit the control's parameter, one sub-menu per source
// category, with the sources already linked marked " [SOURCE]" and a "Remove"
// sub-menu for them. Choosing a source links it to the parameter, or unlinks it when
// it was linked.
//
// The carrier passes its tag, whose index field (bits 16 to 31) is the engine
// parameter number; the destinations list turns that into a destination code. All
// link changes go through the editor's links handle. The mixin stays inert until the
// builder hands it both lists and the handle. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

class CControl;
class CFrame;
class COptionMenu;
class COptionMenu2;
class CViewContainer;
struct CPoint;
struct CRect;
struct ModulationListEntry;
class KV01ModulationLinksDataSourceDestinations;
class KV01ModulationLinksDataSourceFilter;
class KV01ModulationLinksDataSourceSources;
class ModulationLinksHandle;

class KV01ModulationTargetControl {
public:
    // The menus' code of "Remove All".
    static constexpr std::uint32_t kRemoveAllCode = 99999999;

    KV01ModulationTargetControl() = default;
    // A menu still on screen no longer reaches the control.
    virtual ~KV01ModulationTargetControl();
    KV01ModulationTargetControl(const KV01ModulationTargetControl&) = delete;
    KV01ModulationTargetControl& operator=(const KV01ModulationTargetControl&) = delete;

    // Not owned; the editor keeps them while the control lives.
    virtual void setDestinationsDataSource(KV01ModulationLinksDataSourceDestinations* list);
    virtual void setSourcesDataSource(KV01ModulationLinksDataSourceSources* list);
    virtual void setLinksHandle(ModulationLinksHandle* handle);
    // Carriers call it when their menu reports "LooseFocus": applies the chosen entry
    // (if any) to the links of the tag's parameter and takes the menu off screen.
    virtual void applyMenuChoice(std::int64_t tag);
    // Opens the assign menu with its top-left at `where` (container coordinates) as a
    // child of the container, the frame's focus view. Nothing without lists, handle,
    // container or a destination for the tag's parameter.
    virtual void openMenu(CControl* control, const CPoint& where, std::int64_t tag, CViewContainer* container,
                          CFrame* frame);

    // The menu opened last; null before the first.
    COptionMenu2* heldMenu() const { return assignMenu; }
    KV01ModulationLinksDataSourceDestinations* getDestinationsDataSource() const { return destinationsDataSource; }
    KV01ModulationLinksDataSourceSources* getSourcesDataSource() const { return sourcesDataSource; }
    ModulationLinksHandle* getLinksHandle() const { return linksHandle; }
    // The sources linked to the destination when the menu opened last.
    const std::vector<std::uint32_t>& getLinkedSources() const { return linkedSources; }

protected:
    // One sub-menu of a source category into parent; a category the filter rejected
    // is one disabled entry.
    virtual void fillMenu(const ModulationListEntry& category, const KV01ModulationLinksDataSourceSources& list,
                          const KV01ModulationLinksDataSourceFilter& filter, COptionMenu* parent, bool expand);

private:
    void releaseMenu();

    KV01ModulationLinksDataSourceDestinations* destinationsDataSource = nullptr;
    KV01ModulationLinksDataSourceSources* sourcesDataSource = nullptr;
    ModulationLinksHandle* linksHandle = nullptr;
    COptionMenu2* assignMenu = nullptr;
    // While the menu is being closed: its focus change reports nothing new.
    bool closing = false;
    std::vector<std::uint32_t> linkedSources;
};
