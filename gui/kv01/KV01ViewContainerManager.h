// STAND-IN until U10
// The editor's view-container manager holds no containers or configuration sets yet:
// lookups find nothing and a reset has nothing to forget. It keeps the bindings that
// the GUI description gives it (its data target, configuration sets named for
// parameters) for the manager that acts on them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class KV01ViewConfigurationSet;

class KV01ViewContainerManager {
public:
    KV01ViewConfigurationSet* findConfigurationSet(const std::string&) const { return nullptr; }
    void resolveAssociations() {}
    void applyConfigurationSet(KV01ViewConfigurationSet*, const std::string&) {}
    void setZoom(double) {}
    // The bindings go too: the next build of the GUI gives them again.
    void reset()
    {
        m_dataTarget.clear();
        m_dataTargetBinding = 0;
        m_configSetNames.clear();
    }

    void setDataTarget(const std::string& target) { m_dataTarget = target; }
    const std::string& getDataTarget() const { return m_dataTarget; }
    // The custom-data key the manager follows for its data target: the target itself.
    const std::string& getDataTargetKey() const { return m_dataTarget; }
    // The data id the data target was bound under.
    void setDataTargetBinding(uint64_t did) { m_dataTargetBinding = did; }
    uint64_t getDataTargetBinding() const { return m_dataTargetBinding; }
    // A configuration set named for a parameter index; the first name of an index stays.
    void addConfigSetName(uint16_t index, const std::string& name) { m_configSetNames.emplace(index, name); }
    const std::map<uint16_t, std::string>& getConfigSetNames() const { return m_configSetNames; }

private:
    std::string m_dataTarget;
    uint64_t m_dataTargetBinding = 0;
    std::map<uint16_t, std::string> m_configSetNames;
};
