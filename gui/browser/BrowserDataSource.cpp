#include "BrowserDataSource.h"

void BrowserDataSource::addListener(BrowserDataSourceListener* listener)
{
    m_listeners.add(listener);
}

void BrowserDataSource::removeListener(BrowserDataSourceListener* listener)
{
    m_listeners.remove(listener);
}

void BrowserDataSource::notifyListeners()
{
    m_listeners.notify([this](BrowserDataSourceListener* l) { l->dataSourceChanged(this); });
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
    m_listeners.add(listener);
}

void BrowserDataTagSource::removeTagListener(BrowserDataTagSourceListener* listener)
{
    m_listeners.remove(listener);
}

void BrowserDataTagSource::notifyTagListeners(uint32_t category)
{
    m_listeners.notify([&](BrowserDataTagSourceListener* l) { l->tagsChanged(category, this); });
}
