#include "HostCallbackManager.h"

#include "AsyncShares.h"

#include <TVK/Desktop.h>
#include <TVK/Log.h>

#include <pthread.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace {
const char* const kKindNames[HostCallbackManager::kKinds] = {"Banks",    "Progress", "Stats", "Messages",
                                                             "Slots",    "Param",    "Latency", "ViewSize"};

// The kinds whose callbacks this thread is running: a registration change from
// inside one must not wait for itself. Kept in a thread-specific key rather than a
// thread_local: hosts unload this library, and a dynamic TLS block of an unloaded
// library stays named in every thread's TLS vector, where leak checkers at exit
// read freed memory. The key lives as long as the library.
class DispatchingKinds {
public:
    DispatchingKinds() { m_ok = pthread_key_create(&m_key, nullptr) == 0; }
    ~DispatchingKinds()
    {
        if (m_ok)
            pthread_key_delete(m_key);
    }
    uint32_t get() const
    {
        return m_ok ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pthread_getspecific(m_key))) : 0;
    }
    void set(uint32_t kinds)
    {
        if (m_ok)
            pthread_setspecific(m_key, reinterpret_cast<void*>(static_cast<uintptr_t>(kinds)));
    }

private:
    pthread_key_t m_key{};
    bool m_ok = false;
};

DispatchingKinds& dispatching()
{
    static DispatchingKinds kinds;
    return kinds;
}
} // namespace

HostCallbackManager::HostCallbackManager()
{
    for (int i = 0; i < kKinds; ++i) {
        m_locks[i] = std::make_unique<tessiv::Mutex>(std::string("HostCallBackManager") + kKindNames[i]);
        m_lists[i].store(nullptr);
        m_active[i].store(0);
    }
}

HostCallbackManager::~HostCallbackManager()
{
    for (auto& list : m_lists)
        delete list.exchange(nullptr);
}

uint32_t HostCallbackManager::kindOfCode(uint32_t code)
{
    switch (code) {
    case 0x2000:
        return KindBanks;
    case 0x1001:
    case 0x1002:
    case 0x1003:
        return KindProgress;
    case 0x2001:
        return KindStats;
    case 0x1000:
        return KindMessages;
    case 0x2002:
    case 0x2005:
    case 0x2009:
    case 0x200A:
    case 0x200B:
        return KindSlots;
    case 0x2003:
    case 0x2007:
    case 0x2008:
        return KindParam;
    case 0x2004:
        return KindLatency;
    case 0x2006:
    case 0x200C:
    case 0x200D:
    case 0x200E:
    case 0x200F:
        return KindViewSize;
    default:
        return 0;
    }
}

int HostCallbackManager::slotOfKind(uint32_t kind)
{
    for (int i = 0; i < kKinds; ++i)
        if (kind == (1u << i))
            return i;
    return -1;
}

void HostCallbackManager::publish(int slot, List* list)
{
    List* old = m_lists[slot].exchange(list);
    // A dispatch announces itself before it loads the list, so once the count is
    // seen at 0 after the exchange nobody can still hold the old one.
    if (!(dispatching().get() & (1u << slot)))
        while (m_active[slot].load() > 0)
            std::this_thread::yield();
    else
        return; // called from inside a callback of this kind: leak rather than free under it
    delete old;
}

void HostCallbackManager::add(const HostCallbackRecord& record, const void* engineKey)
{
    for (int i = 0; i < kKinds; ++i) {
        if (!(uint32_t(record.kindMask) & (1u << i)))
            continue;
        if (!m_locks[i]->lock())
            continue;
        const List* old = m_lists[i].load();
        auto* list = new List(old ? *old : List{});
        list->push_back(Entry{engineKey, record});
        publish(i, list);
        m_locks[i]->unlock();
    }
}

void HostCallbackManager::remove(const HostCallbackRecord& record, const void* engineKey)
{
    const bool all = record.kindMask == -1;
    const uint32_t mask = all ? 0xFFu : uint32_t(record.kindMask);
    bool lastFound = false;
    for (int i = 0; i < kKinds; ++i) {
        if (!(mask & (1u << i)))
            continue;
        lastFound = false;
        if (!m_locks[i]->lock())
            continue;
        const List* old = m_lists[i].load();
        if (old) {
            for (size_t k = 0; k < old->size(); ++k) {
                const Entry& e = (*old)[k];
                if (e.engineKey == engineKey && e.record.callback == record.callback &&
                    e.record.userData == record.userData) {
                    auto* list = new List(*old);
                    list->erase(list->begin() + long(k));
                    publish(i, list);
                    lastFound = true;
                    break;
                }
            }
        }
        m_locks[i]->unlock();
    }
    if (!all && !lastFound)
        logError("removeHostCallback failed, enginesettings ", engineKey, " not found");
}

bool HostCallbackManager::hasCallback(uint32_t kind) const
{
    const int slot = slotOfKind(kind);
    if (slot < 0)
        return false;
    const List* list = m_lists[slot].load();
    return list && !list->empty();
}

bool HostCallbackManager::hasCallback(uint32_t kind, const void* engineKey) const
{
    const int slot = slotOfKind(kind);
    if (slot < 0 || !m_locks[slot]->lock())
        return false;
    bool found = false;
    if (const List* list = m_lists[slot].load())
        for (const Entry& e : *list)
            found |= e.engineKey == engineKey;
    m_locks[slot]->unlock();
    return found;
}

void HostCallbackManager::invoke(const void* engineKey, uint32_t code, const void* subject, void* detail, int32_t a,
                                 int32_t b, int32_t c, float f)
{
    const int slot = slotOfKind(kindOfCode(code));
    if (slot < 0)
        return;
    m_active[slot].fetch_add(1);
    const uint32_t saved = dispatching().get();
    dispatching().set(saved | (1u << slot));
    if (const List* list = m_lists[slot].load())
        for (const Entry& entry : *list)
            if (entry.engineKey == engineKey && entry.record.callback)
                entry.record.callback(code, subject, detail, a, b, c, f, entry.record.userData);
    dispatching().set(saved);
    m_active[slot].fetch_sub(1);
}

tessiv::PxProgressDialogBase* HostCallbackManager::createProgressDialog(const vktstring& title, int64_t total,
                                                                        const void* engineKey, bool fallback)
{
    if (hasCallback(KindProgress))
        return new HostProgressDialog(title, total, engineKey);
    if (fallback)
        return new tessiv::PxProgressDialog(title, nullptr, total);
    return nullptr;
}

HostProgressDialog::HostProgressDialog(const vktstring& title, int64_t total, const void* engineKey)
    : m_total(total), m_engineKey(engineKey)
{
    if (HostCallbackManager* manager = HostCallbackManager::instance())
        manager->invoke(m_engineKey, 0x1001, title.c_str(), nullptr, int32_t(m_total), 0, 0, 0.0f);
}

HostProgressDialog::~HostProgressDialog()
{
    if (HostCallbackManager* manager = HostCallbackManager::instance())
        manager->invoke(m_engineKey, 0x1003, nullptr, nullptr, 0, 0, 0, 0.0f);
}

bool HostProgressDialog::step(const vktstring& text)
{
    int32_t goOn = 1;
    if (HostCallbackManager* manager = HostCallbackManager::instance())
        manager->invoke(m_engineKey, 0x1002, text.c_str(), &goOn, int32_t(m_done), 0, 0, 0.0f);
    ++m_done;
    return goOn != 0;
}

bool HostProgressDialog::stepNoText() { return step("dummy"); }

namespace {
std::mutex g_sharesLock;
std::map<const void*, tessiv::Vexa::AsyncMessageShare*>& shares()
{
    static std::map<const void*, tessiv::Vexa::AsyncMessageShare*> map;
    return map;
}
} // namespace

void registerMessageShare(const void* engineKey, tessiv::Vexa::AsyncMessageShare* share)
{
    std::lock_guard<std::mutex> lock(g_sharesLock);
    shares()[engineKey] = share;
}

void unregisterMessageShare(const void* engineKey)
{
    std::lock_guard<std::mutex> lock(g_sharesLock);
    shares().erase(engineKey);
}

void messageDialog(const void* engineKey, const vktstring& title, const vktstring& message, bool modal)
{
    HostCallbackManager* manager = HostCallbackManager::instance();
    // Only the sender's own registration counts: another engine's host cannot show it.
    if (manager && manager->hasCallback(HostCallbackManager::KindMessages, engineKey)) {
        manager->invoke(engineKey, 0x1000, title.c_str(), const_cast<char*>(message.c_str()), 2, 0, 0, 0.0f);
        logInfo("messageDialog: listener dismissed title:", title, " message:", message);
        return;
    }
    if (modal) {
        // The box runs as its own process; nothing here waits for it.
        showInfoMessage(nullptr, title, message);
        logInfo("messageDialog: main app dismissed modal title:", title, " message:", message);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_sharesLock);
        auto it = shares().find(engineKey);
        if (it != shares().end()) {
            it->second->postError(title, message);
            return;
        }
    }
    // No engine to show it later: keep it in the log at least.
    logInfo("messageDialog: no engine queue title:", title, " message:", message);
}
