/*
 * Keeps the listener list of a modulation source and carries each published value to it in two
 * passes.
 */
#include "Modulator.h"

#include <TVK/TimeUtil.h>

#include <algorithm>

namespace QSB {

void Modulator::publish(float v)
{
    m_value = v;
    setActive(true);
    notifyListeners();
}

void Modulator::notifyListeners()
{
    for (ModListener* l : m_listeners)
        l->touched(this, 1, 0);
    for (ModListener* l : m_listeners)
        l->update(this, false);
}

bool Modulator::addListener(ModListener* listener)
{
    // Refusing duplicates means a listener that uses this source in several links is still told
    // once per pass, and one removal takes it off the list.
    if (!listener || hasListener(listener))
        return false;
    m_listeners.push_back(listener);
    return true;
}

void Modulator::removeListener(ModListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

bool Modulator::hasListener(const ModListener* listener) const
{
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void RandomModulator::trigger() { publish(static_cast<float>(randomUnit())); }

} // namespace QSB
