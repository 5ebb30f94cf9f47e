#include "HostCallbackManager.h"

#include <TVK/Log.h>

HostCallbackManager::HostCallbackManager()
{
    for (auto& list : m_lists)
        list.store(nullptr, std::memory_order_relaxed);
}

HostCallbackManager::~HostCallbackManager() = default;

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

void HostCallbackManager::publish(int slot, std::unique_ptr<List> list)
{
    m_lists[slot].store(list.get(), std::memory_order_release);
    m_owned.push_back(std::move(list));
}

void HostCallbackManager::add(const HostCallbackRecord& record, const void* engineKey)
{
    if (!m_lock.lock())
        return;
    for (int i = 0; i < kKinds; ++i) {
        if (!(uint32_t(record.kindMask) & (1u << i)))
            continue;
        const List* old = m_lists[i].load(std::memory_order_acquire);
        auto list = std::make_unique<List>(old ? *old : List{});
        list->push_back(Entry{engineKey, record});
        publish(i, std::move(list));
    }
    m_lock.unlock();
}

void HostCallbackManager::remove(const HostCallbackRecord& record, const void* engineKey)
{
    const bool all = record.kindMask == -1;
    const uint32_t mask = all ? 0xFFu : uint32_t(record.kindMask);
    bool lastFound = false;
    if (!m_lock.lock())
        return;
    for (int i = 0; i < kKinds; ++i) {
        if (!(mask & (1u << i)))
            continue;
        lastFound = false;
        const List* old = m_lists[i].load(std::memory_order_acquire);
        if (!old)
            continue;
        auto list = std::make_unique<List>(*old);
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->engineKey == engineKey && it->record.callback == record.callback &&
                it->record.userData == record.userData) {
                list->erase(it);
                lastFound = true;
                break;
            }
        }
        if (lastFound)
            publish(i, std::move(list));
    }
    m_lock.unlock();
    if (!all && !lastFound)
        logError("removeHostCallback failed, enginesettings ", engineKey, " not found");
}

bool HostCallbackManager::hasCallback(uint32_t kind) const
{
    const int slot = slotOfKind(kind);
    if (slot < 0)
        return false;
    const List* list = m_lists[slot].load(std::memory_order_acquire);
    return list && !list->empty();
}

void HostCallbackManager::invoke(const void* engineKey, uint32_t code, const void* subject, void* detail, int32_t a,
                                 int32_t b, int32_t c, float f)
{
    const int slot = slotOfKind(kindOfCode(code));
    if (slot < 0)
        return;
    const List* list = m_lists[slot].load(std::memory_order_acquire);
    if (!list)
        return;
    for (const Entry& entry : *list)
        if (entry.engineKey == engineKey && entry.record.callback)
            entry.record.callback(code, subject, detail, a, b, c, f, entry.record.userData);
}

void messageDialog(const void* engineKey, const vktstring& title, const vktstring& message, bool modal)
{
    (void)modal;
    HostCallbackManager* manager = HostCallbackManager::instance();
    if (manager && manager->hasCallback(HostCallbackManager::KindMessages)) {
        manager->invoke(engineKey, 0x1000, title.c_str(), const_cast<char*>(message.c_str()), 2, 0, 0, 0.0f);
        logInfo("messageDialog: listener dismissed title:", title, " message:", message);
        return;
    }
    logInfo("messageDialog: no listener title:", title, " message:", message);
}
