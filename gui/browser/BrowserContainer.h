// What a browser view knows of the container around it: the name under which its
// chosen items reach their targets, and the info fields that show the selected item.
#pragma once

#include <cstdint>
#include <string>

class BrowserContainer {
public:
    virtual ~BrowserContainer() = default;
    // Empty: the editor runs chosen items as slot commands instead of loading them.
    virtual const std::string& getBrowserName() const = 0;
    // Info field n (1 to 4); a field that is not bound, or is no text label, is left alone.
    virtual void setInfoText(int32_t n, const std::string& text) = 0;
};
