// The host callback registry: per engine (keyed by the address of the engine's
// settings part, compared only) and per kind, plus progress reports forwarded to
// the host and messageDialog, the library's one way to show a message.
//
// Dispatch takes no lock and allocates nothing, because code 0x2003 is sent from
// the audio thread: each kind's list is an immutable snapshot published through an
// atomic pointer. Registration changes take the kind's lock, publish a new snapshot
// and wait until no dispatch of that kind still runs on the old one before freeing
// it, so once remove() returns the removed callback is never called again.
#pragma once

#include <BoundaryRecords.h>

#include <TVK/Dialogs.h>
#include <TVK/Mutex.h>
#include <TVK/Singleton.h>
#include <TVK/Strings.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>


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

    // Registers a copy under every kind whose bit is set. Not from inside a callback
    // of the same kind. [any thread but the audio thread]
    void add(const HostCallbackRecord& record, const void* engineKey);
    // Removes the first match by callback and user data from each kind of the mask
    // (-1 = all); an explicit mask whose highest kind held none logs an error.
    void remove(const HostCallbackRecord& record, const void* engineKey);
    // True when any engine has a record under the kind (given as its bit).
    bool hasCallback(uint32_t kind) const;
    // True when this engine has a record under the kind.
    bool hasCallback(uint32_t kind, const void* engineKey) const;
    // Calls the engine's callbacks of the code's kind; unknown codes do nothing.
    // Takes no lock and allocates nothing. [any thread, the audio thread included]
    void invoke(const void* engineKey, uint32_t code, const void* subject, void* detail, int32_t a, int32_t b,
                int32_t c, float f);

    // A progress report for a long job: forwarded to the host when any engine listens
    // for progress, else a log-only one when fallback is set, else null.
    tessiv::PxProgressDialogBase* createProgressDialog(const vktstring& title, int64_t total, const void* engineKey,
                                                       bool fallback);
    static void destroyProgressDialog(tessiv::PxProgressDialogBase* dialog) { delete dialog; }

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
    // Publishes list for the kind and frees the old one once no dispatch reads it.
    // Caller holds the kind's lock.
    void publish(int slot, List* list);

    std::unique_ptr<tessiv::Mutex> m_locks[kKinds];
    std::atomic<List*> m_lists[kKinds];
    std::atomic<int32_t> m_active[kKinds];
};

// A progress report forwarded to the host through codes 0x1001-0x1003.
class HostProgressDialog : public tessiv::PxProgressDialogBase {
public:
    HostProgressDialog(const vktstring& title, int64_t total, const void* engineKey);
    ~HostProgressDialog() override;
    bool step(const vktstring& text) override;
    bool stepNoText() override;

private:
    int64_t m_total;
    int64_t m_done = 0;
    const void* m_engineKey;
};

namespace tessiv::Vexa {
class AsyncMessageShare;
}

// Where messageDialog queues an engine's non-modal messages; the engine registers
// its share for its life. [user-interface thread]
void registerMessageShare(const void* engineKey, tessiv::Vexa::AsyncMessageShare* share);
void unregisterMessageShare(const void* engineKey);

// Shows a titled message for an engine: offered to the host (request 0x1000) when
// that engine registered for messages; else a modal one goes to a message box and a
// non-modal one is queued for the engine's view update (logged when the engine has
// no queue). [user-interface or worker thread]
void messageDialog(const void* engineKey, const vktstring& title, const vktstring& message, bool modal);
