// The two exchanges between an engine's user-interface side and its audio side.
//
// AsyncMIDIShare carries parameter changes and keyboard notes to the audio thread.
// Its storage is a ring of kCapacity events allocated once at construction, so
// neither side allocates or frees while the audio thread may be waiting for the
// lock; the audio side only tries the lock and copies into a list the engine
// reserved for kCapacity events. A post after a drain starts the ring over, so
// events are never delivered twice; a full ring drops its oldest event.
//
// AsyncMessageShare carries four dirty flags and queued error messages the other
// way, to the view update.
#pragma once

#include "EngineEvent.h"

#include <TVK/Mutex.h>
#include <TVK/Strings.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tessiv::Vexa {

// Where a posted event goes: the slot's internal parameter number, slot and kind.
struct AsyncAddress {
    uint16_t reserved = 0;
    uint16_t parameter = 0;
    uint16_t slot = 0;
    uint16_t kind = 0;
};

class AsyncMIDIShare {
public:
    // The ring holds 4096 events plus the one a post appends after trimming.
    static constexpr size_t kCapacity = 4097;

    AsyncMIDIShare();
    virtual ~AsyncMIDIShare();
    AsyncMIDIShare(const AsyncMIDIShare&) = delete;
    AsyncMIDIShare& operator=(const AsyncMIDIShare&) = delete;

    // Status 0xB0 parameter change, 0x90 keyboard note (value = note*256 + velocity),
    // 0xD0 pressure; any other status posts an event holding only the address.
    // [user-interface thread, or the host's audio thread for its parameter changes]
    void push(const AsyncAddress& address, uint8_t status, float value);
    // Appends the queued events, oldest first, and answers the loss flag. Never waits
    // and never allocates while out has room for kCapacity more. [audio thread]
    bool drain(EngineEventList& out);
    // Drops every queued event; the loss flag stays. [user-interface thread]
    void clear();

    size_t queuedCount();
    // Events wait for the next drain. [audio thread]
    bool pending() const { return m_pending.load(std::memory_order_relaxed) != 0; }
    bool lossFlag() const { return m_loss.load(std::memory_order_relaxed); }

private:
    tessiv::Mutex m_lock{"AsyncMIDIShare Mutex"};
    std::unique_ptr<EngineEvent[]> m_ring;
    size_t m_head = 0; // oldest event
    size_t m_count = 0;
    std::atomic<bool> m_loss{false};
    std::atomic<int32_t> m_drained{0};
    std::atomic<int32_t> m_pending{0};
};

enum AsyncMessageFlag : int32_t {
    ASYNCM_BANK_LIST_DIRTY = 0,
    ASYNCM_PRESET_LIST_DIRTY = 1,
    ASYNCM_SCALA_DIRTY = 2,
    ASYNCM_SPARAMS_DIRTY = 3,
};

class AsyncMessageShare {
public:
    static constexpr int kFlagCount = 4;

    AsyncMessageShare();
    virtual ~AsyncMessageShare();
    AsyncMessageShare(const AsyncMessageShare&) = delete;
    AsyncMessageShare& operator=(const AsyncMessageShare&) = delete;

    // Indices outside the four flags are ignored. [user-interface or worker thread]
    void set(int32_t index, int32_t value);
    // Appends the index of every raised flag and lowers them all; nothing when the
    // flag lock is busy (the flags wait for the next call). [user-interface thread]
    void pop(std::vector<int32_t>& out);
    // [any thread but the audio thread]
    void postError(const vktstring& title, const vktstring& text);
    // One message box titled name + " Error" with every queued message.
    // [user-interface thread]
    void showErrors(const vktstring& name);
    // The box text showErrors would build, and the queue emptied; "" when nothing
    // was pending.
    vktstring takeErrors();

private:
    tessiv::Mutex m_flagLock{"AsyncMessageMutex1"};
    int32_t m_flags[kFlagCount] = {};
    tessiv::Mutex m_messageLock{"AsyncMessageMutex2"};
    std::vector<std::pair<vktstring, vktstring>> m_messages;
    std::atomic<int32_t> m_messagesPending{0};
};

} // namespace tessiv::Vexa
