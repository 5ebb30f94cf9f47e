// Colour-scheme part of views and shapes: the colour manager finds a listener by its
// family name or name and hands it a map of colour names to colours.
#pragma once

#include "CGeometry.h"

#include <map>
#include <string>

class KV01ColorChangeListener {
public:
    virtual ~KV01ColorChangeListener() = default;
    virtual void applyColorMap(const std::map<std::string, CColor>& colors) = 0;
    // Named texts of a scheme (an "image" entry names a picture variant).
    virtual void applyImageMap(const std::map<std::string, std::string>& texts) { (void)texts; }

    std::string familyName;
    std::string colorName;
};

// What a listener needs of the colour manager that registered it: the editor's
// manager recolours listeners by name, and a shape tells it when it goes.
class KV01ColorChangeManager {
public:
    virtual ~KV01ColorChangeManager() = default;
    virtual void applyColorMap(KV01ColorChangeListener* listener) = 0;
    virtual void unregisterListener(KV01ColorChangeListener* listener) = 0;
    // To every registered listener of exactly that family name and name.
    virtual void applyColorMap(const std::string& familyName, const std::string& name,
                               const std::map<std::string, CColor>& colors) = 0;
    virtual void applyImageMap(const std::string& familyName, const std::string& name,
                               const std::map<std::string, std::string>& images) = 0;
};
