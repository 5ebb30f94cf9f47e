/*
 * Keeps an ordered list of distinct views and takes the views lock around each access to it.
 * addView enters a view marked for complete refresh; updateViews spends that mark once through
 * refreshViewCompletely, which a derived class supplies, and uses refreshView on later passes.
 * When the lock cannot be taken, each method gives up without touching the list, so a false, null
 * or zero answer can also mean a failed lock.
 */
#include "Model.h"

namespace tessiv::Vexa {

void Model::updateViews()
{
    if (!m_viewsMutex.lock())
        return;
    m_fullRefresh = false;
    for (ViewEntry& entry : m_views) {
        if (entry.needsCompleteRefresh) {
            refreshViewCompletely(entry.view);
            entry.needsCompleteRefresh = false;
        } else {
            refreshView(entry.view);
        }
    }
    m_viewsMutex.unlock();
}

bool Model::addView(View* view)
{
    if (!view || !m_viewsMutex.lock())
        return false;
    bool added = true;
    for (const ViewEntry& entry : m_views)
        if (entry.view == view)
            added = false;
    if (added) {
        m_views.push_back(ViewEntry{view, true});
        m_fullRefresh = true;
    }
    m_viewsMutex.unlock();
    return added;
}

bool Model::removeView(View* view)
{
    if (!m_viewsMutex.lock())
        return false;
    bool found = false;
    for (auto it = m_views.begin(); it != m_views.end(); ++it) {
        if (it->view == view) {
            m_views.erase(it);
            found = true;
            // erase invalidates the iterator, so the loop must stop here.
            break;
        }
    }
    m_viewsMutex.unlock();
    return found;
}

View* Model::getView(size_t index)
{
    if (!m_viewsMutex.lock())
        return nullptr;
    // With two views, index 2 gives null.
    View* view = index < m_views.size() ? m_views[index].view : nullptr;
    m_viewsMutex.unlock();
    return view;
}

size_t Model::getViewCount()
{
    if (!m_viewsMutex.lock())
        return 0;
    const size_t n = m_views.size();
    m_viewsMutex.unlock();
    return n;
}

void Model::requestFullRefresh()
{
    if (!m_viewsMutex.lock())
        return;
    for (ViewEntry& entry : m_views)
        entry.needsCompleteRefresh = true;
    m_fullRefresh = true;
    m_viewsMutex.unlock();
}

} // namespace tessiv::Vexa
