// A view or target that takes items chosen in the browser named after it.
#pragma once

#include <string>

class BrowserTargetItemLoad {
public:
    virtual ~BrowserTargetItemLoad() = default;
    // The browser's command text, the item's path (its main text) and the browser's name.
    virtual void loadItem(const std::string& command, const std::string& path, const std::string& browserName) = 0;
};
