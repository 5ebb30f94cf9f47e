// STAND-IN until the preset database: the singleton and the calls the engine and
// the library lifecycle make, all doing nothing yet.
#pragma once

#include <TVK/Singleton.h>

#include <cstdint>
#include <vector>

namespace tessiv::Vexa {

class DatabaseManager : public Singleton<DatabaseManager> {
public:
    virtual ~DatabaseManager() = default;

    void initialize(int32_t mode) { (void)mode; }
    void syncProduct(int32_t productId) { (void)productId; }
    void syncProducts(const std::vector<int32_t>& productIds) { (void)productIds; }
    void replayScanningOperations() {}

private:
    friend class Singleton<DatabaseManager>;
    DatabaseManager() = default;
};

} // namespace tessiv::Vexa
