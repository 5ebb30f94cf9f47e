// Gives an assignment map the name of an item id of the source behind it.
#pragma once

#include <cstdint>
#include <string>

class AssignmentDataSource {
public:
    virtual ~AssignmentDataSource() = default;
    // False (name unchanged) for an id the source does not have.
    virtual bool getItemName(uint64_t item, std::string& name) = 0;
};
