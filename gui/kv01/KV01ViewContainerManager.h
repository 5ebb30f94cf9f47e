// The editor's registry of named panels (KV01ViewContainer) and the view
// configuration sets that place them: which container each host shows, the
// containers taken out of every host (held here, hidden, zoomed with the editor), the
// context links of contextual versions, and the modulation links block (type 12499)
// whose sources show their destinations' panels.
//
// Names of containers, aliases, sets, configurations and hosts compare upper-cased.
// A container out of every host lives on the reference its creator handed over; the
// manager holds that reference while the container is on the detached list and drops
// it (never deletes) when it lets the containers go, so an expand button that retains
// its panel keeps it alive.
#pragma once

#include "CustomData.h"
#include "KV01ViewsConfigurationSetChangeListener.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

class KV01ViewContainer;
class KV01ViewContainerManager;
class KV01ModulationLinksDataSourceDestinations;
class TiXmlElement;

// Host (container) and containee, both upper-cased ("NONE": none), and the defines
// the containee is given when it is placed.
struct KV01ViewAssoc {
    std::string container;
    std::string containee;
    std::map<std::string, std::string> defines;
};

class KV01ViewConfigurationSet;

class KVViewConfiguration {
public:
    KVViewConfiguration(const std::string& name, KV01ViewContainerManager* manager);

    const std::string& getName() const { return m_name; }
    const std::vector<KV01ViewAssoc>& getAssociations() const { return m_associations; }
    void setKeepContextual(bool keep) { m_keepContextual = keep; }
    bool getKeepContextual() const { return m_keepContextual; }
    KV01ViewConfigurationSet* getOwnerSet() const { return m_ownerSet; }
    void setOwnerSet(KV01ViewConfigurationSet* set) { m_ownerSet = set; }
    // Upper-cases both names; false when that pair is already there.
    bool addAssociation(const std::string& container, const std::string& containee,
                        const std::map<std::string, std::string>& defines);
    // Places every association in order; always true.
    bool apply();

private:
    void applyKeepContextual(KV01ViewContainer* view, const std::string& containee) const;

    std::string m_name;
    std::vector<KV01ViewAssoc> m_associations;
    KV01ViewContainerManager* m_manager;
    KV01ViewConfigurationSet* m_ownerSet = nullptr;
    bool m_keepContextual = false;
};
using KV01ViewConfiguration = KVViewConfiguration;

class KV01ViewConfigurationSet : public KV01ConfigurationSetListenerList {
public:
    KV01ViewConfigurationSet(const std::string& name, const std::string& groupName);
    virtual ~KV01ViewConfigurationSet();
    KV01ViewConfigurationSet(const KV01ViewConfigurationSet&) = delete;
    KV01ViewConfigurationSet& operator=(const KV01ViewConfigurationSet&) = delete;

    const std::string& getName() const { return m_name; }
    const std::string& getGroupName() const { return m_groupName; }
    // Filed under its upper-cased name and owned from then on; false (the caller keeps
    // it) for a null one or a name already taken.
    bool addConfiguration(KVViewConfiguration* configuration);
    // In the order of the upper-cased names.
    void getConfigurations(std::vector<KVViewConfiguration*>& out) const;
    KVViewConfiguration* findConfiguration(const std::string& name) const;
    void addListener(KV01ViewsConfigurationSetChangeListener* listener);
    void removeListener(KV01ViewsConfigurationSetChangeListener* listener);
    const std::vector<KV01ViewsConfigurationSetChangeListener*>& getListeners() const { return m_listeners; }
    void forgetListener(KV01ViewsConfigurationSetChangeListener* listener) override { removeListener(listener); }

    // Each listener in order; the list may change while they hear of it.
    void tellChanged(const std::string& host, const std::string& content);
    void tellText(const std::string& host, const std::string& text);

private:
    std::string m_name;
    std::string m_groupName;
    std::map<std::string, KVViewConfiguration*> m_configurations;
    std::vector<KV01ViewsConfigurationSetChangeListener*> m_listeners;
};

class KV01ViewContainerManager : public tessiv::Vexa::CustomDataClient {
public:
    // The modulation links block.
    static constexpr int32_t kLinksBlockType = 12499;

    KV01ViewContainerManager() = default;
    ~KV01ViewContainerManager() override;
    KV01ViewContainerManager(const KV01ViewContainerManager&) = delete;
    KV01ViewContainerManager& operator=(const KV01ViewContainerManager&) = delete;

    void setCustomDataKey(const std::string& key) { m_customDataKey = key; }
    const std::string& getCustomDataKey() const override { return m_customDataKey; }
    // Display names of modulation destinations; none until the modulation lists exist.
    void setDestinationsDataSource(KV01ModulationLinksDataSourceDestinations* source) { m_destinations = source; }

    bool registerContainer(KV01ViewContainer* container);
    bool forgetContainer(KV01ViewContainer* container);
    KV01ViewContainer* findContainer(const std::string& name) const;

    bool addConfigurationSet(KV01ViewConfigurationSet* set);
    KV01ViewConfigurationSet* findConfigurationSet(const std::string& name) const;
    bool applyConfigurationSet(KV01ViewConfigurationSet* set, const std::string& configuration);
    void addPendingConfiguration(const std::string& set, const std::string& configuration);
    void addPendingSelection(const std::string& set, const std::string& configuration)
    {
        addPendingConfiguration(set, configuration);
    }
    void resolveAssociations();
    void setZoom(double factor);
    // Drops the manager's reference of every detached container that no host shows
    // under another of its names; the list is empty afterwards.
    void releaseContainers();

    bool getPlacement(const std::string& host, std::string& content) const;
    bool findHostOf(const std::string& content, std::string& host) const;
    void recordPlacement(const std::string& host, const std::string& content);
    void clearPlacement(const std::string& host, const std::string& content);
    void addDetached(const std::string& name);
    void removeDetached(const std::string& name);
    const std::map<std::string, std::string>& getPlacements() const { return m_placements; }
    const std::vector<std::string>& getDetached() const { return m_detached; }

    bool placeContextual(const std::string& context, const std::string& contextee);
    bool removeContextual(const std::string& context, const std::string& contextee);
    const std::map<std::string, std::string>& getContextLinks() const { return m_contextLinks; }
    // placeContextual for every entry in key order; true when each one placed.
    bool restoreContextLinks(const std::map<std::string, std::string>& links);
    // The pairs in order; a context met again keeps its first contextee.
    bool setContextLinks(const std::vector<std::pair<std::string, std::string>>& links);

    // The GUI state's share: a "KV01ViewContainerManager" child of gui with one
    // "ContextLink" per link (nothing without links), and reading such an element back.
    void writeState(TiXmlElement& gui) const;
    bool readState(const TiXmlElement& element);

    // Blocks of type 12499 in state 1 or 2 place the linked sources' panels.
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument) override;
    // The links text of an entry: read up to its first NUL, never beyond size bytes.
    void updateFromLinks(const std::string& entry, const char* text, size_t size);
    const std::vector<std::string>& getLinkLines() const { return m_linkLines; }

    // For the test tree: "placements=HOST:CONTENT|… detached=A|… contextLinks=CONTEXT:CONTEXTEE|…";
    // nothing while all three are empty.
    void describe(std::ostream& out) const;

    // Lets go of the detached containers and forgets sets, placements, pending
    // selections, links and the bindings below: the next build gives them again.
    // Registered containers and context links go with their views.
    void reset();

    // The "KV01ViewContainerManager" element's bindings: the data target (the custom-data
    // key the manager follows) and configuration sets named for parameters.
    void setDataTarget(const std::string& target) { m_customDataKey = target; }
    const std::string& getDataTarget() const { return m_customDataKey; }
    const std::string& getDataTargetKey() const { return m_customDataKey; }
    void setDataTargetBinding(uint64_t did) { m_dataTargetBinding = did; }
    uint64_t getDataTargetBinding() const { return m_dataTargetBinding; }
    // The first name of an index stays.
    void addConfigSetName(uint16_t index, const std::string& name) { m_configSetNames.emplace(index, name); }
    const std::map<uint16_t, std::string>& getConfigSetNames() const { return m_configSetNames; }

    // Used by the configurations: takes the registered container out of its holder.
    void evict(const std::string& host, const std::string& content, bool invalidateHost);
    // The record of the host showing container, under name or any other of its names.
    void clearPlacementOf(KV01ViewContainer* container, const std::string& name);
    // A container placed again leaves the detached list under every one of its names.
    void removeDetachedOf(KV01ViewContainer* container);

private:
    std::map<std::string, KV01ViewContainer*> m_containers;
    std::map<std::string, std::string> m_contextLinks;
    std::map<std::string, KV01ViewConfigurationSet*> m_sets;
    std::vector<std::string> m_detached;
    std::vector<std::pair<std::string, std::string>> m_pending;
    std::map<std::string, std::string> m_placements;
    std::vector<std::string> m_linkLines;
    KV01ModulationLinksDataSourceDestinations* m_destinations = nullptr;
    std::map<std::string, std::vector<std::string>> m_filledHosts;
    uint64_t m_dataTargetBinding = 0;
    std::map<uint16_t, std::string> m_configSetNames;
};

// Byte-wise upper case, as names are filed.
std::string upperName(const std::string& name);
