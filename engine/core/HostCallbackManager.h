// STAND-IN until E1: the least form of the host callback registry — per-engine
// registration by kind, dispatch of request codes and messageDialog. Progress
// dialogs and the modal/queued message paths come with the engine.
//
// A host registers a callback for one engine (keyed by the address of the engine's
// settings record, compared only) and a mask of kinds; invoke routes a request code
// to its kind and calls every callback of that engine under it, in registration
// order. Code 0x2003 is sent from the audio thread, so dispatch takes no lock: each
// kind's list is an immutable snapshot published through an atomic pointer, and
// snapshots replaced by add/remove are kept until the manager is destroyed.
#pragma once

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>
#include <TVK/Strings.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Host side: (code, subject, detail, a, b, c, f, user data). The result is ignored.
using HostCallbackFn = int32_t (*)(uint32_t code, const void* subject, void* detail, int32_t a, int32_t b, int32_t c,
                                   float f, void* userData);

// The 32-byte registration record of opcodes 32/34.
struct HostCallbackRecord {
    int32_t version = 1;
    int32_t reserved0 = 0;
    HostCallbackFn callback = nullptr;
    void* userData = nullptr;
    int32_t kindMask = -1; // -1 = every kind
    int32_t reserved1 = 0;
};
static_assert(sizeof(HostCallbackRecord) == 32);

class HostCallbackManager : public Singleton<HostCallbackManager> {
public:
    enum Kind : uint32_t {
        KindBanks = 0x01,
        KindProgress = 0x02,
        KindStats = 0x04,
        KindMessages = 0x08,
        KindSlots = 0x10,
        KindParam = 0x20,
        KindLatency = 0x40,
        KindViewSize = 0x80,
    };
    static constexpr int kKinds = 8;

    ~HostCallbackManager();

    // Registers a copy under every kind whose bit is set. [any thread but the callbacks]
    void add(const HostCallbackRecord& record, const void* engineKey);
    // Removes the first match by callback and user data from each kind of the mask
    // (-1 = all); an explicit mask whose highest kind held none logs an error.
    void remove(const HostCallbackRecord& record, const void* engineKey);
    // True when any engine has a record under the kind (given as its bit).
    bool hasCallback(uint32_t kind) const;
    // Calls the engine's callbacks of the code's kind; unknown codes do nothing.
    // Takes no lock and allocates nothing. [any thread, the audio thread included]
    void invoke(const void* engineKey, uint32_t code, const void* subject, void* detail, int32_t a, int32_t b,
                int32_t c, float f);

    // The kind bit a code routes to; 0 for codes outside the table.
    static uint32_t kindOfCode(uint32_t code);

private:
    friend class Singleton<HostCallbackManager>;
    HostCallbackManager();

    struct Entry {
        const void* engineKey;
        HostCallbackRecord record;
    };
    using List = std::vector<Entry>;

    static int slotOfKind(uint32_t kind);
    void publish(int slot, std::unique_ptr<List> list);

    tessiv::Mutex m_lock{"HostCallBackManager"};
    std::atomic<const List*> m_lists[kKinds];
    std::vector<std::unique_ptr<List>> m_owned; // every published list, kept for lock-free readers
};

// Shows a titled message for an engine: offered to the host (request 0x1000) when any
// engine registered for messages, then logged as dismissed by the listener. Without a
// listener the message is logged only (the modal and queued paths come with the
// engine). [user-interface or worker thread]
void messageDialog(const void* engineKey, const vktstring& title, const vktstring& message, bool modal);
