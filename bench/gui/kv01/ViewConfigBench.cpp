// view_config_bench: figures of the view configuration of the KV01 containers.
//   controller_change_ns  one value change of a controller in a visibility container
//                         that holds 1000 rules over 100 controllers (10 of them its
//                         own), the rules re-applied to their views
#include "VisibilityContainer.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Plain : CControl {
    using CControl::CControl;
    void draw(CDrawContext*) override {}
};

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
    const char* kinds[] = {"gtelte", "gte", "lt", "eq", "availability_gt"};
    for (int c = 0; c < kControllers; ++c)
        for (int r = 0; r < kRulesEach; ++r) {
            auto* target = new Plain(CRect(0, 0, 10, 10));
            container->addView(target);
            container->addValueRule(target, "c" + std::to_string(c), kinds[r % 5], 0.25, 0.75);
        }
    container->evaluateAllRules();
    CControl* changed = controllers[kControllers / 2];
    const auto start = Clock::now();
    for (int i = 0; i < kChanges; ++i)
        changed->setValue((i & 1) ? 0.5f : 0.0f);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kChanges;
    std::printf("controller_change_ns=%.1f\n", ns);
    container->dropReference();
}

} // namespace

int main()
{
    controllerChange();
    return 0;
}
