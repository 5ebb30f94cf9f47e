// Every per-note object of a sample instrument, made once when the instrument is
// built: 256 voices with their session blocks, 512 envelopes, 4096 envelope
// segments, 2048 LFOs, 2048 variables and 256 filters, each with a free stack.
// Taking and returning them is a pop or a push, so playing never allocates. Also
// here: the set-up that turns a region into a started voice (effects, filters,
// modulators and their routes, the amplitude envelope, SFZLayer::start), the
// instrument-wide shared modulators, and the return of an ended voice.
//
// Threads: construction and allocateVoiceSessions on the loader thread; resetPools
// and setupSharedModulators there or on the audio thread (a restart), the rest on the
// audio thread.
#pragma once

#include "SFZLayer.h"
#include "SFZLayerEG.h"
#include "SFZLayerFilter.h"
#include "SFZLayerLFO.h"
#include "SFZLayerVAR.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tessiv::Vexa {

class SFZFile;

// Modulators by number, in number order, in room taken at construction: emptying it
// and filling it again never allocates. A number past the room is not kept.
template <typename T>
class SFZModulatorTable {
public:
    using Entry = std::pair<uint16_t, T*>;
    explicit SFZModulatorTable(size_t capacity) { m_entries.reserve(capacity); }
    Entry* begin() { return m_entries.data(); }
    Entry* end() { return m_entries.data() + m_entries.size(); }
    const Entry* begin() const { return m_entries.data(); }
    const Entry* end() const { return m_entries.data() + m_entries.size(); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    Entry* find(uint16_t n)
    {
        Entry* e = lowerBound(n);
        return e != end() && e->first == n ? e : end();
    }
    T*& operator[](uint16_t n)
    {
        Entry* e = lowerBound(n);
        if (e != end() && e->first == n)
            return e->second;
        if (m_entries.size() == m_entries.capacity()) {
            m_dropped = nullptr;
            return m_dropped;
        }
        return m_entries.insert(m_entries.begin() + (e - begin()), Entry{n, nullptr})->second;
    }

private:
    Entry* lowerBound(uint16_t n)
    {
        return std::lower_bound(begin(), end(), n, [](const Entry& e, uint16_t key) { return e.first < key; });
    }
    std::vector<Entry> m_entries;
    T* m_dropped = nullptr;
};

// A fixed stack of pointers into one pool; never grows past its capacity.
template <typename T>
class SFZFreeStack {
public:
    explicit SFZFreeStack(size_t capacity) { m_items.reserve(capacity); }
    T* pop()
    {
        if (m_items.empty())
            return nullptr;
        T* t = m_items.back();
        m_items.pop_back();
        return t;
    }
    void push(T* t)
    {
        if (m_items.size() < m_items.capacity())
            m_items.push_back(t);
    }
    void clear() { m_items.clear(); }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }

private:
    std::vector<T*> m_items;
};

class SFZVoicePools : public SegmentStack {
public:
    static constexpr size_t kLayers = 256;
    static constexpr size_t kEnvelopes = 512;
    static constexpr size_t kSegments = 4096;
    static constexpr size_t kLFOs = 2048;
    static constexpr size_t kVariables = 2048;
    static constexpr size_t kFilters = 256;
    static constexpr uint32_t kDefaultSessionSize = 2048;

    // Builds every pool; the free stacks stay empty until resetPools.
    SFZVoicePools();
    // Returns the voices still playing: destroy before the context and the file.
    ~SFZVoicePools() override;
    SFZVoicePools(const SFZVoicePools&) = delete;
    SFZVoicePools& operator=(const SFZVoicePools&) = delete;

    // The segment pool: an empty pool gives none (logged); envelopes check the count
    // before they take any.
    EGSegment* pop() override;
    void push(EGSegment* segment) override;
    size_t available() const override { return freeSegments.size(); }

    // Larger session blocks for every voice, zeroed; false (nothing changed) when
    // the blocks are already that big. The caller then binds the voices again
    // (bindLayers).
    bool allocateVoiceSessions(uint32_t size);
    void bindLayers(SFZMIDIManager* ctx);
    SFZSourceState* session(size_t layer) const;

    // Every voice and modulator back in its pool, bound to ctx, shared modulators
    // forgotten.
    void resetPools(SFZMIDIManager* ctx);
    // Builds the file's shared LFOs and envelopes; the caller starts them.
    void setupSharedModulators(const SFZFile* file);

    // The set-up of a voice for region r on note k: effects, filters, modulators,
    // the amplitude envelope, then SFZLayer::start. engineByte: the settings' byte
    // the source state takes. Null when no voice is free. The caller has admitted
    // the voice and registers it afterwards; null also when the amplitude envelope
    // finds too few segments (the layer is back in its pool, the caller cancels).
    SFZLayer* startLayer(const SFZRegion& r, uint8_t k, int32_t noteId, double extraCents, uint8_t engineByte = 0);
    // Gives an ended voice and everything it took back to the pools.
    void releaseLayer(SFZLayer* layer);

    // The voice modulator set-up, in the order startLayer runs it.
    void setupEG(const SFZRegion& r, SFZLayer& layer);
    void setupLFO(const SFZRegion& r, SFZLayer& layer);
    void setupVAR(const SFZRegion& r, SFZLayer& layer);
    void connectModulator(SFZLayer& layer, SFZIntMod* m);

    SFZLayer& layer(size_t i) { return m_layers[i]; }
    size_t layerIndex(const SFZLayer* l) const { return size_t(l - m_layers.get()); }
    uint32_t voiceSessionSize() const { return m_sessionSize; }

    SFZFreeStack<SFZLayer> freeLayers{kLayers};
    SFZFreeStack<SFZLayerEG> freeEnvelopes{kEnvelopes};
    SFZFreeStack<EGSegment> freeSegments{kSegments};
    SFZFreeStack<SFZLayerLFO> freeLFOs{kLFOs};
    SFZFreeStack<SFZLayerVAR> freeVariables{kVariables};
    SFZFreeStack<SFZLayerFilter> freeFilters{kFilters};
    SFZModulatorTable<SFZLayerLFO> sharedLFOs{kLFOs};
    SFZModulatorTable<SFZLayerEG> sharedEnvelopes{kEnvelopes};
    SFZModulatorTable<SFZIntMod> globalModulators{kLFOs + kEnvelopes};

private:
    void returnSegments(SFZLayerEG& eg);
    void returnModulator(SFZIntMod* m);
    bool isShared(const SFZIntMod* m) const;
    bool buildEnvelope(SFZLayerEG& eg, const SFZRegion& r, bool fromPoints);

    SFZMIDIManager* m_ctx = nullptr;
    std::unique_ptr<SFZLayer[]> m_layers;
    std::unique_ptr<SFZLayerEG[]> m_envelopes;
    std::unique_ptr<EGSegment[]> m_segments;
    std::unique_ptr<SFZLayerLFO[]> m_lfos;
    std::unique_ptr<SFZLayerVAR[]> m_variables;
    std::unique_ptr<SFZLayerFilter[]> m_filters;
    std::unique_ptr<uint8_t[]> m_sessionBlock;
    std::vector<SFZSourceState*> m_sessions;
    uint32_t m_sessionSize = 0;
};

// User wavetable of an LFO from a custom-data block's values: each value over the
// divisor (0 counts as 1) fills 1024 / count entries; only the values the block
// holds are read, and a count outside 1 to 1024 leaves the table as it was.
void fillUserWavetable(float* table, const int32_t* values, uint32_t count, uint32_t available, int32_t divisor);

} // namespace tessiv::Vexa
