#include "Model.h"

#include <algorithm>

namespace tessiv::Vexa {

void Model::updateViews()
{
    if (!m_viewsMutex.lock())
        return;
    m_fullRefresh = false;
    m_viewsMutex.unlock();
}

bool Model::addView(View* view)
{
    if (!view || !m_viewsMutex.lock())
        return false;
    const bool added = std::find(m_views.begin(), m_views.end(), view) == m_views.end();
    if (added)
        m_views.push_back(view);
    m_fullRefresh = true;
    m_viewsMutex.unlock();
    return added;
}

bool Model::removeView(View* view)
{
    if (!m_viewsMutex.lock())
        return false;
    auto it = std::find(m_views.begin(), m_views.end(), view);
    const bool found = it != m_views.end();
    if (found)
        m_views.erase(it);
    m_viewsMutex.unlock();
    return found;
}

View* Model::getView(size_t index)
{
    if (!m_viewsMutex.lock())
        return nullptr;
    View* view = index < m_views.size() ? m_views[index] : nullptr;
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
    m_fullRefresh = true;
    m_viewsMutex.unlock();
}

} // namespace tessiv::Vexa
