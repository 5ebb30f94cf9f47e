// STAND-IN until U10
// The editor's view-container manager holds no containers or configuration sets yet:
// lookups find nothing and a reset has nothing to forget.
#pragma once

#include <string>

class KV01ViewConfigurationSet;

class KV01ViewContainerManager {
public:
    KV01ViewConfigurationSet* findConfigurationSet(const std::string&) const { return nullptr; }
    void resolveAssociations() {}
    void applyConfigurationSet(KV01ViewConfigurationSet*, const std::string&) {}
    void setZoom(double) {}
    void reset() {}
};
