// Read access to a slot's keyboard-state block as the editor hands it to its keys
// listeners: the engine's own layout (KeyboardStats.h), read in place.
#pragma once

#include "KeyboardStats.h"
#include "RelaxedValue.h"

#include <cstdint>
#include <string>

class KeyboardBlock {
public:
    explicit KeyboardBlock(const void* block) : m_bytes(static_cast<const std::uint8_t*>(block)) {}

    bool valid() const { return m_bytes != nullptr; }
    // Positive while held; its magnitude counts strikes, so a note played and let go
    // between two readings still changes it.
    std::int32_t noteState(int key) const { return read32(tessiv::Vexa::keyboard::kKeyCounts + 4 * std::size_t(key)); }
    std::uint8_t keyType(int key) const
    {
        return relaxedLoadAt<std::uint8_t>(m_bytes, tessiv::Vexa::keyboard::kKeyKinds + std::size_t(key));
    }
    // At most 127 characters: the field need not hold its terminator.
    std::string keyName(int key) const
    {
        const std::size_t at = tessiv::Vexa::keyboard::kLabels + tessiv::Vexa::keyboard::kLabelSize * std::size_t(key);
        std::string text;
        for (std::size_t i = 0; i + 1 < tessiv::Vexa::keyboard::kLabelSize; ++i) {
            const auto c = relaxedLoadAt<std::uint8_t>(m_bytes, at + i);
            if (c == 0)
                break;
            text += char(c);
        }
        return text;
    }
    std::int32_t noteCounter() const { return read32(tessiv::Vexa::keyboard::kChangeCount); }
    std::int32_t keyswitchCounter() const { return read32(tessiv::Vexa::keyboard::kKeyswitchChangeCount); }

private:
    std::int32_t read32(std::size_t offset) const
    {
        // The audio thread writes the block meanwhile; a counter announces what came before it.
        return relaxedLoadAt<std::int32_t>(m_bytes, offset, std::memory_order_acquire);
    }

    const std::uint8_t* m_bytes;
};
