// Integer and string preferences addressed by a level flag (1 user, 0 system), a
// domain flag (0 the engine's "Tessiv/Castine", 1 the product's domain) and a key.
// The product editor implements it; browser data sources and preference controls
// read and write through it. Getters leave the out value alone when they answer false.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>

namespace tessiv {

class PrefsSource {
public:
    virtual ~PrefsSource() = default;
    virtual bool setIntPref(int32_t level, int32_t domain, const vktstring& key, int32_t value) = 0;
    virtual bool getIntPref(int32_t level, int32_t domain, const vktstring& key, int32_t& value) = 0;
    virtual bool setStringPref(int32_t level, int32_t domain, const vktstring& key, const vktstring& value) = 0;
    virtual bool getStringPref(int32_t level, int32_t domain, const vktstring& key, vktstring& value) = 0;
};

} // namespace tessiv
