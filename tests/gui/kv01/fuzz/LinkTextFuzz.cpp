// The modulation links text the view-container manager reads (block type 12499): the
// input is the payload, read within its size whether or not it holds a NUL, against
// hosts, panels and sets like those of a product GUI. Two entries and a second pass
// over the same text let earlier placements be emptied again.
#include "KV01ViewContainer.h"
#include "KV01ViewContainerManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

KV01ViewContainer* panel(KV01ViewContainerManager& manager, const std::string& name,
                         std::vector<std::string> aliases = {})
{
    KV01ViewContainerSettings s;
    s.size = CRect(0, 0, 40, 40);
    s.identifier = name;
    s.aliases = std::move(aliases);
    return new KV01ViewContainer(s, &manager);
}

void addSet(KV01ViewContainerManager& manager, const std::string& name,
            const std::vector<std::pair<std::string, std::string>>& configurations)
{
    auto* set = new KV01ViewConfigurationSet(name, "");
    for (const auto& [configuration, containee] : configurations) {
        auto* c = new KVViewConfiguration(configuration, &manager);
        c->addAssociation(name, containee, {{"VMIN", "-1"}, {"VMAX", "x"}, {"STEPMODES", "3"}, {"BGCOLOR", "#00"}});
        if (!set->addConfiguration(c))
            delete c;
    }
    if (!manager.addConfigurationSet(set))
        delete set;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KV01ViewContainerManager manager;
    auto* root = new CViewContainer(CRect(0, 0, 400, 400));
    for (const char* host : {"LFO1", "LFO2", "ENV"})
        root->addView(panel(manager, host));
    for (const char* name : {"CUTOFF", "RES", "PAN"})
        root->addView(panel(manager, name, {std::string(name) + "_B"}));
    addSet(manager, "LFO1", {{"CUTOFF", "CUTOFF"}, {"RES", "RES"}, {"PAN", "NONE"}});
    addSet(manager, "env", {{"cutoff", "PAN"}, {"RES", "LFO2"}});
    const char* text = reinterpret_cast<const char*>(data);
    manager.updateFromLinks("a", text, size);
    manager.updateFromLinks("b", text, size / 2);
    manager.updateFromLinks("a", text, size);
    manager.updateFromLinks("a", "", 0);
    // The tree goes first, then the manager with what it holds.
    root->dropReference();
    return 0;
}
