// STAND-IN until U11
// The mixin of controls that stand for a modulation source. Until the links views
// exist it only keeps its source name and counts how often it was given; its
// destinations menu never opens.
#pragma once

#include <string>

class CControl;
class CFrame;
class COptionMenu2;
class CViewContainer;
struct CPoint;

class KV01ModulationSourceControl {
public:
    virtual ~KV01ModulationSourceControl() = default;

    void setSourceName(const std::string& name)
    {
        sourceName = name;
        ++sourceNameSets;
    }

    void openMenu(CControl*, const CPoint&, CViewContainer*, CFrame*) {}
    void applyMenuChoice() {}
    COptionMenu2* heldMenu() const { return nullptr; }

    std::string sourceName;
    int sourceNameSets = 0;
};
