// view_config_bench: figures of the view configuration of the KV01 containers.
//   configuration_apply_us  one configuration of a set applied: 50 hosts each given
//                           another of 100 named panels (the set alternates two)
//   controller_change_ns    one value change of a controller in a visibility container
//                           that holds 1000 rules over 100 controllers (10 of them its
//                           own), the rules re-applied to their views
//   links_update_us         one modulation links text (type 12499) of 64 links read:
//                           64 sources each show one of 128 destination panels, the
//                           text alternating between two such texts
#include "KV01ViewContainer.h"
#include "KV01ViewContainerManager.h"
#include "VisibilityContainer.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Drawing is a no-op, so this serves as a bare value holder, both as controller and as the target
// of a rule.
struct Plain : CControl {
    using CControl::CControl;
    void draw(CDrawContext*) override {}
};

// The new panel is handed to root, so callers may ignore the result. The name matters more:
// associations and link texts refer to panels by it alone.
KV01ViewContainer* panel(CViewContainer* root, KV01ViewContainerManager& manager, const std::string& name)
{
    KV01ViewContainerSettings s;
    s.size = CRect(0, 0, 10, 10);
    s.identifier = name;
    auto* p = new KV01ViewContainer(s, &manager);
    root->addView(p);
    return p;
}

void configurationApply()
{
    constexpr int kHosts = 50, kApplies = 20000;
    KV01ViewContainerManager manager;
    auto* root = new CViewContainer(CRect(0, 0, 1000, 1000));
    auto* set = new KV01ViewConfigurationSet("BENCH", "");
    auto* a = new KVViewConfiguration("A", &manager);
    auto* b = new KVViewConfiguration("B", &manager);
    // Three panels per host: for h = 7, configuration A pairs HOST7 with PA7 and B pairs it with
    // PB7, so switching between them changes the panel of all 50 hosts.
    for (int h = 0; h < kHosts; ++h) {
        const std::string n = std::to_string(h);
        panel(root, manager, "HOST" + n);
        panel(root, manager, "PA" + n);
        panel(root, manager, "PB" + n);
        a->addAssociation("HOST" + n, "PA" + n, {});
        b->addAssociation("HOST" + n, "PB" + n, {});
    }
    set->addConfiguration(a);
    set->addConfiguration(b);
    manager.addConfigurationSet(set);
    // A is in place before the clock starts and i = 0 picks B, so each timed call switches to the
    // other configuration and none repeats the current one.
    manager.applyConfigurationSet(set, "A");
    const auto start = Clock::now();
    for (int i = 0; i < kApplies; ++i)
        manager.applyConfigurationSet(set, (i & 1) ? "A" : "B");
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kApplies;
    std::printf("configuration_apply_us=%.2f\n", us);
    // Done while the panels still exist; dropping root comes after, and the manager, a local, goes
    // last.
    manager.releaseContainers();
    root->dropReference();
}

void controllerChange()
{
    constexpr int kControllers = 100, kRulesEach = 10, kChanges = 200000;
    VisibilityContainerSettings settings;
    settings.size = CRect(0, 0, 1000, 1000);
    auto* container = new VisibilityContainer(settings, nullptr);
    std::vector<CControl*> controllers;
    for (int c = 0; c < kControllers; ++c) {
        auto* control = new Plain(CRect(0, 0, 10, 10));
        container->addView(control);
        container->addController(control, "c" + std::to_string(c));
        controllers.push_back(control);
    }
    // Ten rules per controller over five kinds: r % 5 gives each controller every kind twice, for
    // example "gtelte" at r = 0 and r = 5.
    const char* kinds[] = {"gtelte", "gte", "lt", "eq", "availability_gt"};
    for (int c = 0; c < kControllers; ++c)
        for (int r = 0; r < kRulesEach; ++r) {
            // A fresh target per rule, so the container ends up with 1100 children: 100
            // controllers and 1000 targets.
            auto* target = new Plain(CRect(0, 0, 10, 10));
            container->addView(target);
            container->addValueRule(target, "c" + std::to_string(c), kinds[r % 5], 0.25, 0.75);
        }
    // Brings all views in line with the rules once, outside the timing, so that the loop starts
    // from a settled state.
    container->evaluateAllRules();
    CControl* changed = controllers[kControllers / 2];
    const auto start = Clock::now();
    for (int i = 0; i < kChanges; ++i)
        changed->setValue((i & 1) ? 0.5f : 0.0f);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kChanges;
    std::printf("controller_change_ns=%.1f\n", ns);
    container->dropReference();
}

void linksUpdate()
{
    constexpr int kLinks = 64, kUpdates = 5000;
    KV01ViewContainerManager manager;
    auto* root = new CViewContainer(CRect(0, 0, 1000, 1000));
    std::string texts[2];
    for (int l = 0; l < kLinks; ++l) {
        const std::string n = std::to_string(l);
        panel(root, manager, "SRC" + n);
        panel(root, manager, "DA" + n);
        panel(root, manager, "DB" + n);
        // One line per link; l = 3 adds "source=SRC3;destination=DA3" here and the same source
        // with DB3 to the other text.
        texts[0] += "source=SRC" + n + ";destination=DA" + n + "\n";
        texts[1] += "source=SRC" + n + ";destination=DB" + n + "\n";
    }
    // The size counts the terminating null, here and in the loop. Loading text 0 first makes the
    // first timed update, which takes text 1, a real change.
    manager.updateFromLinks("bench", texts[0].data(), texts[0].size() + 1);
    const auto start = Clock::now();
    for (int i = 0; i < kUpdates; ++i) {
        // A reference, so no string copy is timed.
        const std::string& text = texts[(i + 1) & 1];
        manager.updateFromLinks("bench", text.data(), text.size() + 1);
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kUpdates;
    std::printf("links_update_us=%.2f\n", us);
    manager.releaseContainers();
    root->dropReference();
}

} // namespace

int main()
{
    configurationApply();
    controllerChange();
    linksUpdate();
    return 0;
}
