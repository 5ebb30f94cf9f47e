// Read access to a slot's keyboard-state block as the editor hands it to its keys
// listeners: the engine's own layout (KeyboardStats.h), read in place.
#pragma once

#include "KeyboardStats.h"

#include <cstdint>
#include <cstring>
#include <string>

class KeyboardBlock {
public:
    explicit KeyboardBlock(const void* block) : m_bytes(static_cast<const std::uint8_t*>(block)) {}

    bool valid() const { return m_bytes != nullptr; }
    // Positive while held; its magnitude counts strikes, so a note played and let go
    // between two readings still changes it.
    std::int32_t noteState(int key) const { return read32(tessiv::Vexa::keyboard::kKeyCounts + 4 * std::size_t(key)); }
    std::uint8_t keyType(int key) const { return m_bytes[tessiv::Vexa::keyboard::kKeyKinds + std::size_t(key)]; }
    // At most 127 characters: the field need not hold its terminator.
    std::string keyName(int key) const
    {
        const char* text = reinterpret_cast<const char*>(m_bytes + tessiv::Vexa::keyboard::kLabels +
                                                         tessiv::Vexa::keyboard::kLabelSize * std::size_t(key));
        return std::string(text, strnlen(text, tessiv::Vexa::keyboard::kLabelSize - 1));
    }
    std::int32_t noteCounter() const { return read32(tessiv::Vexa::keyboard::kChangeCount); }
    std::int32_t keyswitchCounter() const { return read32(tessiv::Vexa::keyboard::kKeyswitchChangeCount); }

private:
    std::int32_t read32(std::size_t offset) const
    {
        std::int32_t value;
        std::memcpy(&value, m_bytes + offset, sizeof value);
        return value;
    }

    const std::uint8_t* m_bytes;
};
