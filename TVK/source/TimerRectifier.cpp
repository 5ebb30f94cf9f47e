#include <TVK/TimerRectifier.h>

#include <TVK/TimeUtil.h>

namespace tessiv {

TimerRectifier::TimerRectifier(double rateHz, Clock clock)
    : m_clock(clock)
    , m_period(1.0 / rateHz)
    , m_lastTime(readClock())
{
}

double TimerRectifier::readClock() const
{
    if (m_clock)
        return m_clock();
    double seconds = 0.0;
    return getTimeSeconds(seconds);
}

bool TimerRectifier::tickNoReport()
{
    double scratch = 0.0;
    return tick(scratch);
}

bool TimerRectifier::tick(double& elapsed)
{
    m_now = readClock();
    // Never let time run backwards (clock set back).
    if (m_now < m_lastTime)
        m_now = m_lastTime;
    double delta = m_now - m_lastTime;
    m_lastTime = m_now;
    if (delta > m_period)
        delta = m_period;
    m_lastDelta = delta;
    elapsed = m_accumulated + delta;
    if (m_accumulated + delta >= m_period) {
        m_accumulated = 0.0;
        return true;
    }
    m_accumulated += delta;
    return false;
}

void TimerRectifier::setRate(double rateHz)
{
    if (rateHz > 0.0)
        m_period = 1.0 / rateHz;
}

void TimerRectifier::reset()
{
    m_lastTime = readClock();
    m_accumulated = 0.0;
}

} // namespace tessiv
