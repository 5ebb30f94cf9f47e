// Turns irregular timer calls into ticks of at most a given rate.
//
// At most one tick per call: a gap longer than a period counts as one period and
// late calls never catch up with missed ticks. Not shared between threads; each
// editor drives its own from its idle.
#pragma once

namespace tessiv {

class TimerRectifier {
public:
    // Reads the time in seconds; the wall clock unless a test drives its own.
    using Clock = double (*)();

    explicit TimerRectifier(double rateHz, Clock clock = nullptr);
    virtual ~TimerRectifier() = default;

    virtual bool tickNoReport();
    // True when a tick is due; elapsed = time counted since the previous tick.
    virtual bool tick(double& elapsed);

    // Ignored unless rateHz > 0.
    void setRate(double rateHz);
    double getRate() const { return 1.0 / m_period; }
    // Starts counting afresh from now.
    void reset();

private:
    double readClock() const;

    Clock m_clock;
    double m_period;
    double m_lastTime;
    double m_accumulated = 0.0;
    double m_lastDelta = 0.0;
    double m_now = 0.0;
};

} // namespace tessiv
