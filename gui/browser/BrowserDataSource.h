// What a data browser shows its items from. Only the item-texts operation is
// declared so far: the editor reads a chosen item's texts from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The main text, then four info texts.
struct BrowserItemInfo {
    std::array<std::string, 5> texts;
};

class BrowserDataSource {
public:
    virtual ~BrowserDataSource() = default;
    // False when the source has no such item; texts the source does not write keep
    // their contents.
    virtual bool getItemInfo(uint32_t item, BrowserItemInfo& info) = 0;
};
