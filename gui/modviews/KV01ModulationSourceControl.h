// The mixin of controls that stand for one modulation source (named by its code name,
// such as "CC1"). A click opens its destinations menu: the parameters the source may
// modulate, each marked with the sources already linked to it ("HERE" for this one),
// and a "Remove" sub-menu of this source's links. Choosing a destination links the
// source to it, or unlinks it when it was linked.
//
// All link changes go through the editor's links handle. The mixin stays inert until
// the builder hands it the lists, the handle and a source name. User-interface thread
// only.
#pragma once

#include <cstdint>
#include <string>

class CControl;
class CFrame;
class COptionMenu;
class COptionMenu2;
class CViewContainer;
struct CPoint;
struct ModulationListEntry;
class KV01ModulationLinksDataSourceDestinations;
class KV01ModulationLinksDataSourceFilter;
class KV01ModulationLinksDataSourceSources;
class ModulationLinksHandle;

class KV01ModulationSourceControl {
public:
    KV01ModulationSourceControl() = default;
    // A menu still on screen no longer reaches the control.
    virtual ~KV01ModulationSourceControl();
    KV01ModulationSourceControl(const KV01ModulationSourceControl&) = delete;
    KV01ModulationSourceControl& operator=(const KV01ModulationSourceControl&) = delete;

    // Not owned; the editor keeps them while the control lives.
    virtual void setDestinationsDataSource(KV01ModulationLinksDataSourceDestinations* list);
    virtual void setSourcesDataSource(KV01ModulationLinksDataSourceSources* list);
    virtual void setLinksHandle(ModulationLinksHandle* handle);
    // The code name of the source the control stands for.
    virtual void setSourceName(const std::string& name);
    // Carriers call it when their menu reports "LooseFocus": applies the chosen entry
    // (if any) and takes the menu off screen.
    virtual void applyMenuChoice();
    // Opens the destinations menu with its top-left at `where` (container
    // coordinates) as a child of the container, the frame's focus view. Nothing
    // without lists, handle, container or a source name the sources list knows.
    virtual void openMenu(CControl* control, const CPoint& where, CViewContainer* container, CFrame* frame);

    // The menu opened last; null before the first.
    COptionMenu2* heldMenu() const { return assignMenu; }
    const std::string& getSourceName() const { return sourceName; }
    KV01ModulationLinksDataSourceDestinations* getDestinationsDataSource() const { return destinationsDataSource; }
    KV01ModulationLinksDataSourceSources* getSourcesDataSource() const { return sourcesDataSource; }
    ModulationLinksHandle* getLinksHandle() const { return linksHandle; }
    // Read when the menu opened last.
    std::uint32_t getSourceCode() const { return sourceCode; }
    std::uint16_t getSourceModFlags() const { return sourceModFlags; }

protected:
    // One sub-menu of a destination category into parent, each destination marked
    // with the sources linked to it.
    virtual void fillMenu(const ModulationListEntry& category, const KV01ModulationLinksDataSourceDestinations& list,
                          const KV01ModulationLinksDataSourceFilter& filter, COptionMenu* parent);

private:
    void releaseMenu();
    // The destination's label followed by the marks of the fitting sources linked to it.
    std::string markedLabel(std::uint32_t destination, const std::string& label) const;

    KV01ModulationLinksDataSourceDestinations* destinationsDataSource = nullptr;
    KV01ModulationLinksDataSourceSources* sourcesDataSource = nullptr;
    ModulationLinksHandle* linksHandle = nullptr;
    COptionMenu2* assignMenu = nullptr;
    // While the menu is being closed: its focus change reports nothing new.
    bool closing = false;
    std::string sourceName;
    std::uint16_t sourceModFlags = 0;
    std::uint32_t sourceCode = 0;
};
