// What a tag list tells the browser: after every click that reaches a tag, the tag
// type and the tags to filter by (a selected top-level tag stands for its second-level
// tags too). Called on the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

class KV01TagSelectionChangeListener {
public:
    virtual ~KV01TagSelectionChangeListener() = default;
    virtual void tagSelectionChanged(int32_t tagType, const std::vector<int64_t>& tags) = 0;
};
