/*
 * Keeps the listener lists of data sources and tag sources and passes change notices on to them.
 * Both classes share the same three helpers, and each guards its list with its own mutex. Adding,
 * removing and notifying take that mutex first, so the helpers themselves do no locking.
 */
#include "BrowserDataSource.h"

#include <algorithm>

namespace {

// Must run with the list's mutex held. A null or already listed pointer is dropped silently, so
// one removal is enough however often a listener was added.
template <typename Listener>
void addOnce(std::vector<Listener*>& list, Listener* listener)
{
    if (listener && std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
}

// Erasing keeps the order of the rest; a listener that is not listed changes nothing.
template <typename Listener>
void removeFirst(std::vector<Listener*>& list, Listener* listener)
{
    const auto it = std::find(list.begin(), list.end(), listener);
    if (it != list.end())
        list.erase(it);
}

// Calls every listener listed when the notification starts and still listed when its
// turn comes: a callback may leave (or add) listeners on the notifying thread.
template <typename Listener, typename Call>
void notifyEach(const std::vector<Listener*>& list, Call call)
{
    // Looping over a copy keeps the iteration valid if the list changes, while the search below
    // reads the live list.
    const std::vector<Listener*> snapshot = list;
    for (Listener* listener : snapshot)
        if (std::find(list.begin(), list.end(), listener) != list.end())
            call(listener);
}

} // namespace

void BrowserDataSource::addListener(BrowserDataSourceListener* listener)
{
    std::lock_guard lock(m_listenersMutex);
    addOnce(m_listeners, listener);
}

void BrowserDataSource::removeListener(BrowserDataSourceListener* listener)
{
    std::lock_guard lock(m_listenersMutex);
    removeFirst(m_listeners, listener);
}

void BrowserDataSource::notifyListeners()
{
    std::lock_guard lock(m_listenersMutex);
    notifyEach(m_listeners, [this](BrowserDataSourceListener* l) { l->dataSourceChanged(this); });
}

void BrowserDataSource::setPrefsSource(tessiv::PrefsSource* prefs)
{
    m_prefs = prefs;
}

tessiv::PrefsSource* BrowserDataSource::getPrefsSource()
{
    return m_prefs;
}

void BrowserDataTagSource::addTagListener(BrowserDataTagSourceListener* listener)
{
    std::lock_guard lock(m_listenersMutex);
    addOnce(m_listeners, listener);
}

void BrowserDataTagSource::removeTagListener(BrowserDataTagSourceListener* listener)
{
    std::lock_guard lock(m_listenersMutex);
    removeFirst(m_listeners, listener);
}

void BrowserDataTagSource::notifyTagListeners(uint32_t category)
{
    // Held until the last callback returns, so another thread's add or remove waits for the whole
    // pass.
    std::lock_guard lock(m_listenersMutex);
    notifyEach(m_listeners, [&](BrowserDataTagSourceListener* l) { l->tagsChanged(category, this); });
}
